// An audio file as kwzhost reads it for an input or a {"wav": ...} blob: the bytes become a file
// in memory that the reader opens by name, then reads a block at a time. A file is refused with a
// processing error, or read: at least one channel, and blocks of every channel filled.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "host/patch.h"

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
            host::AudioFileReader reader("/proc/self/fd/" + std::to_string(fd));
            require(reader.channelCount() >= 1 && reader.frames() >= 0);
            constexpr int kBlock = 4096;
            std::vector<std::vector<float>> channels(reader.channelCount(),
                                                     std::vector<float>(kBlock));
            // A header may claim far more frames than the bytes hold: read a bounded stretch.
            const std::int64_t toRead = std::min<std::int64_t>(reader.frames(), 16 * kBlock);
            for (std::int64_t done = 0; done < toRead; done += kBlock)
                reader.read(channels, kBlock);
        } catch (const host::ProcessingError&) {
        }
    }
    close(fd);
    return 0;
}
