// Names told apart by their status alone.
#include "host/named_files.h"

namespace host {

NamedFile namedFile(const std::filesystem::path& path) {
    NamedFile found;
    found.type = std::filesystem::status(path, found.error).type();
    if (found.type != std::filesystem::file_type::none)
        found.error.clear();
    return found;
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
    default:
        return "no regular file";
    }
}

} // namespace host
