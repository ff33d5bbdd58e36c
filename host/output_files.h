// Writing what a run produced: tap lines as values are sent, output files as blocks come or at the
// end, each file under a temporary name of its own and put in place only once every one of them
// is complete, all of them or none. What a name holds decides how: a regular file (or nothing) is
// replaced by renaming, a link's target likewise with the link left as it is, and a device, a
// FIFO, standard output ("-") or another descriptor of the process that a name leads to
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) has the finished file copied into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "host/graph.h"

namespace host {

// Claims path as a file the run writes, what naming it in messages ("PATCH: tap 'a.b'"): refuses
// a name another file of the run has claimed (PatchError), and a folder, a socket or a name whose
// folder does not exist (ProcessingError); records how the finished file will reach the name,
// and returns that record. Every name is claimed before the first temporary file is made, so that
// none is made under a name the run writes.
FileDestination claimFile(Graph& graph, const std::filesystem::path& path,
                          FileDestination::Kind kind, const std::string& what);

// The file of one of the per-channel runs: frames.jsonl becomes frames.ch1.jsonl.
std::filesystem::path channelRunFile(const std::filesystem::path& path, std::size_t run);

// Opens a claimed tap's file under its temporary name, removed unless the run completes; throws
// ProcessingError naming what.
std::unique_ptr<Tap> openTap(Graph& graph, const std::filesystem::path& path, std::int32_t datatype,
                             const std::string& what);

void writeTapLine(Tap& tap, std::int64_t time, std::span<const std::byte> bytes);

// The frames the run gives each output: its length less what is dropped from the start.
std::int64_t outputFrames(const Graph& graph);

// Creates the files of the outputs under their temporary names, to be written block by block.
void openOutputFiles(Graph& graph);

// The file of a view's snapshot at sample t: F.png gives F-<t>.png.
std::filesystem::path snapshotName(const std::filesystem::path& file, std::int64_t t);

// Writes a view's screen to a claimed file's temporary name, to be put in place with the outputs.
void writeImage(const ViewCanvas& canvas, const std::filesystem::path& file, Graph& graph);

// Writes the outputs and closes the taps; then, once every name is found able to take its file and
// every device, FIFO and descriptor copied into is open, copies the files into those (standard
// output last) and renames every other file into place. A failure leaves every name renamed over
// as it was: a name that cannot take its file (found before anything is written, or by a rename),
// a node that cannot be opened or written. What a device, a FIFO or a descriptor has taken,
// though, cannot be taken back: when a later one or a rename fails, it keeps what it got. Errors
// keep the system's reason.
void writeOutputFiles(Graph& graph);

} // namespace host
