// Output and tap files.
#include "host/output_files.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/audio_files.h"
#include "host/patch.h"

namespace host {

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
    partFiles.push_back(tap->temporary);
    tap->out.open(tap->temporary);
    if (!tap->out)
        throw ProcessingError(what + ": cannot write '" + path.string() + "'");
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
    tap.out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

namespace {

std::string shownName(const Graph::Output& out) {
    return out.path == "-" ? "standard output" : out.path.string();
}

// A fresh file of our own in the temporary folder, for what goes to standard output at the end.
std::filesystem::path temporaryFile() {
    std::string name = (std::filesystem::temp_directory_path() / "kwzhost-XXXXXX.wav").string();
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        throw ProcessingError("cannot create a temporary file in " +
                              std::filesystem::temp_directory_path().string());
    ::close(fd);
    return name;
}

// Sets where out is written until it is complete, listed for removal until then.
void chooseTemporary(Graph& graph, Graph::Output& out) {
    out.temporary = out.path == "-" ? temporaryFile() : partName(out.path);
    graph.partFiles.push_back(out.temporary);
}

void copyToStandardOutput(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> chunk(1 << 16);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0 && std::fwrite(chunk.data(), 1, got, stdout) != got)
            throw ProcessingError("writing to standard output failed");
    }
    if (!in.eof() || std::fflush(stdout) != 0)
        throw ProcessingError("writing to standard output failed");
}

} // namespace

void openOutputFiles(Graph& graph) {
    for (auto& out : graph.outputs) {
        chooseTemporary(graph, out);
        out.writer = std::make_unique<AudioFileWriter>(
            out.temporary, shownName(out), graph.sampleRate, out.channelCount, out.format);
    }
}

std::filesystem::path snapshotName(const std::filesystem::path& file, std::int64_t t) {
    std::filesystem::path name = file;
    name.replace_filename(file.stem().string() + "-" + std::to_string(t) +
                          file.extension().string());
    return name;
}

void writeImage(const ViewCanvas& canvas, const std::filesystem::path& file, Graph& graph) {
    graph.partFiles.push_back(partName(file));
    canvas.writePng(graph.partFiles.back());
    graph.imageFiles.push_back(file);
}

void writeOutputFiles(Graph& graph) {
    for (auto& [ref, tap] : graph.taps) {
        tap->out.close();
        if (!tap->out)
            throw ProcessingError(tap->path.string() + ": writing the tap file failed");
    }
    for (auto& out : graph.outputs) {
        if (!out.writer) {
            // Kept in memory: written now, a block's worth at a time.
            chooseTemporary(graph, out);
            out.writer = std::make_unique<AudioFileWriter>(
                out.temporary, shownName(out), graph.sampleRate, out.channelCount, out.format);
            constexpr std::size_t kChunk = 4096;
            const std::size_t frames = out.channels.empty() ? 0 : out.channels[0].size();
            const std::size_t count = out.channelCount;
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
    for (const auto& [ref, tap] : graph.taps) {
        std::error_code ec;
        std::filesystem::rename(tap->temporary, tap->path, ec);
        if (ec)
            throw ProcessingError(tap->path.string() +
                                  ": cannot move the finished tap file into place");
    }
    for (const auto& out : graph.outputs) {
        if (out.path == "-")
            continue;
        std::error_code ec;
        std::filesystem::rename(out.temporary, out.path, ec);
        if (ec)
            throw ProcessingError(out.path.string() +
                                  ": cannot move the finished audio file into place");
    }
    for (const auto& file : graph.imageFiles) {
        std::error_code ec;
        std::filesystem::rename(partName(file), file, ec);
        if (ec)
            throw ProcessingError(file.string() + ": cannot move the finished image into place");
    }
    // Standard output last, once nothing else can fail; what went there was a temporary file,
    // removed with the names the moved files had.
    for (const auto& out : graph.outputs)
        if (out.path == "-")
            copyToStandardOutput(out.temporary);
    std::error_code ec;
    for (const auto& p : graph.partFiles)
        std::filesystem::remove(p, ec);
    graph.partFiles.clear();
}

} // namespace host
