// Output and tap files: where each goes, the temporary files they are written under, and putting
// them in place.
#include "host/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "host/audio_files.h"
#include "host/interrupts.h"
#include "host/named_files.h"
#include "host/patch.h"

namespace host {
namespace {

using Kind = FileDestination::Kind;

// The system's reason for the last failure, for when a stream gives none of its own.
std::string systemReason() {
    return std::strerror(errno != 0 ? errno : EIO);
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::output:
        return "audio file";
    case Kind::tap:
        return "tap file";
    case Kind::image:
        return "image";
    }
    return "file";
}

bool isStandardOutput(const FileDestination& d) {
    return d.kind == Kind::output && d.name == "-";
}

std::string shownName(const FileDestination& d) {
    return isStandardOutput(d) ? "standard output" : d.name.string();
}

// Whether a file of the run is written to path: its name or where the name leads.
bool claimed(const Graph& graph, const std::filesystem::path& path) {
    return graph.claimedNames.contains(normalName(path, graph.currentFolder));
}

// How claimedNames holds a descriptor written into.
std::filesystem::path descriptorKey(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

FileDestination& destinationOf(Graph& graph, const std::filesystem::path& path) {
    const auto found = graph.claimedNames.find(normalName(path, graph.currentFolder));
    if (found == graph.claimedNames.end() || graph.files[found->second].name != path)
        throw ProcessingError(path.string() + ": written without having been claimed");
    return graph.files[found->second];
}

ProcessingError cannotWrite(const std::string& what, const std::filesystem::path& path,
                            const std::string& reason) {
    return ProcessingError(what + ": cannot write '" + path.string() + "': " + reason);
}

// Linux follows at most 40 links in one name.
constexpr int kMaxLinkHops = 40;

// The descriptor of this process that path names in /proc, as /dev/fd/N, /dev/stdout and
// /proc/self/fd/N do once their links are followed; -1 for any other name. Such a name is a link
// to the file the descriptor is open on, and writing through it would open that file afresh.
int ownDescriptor(const std::filesystem::path& path) {
    const std::string number = path.filename().string();
    // Nine digits hold any descriptor and fit an int.
    if (number.empty() || number.size() > 9 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(folderOf(path), ec);
    const std::filesystem::path process = "/proc/" + std::to_string(::getpid());
    if (ec || folder.filename() != "fd" ||
        (folder.parent_path() != process && folder.parent_path().parent_path() != process / "task"))
        return -1;
    return std::stoi(number);
}

struct LinkEnd {
    std::filesystem::path name;
    int descriptor = -1; // of this process, when name is one of its descriptors
};

// Where the links from name lead: the first name along the chain that is no link, whether or not
// a file is there yet, or the first that names a descriptor of this process.
LinkEnd followLinks(const std::filesystem::path& name, const std::string& what) {
    std::filesystem::path at = name;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        if (const int descriptor = ownDescriptor(at); descriptor >= 0)
            return {at, descriptor};
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return {at};
        std::error_code ec;
        const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
        if (ec)
            throw cannotWrite(what, name, ec.message());
        at = to.is_absolute() ? to : folderOf(at) / to;
    }
    throw cannotWrite(what, name, std::strerror(ELOOP));
}

// A name for a descriptor of this process ("-" for 1, or a link to /proc/self/fd/N): the finished
// file is written into the descriptor as it is open (after what it holds, where it appends),
// never renamed over the file it is open on. A regular file there gives the format by its name.
FileDestination intoDescriptor(FileDestination d, const LinkEnd& end, const std::string& what) {
    struct stat st {};
    if (::fstat(end.descriptor, &st) != 0)
        throw cannotWrite(what, d.name, systemReason());
    if (S_ISDIR(st.st_mode))
        throw cannotWrite(what, d.name, std::strerror(EISDIR));
    if ((::fcntl(end.descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY)
        throw cannotWrite(what, d.name, "it is open for reading only");
    std::error_code ec;
    if (S_ISREG(st.st_mode) && !end.name.empty())
        if (const std::filesystem::path file = std::filesystem::read_symlink(end.name, ec); !ec)
            d.target = file;
    d.copied = true;
    d.descriptor = end.descriptor;
    return d;
}

// A name that holds something other than a regular file: a device or a FIFO takes the finished
// file written into it; a folder or a socket takes no file at all.
FileDestination throughNode(FileDestination d, mode_t mode, const std::string& what) {
    if (S_ISDIR(mode))
        throw cannotWrite(what, d.name, std::strerror(EISDIR));
    if (S_ISSOCK(mode))
        throw cannotWrite(what, d.name,
                          "it is a socket, which cannot be opened as a file: write to '-' or a "
                          "FIFO and send that on");
    d.copied = true;
    return d;
}

// How the finished file reaches name, from what the name holds now: looked at, never opened,
// since opening a FIFO waits for its other end.
FileDestination destinationFor(const std::filesystem::path& name, Kind kind,
                               const std::string& what) {
    FileDestination d{name, name, kind, false, -1, {}};
    if (isStandardOutput(d))
        return intoDescriptor(d, {{}, STDOUT_FILENO}, what);
    const LinkEnd end = followLinks(name, what);
    if (end.descriptor >= 0)
        return intoDescriptor(d, end, what);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // The link stays; what it leads to is replaced, or written into.
            if (::stat(name.c_str(), &st) == 0) {
                if (!S_ISREG(st.st_mode))
                    return throughNode(d, st.st_mode, what);
            } else if (errno != ENOENT)
                throw cannotWrite(what, name, systemReason());
            d.target = end.name;
        } else if (!S_ISREG(st.st_mode))
            return throughNode(d, st.st_mode, what);
    }
    const std::filesystem::path folder = folderOf(d.target);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw ProcessingError(what + ": the folder '" + folder.string() + "' does not exist");
    return d;
}

// Files for devices, FIFOs and standard output are written in the temporary folder.
std::filesystem::path temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

constexpr const char* kTemporaryFolderAdvice = "; set TMPDIR to a folder with room for it";

// Creates a file of our own in folder with mode (less the umask), exclusively (no file was
// there), under plainName when given and free, else prefix + six random letters and digits +
// suffix, never under a name the run writes. Empty, with errno set, when none can be created.
std::filesystem::path createUniqueFile(const Graph& graph, const std::filesystem::path& folder,
                                       const std::string& plainName, const std::string& prefix,
                                       const std::string& suffix, mode_t mode) {
    static std::mt19937_64 pick{std::random_device{}()};
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kTries = 100;
    errno = EEXIST;
    for (int attempt = plainName.empty() ? 1 : 0; attempt <= kTries; ++attempt) {
        std::string name = plainName;
        if (attempt > 0) {
            name = prefix;
            for (int i = 0; i < 6; ++i)
                name += kLetters[pick() % (sizeof kLetters - 1)];
            name += suffix;
        }
        const std::filesystem::path path = folder / name;
        if (claimed(graph, path))
            continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Creates the file d is written under until it is complete, listed for removal until then: beside
// the file it replaces, with the mode a new file gets, as it becomes that file; or for a node or
// a descriptor in the temporary folder, readable by this user alone.
const std::filesystem::path& startTemporary(Graph& graph, FileDestination& d) {
    if (!d.temporary.empty())
        return d.temporary;
    // A signal cannot come between the file's creation and its listing.
    const SignalsHeld held;
    if (d.copied) {
        const std::filesystem::path folder = temporaryFolder();
        d.temporary = createUniqueFile(graph, folder, "", "kwzhost-", ".part", 0600);
        if (d.temporary.empty())
            throw ProcessingError(folder.string() + ": cannot create the temporary file for " +
                                  shownName(d) + ": " + systemReason() + kTemporaryFolderAdvice);
    } else {
        const std::string file = d.target.filename().string();
        d.temporary =
            createUniqueFile(graph, folderOf(d.target), file + ".part", file + ".", ".part", 0666);
        if (d.temporary.empty())
            throw ProcessingError(d.name.string() + ": cannot create its temporary file in '" +
                                  folderOf(d.target).string() + "': " + systemReason());
    }
    watchUnfinishedFile(d.temporary);
    return d.temporary;
}

// How messages name d while it is written: a file in the temporary folder is named as itself,
// with the way out when writing it fails.
std::string nameWhileWritten(const FileDestination& d) {
    return d.copied ? d.temporary.string() + " (the temporary file for " + shownName(d) + ")"
                    : d.name.string();
}

std::string adviceWhileWritten(const FileDestination& d) {
    return d.copied ? kTemporaryFolderAdvice : "";
}

} // namespace

FileDestination claimFile(Graph& graph, const std::filesystem::path& path, Kind kind,
                          const std::string& what) {
    // Two outputs, taps or images written to one file would leave whichever finished last.
    auto taken = [&](const std::filesystem::path& name) {
        return PatchError(
            what + ": " +
            (kind == Kind::output && path == "-"
                 ? "only one output can go to standard output ('-')"
                 : "'" + name.string() + "' is written by another output, tap or view"));
    };
    if (graph.files.empty())
        graph.currentFolder = currentFolder();
    if (claimed(graph, path))
        throw taken(path);
    FileDestination d = destinationFor(path, kind, what);
    if (d.target != d.name && claimed(graph, d.target))
        throw taken(d.target);
    if (d.descriptor >= 0 && graph.claimedNames.contains(descriptorKey(d.descriptor)))
        throw taken(path);
    const std::size_t index = graph.files.size();
    graph.claimedNames.emplace(normalName(d.name, graph.currentFolder), index);
    graph.claimedNames.emplace(normalName(d.target, graph.currentFolder), index);
    if (d.descriptor >= 0)
        graph.claimedNames.emplace(descriptorKey(d.descriptor), index);
    graph.files.push_back(std::move(d));
    return graph.files.back();
}

std::filesystem::path channelRunFile(const std::filesystem::path& path, std::size_t run) {
    std::filesystem::path p = path;
    p.replace_filename(path.stem().string() + ".ch" + std::to_string(run) +
                       path.extension().string());
    return p;
}

std::unique_ptr<Tap> openTap(Graph& graph, const std::filesystem::path& path, std::int32_t datatype,
                             const std::string& what) {
    auto tap = std::make_unique<Tap>();
    tap->path = path;
    tap->datatype = datatype;
    tap->writeLine = writeTapLine;
    const std::filesystem::path& temporary = startTemporary(graph, destinationOf(graph, path));
    errno = 0;
    tap->out.open(temporary);
    if (!tap->out)
        throw cannotWrite(what, path, systemReason());
    return tap;
}

void writeTapLine(Tap& tap, std::int64_t time, std::span<const std::byte> bytes) {
    nlohmann::json line{{"t", time}};
    switch (tap.datatype) {
    case gmpi::typeFloat:
        line["value"] = decodeFloat(bytes);
        break;
    case gmpi::typeInt:
    case gmpi::typeEnum:
        line["value"] = decodeInt(bytes);
        break;
    case gmpi::typeBool:
        line["value"] = decodeBool(bytes);
        break;
    case gmpi::typeText:
        line["value"] = decodeText(bytes);
        break;
    default: {
        line["bytes"] = bytes.size();
        nlohmann::json floats = nlohmann::json::array();
        for (float f : decodeFloats(bytes))
            floats.push_back(std::isfinite(f) ? nlohmann::json(f) : nlohmann::json(nullptr));
        line["floats"] = std::move(floats);
    }
    }
    errno = 0;
    tap.out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // The stream keeps no reason, and errno holds it only until the next call into the system.
    if (!tap.out && tap.failure.empty())
        tap.failure = systemReason();
}

namespace {

// Copies a finished file into an open descriptor: empty, or the system's reason.
std::string copyInto(const std::filesystem::path& file, int to) {
    const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return systemReason();
    std::vector<char> chunk(std::size_t{1} << 16);
    std::string reason;
    for (;;) {
        const ssize_t got = ::read(from, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                reason = systemReason();
            break;
        }
        for (ssize_t done = 0; done < got && reason.empty();) {
            const ssize_t put =
                ::write(to, chunk.data() + done, static_cast<std::size_t>(got - done));
            if (put > 0)
                done += put;
            else if (put == 0)
                // No error, so errno says nothing of it.
                reason = "the system took none of the bytes written";
            else if (errno != EINTR)
                reason = systemReason();
        }
        if (!reason.empty())
            break;
    }
    ::close(from);
    return reason;
}

ProcessingError nodeFailed(const FileDestination& d, const std::string& reason) {
    if (isStandardOutput(d))
        return ProcessingError("writing to standard output failed: " + reason);
    return ProcessingError(d.name.string() + ": cannot write the finished " + kindName(d.kind) +
                           " into it: " + reason);
}

// The devices, FIFOs and descriptors that finished files are copied into, all opened before any
// of them is written into: a node by its name as it is (nothing created, nothing cut), and refused
// when a regular file has taken its place during the run; a descriptor as this process holds it.
// What was opened here is closed again, written or not.
class OpenNodes {
public:
    explicit OpenNodes(const std::vector<const FileDestination*>& files) {
        nodes_.reserve(files.size());
        try {
            for (const FileDestination* file : files)
                nodes_.push_back({file, open(*file), file->descriptor < 0});
        } catch (...) {
            closeOpened();
            throw;
        }
    }
    OpenNodes(const OpenNodes&) = delete;
    OpenNodes& operator=(const OpenNodes&) = delete;
    ~OpenNodes() { closeOpened(); }

    // Copies each finished file into its node, in order. A reader that has left ends the run by
    // SIGPIPE as any write to a closed pipe does, or, where that is ignored, by the system's
    // reason.
    void write() {
        for (Node& node : nodes_) {
            errno = 0;
            std::string reason =
                node.descriptor == STDOUT_FILENO && std::fflush(stdout) != 0 ? systemReason() : "";
            if (reason.empty())
                reason = copyInto(node.file->temporary, node.descriptor);
            if (node.opened) {
                if (::close(node.descriptor) != 0 && reason.empty())
                    reason = systemReason();
                node.descriptor = -1;
            }
            if (!reason.empty())
                throw nodeFailed(*node.file, reason);
        }
    }

private:
    struct Node {
        const FileDestination* file;
        int descriptor;
        bool opened; // here, by the file's name
    };

    static int open(const FileDestination& d) {
        if (d.descriptor >= 0) {
            if (::fcntl(d.descriptor, F_GETFL) < 0)
                throw nodeFailed(d, systemReason());
            return d.descriptor;
        }
        const int to = ::open(d.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (to < 0)
            throw nodeFailed(d, systemReason());
        struct stat st {};
        std::string reason;
        if (::fstat(to, &st) != 0)
            reason = systemReason();
        else if (S_ISREG(st.st_mode))
            reason = "a regular file has taken the place of the device or FIFO it was";
        if (!reason.empty()) {
            ::close(to);
            throw nodeFailed(d, reason);
        }
        return to;
    }

    void closeOpened() {
        for (Node& node : nodes_)
            if (node.opened && node.descriptor >= 0) {
                ::close(node.descriptor);
                node.descriptor = -1;
            }
    }

    std::vector<Node> nodes_;
};

ProcessingError moveFailed(const FileDestination& d, const std::string& reason) {
    return ProcessingError(d.name.string() + ": cannot move the finished " + kindName(d.kind) +
                           " into place: " + reason);
}

// What would stop a file from being moved to path, else empty.
std::string obstacle(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::strerror(EISDIR);
    if (::access(folderOf(path).c_str(), W_OK | X_OK) != 0)
        return systemReason();
    return "";
}

// Moves what path holds to a fresh name beside it and returns that name; empty, with the reason
// set, when it cannot.
std::filesystem::path moveAside(const Graph& graph, const std::filesystem::path& path,
                                std::string& reason) {
    // Only its name serves: what path holds is renamed over it.
    const std::filesystem::path aside =
        createUniqueFile(graph, folderOf(path), "", path.filename().string() + ".old-", "", 0600);
    if (aside.empty()) {
        reason = systemReason();
        return {};
    }
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
        reason = ec.message();
        std::filesystem::remove(aside, ec);
        return {};
    }
    return aside;
}

// Refuses files when one of them could not be moved to its name, for what it is or its folder.
void requireMovable(const std::vector<const FileDestination*>& files) {
    for (const FileDestination* file : files)
        if (const std::string reason = obstacle(file->target); !reason.empty())
            throw moveFailed(*file, reason);
}

// Moves every file into place or none: what a name held before is moved aside and put back when a
// later move still fails. Signals wait meanwhile, so that no interrupt leaves the names half
// moved.
void moveIntoPlace(const Graph& graph, const std::vector<const FileDestination*>& files) {
    const SignalsHeld held;
    struct Moved {
        const FileDestination* file;
        std::filesystem::path aside; // empty when the name held nothing
    };
    std::vector<Moved> moved;
    std::error_code ignored;
    for (const FileDestination* file : files) {
        std::string reason;
        std::error_code ec;
        Moved m{file, {}};
        if (std::filesystem::exists(std::filesystem::symlink_status(file->target, ec)))
            m.aside = moveAside(graph, file->target, reason);
        if (reason.empty()) {
            std::filesystem::rename(file->temporary, file->target, ec);
            if (!ec) {
                moved.push_back(m);
                continue;
            }
            reason = ec.message();
            if (!m.aside.empty())
                std::filesystem::rename(m.aside, file->target, ignored);
        }
        for (auto back = moved.rbegin(); back != moved.rend(); ++back) {
            std::filesystem::rename(back->file->target, back->file->temporary, ignored);
            if (!back->aside.empty())
                std::filesystem::rename(back->aside, back->file->target, ignored);
        }
        throw moveFailed(*file, reason);
    }
    for (const Moved& m : moved) {
        if (!m.aside.empty())
            std::filesystem::remove(m.aside, ignored);
        forgetUnfinishedFile(m.file->temporary);
    }
}

std::unique_ptr<AudioFileWriter> openOutputFile(Graph& graph, const Graph::Output& out,
                                                std::int64_t frames) {
    FileDestination& d = destinationOf(graph, out.path);
    const std::filesystem::path& temporary = startTemporary(graph, d);
    return std::make_unique<AudioFileWriter>(temporary, nameWhileWritten(d), graph.sampleRate,
                                             out.channelCount(), out.format, frames,
                                             adviceWhileWritten(d));
}

} // namespace

std::int64_t outputFrames(const Graph& graph) {
    return std::max<std::int64_t>(graph.length - graph.latency, 0);
}

void openOutputFiles(Graph& graph) {
    for (auto& out : graph.outputs)
        out.writer = openOutputFile(graph, out, outputFrames(graph));
}

std::filesystem::path snapshotName(const std::filesystem::path& file, std::int64_t t) {
    std::filesystem::path name = file;
    name.replace_filename(file.stem().string() + "-" + std::to_string(t) +
                          file.extension().string());
    return name;
}

void writeImage(const ViewCanvas& canvas, const std::filesystem::path& file, Graph& graph) {
    FileDestination& d = destinationOf(graph, file);
    const std::filesystem::path& temporary = startTemporary(graph, d);
    try {
        canvas.writePng(temporary, nameWhileWritten(d));
    } catch (const ProcessingError& e) {
        throw ProcessingError(e.what() + adviceWhileWritten(d));
    }
}

void writeOutputFiles(Graph& graph) {
    for (auto& [ref, tap] : graph.taps) {
        errno = 0;
        tap->out.close();
        if (!tap->out) {
            const FileDestination& d = destinationOf(graph, tap->path);
            throw ProcessingError(nameWhileWritten(d) + ": writing the tap file failed: " +
                                  (tap->failure.empty() ? systemReason() : tap->failure) +
                                  adviceWhileWritten(d));
        }
    }
    for (auto& out : graph.outputs) {
        if (!out.writer) {
            // Kept in memory: written now, a block's worth at a time.
            constexpr std::size_t kChunk = 4096;
            const std::size_t frames = out.channels.empty() ? 0 : out.channels[0].size();
            const std::size_t count = out.channelCount();
            out.writer = openOutputFile(graph, out, static_cast<std::int64_t>(frames));
            std::vector<float> interleaved;
            for (std::size_t start = 0; start < frames; start += kChunk) {
                const std::size_t n = std::min(kChunk, frames - start);
                interleaved.resize(n * count);
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t c = 0; c < count; ++c)
                        interleaved[i * count + c] = out.channels[c][start + i];
                out.writer->write(interleaved);
            }
        }
        out.writer->close();
        out.writer.reset();
    }
    for (const auto& view : graph.views)
        if (view.snapshots.empty())
            writeImage(*view.canvas, view.file, graph);
    // Every file is complete: the ones that replace files are renamed into place together, taps
    // first, then outputs and images.
    std::vector<const FileDestination*> renamed;
    for (const Kind kind : {Kind::tap, Kind::output, Kind::image})
        for (const FileDestination& d : graph.files)
            if (d.kind == kind && !d.copied && !d.temporary.empty())
                renamed.push_back(&d);
    // The devices, FIFOs and descriptors take theirs first, since what they took cannot be taken
    // back, and a rename can; standard output last of them, so that it gets the file only once
    // every other one has.
    std::vector<const FileDestination*> copied;
    for (const bool last : {false, true})
        for (const FileDestination& d : graph.files)
            if (d.copied && !d.temporary.empty() && (d.descriptor == STDOUT_FILENO) == last)
                copied.push_back(&d);
    // Whatever is found before the first write leaves every name as it was.
    requireMovable(renamed);
    OpenNodes(copied).write();
    moveIntoPlace(graph, renamed);
    // What was copied went from temporary files of its own; the moved files' are names no more.
    std::error_code ec;
    for (FileDestination& d : graph.files)
        if (!d.temporary.empty()) {
            if (d.copied)
                std::filesystem::remove(d.temporary, ec);
            forgetUnfinishedFile(d.temporary);
            d.temporary.clear();
        }
}

} // namespace host
