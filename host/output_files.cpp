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
#include "host/patch.h"

namespace host {
namespace {

using Kind = FileDestination::Kind;

// The system's reason for the last failure, for when a stream gives none of its own.
std::string systemReason() {
    return std::strerror(errno != 0 ? errno : EIO);
}

// Lists a file written under a temporary name, for removal unless the run completes or a signal
// stops it.
void keepUntilComplete(std::vector<std::filesystem::path>& partFiles,
                       const std::filesystem::path& temporary) {
    partFiles.push_back(temporary);
    watchUnfinishedFile(temporary);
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

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : ".";
}

// A name as the run compares it with the others: absolute, with "." and ".." taken out.
std::filesystem::path comparable(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// The file of the run that writes path (its name or where the name leads), else null.
const FileDestination* writerOf(const Graph& graph, const std::filesystem::path& path) {
    const std::filesystem::path wanted = comparable(path);
    for (const FileDestination& d : graph.files)
        if (comparable(d.name) == wanted || comparable(d.target) == wanted)
            return &d;
    return nullptr;
}

FileDestination& destinationOf(Graph& graph, const std::filesystem::path& path) {
    for (FileDestination& d : graph.files)
        if (d.name == path)
            return d;
    throw ProcessingError(path.string() + ": written without having been claimed");
}

ProcessingError cannotWrite(const std::string& what, const std::filesystem::path& path,
                            const std::string& reason) {
    return ProcessingError(what + ": cannot write '" + path.string() + "': " + reason);
}

// Linux follows at most 40 links in one name.
constexpr int kMaxLinkHops = 40;

// The name a link finally leads to: the first name along its chain that is no link, whether or
// not a file is there yet.
std::filesystem::path finalTarget(const std::filesystem::path& link, const std::string& what) {
    std::filesystem::path at = link;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::error_code ec;
        const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
        if (ec)
            throw cannotWrite(what, link, ec.message());
        at = to.is_absolute() ? to : folderOf(at) / to;
    }
    throw cannotWrite(what, link, std::strerror(ELOOP));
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
    FileDestination d{name, name, kind, false, {}};
    if (isStandardOutput(d)) {
        d.copied = true;
        return d;
    }
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // The link stays; what it leads to is replaced, or written into.
            if (::stat(name.c_str(), &st) == 0) {
                if (!S_ISREG(st.st_mode))
                    return throughNode(d, st.st_mode, what);
            } else if (errno != ENOENT)
                throw cannotWrite(what, name, systemReason());
            d.target = finalTarget(name, what);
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

// Creates a file of our own in folder, exclusively (no file was there), under plainName when given
// and free, else prefix + six random letters and digits + suffix, never under a name the run
// writes. Empty, with errno set, when none can be created.
std::filesystem::path createUniqueFile(const Graph& graph, const std::filesystem::path& folder,
                                       const std::string& plainName, const std::string& prefix,
                                       const std::string& suffix) {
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
        if (writerOf(graph, path) != nullptr)
            continue;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
// the file it replaces, or for a node or standard output in the temporary folder.
const std::filesystem::path& startTemporary(Graph& graph, FileDestination& d) {
    if (!d.temporary.empty())
        return d.temporary;
    // A signal cannot come between the file's creation and its listing.
    const SignalsHeld held;
    if (d.copied) {
        const std::filesystem::path folder = temporaryFolder();
        d.temporary = createUniqueFile(graph, folder, "", "kwzhost-", ".part");
        if (d.temporary.empty())
            throw ProcessingError(folder.string() + ": cannot create the temporary file for " +
                                  shownName(d) + ": " + systemReason() + kTemporaryFolderAdvice);
    } else {
        const std::string file = d.target.filename().string();
        d.temporary =
            createUniqueFile(graph, folderOf(d.target), file + ".part", file + ".", ".part");
        if (d.temporary.empty())
            throw ProcessingError(d.name.string() + ": cannot create its temporary file in '" +
                                  folderOf(d.target).string() + "': " + systemReason());
    }
    keepUntilComplete(graph.partFiles, d.temporary);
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
    if (writerOf(graph, path) != nullptr)
        throw taken(path);
    FileDestination d = destinationFor(path, kind, what);
    if (d.target != d.name && writerOf(graph, d.target) != nullptr)
        throw taken(d.target);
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
            else if (put == 0 || errno != EINTR)
                reason = systemReason();
        }
        if (!reason.empty())
            break;
    }
    ::close(from);
    return reason;
}

// Writes a finished file into the device, FIFO or standard output it was for, opened as it is:
// nothing created, nothing cut. A reader that has left ends the run by SIGPIPE as any write to a
// closed pipe does, or, where that is ignored, by the system's reason.
void copyIntoNode(const FileDestination& d) {
    if (isStandardOutput(d)) {
        errno = 0;
        std::string reason = std::fflush(stdout) == 0 ? "" : systemReason();
        if (reason.empty())
            reason = copyInto(d.temporary, STDOUT_FILENO);
        if (!reason.empty())
            throw ProcessingError("writing to standard output failed: " + reason);
        return;
    }
    const int to = ::open(d.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    std::string reason = to < 0 ? systemReason() : copyInto(d.temporary, to);
    if (to >= 0 && ::close(to) != 0 && reason.empty())
        reason = systemReason();
    if (!reason.empty())
        throw ProcessingError(d.name.string() + ": cannot write the finished " + kindName(d.kind) +
                              " into it: " + reason);
}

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
    const std::filesystem::path aside =
        createUniqueFile(graph, folderOf(path), "", path.filename().string() + ".old-", "");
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

// Moves every file into place or none: each name is checked before the first move, and what a
// name held before is moved aside and put back when a later move still fails. Signals wait
// meanwhile, so that no interrupt leaves the names half moved.
void moveIntoPlace(const Graph& graph, const std::vector<const FileDestination*>& files) {
    for (const FileDestination* file : files)
        if (const std::string reason = obstacle(file->target); !reason.empty())
            throw moveFailed(*file, reason);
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
    moveIntoPlace(graph, renamed);
    // Then the devices and FIFOs, and standard output last, once nothing else can fail; what went
    // there were temporary files, removed with the names the moved files had.
    for (const FileDestination& d : graph.files)
        if (d.copied && !d.temporary.empty() && !isStandardOutput(d))
            copyIntoNode(d);
    for (const FileDestination& d : graph.files)
        if (d.copied && !d.temporary.empty() && isStandardOutput(d))
            copyIntoNode(d);
    std::error_code ec;
    for (const auto& p : graph.partFiles) {
        std::filesystem::remove(p, ec);
        forgetUnfinishedFile(p);
    }
    graph.partFiles.clear();
}

} // namespace host
