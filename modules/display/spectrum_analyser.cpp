// The spectrum analyser: a processing part that thins a frame stream out to a few frames per
// second for its view, and the view that plots the latest frame's level or phase over frequency
// with a grid, scale labels, a marker with readouts, and a dump of the frame to files.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/display_common/axis_view.h"
#include "modules/display_common/drawing_refs.h"
#include "modules/display_common/frame_dump.h"
#include "modules/display_common/frame_peaks.h"
#include "modules/display_common/frequency_ruler.h"
#include "modules/display_common/view_colours.h"
#include "sdk/mp_gui_gfx.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/volts.h"
#include "spectral/curves/scales.h"
#include "spectral/peaks/peaks.h"

namespace {

using display::kBottomStripHeight;
using display::kRightStripWidth;
using display::Ref;
using gmpi_gui_api::Color;
using gmpi_gui_api::IBrush;
using gmpi_gui_api::IDrawSurface;
using gmpi_gui_api::ILabelFormat;
using gmpi_gui_api::IPathWriter;
using gmpi_gui_api::Point;
using gmpi_gui_api::Rect;
using spectral::ComplexBin;

constexpr std::int32_t kSampleRateMessage = 0;

// Frames per second by rate choice; -1 lets every frame pass.
constexpr std::array<std::int32_t, 5> kFramesPerSecond{1, 2, 4, 10, -1};

// Passes the frames of a stream to the view at a limited rate, and tells the view the sample rate.
class KWZ_SpAnalyzer : public MpBase2 {
public:
    BlobInPin frameIn;    // 0 the frame stream to display
    EnumInPin rateChoice; // 1 index into kFramesPerSecond
    BlobOutPin frameOut;  // 2 the frames that pass, for the view's frame pin

    KWZ_SpAnalyzer() { registerPins(frameIn, rateChoice, frameOut); }

