// Steps and ramps of held audio inputs, sample by sample.
#include "host/automation.h"

#include <algorithm>

namespace host {

void AudioAutomation::add(AutomationPoint point) {
    // upper_bound finds the first point later than the new one, so a point at a time already
    // present goes after the others there: a step to 1 at 100, then a step to 2 at 100, ends
    // holding 2.
    const auto after =
        std::upper_bound(points_.begin(), points_.end(), point.time,
                         [](std::int64_t time, const AutomationPoint& p) { return time < p.time; });
    points_.insert(after, point);
}

// A ramp at 0 of 100 samples, then a step at 50, gives (0, true) and (50, false); two ramps that
// overlap give one true at the first and one false at the end of the last.
std::vector<std::pair<std::int64_t, bool>> AudioAutomation::streamingChanges() const {
    std::vector<std::pair<std::int64_t, bool>> changes;
    std::int64_t rampingUntil = -1; // the end of the ramp under way, or -1
    for (const AutomationPoint& p : points_) {
        if (rampingUntil >= 0 && rampingUntil <= p.time) {
            changes.emplace_back(rampingUntil, false);
            rampingUntil = -1;
        }
        if (p.rampSamples > 0) {
            if (rampingUntil < 0)
                changes.emplace_back(p.time, true);
            rampingUntil = p.time + p.rampSamples;
        } else {
            changes.emplace_back(p.time, false);
            rampingUntil = -1;
        }
    }
    if (rampingUntil >= 0)
        changes.emplace_back(rampingUntil, false);
    return changes;
}

void AudioAutomation::fill(std::int64_t start, std::span<float> out) {
    if (!started_) {
        const auto held = static_cast<double>(initial_);
        segment_ = {0, 0, held, held};
        started_ = true;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int64_t t = start + static_cast<std::int64_t>(i);
        while (next_ < points_.size() && points_[next_].time <= t) {
            const AutomationPoint& p = points_[next_++];
            // Each point starts from the value reached at its time, so a ramp cut short continues
            // from where it was: a ramp from 0 to 1 over 100 samples, cut at 50, starts its
            // successor at 0.5.
            segment_ = {p.time, p.rampSamples, segment_.at(p.time), static_cast<double>(p.target)};
        }
        out[i] = static_cast<float>(segment_.at(t));
    }
}

} // namespace host
