// The frame scope: the time signal of each spectral frame, drawn as a waveform in the editor.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/display_common/drawing_refs.h"
#include "modules/display_common/view_colours.h"
#include "sdk/mp_gui_gfx.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/transforms/saturating_fft.h"

namespace {

using display::Ref;
using gmpi_gui_api::Color;
using gmpi_gui_api::IDrawSurface;
using gmpi_gui_api::Point;

// Turns every valid frame into its N time samples.
class KWZ_FrameScope : public MpBase2 {
public:
    BlobInPin frameIn;     // 0 a spectral frame
    BlobOutPin samplesOut; // 1 N time samples, 32-bit floats

    KWZ_FrameScope() { registerPins(frameIn, samplesOut); }

    void onPinsChanged() override {
        const int bins = kit::takeFrameBins(frameIn, frame);
        if (bins == 0)
            return;
        const int n = spectral::frameLengthFromSize(frameIn.getValue().byteCount());
        spectral::realFftInverseSaturating(frame.floats().data(), static_cast<unsigned>(n));
        kit::sendFrame(*this, samplesOut, frame.floats().first(static_cast<std::size_t>(n)));
    }

private:
    kit::FrameBuffer frame;
};

// Where a sample lands: mid - v x scale, a NaN at the middle and anything else held within a
// fixed distance of it, so no vertex is NaN or beyond what the drawing context can place.
float sampleY(float v, float mid, float scale) noexcept {
    constexpr float kFarPixels = 100000.0f;
    const float y = mid - v * scale;
    if (std::isnan(y))
        return mid;
    return std::clamp(y, mid - kFarPixels, mid + kFarPixels);
}

// Draws the samples it receives as a waveform, one vertex per pixel column.
class KWZ_FrameScopeGUI : public gmpi_gui::MpGuiGfxBase {
public:
    BlobGuiPin samples;            // 0 time samples, 32-bit floats
    FloatGuiPin gain;              // 1 vertical gain, 0 = automatic
    StringGuiPin lineColour;       // 2 colour text of the waveform
    StringGuiPin backgroundColour; // 3 colour text of the background

    KWZ_FrameScopeGUI() {
        registerGuiPin(samples, &KWZ_FrameScopeGUI::onSamples);
        registerGuiPin(gain, &KWZ_FrameScopeGUI::onGain);
        registerGuiPin(lineColour, &KWZ_FrameScopeGUI::onColours);
        registerGuiPin(backgroundColour, &KWZ_FrameScopeGUI::onColours);
    }

    std::int32_t paintView(gmpi::IMpUnknown* context) override {
        const display::PaintStart paint = display::startPaint(context, viewRect(), cachedSize);
        if (!paint.surface)
            return gmpi::resultFail;
        if (paint.resized)
            cachedImage.reset();
        IDrawSurface& surface = *paint.surface;
        const float w = paint.width;
        const float h = paint.height;
        paintBackground(surface, w, h);
        if (sampleCount == 0)
            return gmpi::resultOk;
        if (!cachedImage)
            drawWaveform(surface, w, h);
        if (cachedImage)
            surface.placeBitmap(cachedImage.get(), {0.0f, 0.0f, w - 1.0f, h - 1.0f}, 1.0f, 1,
                                {0.0f, 0.0f, w - 1.0f, h - 1.0f});
        return gmpi::resultOk;
    }

private:
    static constexpr int kMaxSamples = 16384;

    void onSamples() {
        // Any blob can be wired here: a longer one keeps its first samples.
        const MpBlob& blob = samples.getValue();
        sampleCount = static_cast<int>(std::min<std::int64_t>(blob.byteCount() / 4, kMaxSamples));
        if (sampleCount > 0)
            std::memcpy(sampleStore.data(), blob.bytes(),
                        static_cast<std::size_t>(sampleCount) * sizeof(float));
        redraw();
    }
    void onGain() {
        effectiveGain = gain.getValue();
        redraw();
    }
    void onColours() {
        line = display::parseArgbColor(lineColour.getValue(), kBlack);
        background = display::parseArgbColor(backgroundColour.getValue(), kWhite);
        redraw();
    }
    void redraw() {
        cachedImage.reset();
        invalidateView();
    }

