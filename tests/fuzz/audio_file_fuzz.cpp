// An audio file as kwzhost reads it for an input or a {"wav": ...} blob: the bytes become a file
// in memory that the reader opens by name. A file is read whole or refused; what is read has one
// to 64 channels of one length.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/audio_files.h"
#include "host/errors.h"

namespace {

void require(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("audio", 0);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (written == size) {
        try {
            const host::AudioData audio =
                host::readAudioFile("/proc/self/fd/" + std::to_string(fd));
            require(!audio.channels.empty() && audio.channels.size() <= 64);
            for (const auto& channel : audio.channels)
                require(channel.size() == audio.channels[0].size());
        } catch (const host::ProcessingError&) {
        }
    }
    close(fd);
    return 0;
}