    void onPinsChanged() override {
        if (rateChoice.isUpdated()) {
            const std::int32_t choice = rateChoice.getValue();
            // A choice outside the table keeps the rate in force.
            if (choice >= 0 && choice < static_cast<std::int32_t>(kFramesPerSecond.size()))
                framesPerSecond = kFramesPerSecond[static_cast<std::size_t>(choice)];
        }
        if (!frameIn.isUpdated())
            return;
        // Before the frame test, so that any frame can carry a change of rate. Compared bit for
        // bit: a NaN rate goes out once, not with every frame.
        const float rate = querySampleRate();
        if (std::bit_cast<std::uint32_t>(rate) != std::bit_cast<std::uint32_t>(lastSampleRate)) {
            lastSampleRate = rate;
            sendGuiMessage(kSampleRateMessage, sizeof rate, &rate);
        }
        if (!spectral::isValidFrameSize(frameIn.getValue().byteCount()))
            return;
        const std::int64_t now = readMonotonicClock();
        if (lastPassTime && framesPerSecond > 0) {
            // Whole milliseconds, so a frame 99.9 ms after the last one misses a 100 ms period.
            const std::int64_t elapsedMs = (now - *lastPassTime) / 1000000;
            const std::int64_t periodMs = 1000 / framesPerSecond;
            if (periodMs > elapsedMs)
                return; // dropped, never delayed; the interval runs on from the last pass
        }
        lastPassTime = now;
        kit::sendFrame(*this, frameOut, frameIn.getValue());
    }

private:
    std::int32_t framesPerSecond = kFramesPerSecond[0];
    float lastSampleRate = 0.0f;
    // None until a frame has passed: the first valid frame always passes, whenever the clock
    // starts.
    std::optional<std::int64_t> lastPassTime;
};

// ---- The view -----------------------------------------------------------------------------------

// The colour slots, in the order of their defaults.
enum Slot : std::size_t {
    gradientTop,
    gradientBottom,
    curveLine,
    curveFill,
    gridLines,
    labelText,
    stripBackground,
    referenceLine,
    markerLine,
    slotCount
};

constexpr std::array<const wchar_t*, slotCount> kDefaultColourTexts{
    L"FF004080", L"FF000000", L"FFFFFFFF", L"60FFFFFF", L"40FFFFFF",
    L"FFFFB000", L"FF000000", L"FFFFB000", L"FFFF0000"};

constexpr std::int32_t kFineAdjustment = 0x20000;
// Beyond what any host renders; larger or non-numeric view sizes draw no images.
constexpr float kMaxSide = 16384.0f;
// The highest sample rate and axis end the view takes, so that twice a frequency and every
// position on the axis stay finite.
constexpr float kMaxRateHz = 1e9f;
constexpr float kMaxAxisHz = 1e9f;
// Phases at 1/(3 pi) of the plot per radian: +pi at 1/6 from the top.
constexpr float kPhaseScale = 0.106103294f;

// The bin a fractional bin index falls in, held to 0 .. limit before it becomes an integer (NaN
// gives 0).
int binIndex(float k, int limit) noexcept {
    if (!(k >= 0.0f))
        return 0;
    return static_cast<int>(std::min(k, static_cast<float>(limit)));
}

// Plots the latest frame's level or phase over frequency.
class KWZ_SpAnalyzerGUI : public display::FrequencyAxisView, public FontCacheClient {
public:
    BlobGuiPin frameIn;                        // 0 frames from the processing part's frameOut
    BoolGuiPin showPhase;                      // 1 the phase instead of the level
    BoolGuiPin freeze;                         // 2 new frames are ignored while on
    StringGuiPin topColour;                    // 3 background gradient, top
    StringGuiPin bottomColour;                 // 4 background gradient, bottom
    StringGuiPin curveColour;                  // 5 the curve line
    StringGuiPin fillColour;                   // 6 the area under (or over) the level curve
    BoolGuiPin fillAbove;                      // 7 fill above the level curve instead
    StringGuiPin gridColour;                   // 8 grid lines
    StringGuiPin labelColour;                  // 9 scale labels; its alpha switches the strips on
    StringGuiPin stripColour;                  // 10 label strips
    StringGuiPin referenceColour;              // 11 top grid line of the level scale
    StringGuiPin markerColour;                 // 12 the marker line
    IntGuiPin lineWidth;                       // 13 curve width in pixels, 1 to 4
    BoolGuiPin linearAxis;                     // 14 linear frequency axis
    BoolGuiPin voltsScale;                     // 15 levels in volts instead of dB
    BoolGuiPin degrees;                        // 16 phases in degrees instead of radians
    FloatGuiPin minFrequency;                  // 17 left end of the axis, Hz
    FloatGuiPin maxFrequency;                  // 18 right end, Hz; -1 half the sample rate
    BoolGuiPin dumpTrigger;                    // 19 true writes the dump files
    StringGuiPin dumpPath;                     // 20 base path of the dump files
    FloatGuiPin markerFrequency;               // 21 Hz, -1 for none; also sent by the view
    FloatGuiPin markerLevel{gmpi::pinOut};     // 22 dB, or volts
    FloatGuiPin markerMagnitude{gmpi::pinOut}; // 23
    FloatGuiPin markerPhase{gmpi::pinOut};     // 24 radians, or degrees
    IntGuiPin markerBin;                       // 25 also sent by the view
    FloatGuiPin peakFrequency{gmpi::pinOut};   // 26 Hz of the peak at the marker bin, or 0
    FloatGuiPin peakLevel{gmpi::pinOut};       // 27 dB or volts, or 0
    FloatGuiPin peakPhase{gmpi::pinOut};       // 28 radians or degrees, or 0

