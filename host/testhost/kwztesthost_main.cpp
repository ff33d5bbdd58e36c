// kwztesthost: a small host that needs nothing beyond the C++ library, so that it builds for
// Windows as it does here. It loads the plug-in, creates and runs every registered part, and runs
// graph scripts written by kwzgraphexport, writing what they produce as 32-bit float WAV files
// and raw tap records: two builds of the plug-in are compared by comparing what it writes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "host/audio_host.h"
#include "host/denormals.h"
#include "host/editor_host.h"
#include "host/errors.h"
#include "host/graph.h"
#include "host/graph_script.h"
#include "host/plugin_library.h"

namespace {

constexpr const char* kUsage = R"(kwztesthost - runs the pack's parts without audio files or JSON

usage:
  kwztesthost parts PLUGIN              create and run every registered part of both kinds; one
                                        line per part with a digest of everything it produced
  kwztesthost run PLUGIN FOLDER SCRIPT...
                                        rebuild and run graph scripts (kwzgraphexport writes
                                        them); for S.kwzg each output as FOLDER/S/NAME.wav, each
                                        tap as FOLDER/S/NAME.taprec (time, byte count, bytes for
                                        each value sent)
  kwztesthost cpu                       the instruction sets the processor offers

exit status: 0 success, 1 usage error, 2 failure
)";

// FNV-1a over everything a part produces, in the order it produces it.
class Digest {
public:
    // FNV-1a step for each byte: xor it into the value, then multiply by the 64-bit FNV prime
    // (wrapping modulo 2^64). The order of bytes matters, so the same items added in another order
    // give another digest.
    void add(std::span<const std::byte> bytes) {
        for (std::byte b : bytes) {
            value_ ^= static_cast<std::uint64_t>(b);
            value_ *= 0x100000001B3ull;
        }
    }
    // Hashes v's bytes as they lie in memory, so integers enter in the platform's byte order and a
    // bool with its own size.
    template <typename T> void add(const T& v) { add(std::as_bytes(std::span<const T>(&v, 1))); }
    std::uint64_t value() const { return value_; }

private:
    // The 64-bit FNV offset basis; a part that produces nothing shows this value.
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// Uniform values from an integer generator: the same floats on every platform and compiler.
class Noise {
public:
    float next() {
        // A linear congruential step modulo 2^32, which unsigned wrap-around gives for free.
        state_ = state_ * 1664525u + 1013904223u;
        // The top 24 bits times 2^-23 give [0, 2) exactly, since 24 bits fit a float's mantissa;
        // subtracting 1 gives [-1, 1). Example: state_ >> 8 = 2^23 gives 1.0 - 1 = 0.
        return static_cast<float>(state_ >> 8) * 0x1p-23f - 1.0f;
    }

private:
    // A fixed seed: every Noise, and so every PartRun, draws the same sequence.
    std::uint32_t state_ = 12345;
};

// Runs one part once, folding everything the part produces, and everything it posts through either
// host's listener callbacks, into one digest.
class PartRun final : private host::PartListener, private host::EditorListener {
public:
    // 32 blocks of 256 frames: 8192 samples of input per part.
    static constexpr std::int32_t kBlock = 256;
    static constexpr int kBlocks = 32;
    // Frames of N = 1024, one per block: an overlap of 4 where the rate of frames is measured.
    static constexpr std::size_t kFrameBins = 513;
    static constexpr float kSampleRate = 48000.0f;

    // The audio host runs at 48 kHz with blocks of 256 frames; the editor host is given the
    // current folder.
    explicit PartRun(const host::PluginLibrary& library)
        : library_(library), audioHost_(*this, kSampleRate, kBlock), editorHost_(*this, ".") {}

