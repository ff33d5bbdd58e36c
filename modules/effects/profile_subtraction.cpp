// Spectral subtraction of a noise profile held on a second input: KWZ_ProfSub sends the processed
// frame, KWZ_ProfSub2FRC the gains it would apply, so that they can be smoothed first.
#include <algorithm>
#include <cstdint>
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/profile_subtraction.h"

namespace {

using spectral::ComplexBin;

// Both modules: a signal frame triggers the work; the profile is whatever the second input holds
// then, used only when it has the signal's size and the amount is above 0.
class ProfileSubtraction : public MpBase2 {
public:
    BlobInPin signalIn;  // 0
    BlobInPin profileIn; // 1 profile magnitudes in the re parts
    FloatInPin amountIn; // 2 percent of the profile to subtract
    BlobOutPin frameOut; // 3

    ProfileSubtraction() { registerPins(signalIn, profileIn, amountIn, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(signalIn, signal);
        if (frame.empty())
            return;
        const float a = spectral::profileScale(amountIn);
        const MpBlob& profileBlob = profileIn.getValue();
        const auto sizeBytes = static_cast<std::int64_t>(frame.size_bytes());
        if (a > 0.0f && profileBlob.byteCount() == sizeBytes && profileBlob.bytes() != nullptr) {
            profile.setBinCount(frame.size());
            kit::copyBins(profileBlob, profile.bins());
            withProfile(frame, profile.bins(), a);
        } else {
            withoutProfile(frame);
        }
        kit::sendFrame(*this, frameOut, frame);
    }

protected:
    virtual void withProfile(std::span<ComplexBin> frame, std::span<const ComplexBin> profileBins,
                             float a) = 0;
    virtual void withoutProfile(std::span<ComplexBin> frame) = 0;

private:
    kit::FrameBuffer signal{};
    kit::FrameBuffer profile{};
};

class KWZ_ProfSub final : public ProfileSubtraction {
    void withProfile(std::span<ComplexBin> frame, std::span<const ComplexBin> profileBins,
                     float a) override {
        spectral::subtractProfile(frame, profileBins, a);
    }
    // The signal passes as it came.
    void withoutProfile(std::span<ComplexBin>) override {}
};

class KWZ_ProfSub2FRC final : public ProfileSubtraction {
    void withProfile(std::span<ComplexBin> frame, std::span<const ComplexBin> profileBins,
                     float a) override {
        spectral::profileGains(frame, profileBins, a);
    }
    void withoutProfile(std::span<ComplexBin> frame) override {
        std::fill(frame.begin(), frame.end(), ComplexBin{1.0f, 0.0f});
    }
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_ProfSub", &createPart<KWZ_ProfSub>},
    {gmpi::audioPart, u"KWZ_ProfSub2FRC", &createPart<KWZ_ProfSub2FRC>},
});

} // namespace