    void paintBackground(IDrawSurface& surface, float w, float h) const {
        const gmpi_gui_api::GradientStop stops[2] = {{0.0f, background}, {1.0f, background}};
        Ref<gmpi_gui_api::IStopSet> stopSet;
        surface.makeStopSet(stops, 2, stopSet.out());
        Ref<gmpi_gui_api::IBrush> brush;
        surface.makeRampBrush({{0.0f, 0.0f}, {w - 1.0f, h - 1.0f}}, {1.0f, {1, 0, 0, 1, 0, 0}},
                              stopSet.get(), brush.out());
        surface.paintRect({0.0f, 0.0f, w - 1.0f, h - 1.0f}, brush.get());
    }

    // The gain in use: automatic (0) scales the largest finite magnitude to the edge.
    float gainInUse() const {
        if (effectiveGain != 0.0f)
            return effectiveGain;
        float largest = 0.0f;
        for (int i = 0; i < sampleCount; ++i) {
            const float m = std::fabs(sampleStore[static_cast<std::size_t>(i)]);
            if (std::isfinite(m))
                largest = std::max(largest, m);
        }
        return largest > 0.0f ? 1.0f / largest : 1.0f;
    }

    // The sample of largest magnitude from first to last inclusive; the first of equal
    // magnitudes wins, NaN never does.
    float loudestBetween(int first, int last) const {
        float v = 0.0f;
        for (int i = first; i <= last; ++i) {
            const float s = sampleStore[static_cast<std::size_t>(i)];
            if (std::fabs(s) > std::fabs(v))
                v = s;
        }
        return v;
    }

    void drawWaveform(IDrawSurface& surface, float w, float h) {
        const float mid = h / 2.0f;
        const float scale = gainInUse() * mid;
        // One vertex per whole pixel column; a width that is not a number gives none.
        const std::int64_t columns =
            w >= 1.0f ? static_cast<std::int64_t>(std::min(w, float{kMaxColumns})) : 0;
        const Ref<gmpi_gui_api::IDrawFactory> factory = display::factoryOf(surface);
        if (!factory)
            return;
        Ref<gmpi_gui_api::IPathShape> path;
        factory->makePath(path.out());
        if (!path)
            return;
        {
            Ref<gmpi_gui_api::IPathWriter> writer;
            path->openWriter(writer.out());
            if (!writer)
                return;
            writer->newFigure({0.0f, sampleY(sampleStore[0], mid, scale)},
                              gmpi_gui_api::FigureBegin::Line);
            const std::int64_t n = sampleCount;
            std::int64_t previousEnd = 0;
            for (std::int64_t i = 1; i < columns; ++i) {
                const std::int64_t end = ((n - 1) * i) / (columns - 1);
                const float v =
                    loudestBetween(static_cast<int>(previousEnd), static_cast<int>(end));
                writer->appendLine({static_cast<float>(i), sampleY(v, mid, scale)});
                previousEnd = end;
            }
            writer->finishFigure(gmpi_gui_api::FigureEnd::Line);
            writer->closeWriter();
        }
        Ref<gmpi_gui_api::IScratchSurface> scratch;
        surface.makeScratchSurface({w, h}, scratch.out());
        Ref<gmpi_gui_api::IBrush> brush;
        surface.makePlainBrush(line, brush.out());
        if (!scratch)
            return;
        scratch->startDrawing();
        scratch->clearSurface({0.0f, 0.0f, 0.0f, 0.0f});
        scratch->outlinePath(path.get(), brush.get(), 1.0f, nullptr);
        scratch->finishDrawing();
        scratch->takeBitmap(cachedImage.out());
    }

    static constexpr Color kBlack{0.0f, 0.0f, 0.0f, 1.0f};
    static constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
    // Bounds the vertices of a view of any width.
    static constexpr int kMaxColumns = 65536;

    std::array<float, kMaxSamples> sampleStore{};
    int sampleCount = 0;
    float effectiveGain = 1.0f;
    Color line = kBlack;
    Color background = kWhite;
    Ref<gmpi_gui_api::IHostBitmap> cachedImage;
    display::CachedSize cachedSize;
};

const bool registered =
    display::registerDrawnView<KWZ_FrameScope, KWZ_FrameScopeGUI>(u"KWZ_FrameScope");

} // namespace
