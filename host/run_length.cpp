// The run's length from its inputs, and the pre-roll played before them.
#include "host/run_length.h"

#include <algorithm>

#include "host/run_limits.h"

namespace host {

// A user length is taken as given. Otherwise the length covers the inputs plus the tail, and never
// falls below the patch's length.
std::optional<RunLength> chooseRunLength(const std::vector<InputExtent>& inputs,
                                         std::optional<std::int64_t> userLength,
                                         std::optional<std::int64_t> patchLength,
                                         std::int64_t tail) {
    std::int64_t longest = 0;
    std::int64_t longestFile = 0;
    for (const InputExtent& in : inputs) {
        longest = std::max(longest, in.frames);
        if (in.file)
            longestFile = std::max(longestFile, in.frames);
    }
    RunLength run;
    std::string setBy;
    if (userLength) {
        run.samples = *userLength;
        setBy = "--length";
    } else {
        // With a patch length only file inputs count toward coverage; without one every input
        // does.
        const std::int64_t covered = patchLength ? longestFile : longest;
        // Gives up when adding the tail would pass kMaxLength.
        if (covered > kMaxLength - tail)
            return std::nullopt;
        // Example: a 48000-sample file with a tail of 1024 and a patch length of 44100 gives
        // 49024.
        run.samples = std::max(patchLength.value_or(0), covered + tail);
        setBy = "the patch's \"length\"";
    }
    // Example: 48000 samples with --length 44100 warn that the last 3900 are dropped.
    for (const InputExtent& in : inputs)
        if (in.frames > run.samples)
            run.warnings.push_back(
                in.label + " has " + std::to_string(in.frames) +
                " samples, and the run's length of " + std::to_string(run.samples) + " samples (" +
                setBy + ") drops the last " + std::to_string(in.frames - run.samples) +
                ": give --length " + std::to_string(in.frames) + " or more to keep them");
    return run;
}

// frames_ and scratch_ read source_ after the move, so source_ must be declared before them to be
// initialised first.
PreRolledSource::PreRolledSource(std::unique_ptr<AudioSource> source, std::int64_t silence,
                                 int maxBlock)
    : source_(std::move(source)), frames_(silence + source_->frames()), silenceToPlay_(silence),
      scratch_(source_->channelCount(), std::vector<float>(static_cast<std::size_t>(maxBlock))) {}

void PreRolledSource::read(std::span<std::vector<float>> channels, int count) {
    // With 1000 samples of silence and blocks of 512, the first block is all silence. The second
    // has 488 zeros followed by 24 input samples.
    const auto quiet = static_cast<int>(std::min<std::int64_t>(silenceToPlay_, count));
    silenceToPlay_ -= quiet;
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::fill_n(channels[c].begin(), quiet, 0.0f);
    // A block that is all silence does not touch the source.
    if (quiet == count)
        return;
    if (quiet == 0) {
        source_->read(channels, count);
        return;
    }
    // The block where the input begins: its first samples go after the silence.
    source_->read(scratch_, count - quiet);
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy_n(scratch_[c].begin(), count - quiet, channels[c].begin() + quiet);
}

} // namespace host
