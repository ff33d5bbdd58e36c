// Names told apart by their status alone.
#include "host/named_files.h"

namespace host {

NamedFile namedFile(const std::filesystem::path& path) {
    NamedFile found;
    found.type = std::filesystem::status(path, found.error).type();
    // Only a status that could not be read keeps its error: a missing name gives not_found, and
    // any error set alongside it is cleared.
    if (found.type != std::filesystem::file_type::none)
        found.error.clear();
    return found;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : ".";
}

std::filesystem::path currentFolder() {
    std::error_code ec;
    // The error code turns a failure into an empty path instead of an exception.
    return std::filesystem::current_path(ec);
}

std::filesystem::path normalName(const std::filesystem::path& path,
                                 const std::filesystem::path& folder) {
    // An absolute path replaces folder in the join; for example, folder /a/b with ../c gives /a/c.
    return (folder / path).lexically_normal();
}

std::string kindOfFile(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
    case file_type::directory:
        return "a folder";
    case file_type::fifo:
        return "a pipe (FIFO)";
    case file_type::character:
        return "a character device";
    case file_type::block:
        return "a block device";
    case file_type::socket:
        return "a socket";
    // Regular files, links and unknown, missing or unread types also land here.
    default:
        return "no regular file";
    }
}

} // namespace host
