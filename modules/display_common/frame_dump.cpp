// The analyser's frame dump: the raw frame, its text table and its time signal as WAV files.
#include "modules/display_common/frame_dump.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "modules/display_common/file_access.h"
#include "modules/display_common/frame_peaks.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/peaks.h"
#include "spectral/transforms/saturating_fft.h"

namespace display {
namespace {

// Appends printf-style text of any length.
void appendFormat(std::string& out, const char* format, ...) {
    // Formats into a 256-byte stack buffer first; a result of 256 characters or more (say 300)
    // does not fit, so a heap string of length + 1 is formatted again from the copied argument
    // list, since the first pass used up args. A length of 0 or an encoding error (negative)
    // appends nothing.
    std::array<char, 256> small{};
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small.data(), small.size(), format, args);
    va_end(args);
    if (length > 0 && static_cast<std::size_t>(length) < small.size()) {
        out.append(small.data(), static_cast<std::size_t>(length));
    } else if (length > 0) {
        std::string large(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), format, again);
        out.append(large.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
}

// Writes the low `bytes` bytes of v, lowest first, whatever the host's order: 0x12345678 with 4
// gives 78 56 34 12, and with 2 gives 78 56.
void putLittleEndian(std::vector<std::byte>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFFu));
}

// Only the four characters go out; the literal's terminating null is left behind.
void putTag(std::vector<std::byte>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>(tag[i]));
}

// A view into text's own storage, so it is valid only while that string lives unchanged; in
// dumpFrame the temporary table string lasts to the end of the full expression that writes it.
std::span<const std::byte> bytesOf(const std::string& text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// The file name of a wide text, every character kept: the wide text itself where file names are
// wide, else its UTF-8 bytes (a lone surrogate as its three bytes), whatever the locale.
std::filesystem::path pathOf(const std::wstring& name) {
#ifdef _WIN32
    return std::filesystem::path(name);
#else
    // Each wide character is encoded by hand, not through the locale: U+00E9 gives 0xC0 | 3 = C3,
    // then 0x80 | 0x29 = A9.
    std::u8string bytes;
    const auto put = [&bytes](std::uint32_t v) { bytes.push_back(static_cast<char8_t>(v)); };
    for (const wchar_t w : name) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | c >> 6);
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | c >> 12);
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18 & 0x07));
            put(0x80 | (c >> 12 & 0x3F));
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return std::filesystem::path(bytes);
#endif
}

} // namespace

std::int32_t wholeHz(float sampleRateHz) noexcept {
    if (!(sampleRateHz > 0.0f))
        return 0;
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so the cast cannot overflow; NaN and
    // rates at or below 0 were already turned into 0.
    return static_cast<std::int32_t>(std::min(sampleRateHz, 2147483520.0f));
}

std::string levelBar(float magnitude) {
    if (!(magnitude > 0.0f))
        return std::string(10, ' ');
    // A level position of 0.37 gives 3.7 tenths, so 3 stars and 7 spaces; anything from 1.1 up is
    // clamped to 11 and caught below as a blank bar.
    const float tenths = std::clamp(10.0f * spectral::levelToPosition(magnitude), 0.0f, 11.0f);
    const auto stars = static_cast<std::size_t>(tenths);
    if (stars > 10)
        return std::string(10, ' ');
    return std::string(stars, '*') + std::string(10 - stars, ' ');
}

