// Output and tap files.
#include "host/output_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/audio_files.h"
#include "host/interrupts.h"
#include "host/patch.h"

namespace host {
namespace {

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

} // namespace

std::filesystem::path partName(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    p += ".part";
    return p;
}

std::filesystem::path channelRunFile(const std::filesystem::path& path, std::size_t run) {
    std::filesystem::path p = path;
    p.replace_filename(path.stem().string() + ".ch" + std::to_string(run) +
                       path.extension().string());
    return p;
}

void requireFolder(const std::filesystem::path& path, const std::string& what) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw ProcessingError(what + ": the folder '" + folder.string() + "' does not exist");
    if (std::filesystem::is_directory(path, ec))
        throw ProcessingError(what + ": cannot write '" + path.string() +
                              "': " + std::strerror(EISDIR));
}

std::unique_ptr<Tap> openTap(const std::filesystem::path& path, std::int32_t datatype,
                             std::vector<std::filesystem::path>& partFiles,
                             const std::string& what) {
    auto tap = std::make_unique<Tap>();
    tap->path = path;
    tap->temporary = partName(path);
    tap->datatype = datatype;
    tap->writeLine = writeTapLine;
    requireFolder(path, what);
    keepUntilComplete(partFiles, tap->temporary);
    errno = 0;
    tap->out.open(tap->temporary);
    if (!tap->out)
        throw ProcessingError(what + ": cannot write '" + path.string() + "': " + systemReason());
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

std::string shownName(const Graph::Output& out) {
    return out.path == "-" ? "standard output" : out.path.string();
}

// A fresh file of our own in the temporary folder, for what goes to standard output at the end,
// listed for removal; a signal cannot come between its creation and the listing.
std::filesystem::path temporaryFile(std::vector<std::filesystem::path>& partFiles) {
    std::string name = (std::filesystem::temp_directory_path() / "kwzhost-XXXXXX.wav").string();
    const SignalsHeld held;
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        throw ProcessingError("cannot create a temporary file in " +
                              std::filesystem::temp_directory_path().string() + ": " +
                              systemReason());
    ::close(fd);
    keepUntilComplete(partFiles, name);
    return name;
}

// Sets where out is written until it is complete, listed for removal until then.
void chooseTemporary(Graph& graph, Graph::Output& out) {
    if (out.path == "-")
        out.temporary = temporaryFile(graph.partFiles);
    else {
        out.temporary = partName(out.path);
        keepUntilComplete(graph.partFiles, out.temporary);
    }
}

void copyToStandardOutput(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> chunk(1 << 16);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        errno = 0;
        if (got > 0 && std::fwrite(chunk.data(), 1, got, stdout) != got)
            throw ProcessingError("writing to standard output failed: " + systemReason());
    }
    errno = 0;
    if (!in.eof() || std::fflush(stdout) != 0)
        throw ProcessingError("writing to standard output failed: " + systemReason());
}

// A file written under a temporary name, to be moved to its own.
struct Finished {
    std::filesystem::path temporary;
    std::filesystem::path path;
    const char* kind;
};

ProcessingError moveFailed(const Finished& file, const std::string& reason) {
    return ProcessingError(file.path.string() + ": cannot move the finished " + file.kind +
                           " into place: " + reason);
}

// What would stop a file from being moved to path, else empty.
std::string obstacle(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::strerror(EISDIR);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return systemReason();
    return "";
}

// Moves what path holds to a fresh name beside it and returns that name; empty, with the reason
// set, when it cannot.
std::filesystem::path moveAside(const std::filesystem::path& path, std::string& reason) {
    std::string name = path.string() + ".old-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        reason = systemReason();
        return {};
    }
    ::close(fd);
    std::error_code ec;
    std::filesystem::rename(path, name, ec);
    if (ec) {
        reason = ec.message();
        std::filesystem::remove(name, ec);
        return {};
    }
    return name;
}