    // The pin count and the digest, or what failed. The part lives as long as this run.
    std::string processing(const std::string& id) {
        // Carries the library's result code, shown when creation fails.
        std::int32_t result = 0;
        part_ = library_.create(id, gmpi::audioPart, audioHost_.asUnknown(), result);
        if (!part_)
            return "creation failed (" + std::to_string(result) + ")";
        auto plugin = part_.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
        if (!plugin)
            return "no plug-in interface";
        // The host is told of the pins before finishSetup. pins_ is read only after it, so pins
        // the part registers during setup are counted.
        std::vector<host::PlacedPin> placed;
        for (const gmpi::PinInfo& p : host::registeredPins(part_.get()))
            placed.push_back({p.id, p.direction, p.datatype});
        // A part that registers its pins from the host's listing (frame summing) is given an
        // output and two frame inputs.
        if (placed.empty())
            placed = {{0, gmpi::pinOut, gmpi::typeBlob},
                      {1, gmpi::pinIn, gmpi::typeBlob},
                      {2, gmpi::pinIn, gmpi::typeBlob}};
        audioHost_.setPlacedPins(placed);
        plugin->finishSetup();
        // Read again because `placed` may be the three pins supplied above rather than the part's
        // own list.
        pins_ = host::registeredPins(part_.get());
        // Each audio pin gets its own 256-float buffer. The buffers are handed to the part only
        // after every emplace_back, so growth of audio_ cannot leave the part with a stale
        // pointer.
        for (const gmpi::PinInfo& p : pins_)
            if (p.datatype == gmpi::typeAudio)
                audio_.emplace_back(p, std::vector<float>(kBlock));
        for (auto& [pin, buffer] : audio_)
            plugin->setBuffer(pin.id, buffer.data());

        // A new generator per run, so two instances of a part get identical inputs.
        Noise noise;
        // 2 × 513 = 1026 floats, 4104 bytes, sent as one blob.
        std::vector<float> frame(2 * kFrameBins);
        std::vector<gmpi::PinEvent> events;
        for (int block = 0; block < kBlocks; ++block) {
            events.clear();
            // The graph-start event goes only into the first block.
            if (block == 0)
                events.push_back({0, gmpi::eventGraphStart, -1, 0, nullptr});
            // A fresh frame each block, drawn before the audio inputs; this fixes the order in
            // which values are taken from the generator.
            for (float& x : frame)
                x = noise.next();
            for (const gmpi::PinInfo& p : pins_) {
                if (p.direction != gmpi::pinIn)
                    continue;
                // Every blob input gets the same frame at position 0 of each block.
                if (p.datatype == gmpi::typeBlob)
                    events.push_back({0, gmpi::eventPinSet, p.id,
                                      static_cast<std::int32_t>(frame.size() * sizeof(float)),
                                      frame.data()});
                else if (p.datatype == gmpi::typeAudio && block == 0)
                    events.push_back({0, gmpi::eventStreamingStart, p.id, 0, nullptr});
            }
            // Audio inputs carry noise in [-0.5, 0.5), refilled each block.
            for (auto& [pin, buffer] : audio_)
                if (pin.direction == gmpi::pinIn)
                    for (float& x : buffer)
                        x = 0.5f * noise.next();
            {
                // As the engine runs parts.
                const host::DenormalsFlushed flushed;
                // Processing runs with denormals flushed while `flushed` lives. It is released
                // before the outputs are hashed.
                plugin->handleBlock(events.data(), static_cast<std::int32_t>(events.size()),
                                    kBlock);
            }
            // Only outputs enter the digest here; posts arrive through the listener callbacks
            // below.
            for (auto& [pin, buffer] : audio_)
                if (pin.direction == gmpi::pinOut)
                    digest_.add(std::as_bytes(std::span<const float>(buffer)));
        }
        // The part stays alive in part_ after this returns.
        return "pins " + std::to_string(pins_.size()) + " digest " + hex(digest_.value());
    }

    // Creates the part's editor, attaches the editor host, then initialises it. The digest holds
    // only what the editor posted through the callbacks, so an editor that posts nothing shows the
    // offset basis.
    std::string editor(const std::string& id) {
        std::int32_t result = 0;
        // Created with no host; the editor host is attached afterwards through attachGuiHost.
        part_ = library_.create(id, gmpi::guiPart, nullptr, result);
        if (!part_)
            return "creation failed (" + std::to_string(result) + ")";
        auto ui = part_.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
        if (!ui)
            return "no editor interface";
        ui->attachGuiHost(editorHost_.asUnknown());
        ui->initialize();
        return "pins " + std::to_string(host::registeredPins(part_.get()).size()) + " digest " +
               hex(digest_.value());
    }

private:
    // 16 zero-padded hex digits, plus the terminating null in text[17].
    static std::string hex(std::uint64_t v) {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
        return text;
    }

