// Records a frame stream while a gate is on and plays any recorded frame back on demand.
#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <span>
#include <vector>

#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"

namespace {

using kit::copyBins;
using kit::sendFrame;
using kit::validBinCount;
using spectral::ComplexBin;

enum class RecorderState { PassThrough = 0, Recording = 1, Recorded = 2 };

// The recorder's memory: blocks of 50 frames of one size. Growing adds a block and never moves
// the frames already held, so one frame costs at most one block's allocation, never a copy of
// the whole recording. A recording holds at most kMaxFrames frames.
class FrameStore {
public:
    static constexpr int kFramesPerBlock = 50;
    static constexpr int kMaxBlocks = 200;
    static constexpr int kMaxFrames = kFramesPerBlock * kMaxBlocks; // 10,000 frames

private:
    // Frame `index` inside its block, for the const and the writing side alike.
    template <typename Blocks>
    static auto sliceOf(Blocks& blocks, int index, std::size_t binCount) noexcept {
        auto& block = blocks[static_cast<std::size_t>(index / kFramesPerBlock)];
        const auto offset = static_cast<std::size_t>(index % kFramesPerBlock) * binCount;
        return std::span(block).subspan(offset, binCount);
    }

public:
    FrameStore() { blocks_.reserve(kMaxBlocks); }

    // Starts a recording of frames of binCount bins: keeps one block of that size, drops the rest.
    void restart(int binCount) {
        binCount_ = binCount;
        if (blocks_.size() > 1)
            blocks_.resize(1);
        if (!blocks_.empty() && blocks_.front().size() != blockEntries())
            blocks_.clear();
    }

    // Stores frame `index` (indices arrive in order from 0 after restart). False when the store
    // is full or memory for a new block cannot be had; the frame is then not kept.
    bool put(int index, std::span<const ComplexBin> frame) noexcept {
        if (index < 0 || index >= kMaxFrames)
            return false;
        const auto block = static_cast<std::size_t>(index / kFramesPerBlock);
        if (block >= blocks_.size()) {
            try {
                blocks_.emplace_back(blockEntries());
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        std::copy(frame.begin(), frame.end(), sliceOf(blocks_, index, binCount()).begin());
        return true;
    }

    std::span<const ComplexBin> frameAt(int index) const noexcept {
        return sliceOf(blocks_, index, binCount());
    }

private:
    std::size_t binCount() const noexcept { return static_cast<std::size_t>(binCount_); }
    std::size_t blockEntries() const noexcept { return binCount() * kFramesPerBlock; }

    std::vector<std::vector<ComplexBin>> blocks_;
    int binCount_ = 0;
};

class KWZ_FrameRec : public MpBase2 {
public:
    BlobInPin frameIn;   // 0 the frames to pass and record
    BoolInPin record;    // 1 recording gate
    BoolInPin clear;     // 2 true leaves the recorded state
    IntInPin playIndex;  // 3 index of the recorded frame to send, clamped to the recording
    BlobOutPin frameOut; // 4 passed-through or played frames
    IntOutPin countOut;  // 5 number of recorded frames, sent when a recording stops
    BoolOutPin ready;    // 6 a recording is ready for playback

    KWZ_FrameRec() { registerPins(frameIn, record, clear, playIndex, frameOut, countOut, ready); }

    void onPinsChanged() override {
        if (record.isUpdated())
            onRecordGate(record.getValue());
        if (clear.isUpdated() && clear.getValue()) {
            state = RecorderState::PassThrough;
            ready.setValue(false);
        }
        if (playIndex.isUpdated() && state == RecorderState::Recorded) {
            // recordedCount > 0 in Recorded, so the clamp range is never empty.
            const int i = std::clamp(playIndex.getValue(), 0, recordedCount - 1);
            sendFrame(*this, frameOut, store.frameAt(i));
        }
        if (frameIn.isUpdated())
            onFrame();
    }

private:
    void onRecordGate(bool on) {
        if (on) {
            if (state == RecorderState::Recording)
                return;
            recordedCount = 0;
            ready.setValue(false);
            state = RecorderState::Recording;
            return;
        }
        if (state != RecorderState::Recording)
            return;
        if (recordedCount == 0) {
            // Nothing to play: no count, no ready, and the gate being off the recorder does not
            // stay armed to record frames unseen.
            state = RecorderState::PassThrough;
            return;
        }
        state = RecorderState::Recorded;
        countOut.setValue(recordedCount);
        ready.setValue(true);
    }

    void onFrame() {
        const int bins = validBinCount(frameIn.getValue());
        if (bins == 0)
            return;
        input.setBinCount(static_cast<std::size_t>(bins));
        const std::span<ComplexBin> frame = input.bins();
        copyBins(frameIn.getValue(), frame);
        if (lastBinCount > 0 && bins != lastBinCount) {
            // A recording in progress is abandoned; a finished one can no longer be played.
            ready.setValue(false);
            state = RecorderState::PassThrough;
        } else if (state == RecorderState::Recorded) {
            return;
        } else if (state == RecorderState::Recording) {
            if (recordedCount == 0)
                store.restart(bins);
            // Past the store's capacity the recording keeps what it has; frames still pass.
            if (store.put(recordedCount, frame))
                ++recordedCount;
        }
        sendFrame(*this, frameOut, frame);
        lastBinCount = bins;
    }

    RecorderState state = RecorderState::PassThrough;
    int recordedCount = 0;
    int lastBinCount = 0;
    FrameStore store;
    kit::FrameBuffer input{};
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_FrameRec", &createPart<KWZ_FrameRec>},
});

} // namespace
