// Audio inputs moved by the patch's events: a held value that steps to a new one at a sample, or
// runs to it along a straight line over a number of samples.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "host/pin_ref.h"

namespace host {

struct AutomationPoint {
    std::int64_t time;
    std::int64_t rampSamples; // 0: a step
    float target;
};

class AudioAutomation {
public:
    AudioAutomation(AudioPin pin, float initial) : pin_(pin), initial_(initial) {}

    AudioPin pin() const { return pin_; }
    float initial() const { return initial_; }
    const std::vector<AutomationPoint>& points() const { return points_; }
    // Points at one time apply in the order they are added; a point cuts short a ramp under way.
    void add(AutomationPoint point);

    // When the input starts and stops changing (streaming): a ramp streams while it runs; a step
    // is a stop at its time, by which a module learns of a new held value.
    std::vector<std::pair<std::int64_t, bool>> streamingChanges() const;

    // Writes the values of samples start, start + 1, ...; calls must follow each other in time.
    void fill(std::int64_t start, std::span<float> out);

private:
    struct Segment {
        std::int64_t start = 0;
        std::int64_t length = 0; // samples of the ramp; 0 holds the target from start on
        double from = 0;
        double to = 0;
        double at(std::int64_t t) const {
            return length > 0 && t < start + length
                       ? from + (to - from) * static_cast<double>(t - start) /
                                    static_cast<double>(length)
                       : to;
        }
    };

    AudioPin pin_;
    float initial_;
    std::vector<AutomationPoint> points_; // in time order
    std::size_t next_ = 0;                // the first point not yet begun
    Segment segment_{0, 0, 0, 0};
    bool started_ = false;
};

} // namespace host