    // Each callback hashes its arguments in call order. Two instances agree only if they post the
    // same things in the same order.
    void pinValuePosted(std::int32_t pinId, std::int32_t position,
                        std::span<const std::byte> bytes) override {
        digest_.add(pinId);
        digest_.add(position);
        digest_.add(bytes);
    }
    void streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) override {
        digest_.add(pinId);
        digest_.add(position);
        digest_.add(streaming);
    }
    // Sleep requests are ignored and leave the digest unchanged.
    void sleepRequested() override {}
    void guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) override {
        digest_.add(id);
        digest_.add(bytes);
    }
    void pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) override {
        digest_.add(pinId);
        digest_.add(bytes);
    }

    const host::PluginLibrary& library_;
    host::AudioHost audioHost_;
    host::EditorHost editorHost_;
    Digest digest_;
    // Declared after the hosts, so that the part goes before them.
    host::ComPtr<gmpi::IMpUnknown> part_;
    std::vector<gmpi::PinInfo> pins_;
    // Each audio pin with the buffer handed to the part for it.
    std::vector<std::pair<gmpi::PinInfo, std::vector<float>>> audio_;
};

// Throws ProcessingError carrying the library's reason when the plug-in cannot be opened.
std::unique_ptr<host::PluginLibrary> openPlugin(const std::string& path) {
    std::string error;
    auto library = host::PluginLibrary::open(path, error);
    if (!library)
        throw host::ProcessingError(error);
    return library;
}

int runParts(const std::string& pluginPath) {
    const auto library = openPlugin(pluginPath);
    // Sorting by id, then kind, makes the listing independent of registration order and puts both
    // kinds of an id next to each other.
    std::vector<host::Registration> parts = library->registrations();
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
        return std::tie(a.id, a.kind) < std::tie(b.id, b.kind);
    });
    // Each part runs twice, the first instance kept alive while the second runs: a part whose
    // output tells the two apart (a memory address, a clock) has nothing to compare.
    for (const host::Registration& r : parts) {
        // Every kind other than audioPart is run as an editor.
        const bool processing = r.kind == gmpi::audioPart;
        // Both are built before either runs and destroyed together at the end of the iteration.
        PartRun first(*library), second(*library);
        const std::string a = processing ? first.processing(r.id) : first.editor(r.id);
        const std::string b = processing ? second.processing(r.id) : second.editor(r.id);
        // The line shows the result only when both instances agree.
        std::cout << r.id << "\t" << (processing ? "processing" : "editor") << "\t"
                  << (a == b ? a : "differs between two instances") << "\n";
    }
    return 0;
}