// Moves every file into place or none: each name is checked before the first move, and what a
// name held before is moved aside and put back when a later move still fails. Signals wait
// meanwhile, so that no interrupt leaves the names half moved.
void moveIntoPlace(const std::vector<Finished>& files) {
    for (const Finished& file : files)
        if (const std::string reason = obstacle(file.path); !reason.empty())
            throw moveFailed(file, reason);
    const SignalsHeld held;
    struct Moved {
        const Finished* file;
        std::filesystem::path aside; // empty when the name held nothing
    };
    std::vector<Moved> moved;
    std::error_code ignored;
    for (const Finished& file : files) {
        std::string reason;
        std::error_code ec;
        Moved m{&file, {}};
        if (std::filesystem::exists(std::filesystem::symlink_status(file.path, ec)))
            m.aside = moveAside(file.path, reason);
        if (reason.empty()) {
            std::filesystem::rename(file.temporary, file.path, ec);
            if (!ec) {
                moved.push_back(m);
                continue;
            }
            reason = ec.message();
            if (!m.aside.empty())
                std::filesystem::rename(m.aside, file.path, ignored);
        }
        for (auto back = moved.rbegin(); back != moved.rend(); ++back) {
            std::filesystem::rename(back->file->path, back->file->temporary, ignored);
            if (!back->aside.empty())
                std::filesystem::rename(back->aside, back->file->path, ignored);
        }
        throw moveFailed(file, reason);
    }
    for (const Moved& m : moved) {
        if (!m.aside.empty())
            std::filesystem::remove(m.aside, ignored);
        forgetUnfinishedFile(m.file->temporary);
    }
}

} // namespace

void openOutputFiles(Graph& graph) {
    for (auto& out : graph.outputs) {
        chooseTemporary(graph, out);
        out.writer = std::make_unique<AudioFileWriter>(
            out.temporary, shownName(out), graph.sampleRate, out.channelCount(), out.format);
    }
}

std::filesystem::path snapshotName(const std::filesystem::path& file, std::int64_t t) {
    std::filesystem::path name = file;
    name.replace_filename(file.stem().string() + "-" + std::to_string(t) +
                          file.extension().string());
    return name;
}

void writeImage(const ViewCanvas& canvas, const std::filesystem::path& file, Graph& graph) {
    keepUntilComplete(graph.partFiles, partName(file));
    canvas.writePng(graph.partFiles.back(), file.string());
    graph.imageFiles.push_back(file);
}

void writeOutputFiles(Graph& graph) {
    for (auto& [ref, tap] : graph.taps) {
        errno = 0;
        tap->out.close();
        if (!tap->out)
            throw ProcessingError(tap->path.string() + ": writing the tap file failed: " +
                                  (tap->failure.empty() ? systemReason() : tap->failure));
    }
    for (auto& out : graph.outputs) {
        if (!out.writer) {
            // Kept in memory: written now, a block's worth at a time.
            chooseTemporary(graph, out);
            out.writer = std::make_unique<AudioFileWriter>(
                out.temporary, shownName(out), graph.sampleRate, out.channelCount(), out.format);
            constexpr std::size_t kChunk = 4096;
            const std::size_t frames = out.channels.empty() ? 0 : out.channels[0].size();
            const std::size_t count = out.channelCount();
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
    // Every file is complete: move them all into place.
    std::vector<Finished> finished;
    for (const auto& [ref, tap] : graph.taps)
        finished.push_back({tap->temporary, tap->path, "tap file"});
    for (const auto& out : graph.outputs)
        if (out.path != "-")
            finished.push_back({out.temporary, out.path, "audio file"});
    for (const auto& file : graph.imageFiles)
        finished.push_back({partName(file), file, "image"});
    moveIntoPlace(finished);
    // Standard output last, once nothing else can fail; what went there was a temporary file,
    // removed with the names the moved files had.
    for (const auto& out : graph.outputs)
        if (out.path == "-")
            copyToStandardOutput(out.temporary);
    std::error_code ec;
    for (const auto& p : graph.partFiles) {
        std::filesystem::remove(p, ec);
        forgetUnfinishedFile(p);
    }
    graph.partFiles.clear();
}

} // namespace host
