// Audio files whose header promises more than the file holds: libsndfile reads what is there and
// says what it found only in its log, so the host reads the log to name the damage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// What the header of an opened WAV or AIFF file declares that its data does not hold, from
// libsndfile's log of the opening (SFC_GET_LOG_INFO), its format, its channel count and the
// frames it will read: "its header declares 48000 frames but only 23989 can be read: ...".
// Empty for a whole file, and for formats whose log tells nothing of it.
std::optional<std::string> headerMismatch(std::string_view log, int format, int channels,
                                          std::int64_t framesRead);

} // namespace host
