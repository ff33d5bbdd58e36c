// What stands at a name a user gives the host to read (a patch's input, blob or frame file),
// found with stat alone, so that a message can say what is wrong without opening anything: opening
// a pipe waits for a writer, and reading a device may never end.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace host {

struct NamedFile {
    std::filesystem::file_type type = std::filesystem::file_type::none;
    std::error_code error; // why the status could not be read, when type is none
};

// The status of path, links followed, nothing opened; not_found for a missing name or a dangling
// link.
NamedFile namedFile(const std::filesystem::path& path);

// The folder a name is in: its parent, or "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& path);

// The current folder; empty when it cannot be read.
std::filesystem::path currentFolder();

// path as it stands from folder (an absolute path stays as it is), with "." and ".." taken out
// lexically: the one form in which names are compared.
std::filesystem::path normalName(const std::filesystem::path& path,
                                 const std::filesystem::path& folder = currentFolder());

// What a name that is no regular file stands for, as a message says it: "a folder", "a pipe
// (FIFO)", "a character device", "a block device", "a socket"; "no regular file" for the rest.
std::string kindOfFile(std::filesystem::file_type type);

} // namespace host
