// Whole-file reading and replacing for the frame files and the analyser's dump.
#include "modules/display_common/file_access.h"

#include <fstream>
#include <ios>
#include <string>
#include <system_error>

#include "sdk/pin_values.h"

namespace display {

namespace fs = std::filesystem;

// File lengths are measured on 64 bits everywhere: a 32-bit length would let a file of 4 GiB and
// a frame's size pass for the frame.
static_assert(sizeof(std::streamoff) >= 8);

namespace {

// Temporary names tried beside a file before a save gives up.
constexpr int kTemporaryNameTries = 100;

// A name beside destination that nothing uses yet, or an empty path.
fs::path unusedNameBeside(const fs::path& destination) {
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        fs::path candidate = destination;
        candidate += ".~" + std::to_string(i) + ".part";
        std::error_code ec;
        // symlink_status: a dangling link is a name in use too.
        if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found)
            return candidate;
    }
    return {};
}

bool writeNewFile(const fs::path& file, std::span<const std::byte> bytes, FileMode mode) {
    const std::ios::openmode openMode =
        mode == FileMode::text ? std::ios::trunc : std::ios::binary | std::ios::trunc;
    std::ofstream out(file, openMode);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    out.close();
    return static_cast<bool>(out);
}

} // namespace

fs::path pathFromText(const std::wstring& text) noexcept {
    try {
        return fs::path(gmpi_sdk::utf16FromWide(text));
    } catch (const std::exception&) {
        return {};
    }
}

bool replaceFile(const fs::path& target, std::span<const std::byte> bytes, FileMode mode) noexcept {
    try {
        if (target.empty())
            return false;
        std::error_code ec;
        const fs::file_status old = fs::status(target, ec);
        const bool replacing = old.type() == fs::file_type::regular;
        if (!replacing && old.type() != fs::file_type::not_found)
            return false;
        fs::path destination = target;
        if (replacing) {
            destination = fs::canonical(target, ec);
            if (ec)
                return false;
        }
        const fs::path temporary = unusedNameBeside(destination);
        if (temporary.empty())
            return false;
        bool done = writeNewFile(temporary, bytes, mode);
        if (done && replacing)
            fs::permissions(temporary, old.permissions(), ec); // the replaced file's permissions
        if (done) {
            fs::rename(temporary, destination, ec);
            done = !ec;
        }
        if (!done)
            fs::remove(temporary, ec);
        return done;
    } catch (const std::exception&) {
        return false;
    }
}

std::int64_t readWholeFile(const fs::path& file, std::span<std::byte> buffer) noexcept {
    try {
        std::error_code ec;
        // Opening a pipe would wait for a writer, and a folder or device has no length to trust.
        if (file.empty() || !fs::is_regular_file(file, ec))
            return -1;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return -1;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0 || static_cast<std::uint64_t>(size) > buffer.size())
            return -1;
        in.seekg(0, std::ios::beg);
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(size));
        if (!in || in.gcount() != size)
            return -1;
        if (in.peek() != std::ifstream::traits_type::eof())
            return -1;
        return static_cast<std::int64_t>(size);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace display
