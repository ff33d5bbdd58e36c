// How long a run is: every input file whole, and the tail a patch asks for after its inputs,
// unless a length is given; the inputs that a length cuts short; and the silence a run plays
// before its inputs (the pre-roll).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_source.h"

namespace host {

struct InputExtent {
    std::string label; // "input 'in' (voice.wav)"
    std::int64_t frames = 0;
    bool file = false; // a file is run whole whatever the patch's length
};

struct RunLength {
    std::int64_t samples = 0;
    std::vector<std::string> warnings; // one for each input whose last samples are not run
};

// The samples a run covers before its latency: the user's length (--length) when given; else the
// longest input and the tail after it, the patch's length when that is longer (a patch's length
// cuts built-in signals, never a file). Empty when that exceeds kMaxLength.
std::optional<RunLength> chooseRunLength(const std::vector<InputExtent>& inputs,
                                         std::optional<std::int64_t> userLength,
                                         std::optional<std::int64_t> patchLength,
                                         std::int64_t tail);

// An input with silence before it: frames() counts the silence, and stays what it was before the
// first read however far reads have gone, as every source's does.
class PreRolledSource final : public AudioSource {
public:
    PreRolledSource(std::unique_ptr<AudioSource> source, std::int64_t silence, int maxBlock);

    std::size_t channelCount() const override { return source_->channelCount(); }
    std::int64_t frames() const override { return frames_; }
    void read(std::span<std::vector<float>> channels, int count) override;
    std::optional<std::string> shortRead() const override { return source_->shortRead(); }

private:
    std::unique_ptr<AudioSource> source_;
    std::int64_t frames_;        // the silence and the source
    std::int64_t silenceToPlay_; // what is left of the silence
    std::vector<std::vector<float>> scratch_;
};

} // namespace host
