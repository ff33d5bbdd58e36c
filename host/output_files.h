// Writing what a run produced: tap lines as values are sent, output files as blocks come or at the
// end, each file under a temporary name and moved into place only once every one of them is
// complete, all of them or none; an output named "-" goes to standard output then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/graph.h"

namespace host {

// The temporary name a file is written under until it is complete.
std::filesystem::path partName(const std::filesystem::path& path);

// The file of one of the per-channel runs: frames.jsonl becomes frames.ch1.jsonl.
std::filesystem::path channelRunFile(const std::filesystem::path& path, std::size_t run);

// Throws ProcessingError naming what when the folder of path does not exist, or when path is a
// folder itself.
void requireFolder(const std::filesystem::path& path, const std::string& what);

// Opens a tap's file under its temporary name, listed in partFiles for removal until the run
// completes; throws ProcessingError naming what.
std::unique_ptr<Tap> openTap(const std::filesystem::path& path, std::int32_t datatype,
                             std::vector<std::filesystem::path>& partFiles,
                             const std::string& what);

void writeTapLine(Tap& tap, std::int64_t time, std::span<const std::byte> bytes);

// Creates the files of the outputs under their temporary names, to be written block by block.
void openOutputFiles(Graph& graph);

// The file of a view's snapshot at sample t: F.png gives F-<t>.png.
std::filesystem::path snapshotName(const std::filesystem::path& file, std::int64_t t);

// Writes a view's screen under the file's temporary name, to be moved into place with the outputs.
void writeImage(const ViewCanvas& canvas, const std::filesystem::path& file, Graph& graph);

// Writes the outputs and closes the taps, then moves every file into place, or none of them when
// one cannot be (the names keep what they held); errors keep the system's reason.
void writeOutputFiles(Graph& graph);

} // namespace host