    KWZ_SpAnalyzerGUI() {
        registerGuiPin(frameIn, &KWZ_SpAnalyzerGUI::onFrame);
        registerGuiPin(showPhase, &KWZ_SpAnalyzerGUI::onShowPhase);
        registerGuiPin(freeze);
        registerGuiPin(topColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(bottomColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(curveColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(fillColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(fillAbove, &KWZ_SpAnalyzerGUI::onFillAbove);
        registerGuiPin(gridColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(labelColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(stripColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(referenceColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(markerColour, &KWZ_SpAnalyzerGUI::onColours);
        registerGuiPin(lineWidth, &KWZ_SpAnalyzerGUI::onLineWidth);
        registerGuiPin(linearAxis, &KWZ_SpAnalyzerGUI::onLinearAxis);
        registerGuiPin(voltsScale, &KWZ_SpAnalyzerGUI::onVoltsScale);
        registerGuiPin(degrees, &KWZ_SpAnalyzerGUI::onDegrees);
        registerGuiPin(minFrequency, &KWZ_SpAnalyzerGUI::onMinFrequency);
        registerGuiPin(maxFrequency, &KWZ_SpAnalyzerGUI::onMaxFrequency);
        registerGuiPin(dumpTrigger, &KWZ_SpAnalyzerGUI::onDumpTrigger);
        registerGuiPin(dumpPath, &KWZ_SpAnalyzerGUI::onDumpPath);
        registerGuiPin(markerFrequency, &KWZ_SpAnalyzerGUI::onMarkerFrequency);
        registerGuiPin(markerLevel);
        registerGuiPin(markerMagnitude);
        registerGuiPin(markerPhase);
        registerGuiPin(markerBin, &KWZ_SpAnalyzerGUI::onMarkerBin);
        registerGuiPin(peakFrequency);
        registerGuiPin(peakLevel);
        registerGuiPin(peakPhase);
        for (std::size_t i = 0; i < slotCount; ++i)
            defaults[i] = colours[i] = display::parseArgbColor(kDefaultColourTexts[i], {});
    }

    // The one message of the processing part: the sample rate.
    void receiveDspMessage(std::int32_t, std::int32_t size, const void* data) override {
        float rate = 0.0f;
        if (data == nullptr || size < static_cast<std::int32_t>(sizeof rate))
            return;
        std::memcpy(&rate, data, sizeof rate);
        // A rate that is not a positive number would turn bins and the axis negative or NaN.
        if (!(rate > 0.0f && rate <= kMaxRateHz))
            return;
        sampleRate = rate;
        if (maxFrequency.getValue() == -1.0f)
            axisToNyquist();
        // The curve and the readouts depend on the rate as much as the grid does.
        dropImages(true, true);
        updateReadoutsIfMarked();
        invalidateView();
    }

    std::int32_t paintView(gmpi::IMpUnknown* context) override {
        const display::PaintStart paint = display::startPaint(context, viewRect(), paintedSize);
        if (!paint.surface)
            return gmpi::resultFail;
        if (paint.resized)
            dropImages(true, true);
        IDrawSurface& surface = *paint.surface;
        const float w = paint.width;
        const float h = paint.height;
        const Plot plot = plotOf(w, h);
        paintBackground(surface, plot);
        // Images only for sizes a scratch surface can take.
        if (!(w >= 1.0f && h >= 1.0f && w <= kMaxSide && h <= kMaxSide))
            return gmpi::resultOk;
        if (visible(gridLines) || labelsOn()) {
            if (!gridImage)
                buildGrid(surface, w, h, plot);
            if (gridImage)
                surface.placeBitmap(gridImage.get(), {0.0f, 0.0f, w, h}, 1.0f, 1, viewRect());
        }
        if ((visible(curveLine) || visible(curveFill)) && binCount() != 0) {
            if (!curveImage)
                buildCurve(surface, w, h, plot);
            if (curveImage)
                surface.placeBitmap(curveImage.get(), {0.0f, 0.0f, w, h}, 1.0f, 1, viewRect());
        }
        paintMarker(surface, plot);
        return gmpi::resultOk;
    }

    std::int32_t pointerDownAt(std::int32_t, Point point) override {
        if (!onPlot(point, labelsOn()))
            return gmpi::resultOk;
        dragPointerX = point.x;
        dragMarkerX = point.x;
        // A press maps x over the plot's width W, the share of the plot left of the pointer; a
        // drag maps over W - 1, the span its marker is held to, so that it reaches either end.
        markerHz = axisToFrequency(point.x / (plotRight(labelsOn()) - viewRect().left));
        markerFrequency.setValue(markerHz);
        updateReadouts();
        invalidateView();
        claimPointer();
        return gmpi::resultOk;
    }

    std::int32_t pointerMoveTo(std::int32_t flags, Point point) override {
        if (!pointerClaimed())
            return gmpi::resultOk;
        // A position that is not a number moves nothing and keeps the drag as it stands.
        if (!std::isfinite(point.x))
            return 1;
        const Rect& r = viewRect();
        const float span = r.right - r.left - 1.0f - (labelsOn() ? kRightStripWidth : 0.0f);
        float d = point.x - dragPointerX;
        if ((flags & kFineAdjustment) != 0)
            d *= 0.1f;
        const float mx = dragMarkerX + d;
        // More than 100 pixels beyond either end of the plot removes the marker.
        float f = -1.0f;
        if (-100.0f < mx && mx < span + 100.0f) {
            // A plot of one column has no span: the marker stays at the axis' left end.
            const float u = span > 0.0f ? std::clamp(mx, 0.0f, span) / span : 0.0f;
            f = axisToFrequency(u);
        }
        if (f != markerHz) {
            markerHz = f;
            markerFrequency.setValue(f);
            updateReadouts();
            invalidateView();
        }
        dragPointerX = point.x;
        // Unlimited, so coming back within 100 pixels brings the marker back.
        dragMarkerX = mx;
        return 1;
    }

private:
    // The plot's size in view pixels: the view less the label strips when labels are on.
    struct Plot {
        float width;
        float height;
    };

    int binCount() const { return static_cast<int>(shown.binCount()); }
    bool visible(Slot slot) const { return colours[slot].a > 0.0f; }
    bool labelsOn() const { return visible(labelText); }
    Plot plotOf(float w, float h) const {
        return labelsOn() ? Plot{w - kRightStripWidth, h - kBottomStripHeight} : Plot{w, h};
    }

    // ---- Frequency axis -------------------------------------------------------------------------

    display::FrequencyRuler axis() const {
        return {sampleRate, axisLow, axisHigh, linearAxis.getValue()};
    }
    // The fraction of the plot's width at which a frequency lies, and the frequency at one.
    float frequencyToAxis(float hz) const { return axis().fractionAt(hz); }
    float axisToFrequency(float u) const { return axis().frequencyAt(u); }

    // The axis ends at half the sample rate; its left end moves to 0 when it would not lie below.
    void axisToNyquist() {
        axisHigh = sampleRate / 2.0f;
        if (!(axisLow < axisHigh))
            axisLow = 0.0f;
    }

    // ---- Pin handlers ---------------------------------------------------------------------------

    void dropImages(bool grid, bool curve) {
        if (grid)
            gridImage.reset();
        if (curve)
            curveImage.reset();
    }

    void onFrame() {
        if (freeze.getValue())
            return;
        // Any blob can be wired here: one that is not a frame is shown as no frame.
        const std::size_t bins = static_cast<std::size_t>(kit::validBinCount(frameIn.getValue()));
        shown.setBinCount(bins);
        if (bins != 0)
            kit::copyBins(frameIn.getValue(), shown.bins());
        dropImages(false, true);
        updateReadoutsIfMarked();
        invalidateView();
    }
    void onShowPhase() {
        dropImages(true, true);
        invalidateView();
    }
    void onColours() {
        const std::array<const StringGuiPin*, slotCount> texts{
            &topColour,   &bottomColour, &curveColour,     &fillColour,  &gridColour,
            &labelColour, &stripColour,  &referenceColour, &markerColour};
        for (std::size_t i = 0; i < slotCount; ++i)
            colours[i] = display::parseArgbColor(texts[i]->getValue(), defaults[i]);
        dropImages(true, true);
        invalidateView();
    }
    void onFillAbove() {
        dropImages(false, true);
        invalidateView();
    }
    void onLineWidth() {
        const float width = std::clamp(static_cast<float>(lineWidth.getValue()), 1.0f, 4.0f);
        if (width == strokeWidth)
            return;
        strokeWidth = width;
        dropImages(false, true);
        invalidateView();
    }
    void onLinearAxis() {
        dropImages(true, true);
        invalidateView();
    }
    void onVoltsScale() {
        dropImages(true, true);
        updateReadoutsIfMarked();
        invalidateView();
    }
    void onDegrees() {
        dropImages(true, false);
        updateReadoutsIfMarked();
        invalidateView();
    }
    void onMinFrequency() {
        const float hz = minFrequency.getValue();
        if (!(0.0f <= hz && hz < axisHigh))
            return;
        axisLow = hz;
        dropImages(true, true);
        invalidateView();
    }
    void onMaxFrequency() {
        const float hz = maxFrequency.getValue();
        if (hz == -1.0f)
            axisToNyquist();
        else if (hz > axisLow)
            axisHigh = std::min(hz, kMaxAxisHz);
        dropImages(true, true);
        invalidateView();
    }
    void onDumpTrigger() {
        if (dumpTrigger.getValue() && binCount() != 0 && !dumpBase.empty())
            display::dumpFrame(shown.bins(), sampleRate, dumpBase);
    }
    void onDumpPath() { dumpBase = dumpPath.getValue(); }

    // ---- Marker and readouts --------------------------------------------------------------------

    void onMarkerFrequency() {
        const float hz = markerFrequency.getValue();
        if (hz == markerHz)
            return;
        markerHz = hz;
        if (hz != -1.0f)
            updateReadouts();
        invalidateView();
    }

    void onMarkerBin() {
        const int n = binCount();
        // Without a frame there is no bin to go to: the readouts say so (bin 0).
        if (n >= 2) {
            const int k = std::clamp(markerBin.getValue(), 0, n - 1);
            markerHz = static_cast<float>(k) * sampleRate / static_cast<float>(2 * n - 2);
            markerFrequency.setValue(markerHz);
        }
        updateReadouts();
        invalidateView();
    }

    float levelOf(float magnitude) const {
        return voltsScale.getValue()
                   ? spectral::saturatingProduct(spectral::kVoltsPerUnit, magnitude)
                   : spectral::decibelsOf(magnitude);
    }

    // The estimate of the peak at bin k. Its amplitude overflows where the square of a bin leaves
    // the float range: a copy of the frame is then measured again at the headroom, where none can,
    // and the amplitude scaled back, held to the float range.
    spectral::PeakEstimate peakAt(int k) {
        const spectral::PeakEstimate estimate = spectral::estimatePeak(shown.bins(), k, true);
        if (std::isfinite(estimate.amplitude)) [[likely]]
            return estimate;
        measuredCopy.setBinCount(shown.binCount());
        std::ranges::copy(shown.bins(), measuredCopy.bins().begin());
        spectral::PeakEstimate peak;
        spectral::writeHeld(measuredCopy.floats(), std::span<float>(&peak.amplitude, 1),
                            [&] { peak = spectral::estimatePeak(measuredCopy.bins(), k, true); });
        return peak;
    }

    void updateReadoutsIfMarked() {
        if (markerHz != -1.0f)
            updateReadouts();
    }

    void updateReadouts() {
        const int n = binCount();
        if (n == 0) {
            markerBin.setValue(0);
            for (FloatGuiPin* pin : {&markerLevel, &markerMagnitude, &markerPhase, &peakFrequency,
                                     &peakLevel, &peakPhase})
                pin->setValue(0.0f);
            return;
        }
        const float lastBin = static_cast<float>(n - 1);
        const int k = binIndex(markerHz * 2.0f / sampleRate * lastBin + 0.5f, n - 1);
        markerBin.setValue(k);
        const ComplexBin bin = shown.bins()[static_cast<std::size_t>(k)];
        const float m = display::magnitudeAt(shown.bins(), k);
        markerLevel.setValue(levelOf(m));
        markerMagnitude.setValue(m);
        const float phase = spectral::fastAtan2(bin.im, bin.re);
        markerPhase.setValue(degrees.getValue() ? phase * spectral::kDegreesPerRadian : phase);
        if (display::isPeakBin(shown.bins(), k, display::Plateau::leftBinIsPeak)) {
            // At the frame's first and last two bins the estimate is taken around the nearest bin
            // it can measure.
            const spectral::PeakEstimate peak = peakAt(k);
            peakFrequency.setValue(peak.position / lastBin * sampleRate * 0.5f);
            peakLevel.setValue(levelOf(peak.amplitude));
            const float cycles = peak.phase > 0.5f ? peak.phase - 1.0f : peak.phase;
            peakPhase.setValue(degrees.getValue() ? cycles * 360.0f : cycles * spectral::kTwoPi);
        } else {
            peakPhase.setValue(0.0f);
            peakLevel.setValue(0.0f);
            peakFrequency.setValue(0.0f);
        }
    }

    // ---- Painting -------------------------------------------------------------------------------

    Ref<IBrush> brushOf(IDrawSurface& surface, Slot slot) const {
        Ref<IBrush> brush;
        surface.makePlainBrush(colours[slot], brush.out());
        return brush;
    }

    void paintBackground(IDrawSurface& surface, const Plot& plot) const {
        const gmpi_gui_api::GradientStop stops[2] = {{0.0f, colours[gradientTop]},
                                                     {1.0f, colours[gradientBottom]}};
        Ref<gmpi_gui_api::IStopSet> stopSet;
        surface.makeStopSet(stops, 2, stopSet.out());
        Ref<IBrush> brush;
        surface.makeRampBrush({{0.0f, 0.0f}, {0.0f, plot.height - 1.0f}},
                              {1.0f, {1, 0, 0, 1, 0, 0}}, stopSet.get(), brush.out());
        surface.paintRect({0.0f, 0.0f, plot.width - 1.0f, plot.height - 1.0f}, brush.get());
    }

    void paintMarker(IDrawSurface& surface, const Plot& plot) const {
        if (markerHz == -1.0f || !visible(markerLine) ||
            !(axisLow <= markerHz && markerHz <= axisHigh))
            return;
        const float x = frequencyToAxis(markerHz) * (plot.width - 1.0f);
        if (!std::isfinite(x))
            return;
        const Ref<IBrush> brush = brushOf(surface, markerLine);
        surface.drawSegment({x, 0.0f}, {x, plot.height - 1.0f}, brush.get(), 1.0f, nullptr);
    }

    void buildGrid(IDrawSurface& surface, float w, float h, const Plot& plot) {
        const Ref<gmpi_gui_api::IScratchSurface> scratch = display::startScratch(surface, w, h);
        if (!scratch)
            return;
        const Ref<IBrush> grid = brushOf(surface, gridLines);
        const Ref<IBrush> reference = brushOf(surface, referenceLine);
        const Ref<IBrush> label = brushOf(surface, labelText);
        const Ref<IBrush> strip = brushOf(surface, stripBackground);
        display::StripLabelFormat labels;
        if (labelsOn()) {
            display::paintStrips(*scratch, w, h, strip.get());
            labels = display::makeStripLabelFormat(surface);
        }
        ILabelFormat* const format = labels.format.get();
        drawFrequencyGrid(*scratch, plot, format, labels.lineHeight, grid.get(), label.get());
        if (format != nullptr)
            format->alignLabel(gmpi_gui_api::LabelAlignment::Right);
        drawVerticalScale(*scratch, w, plot, format, labels.lineHeight,
                          {grid.get(), reference.get(), label.get()});
        scratch->finishDrawing();
        scratch->takeBitmap(gridImage.out());
    }

    void drawFrequencyGrid(IDrawSurface& scratch, const Plot& plot, ILabelFormat* format,
                           float lineHeight, IBrush* grid, IBrush* label) const {
        display::FrequencyLabels labels(scratch, format, label, plot.height, lineHeight);
        for (const float hz : display::kGridFrequencies) {
            const float x = frequencyToAxis(hz) * (plot.width - 1.0f);
            if (!(0.0f <= x && x < plot.width))
                continue;
            if (visible(gridLines))
                scratch.drawSegment({x, 0.0f}, {x, plot.height - 1.0f}, grid, 1.0f, nullptr);
            labels.place(hz, x);
        }
    }

    struct ScaleBrushes {
        IBrush* grid;
        IBrush* reference;
        IBrush* label;
    };

    void drawVerticalScale(IDrawSurface& scratch, float w, const Plot& plot, ILabelFormat* format,
                           float lineHeight, ScaleBrushes brushes) const {
        const float bottom = plot.height - 1.0f;
        char text[10];
        if (showPhase.getValue()) {
            constexpr std::array<const char*, 5> kRadians{"PI", "PI/2", "0", "-PI/2", "-PI"};
            constexpr std::array<const char*, 5> kDegrees{"180", "90", "0", "-90", "-180"};
            for (std::size_t k = 1; k <= 5; ++k) {
                const float y = static_cast<float>(k) * bottom / 6.0f;
                if (visible(gridLines))
                    scratch.drawSegment({0.0f, y}, {w - 1.0f, y},
                                        k == 3 && labelsOn() ? brushes.label : brushes.grid, 1.0f,
                                        nullptr);
                if (format != nullptr) {
                    const char* label = (degrees.getValue() ? kDegrees : kRadians)[k - 1];
                    scratch.paintLabel(label, static_cast<std::int32_t>(std::strlen(label)), format,
                                       {w - 35.0f, y, w - 5.0f, y + lineHeight}, brushes.label, 0);
                }
            }
            return;
        }
        const bool volts = voltsScale.getValue();
        const int lines = volts ? 11 : 8;
        for (int i = 1; i <= lines; ++i) {
            const float y = static_cast<float>(i) * bottom / static_cast<float>(lines);
            if (visible(gridLines)) {
                const bool isReference = i == 1 && labelsOn() && colours[referenceLine].a != 0.0f;
                scratch.drawSegment({0.0f, y}, {plot.width - 1.0f, y},
                                    isReference ? brushes.reference : brushes.grid, 1.0f, nullptr);
            }
            if (format == nullptr)
                continue;
            int length = 0;
            if (i == lines)
                length = std::snprintf(text, sizeof text, "%s", volts ? "0" : "-oo");
            else if (volts)
                length = std::snprintf(text, sizeof text, "%.1f v", static_cast<double>(lines - i));
            else
                length = std::snprintf(text, sizeof text, "%.0f dB",
                                       static_cast<double>(static_cast<float>(1 - i) * 10.0f));
            const auto count = static_cast<std::int32_t>(
                std::clamp<int>(length, 0, static_cast<int>(sizeof text) - 1));
            scratch.paintLabel(text, count, format,
                               {w - 40.0f, y - lineHeight / 2.0f, w - 5.0f, y + lineHeight},
                               brushes.label, 0);
        }
    }

    // The height of a magnitude on the level scale, from the plot's bottom edge.
    float levelY(float magnitude, float bottom) const {
        const float g = voltsScale.getValue() ? 0.90909094f * magnitude
                                              : 0.875f * spectral::levelToPosition(magnitude);
        const float limited = g > 0.0f ? std::min(g, 2.0f) : 0.0f; // NaN at the bottom
        return bottom - limited * bottom;
    }
    static float phaseY(float radians, float bottom) {
        const float p = std::isnan(radians) ? 0.0f : radians;
        return bottom * (0.5f - p * kPhaseScale);
    }

    // One path and its writer, made only when the path is drawn.
    struct PathUnderConstruction {
        Ref<gmpi_gui_api::IPathShape> path;
        Ref<IPathWriter> writer;
        void open(gmpi_gui_api::IDrawFactory& factory) {
            factory.makePath(path.out());
            if (path)
                path->openWriter(writer.out());
        }
        void begin(Point p, gmpi_gui_api::FigureBegin kind) const {
            if (writer)
                writer->newFigure(p, kind);
        }
        void line(Point p) const {
            if (writer)
                writer->appendLine(p);
        }
        void finish(gmpi_gui_api::FigureEnd kind) {
            if (!writer)
                return;
            writer->finishFigure(kind);
            writer->closeWriter();
            writer.reset();
        }
    };

    void buildCurve(IDrawSurface& surface, float w, float h, const Plot& plot) {
        // The walk maps columns over W - 1; a plot narrower or lower than 2 pixels has no curve.
        if (!(plot.width >= 2.0f && plot.height >= 2.0f))
            return;
        Ref<gmpi_gui_api::IScratchSurface> scratch;
        surface.makeScratchSurface({w, h}, scratch.out());
        const Ref<gmpi_gui_api::IDrawFactory> factory = display::factoryOf(surface);
        if (!scratch || !factory)
            return;
        const Ref<IBrush> curveBrush = brushOf(surface, curveLine);
        const bool phase = showPhase.getValue();
        PathUnderConstruction fill;
        PathUnderConstruction line;
        if (!phase && visible(curveFill))
            fill.open(*factory);
        if (phase || visible(curveLine))
            line.open(*factory);
        const float end = walkColumns(plot, fill, line);
        const float bottom = plot.height - 1.0f;
        const float right = plot.width - 1.0f;
        if (phase) {
            line.finish(gmpi_gui_api::FigureEnd::Line);
        } else {
            if (end < plot.width) {
                line.line({end, bottom});
                line.line({right, bottom});
            }
            line.finish(gmpi_gui_api::FigureEnd::Line);
            if (fillAbove.getValue()) {
                if (end < plot.width) {
                    fill.line({end, bottom});
                    fill.line({right, bottom});
                }
                fill.line({right, 0.0f});
                fill.line({0.0f, 0.0f});
            } else {
                fill.line({end, bottom});
                fill.line({0.0f, bottom});
            }
            fill.finish(gmpi_gui_api::FigureEnd::Filled);
        }
        scratch->startDrawing();
        scratch->clearSurface({0.0f, 0.0f, 0.0f, 0.0f});
        if (fill.path) {
            const Ref<IBrush> fillBrush = brushOf(surface, curveFill);
            scratch->paintPath(fill.path.get(), fillBrush.get(), nullptr);
        }
        if (line.path)
            scratch->outlinePath(line.path.get(), curveBrush.get(), strokeWidth, nullptr);
        scratch->finishDrawing();
        scratch->takeBitmap(curveImage.out());
    }

    // One point per plot column that lands on a new bin; the bins passed over since the last point
    // count with their largest magnitude, so narrow peaks stay visible. Returns the column where
    // the walk ended: the first whose bin lies beyond the frame, or W.
    float walkColumns(const Plot& plot, PathUnderConstruction& fill,
                      PathUnderConstruction& line) const {
        const int n = binCount();
        const std::span<const ComplexBin> bins = shown.bins();
        const bool phase = showPhase.getValue();
        const float bottom = plot.height - 1.0f;
        const float binsPerHz = 2.0f * static_cast<float>(n - 1) / sampleRate;
        int previous = -1;
        for (int column = 0; static_cast<float>(column) < plot.width; ++column) {
            const auto x = static_cast<float>(column);
            const int k = binIndex(binsPerHz * axisToFrequency(x / (plot.width - 1.0f)), n);
            if (k == previous)
                continue;
            float y = 0.0f;
            if (phase) {
                y = k < n ? phaseY(spectral::fastAtan2(bins[static_cast<std::size_t>(k)].im,
                                                       bins[static_cast<std::size_t>(k)].re),
                                   bottom)
                          : bottom / 2.0f;
            } else {
                float power = k < n ? squaredMagnitude(bins[static_cast<std::size_t>(k)]) : 0.0f;
                for (int j = previous + 1; previous >= 0 && j < std::min(k, n); ++j)
                    power = std::max(power, squaredMagnitude(bins[static_cast<std::size_t>(j)]));
                y = levelY(std::sqrt(power), bottom);
            }
            if (column == 0) {
                fill.begin({0.0f, y}, gmpi_gui_api::FigureBegin::Filled);
                line.begin({0.0f, y}, gmpi_gui_api::FigureBegin::Line);
            } else {
                fill.line({x, y});
                line.line({x, y});
            }
            previous = k;
            if (k >= n)
                return x;
        }
        return plot.width;
    }

    kit::FrameBuffer shown;
    // A copy of the shown frame, scaled down where a peak's estimate overflowed.
    kit::FrameBuffer measuredCopy;
    float sampleRate = 44100.0f;
    float axisLow = 0.0f;
    float axisHigh = 22050.0f;
    float strokeWidth = 1.0f;
    float markerHz = -1.0f;
    std::array<Color, slotCount> defaults{};
    std::array<Color, slotCount> colours{};
    Ref<gmpi_gui_api::IHostBitmap> gridImage;
    Ref<gmpi_gui_api::IHostBitmap> curveImage;
    display::CachedSize paintedSize;
    float dragPointerX = 0.0f;
    float dragMarkerX = 0.0f;
    std::wstring dumpBase;
};

const bool registered =
    display::registerDrawnView<KWZ_SpAnalyzer, KWZ_SpAnalyzerGUI>(u"KWZ_SpAnalyzer");

} // namespace
