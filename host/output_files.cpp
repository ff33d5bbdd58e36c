// Output and tap files.
#include "host/output_files.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "host/audio_files.h"
#include "host/patch.h"

namespace host {

std::filesystem::path partName(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    p += ".part";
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
    for (const auto& out : graph.outputs) {
        graph.partFiles.push_back(partName(out.path));
        writeWavFile(graph.partFiles.back(), graph.sampleRate, out.channels);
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
        std::error_code ec;
        std::filesystem::rename(partName(out.path), out.path, ec);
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
    graph.partFiles.clear();
}

Graph::~Graph() {
    for (auto& [ref, tap] : taps)
        tap->out.close();
    std::error_code ec;
    for (const auto& p : partFiles)
        std::filesystem::remove(p, ec);
}

} // namespace host
