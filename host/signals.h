// The built-in test signals, made a block at a time like a file is read.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/audio_files.h"

namespace host {

// A built-in signal: {"signal": "sine"|"impulse"|"noise"|"demo", ...} with "seconds" or
// "length" (samples); throws PatchError naming the input for unknown kinds, keys or bad values.
std::unique_ptr<AudioSource> makeSignal(const nlohmann::json& params, double sampleRate,
                                        const std::string& name);

} // namespace host