std::string dumpTable(std::span<const ComplexBin> frame, float sampleRateHz) {
    const auto n = static_cast<std::ptrdiff_t>(frame.size());
    // The transform length the n bins come from: 513 bins give 1024.
    const std::ptrdiff_t length = 2 * n - 2;
    std::string out;
    appendFormat(out, "\nSPECTRUM ANALYZER FRAME DUMP - %d Bins (Frame Size = %d) - Sample Rate = ",
                 static_cast<int>(n), static_cast<int>(length));
    appendFormat(out, "%d\n\n", wholeHz(sampleRateHz));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const ComplexBin bin = frame[static_cast<std::size_t>(i)];
        const float m = magnitudeAt(frame, i);
        const float phase = spectral::fastAtan2(bin.im, bin.re);
        appendFormat(out, "%5d %s X=% .10f Y=% .10f R=%.10f Ph (rad)=% .10f", static_cast<int>(i),
                     levelBar(m).c_str(), static_cast<double>(bin.re), static_cast<double>(bin.im),
                     static_cast<double>(m), static_cast<double>(phase));
        if (isPeakBin(frame, i, Plateau::noBinIsPeak)) {
            // Near the ends the estimate is taken around the nearest bin it can measure.
            const float position =
                spectral::estimatePeak(frame, static_cast<int>(i), true).position;
            // A peak position in bins becomes Hz through the transform length: position 10.5 of
            // 1024 at 48000 Hz gives 492.1875 Hz.
            const float hz = position / static_cast<float>(length) * sampleRateHz;
            appendFormat(out, " PEAK (%f Hz)\n", static_cast<double>(hz));
        } else {
            out += '\n';
        }
    }
    out += "\n-- END --\n";
    return out;
}

std::vector<std::byte> floatWavFile(std::span<const float> samples, std::int32_t sampleRateHz) {
    // 1024 samples give 4096 data bytes, a RIFF size of 4132 (file length minus the 8-byte RIFF
    // header) and a 4140-byte file.
    const auto dataBytes = static_cast<std::uint32_t>(4 * samples.size());
    // A negative rate is written as 0 rather than wrapping to a huge unsigned value.
    const auto rate = static_cast<std::uint32_t>(std::max(sampleRateHz, 0));
    std::vector<std::byte> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    putLittleEndian(out, 36 + dataBytes, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 3, 2); // IEEE float
    putLittleEndian(out, 1, 2); // one channel
    putLittleEndian(out, rate, 4);
    // Byte rate and block align follow from one channel of 4-byte samples.
    putLittleEndian(out, rate * 4u, 4);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 32, 2);
    putTag(out, "data");
    putLittleEndian(out, dataBytes, 4);
    for (const float s : samples) {
        std::uint32_t bits = 0;
        // The float's bit pattern is copied out so that it can be written little-endian like the
        // header fields.
        std::memcpy(&bits, &s, sizeof bits);
        putLittleEndian(out, bits, 4);
    }
    return out;
}

DumpWritten dumpFrame(std::span<const ComplexBin> frame, float sampleRateHz,
                      const std::wstring& base) noexcept {
    DumpWritten result;
    const std::size_t n = frame.size();
    // Fewer than two bins, a size that fails the frame test or an empty base leaves every flag
    // false and writes nothing.
    if (n < 2 || !spectral::isValidFrameSize(static_cast<std::int64_t>(n * sizeof(ComplexBin))) ||
        base.empty())
        return result;
    // Each file stands alone: a name that cannot be formed or a write that fails skips that file.
    try {
        const std::filesystem::path rawFramePath = pathOf(base + std::wstring(kRawFrameSuffix));
        result.rawFrame = replaceFile(rawFramePath, std::as_bytes(frame));
    } catch (...) {
    }
    try {
        const std::filesystem::path table = pathOf(base + std::wstring(kTableSuffix));
        result.table = replaceFile(table, bytesOf(dumpTable(frame, sampleRateHz)), FileMode::text);
    } catch (...) {
    }
    try {
        const std::filesystem::path wav = pathOf(base + std::wstring(kTimeSignalSuffix));
        const std::size_t length = 2 * n - 2;
        // The bins' bytes are copied into a buffer of 2n floats, on which the inverse transform of
        // length 2n - 2 runs in place; for 513 bins that is 1026 floats, of which the first 1024
        // samples go into the WAV.
        std::vector<float> signal(2 * n);
        std::memcpy(signal.data(), frame.data(), frame.size_bytes());
        spectral::realFftInverseSaturating(signal.data(), static_cast<unsigned>(length));
        const std::vector<std::byte> file =
            floatWavFile(std::span<const float>(signal.data(), length), wholeHz(sampleRateHz));
        result.wav = replaceFile(wav, file);
    } catch (...) {
    }
    // A flag is true only where replaceFile succeeded; an exception while naming, formatting or
    // allocating leaves it false.
    return result;
}

} // namespace display