// Writes the lowest byte first whatever the platform's order. Converting to uint64 first makes a
// negative int64 time come out in two's complement.
template <typename T> void putLittleEndian(std::ofstream& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.put(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

// One 32-bit float WAV file (format 3), channels interleaved; no chunks beyond fmt and data.
void writeWav(const std::filesystem::path& path, double sampleRate,
              const std::vector<std::vector<float>>& channels) {
    // With no channels the header still says one channel, with no frames.
    const auto channelCount = static_cast<std::uint32_t>(std::max<std::size_t>(channels.size(), 1));
    // The frame count is taken from the first channel.
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    const std::uint64_t dataBytes = frames * channelCount * sizeof(float);
    // Keeps 36 + dataBytes within the RIFF header's 32-bit size field.
    if (dataBytes > 0xFFFFFF00u)
        throw host::ProcessingError(path.string() + ": too long for a WAV file");
    std::ofstream out(path, std::ios::binary);
    // Rounded to the nearest whole rate: 44100.4 gives 44100.
    const auto rate = static_cast<std::uint32_t>(sampleRate + 0.5);
    out.write("RIFF", 4);
    // 4 bytes of "WAVE", the fmt chunk (8 + 16) and the data header (8) before the data: 36 +
    // dataBytes.
    putLittleEndian(out, static_cast<std::uint32_t>(36 + dataBytes));
    out.write("WAVEfmt ", 8);
    putLittleEndian(out, std::uint32_t{16});
    // Format 3 is IEEE float samples.
    putLittleEndian(out, std::uint16_t{3});
    putLittleEndian(out, static_cast<std::uint16_t>(channelCount));
    putLittleEndian(out, rate);
    // Bytes per second: 48000 × 2 channels × 4 bytes = 384000.
    putLittleEndian(out, static_cast<std::uint32_t>(rate * channelCount * sizeof(float)));
    // Bytes per frame: 8 for two channels.
    putLittleEndian(out, static_cast<std::uint16_t>(channelCount * sizeof(float)));
    putLittleEndian(out, std::uint16_t{32});
    out.write("data", 4);
    putLittleEndian(out, static_cast<std::uint32_t>(dataBytes));
    // Sample i of channel c goes to i × channelCount + c; for stereo, frame i fills positions 2i
    // and 2i + 1.
    std::vector<float> interleaved(frames * channelCount, 0.0f);
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
            interleaved[i * channelCount + c] = channels[c][i];
    out.write(reinterpret_cast<const char*>(interleaved.data()),
              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
    // One check after every write: a stream that failed to open also fails every write and ends
    // here.
    if (!out)
        throw host::ProcessingError(path.string() + ": writing failed");
}

// One record: time as 8 little-endian bytes, the byte count as 8, then the value's bytes.
void writeTapRecord(host::Tap& tap, std::int64_t time, std::span<const std::byte> bytes) {
    putLittleEndian(tap.out, time);
    putLittleEndian(tap.out, static_cast<std::uint64_t>(bytes.size()));
    tap.out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
}

void runScript(const host::PluginLibrary& library, const std::filesystem::path& script,
               const std::filesystem::path& folder) {
    std::ifstream in(script, std::ios::binary);
    if (!in)
        throw host::ProcessingError(script.string() + ": cannot open the graph script");
    // No catalogue: the graph is rebuilt from the script alone.
    host::Graph graph(library, nullptr);
    // Editor parts find the files a patch names beside its script, as beside the patch.
    graph.folder = script.has_parent_path() ? script.parent_path() : ".";
    readGraphScript(in, graph);
    // The output folder must exist before any tap file is opened in it.
    std::filesystem::create_directories(folder);
    for (auto& [ref, tap] : graph.taps) {
        // The script gives each tap a name; it becomes FOLDER/S/NAME.taprec.
        tap->path = folder / (tap->path.string() + ".taprec");
        tap->out.open(tap->path, std::ios::binary);
        if (!tap->out)
            throw host::ProcessingError(tap->path.string() + ": cannot write");
        // Each value a tap sees during the run is written as one record.
        tap->writeLine = writeTapRecord;
    }
    graph.start();
    graph.runToEnd();
    // Tap files are closed and checked after the run, so a failure while flushing is reported.
    for (auto& [ref, tap] : graph.taps) {
        tap->out.close();
        if (!tap->out)
            throw host::ProcessingError(tap->path.string() + ": writing failed");
    }
    // One WAV per output, written after the whole run.
    for (const host::Graph::Output& out : graph.outputs)
        writeWav(folder / (out.name + ".wav"), graph.sampleRate, out.channels);
}

int runScripts(const std::string& pluginPath, const std::filesystem::path& folder,
               const std::vector<std::string>& scripts) {
    const auto library = openPlugin(pluginPath);
    // Each script's results go to a folder named after its stem.
    for (const std::filesystem::path script : scripts)
        runScript(*library, script, folder / script.stem());
    return 0;
}

// Reports only on x86 builds, and only the four instruction sets below.
int describeProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    // Sets up the data __builtin_cpu_supports reads.
    __builtin_cpu_init();
    std::cout << "sse2 " << (__builtin_cpu_supports("sse2") ? "yes" : "no") << "\n"
              << "avx " << (__builtin_cpu_supports("avx") ? "yes" : "no") << "\n"
              << "avx2 " << (__builtin_cpu_supports("avx2") ? "yes" : "no") << "\n"
              << "fma " << (__builtin_cpu_supports("fma") ? "yes" : "no") << "\n";
#else
    std::cout << "not an x86 processor\n";
#endif
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "parts")
            return runParts(args[1]);
        // `run` needs at least one script.
        if (args.size() >= 4 && args[0] == "run")
            return runScripts(args[1], args[2], {args.begin() + 3, args.end()});
        if (args.size() == 1 && args[0] == "cpu")
            return describeProcessor();
        std::cerr << kUsage;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "kwztesthost: " << e.what() << "\n";
        return 2;
    }
}
