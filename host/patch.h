// A patch: the modules of a graph, their pin values, wires, timed events, audio inputs and outputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/errors.h"
#include "host/pointer_kind.h"
#include "host/run_limits.h"

namespace host {

struct InputSpec {
    std::string name;
    std::filesystem::path file; // an audio file, or
    nlohmann::json signal;      // a built-in signal object
};

struct ModuleSpec {
    std::string name;
    std::string type;
    std::vector<std::pair<std::string, nlohmann::json>> pins;
    int inputs = 0;
};

// A time as a patch writes it: whole samples, or seconds ("2.5s", "250ms") that become samples
// once the sample rate is known.
struct TimeValue {
    double amount = 0;
    bool seconds = false;

    TimeValue() = default;
    TimeValue(std::int64_t samples) : amount(static_cast<double>(samples)) {}
    TimeValue(double amount_, bool seconds_) : amount(amount_), seconds(seconds_) {}

    // The nearest sample at the rate; empty when that lies outside 0..kMaxLength.
    std::optional<std::int64_t> samplesAt(double sampleRate) const;
    std::string text() const; // as written: "96000" or "2.5s"
};

// A whole number of samples from 0, or a text of seconds ("2.5s", "250ms"); empty otherwise.
std::optional<TimeValue> timeFromJson(const nlohmann::json& value);
std::optional<TimeValue> timeFromText(const std::string& text);

// Samples to drop from the start of every output, the run going that much longer so that the
// outputs line up with the inputs: a number, or the latency the host finds for the patch.
struct LatencyRequest {
    bool automatic = false;
    std::int64_t samples = 0;
};

struct EventSpec {
    TimeValue at;
    std::string pin;
    nlohmann::json value;
    // On an audio input: the new value is reached by a straight line over this time, not at once.
    std::optional<TimeValue> ramp;
};

// A drawn view rendered to PNG: once after the last block, or after the block holding each of the
// snapshot times, as file-<t>.png.
struct ViewSpec {
    std::string module;
    std::filesystem::path file;
    int width = 400;
    int height = 300;
    std::vector<std::int64_t> at;
};

inline constexpr int kMaxViewSide = 4096;

// A pointer event for a module's view, delivered at the block boundary at or after its time.
struct PointerSpec {
    std::int64_t at = 0;
    std::string module;
    PointerKind kind = PointerKind::down;
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t flags = 0;
};

struct Patch {
    std::filesystem::path file;
    std::filesystem::path folder; // relative paths are taken from here
    std::optional<double> sampleRate;
    int blockSize = 64;
    std::optional<TimeValue> length; // else the inputs whole and the tail
    std::optional<TimeValue> tail;   // run after the inputs end, for what sounds on
    std::optional<LatencyRequest> latency;
    bool perChannel = false; // the graph runs once per channel of the multi-channel inputs
    std::vector<InputSpec> inputs;
    std::vector<std::pair<std::string, std::filesystem::path>> outputs;
    std::vector<ModuleSpec> modules;
    std::vector<std::pair<std::string, std::string>> wires;
    std::vector<EventSpec> events;
    std::vector<std::pair<std::string, std::filesystem::path>> taps;
    std::vector<ViewSpec> views;
    std::vector<PointerSpec> pointer;
};

// "auto" or a whole number of samples from 0 to kMaxLength; empty for anything else.
std::optional<LatencyRequest> latencyFromJson(const nlohmann::json& value);

// Sets the file of a module's view, adding the view in its default size when the patch has none.
void setViewFile(Patch& patch, const std::string& module, const std::filesystem::path& file);

// Sets the file of the tap on pin ("module.pin" as the patch writes it), adding the tap when the
// patch has none.
void setTapFile(Patch& patch, const std::string& pin, const std::filesystem::path& file);

// Reads and checks the patch's structure; throws PatchError naming the file and the item.
Patch loadPatch(const std::filesystem::path& file);
Patch parsePatch(const nlohmann::json& doc, const std::filesystem::path& file);

} // namespace host
