// Whole-file access for the editor parts that keep frames in files: file names from pin texts,
// files read in one piece, and files replaced only by a complete new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace display {

// The file-system name spelt by a pin's text (UTF-16 on every platform, so the name is the same
// wherever the patch runs); empty when the text is empty or cannot be spelt (a lone surrogate).
std::filesystem::path pathFromText(const std::wstring& text) noexcept;

// How bytes go into a file: as they are, or through the platform's text mode (its line ends).
enum class FileMode { binary, text };

// Makes target a file of exactly these bytes, or leaves it as it was. The bytes go to a new file
// beside it, which takes the replaced file's permissions and is renamed over it only when written
// and closed without error; on any failure the new file is removed. Only a regular file or nothing
// may stand at target: a folder, a device, a pipe or a name whose status cannot be read is
// refused. A link is followed, and the file it names is replaced. False on failure.
bool replaceFile(const std::filesystem::path& target, std::span<const std::byte> bytes,
                 FileMode mode = FileMode::binary) noexcept;

// Reads a regular file whole into buffer: its byte count when the file, measured on 64 bits, fits
// the buffer and every byte was read; -1 otherwise (no file, a folder or device, too long, a short
// read, or a file that grew while it was read). Bytes of the buffer past the count are undefined.
std::int64_t readWholeFile(const std::filesystem::path& file, std::span<std::byte> buffer) noexcept;

} // namespace display
