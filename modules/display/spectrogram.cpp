// The spectrogram: a stream of frames as a scrolling image, one row of colours per painted frame
// with the newest at the bottom, frequency strips, and a cursor set with the pointer.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "modules/display_common/axis_view.h"
#include "modules/display_common/drawing_refs.h"
#include "modules/display_common/frequency_ruler.h"
#include "modules/display_common/view_colours.h"
#include "sdk/mp_gui_gfx.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/curves/scales.h"

namespace {

using display::kBottomStripHeight;
using display::kRightStripWidth;
using display::Ref;
using gmpi_gui_api::Color;
using gmpi_gui_api::IDrawSurface;
using gmpi_gui_api::Point;
using gmpi_gui_api::Rect;

// Ids of the messages the processing part sends its view: a rate message carries one 4-byte float,
// a frame message the frame's bytes unchanged. The view treats any id other than sampleRateMessage
// as a frame.
enum MessageId : std::int32_t { sampleRateMessage = 0, frameMessage = 1 };

// Forwards the sample rate and every valid frame to its view.
class KWZ_Spectrogram : public MpBase2 {
public:
    BlobInPin frameIn; // 0 a spectral frame

    KWZ_Spectrogram() { registerPins(frameIn); }

    // Runs on every pin change. The rate is queried each time but sent only when it differs from
    // the last one sent; a NaN never compares equal, so a NaN rate goes out on every call.
    void onPinsChanged() override {
        const float rate = querySampleRate();
        if (!(rate == lastSampleRate)) {
            lastSampleRate = rate;
            sendGuiMessage(sampleRateMessage, sizeof rate, &rate);
        }
        const MpBlob& frame = frameIn.getValue();
        // Only a frame that arrived in this call and has a size the frame rules accept is
        // forwarded, whole, with its byte count as the message size.
        if (frameIn.isUpdated() && spectral::isValidFrameSize(frame.byteCount()))
            sendGuiMessage(frameMessage, static_cast<std::int32_t>(frame.byteCount()),
                           frame.bytes());
    }

private:
    // Starts at 0, so the first call with any other rate sends it.
    float lastSampleRate = 0.0f;
};

// The colour pins' roles, by index from the first colour pin.
enum ColourRole : std::size_t {
    gradientLow = 0,
    gradientMiddle = 1,
    gradientHigh = 2,
    imageFill = 3,
    labelText = 4,
    stripBackground = 5,
    tickMarks = 6,
    cursorLine = 7,
};

// One default colour text per role, in ColourRole order. The constructor parses them into both
// colours and defaults.
constexpr std::array<const wchar_t*, 8> kDefaultColourTexts{L"FF000000", L"FF0080FF", L"FFFFFFFF",
                                                            L"FF000000", L"FFFFB000", L"FF000000",
                                                            L"FF008080", L"FFFF0000"};

// Turns each frame into a row of levels and draws the rows as a scrolling image.
class KWZ_SpectrogramGUI : public display::FrequencyAxisView, public FontCacheClient {
public:
    BoolGuiPin freeze;                  // 0 no new rows while on
    BoolGuiPin normalise;               // 1 each frame's largest level becomes 1
    BoolGuiPin rainbow;                 // 2 rainbow colour map instead of the gradient
    std::array<StringGuiPin, 8> colour; // 3 to 10 colour texts, roles in ColourRole
    BoolGuiPin linearAxis;              // 11 linear frequency axis
    FloatGuiPin cursorFrequency;        // 12 Hz, -1 for none; also sent by the view

    // freeze and normalise have no handlers: freeze is read at paint time and normalise as each
    // frame arrives. defaults keeps the parsed texts as the fallback for colour pins whose text
    // does not parse.
    KWZ_SpectrogramGUI() {
        registerGuiPin(freeze);
        registerGuiPin(normalise);
        registerGuiPin(rainbow, &KWZ_SpectrogramGUI::onRainbow);
        for (StringGuiPin& pin : colour)
            registerGuiPin(pin, &KWZ_SpectrogramGUI::onColours);
        registerGuiPin(linearAxis, &KWZ_SpectrogramGUI::onLinearAxis);
        registerGuiPin(cursorFrequency, &KWZ_SpectrogramGUI::onCursor);
        for (std::size_t i = 0; i < colours.size(); ++i)
            defaults[i] = colours[i] = display::parseArgbColor(kDefaultColourTexts[i], {});
    }

    // Every message with data goes to takeLevels unless it is a rate message. Each bin takes 8
    // bytes (re, then im), so a trailing partial bin is ignored: 4104 bytes give 513 bins, capped
    // at kMaxBins.
    void receiveDspMessage(std::int32_t id, std::int32_t size, const void* data) override {
        if (data == nullptr || size <= 0)
            return;
        if (id == sampleRateMessage) {
            float rate = 0.0f;
            if (size < static_cast<std::int32_t>(sizeof rate))
                return;
            std::memcpy(&rate, data, sizeof rate);
            // A rate that is not a positive number would put the grid at NaN or infinity.
            if (!(rate > 0.0f) || !std::isfinite(rate))
                return;
            sampleRate = rate;
            // Only the strips depend on the rate. The spectrogram image keeps its rows, drawn with
            // the old bin-to-column mapping.
            stripsImage.reset();
            invalidateView();
            return;
        }
        takeLevels(static_cast<const std::byte*>(data),
                   std::min<std::size_t>(static_cast<std::size_t>(size) / 8, spectral::kMaxBins));
    }

    // The strips image covers the whole view and the spectrogram image sits at the plot's top
    // left. A resize drops both, so the rows drawn so far are lost and makeImage starts over with
    // the fill colour.
    std::int32_t paintView(gmpi::IMpUnknown* context) override {
        const display::PaintStart paint = display::startPaint(context, viewRect(), imagesSize);
        if (!paint.surface)
            return gmpi::resultFail;
        if (paint.resized) {
            spectrogramImage.reset();
            stripsImage.reset();
        }
        IDrawSurface& surface = *paint.surface;
        const float w = paint.width;
        const float h = paint.height;
        const Plot plot = plotOf(w, h);
        if (stripsOn()) {
            if (!stripsImage)
                drawStrips(surface, w, h, plot);
            if (stripsImage)
                surface.placeBitmap(stripsImage.get(), {0.0f, 0.0f, w, h}, 1.0f, 1, viewRect());
        }
        if (plot.usable()) {
            if (!spectrogramImage)
                makeImage(plot);
            // Rows are added only here, one per paint. Frames that arrive between two paints
            // overwrite levels, so only the last of them becomes a row.
            if (newData && binCount > 0 && !freeze.getValue() && spectrogramImage)
                addRow(plot);
            if (spectrogramImage) {
                const Rect shown{0.0f, 0.0f, plot.width - 1.0f, plot.height - 1.0f};
                surface.placeBitmap(spectrogramImage.get(), shown, 1.0f, 1, shown);
            }
        }
        drawCursor(surface, plot);
        // Also when no row was added: a frame that came while frozen is never drawn.
        newData = false;
        return gmpi::resultOk;
    }

    // A press maps x as a share of the plot's full width, including the strip offset. Claiming the
    // pointer is what routes later moves to pointerMoveTo.
    std::int32_t pointerDownAt(std::int32_t, Point point) override {
        if (!onPlot(point, stripsOn()))
            return gmpi::resultOk;
        moveCursor(axis().frequencyAt(point.x / (plotRight(stripsOn()) - viewRect().left)));
        claimPointer();
        return gmpi::resultOk;
    }

    // A drag maps x over the plot's width less one pixel. With no strips and a view 400 wide, d is
    // 399: x = -50 clamps to the axis' left end, and x = -150 sets -1.
    std::int32_t pointerMoveTo(std::int32_t, Point point) override {
        if (!pointerClaimed())
            return gmpi::resultOk;
        const float d =
            viewRect().right - viewRect().left - 1.0f - (stripsOn() ? kRightStripWidth : 0.0f);
        float f = -1.0f;
        // Dragging more than 100 pixels beside the plot removes the cursor.
        if (-100.0f < point.x && point.x < d + 100.0f) {
            // A plot with no span (d <= 0) puts the cursor at the axis' left end.
            const float u = d > 0.0f ? std::clamp(point.x, 0.0f, d) / d : 0.0f;
            f = axis().frequencyAt(u);
        }
        // An unchanged frequency, including -1 repeated while outside, neither writes the pin nor
        // repaints.
        if (f == cursorInUse)
            return 1;
        moveCursor(f);
        return 1;
    }

private:
    // The plot's size in view pixels; the image has its whole pixels.
    struct Plot {
        float width;
        float height;
        // Narrower than 2 pixels the row mapping would divide by zero; lower than 1 there is no
        // row to write.
        bool usable() const {
            return width >= 2.0f && height >= 1.0f && width <= kMaxSide && height <= kMaxSide;
        }
        // Truncates: a plot 300.7 pixels wide has 300 columns.
        int columns() const { return static_cast<int>(width); }
        int rows() const { return static_cast<int>(height); }
        static constexpr float kMaxSide = 16384.0f;
    };

    // The strips exist while either the label text or the tick colour can be seen, so changing
    // those alphas changes the plot's size.
    bool stripsOn() const { return colours[labelText].a > 0.0f || colours[tickMarks].a > 0.0f; }

    Plot plotOf(float w, float h) const {
        return stripsOn() ? Plot{w - kRightStripWidth, h - kBottomStripHeight} : Plot{w, h};
    }

    // The axis runs from 0 Hz to Nyquist.
    display::FrequencyRuler axis() const {
        return display::FrequencyRuler::wholeBand(sampleRate, linearAxis.getValue());
    }

    // Does not drop the image: only rows added later use the new colour map.
    void onRainbow() { rainbowOn = rainbow.getValue(); }
    // Any colour pin re-parses all eight, each falling back to its default. The image is rebuilt,
    // because the fill and gradient colours are baked into its pixels.
    void onColours() {
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = display::parseArgbColor(colour[i].getValue(), defaults[i]);
        spectrogramImage.reset();
        stripsImage.reset();
        invalidateView();
    }
    void onLinearAxis() {
        // Rows drawn before keep the axis they were drawn with.
        stripsImage.reset();
        invalidateView();
    }
    // Takes the value from the pin without writing it back, unlike moveCursor, which sets the pin
    // so the host sees a pointer change.
    void onCursor() {
        cursorInUse = cursorFrequency.getValue();
        invalidateView();
    }
    void moveCursor(float hz) {
        cursorInUse = hz;
        cursorFrequency.setValue(hz);
        invalidateView();
    }

    // Only stores the levels and marks them new; addRow turns them into pixels at the next paint.
    void takeLevels(const std::byte* frame, std::size_t bins) {
        float largest = 0.0f;
        for (std::size_t k = 0; k < bins; ++k) {
            float reIm[2];
            // memcpy reads the two floats whatever the alignment of the message bytes.
            std::memcpy(reIm, frame + 8 * k, sizeof reIm);
            levels[k] = spectral::levelToPosition(std::sqrt(reIm[0] * reIm[0] + reIm[1] * reIm[1]));
            // largest starts at 0, so a frame whose levels are all 0 or below is left unscaled by
            // normalise.
            largest = std::max(largest, levels[k]);
        }
        if (normalise.getValue() && largest > 0.0f) {
            const float scale = 1.0f / largest;
            for (std::size_t k = 0; k < bins; ++k)
                levels[k] *= scale;
        }
        binCount = static_cast<int>(bins);
        newData = true;
        invalidateView();
    }

    std::uint32_t pixelFor(float level) const {
        return display::levelToPixel(
            level, rainbowOn,
            {colours[gradientLow], colours[gradientMiddle], colours[gradientHigh]});
    }

    // The pixels of the spectrogram image for the plot, or null when the image cannot be written.
    std::uint32_t* mapImage(const Plot& plot, gmpi_gui_api::PixelAccess access,
                            Ref<gmpi_gui_api::IPixelLock>& lock) {
        // Returns null when the bitmap's size differs from the plot, so callers never write
        // columns x rows pixels into a bitmap of another size.
        const gmpi_gui_api::Size size = spectrogramImage->bitmapSize();
        if (size.width != static_cast<float>(plot.columns()) ||
            size.height != static_cast<float>(plot.rows()))
            return nullptr;
        // The lock belongs to the caller, so the mapping stays in place while the caller writes
        // through the returned pointer.
        spectrogramImage->mapPixels(lock.out(), access);
        if (!lock)
            return nullptr;
        return reinterpret_cast<std::uint32_t*>(lock->pixelAddress());
    }

    // Creates a bitmap of the plot's whole pixels from the view host's factory and fills it with
    // the image fill colour. If mapping fails, the bitmap is kept unfilled.
    void makeImage(const Plot& plot) {
        const Ref<gmpi_gui_api::IDrawFactory> factory = display::factoryOf(getViewHost());
        if (!factory)
            return;
        factory->makeBitmap(plot.columns(), plot.rows(), spectrogramImage.out());
        if (!spectrogramImage)
            return;
        Ref<gmpi_gui_api::IPixelLock> lock;
        std::uint32_t* pixels = mapImage(plot, gmpi_gui_api::PixelAccess::Write, lock);
        if (pixels == nullptr)
            return;
        std::fill_n(pixels,
                    static_cast<std::size_t>(plot.columns()) *
                        static_cast<std::size_t>(plot.rows()),
                    display::packPremultiplied(colours[imageFill]));
    }

    // Moves the image up a row and fills the bottom row from the levels of the last frame.
    void addRow(const Plot& plot) {
        Ref<gmpi_gui_api::IPixelLock> lock;
        std::uint32_t* pixels = mapImage(plot, gmpi_gui_api::PixelAccess::ReadWrite, lock);
        if (pixels == nullptr)
            return;
        const auto columns = static_cast<std::size_t>(plot.columns());
        const auto rows = static_cast<std::size_t>(plot.rows());
        // Source and destination overlap, hence memmove. It shifts rows 1 to rows-1 up by one;
        // usable() guarantees at least one row, and with one row nothing moves.
        std::memmove(pixels, pixels + columns, (rows - 1) * columns * sizeof(std::uint32_t));
        std::uint32_t* row = pixels + (rows - 1) * columns;
        // The caller checks that binCount > 0, so lastBin is at least 0.
        const float lastBin = static_cast<float>(binCount - 1);
        const display::FrequencyRuler rowAxis = axis();
        for (std::size_t c = 0; c < columns; ++c) {
            // Divides by width, not columns: with width 300.5 the last column gets 299/299.5.
            const float u = static_cast<float>(c) / (plot.width - 1.0f);
            // The share of 0 to Nyquist at this column, times the last bin index. With 513 bins a
            // share of 0.25 gives pos 128.0, so i is 128 and t is 0.
            const float pos = std::clamp(rowAxis.nyquistShareAt(u), 0.0f, 1.0f) * lastBin;
            const int i = std::clamp(static_cast<int>(pos), 0, binCount - 1);
            const float t = pos - static_cast<float>(i);
            const auto k = static_cast<std::size_t>(i);
            // Blends a bin with its right neighbour. pos never exceeds lastBin, so t is 0 at the
            // last bin and the second branch only keeps k+1 in range.
            const float level = i < binCount - 1 ? (1.0f - t) * levels[k] + t * levels[k + 1]
                                                 : (1.0f - t) * levels[k];
            row[c] = pixelFor(level);
        }
    }

    // Drawn directly on each paint rather than cached, so moving the cursor never rebuilds an
    // image. -1 or a fully transparent cursor colour draws nothing.
    void drawCursor(IDrawSurface& surface, const Plot& plot) {
        if (cursorInUse == -1.0f || !(colours[cursorLine].a > 0.0f))
            return;
        const float x = (plot.width - 1.0f) * axis().fractionAt(cursorInUse);
        // A NaN or infinite cursor frequency has no column.
        if (!std::isfinite(x))
            return;
        Ref<gmpi_gui_api::IBrush> brush;
        surface.makePlainBrush(colours[cursorLine], brush.out());
        surface.drawSegment({x, 0.0f}, {x, plot.height - 1.0f}, brush.get(), 1.0f, nullptr);
    }

    // The brushes come from the main surface but are used on the scratch surface, whose bitmap is
    // cached until a resize, rate, axis or colour change drops it.
    void drawStrips(IDrawSurface& surface, float w, float h, const Plot& plot) {
        const Ref<gmpi_gui_api::IScratchSurface> scratch = display::startScratch(surface, w, h);
        if (!scratch)
            return;
        Ref<gmpi_gui_api::IBrush> text;
        Ref<gmpi_gui_api::IBrush> ticks;
        Ref<gmpi_gui_api::IBrush> background;
        surface.makePlainBrush(colours[labelText], text.out());
        surface.makePlainBrush(colours[tickMarks], ticks.out());
        surface.makePlainBrush(colours[stripBackground], background.out());
        display::paintStrips(*scratch, w, h, background.get());
        {
            const display::StripLabelFormat labels = display::makeStripLabelFormat(*scratch);
            // Without a label format the ticks are not drawn either.
            if (labels.format)
                drawFrequencyLabels(*scratch, labels, plot, ticks.get(), text.get());
        }
        scratch->finishDrawing();
        scratch->takeBitmap(stripsImage.out());
    }

    // Every frequency up to Nyquist gets its tick, and its label where the one before leaves room.
    void drawFrequencyLabels(IDrawSurface& strips, const display::StripLabelFormat& labelFormat,
                             const Plot& plot, gmpi_gui_api::IBrush* ticks,
                             gmpi_gui_api::IBrush* text) const {
        // FrequencyLabels decides whether each label fits after the one before it.
        display::FrequencyLabels labels(strips, labelFormat.format.get(), text, plot.height,
                                        labelFormat.lineHeight);
        const display::FrequencyRuler gridAxis = axis();
        for (float hz : display::kGridFrequencies) {
            const float p = gridAxis.fractionAt(hz);
            if (p > 1.0f)
                continue; // above Nyquist
            const float x = (plot.width - 1.0f) * p;
            // The tick runs 4 pixels down from the plot's bottom edge into the bottom strip.
            strips.drawSegment({x, plot.height}, {x, plot.height + 4.0f}, ticks, 1.0f, nullptr);
            labels.place(hz, x);
        }
    }

    // Levels of the last frame received; only the first binCount entries are valid.
    std::array<float, spectral::kMaxBins> levels{};
    int binCount = 0;
    // Used until the first valid rate message arrives.
    float sampleRate = 44100.0f;
    // Set by takeLevels and cleared by each paint, frozen or not.
    bool newData = false;
    bool rainbowOn = false;
    // -1 means no cursor, the same convention as the pin.
    float cursorInUse = -1.0f;
    std::array<Color, 8> colours{};
    std::array<Color, 8> defaults{};
    Ref<gmpi_gui_api::IHostBitmap> spectrogramImage;
    Ref<gmpi_gui_api::IHostBitmap> stripsImage;
    display::CachedSize imagesSize;
};

// Registers the processing part and its view as a pair under one id during static initialisation.
const bool registered =
    display::registerDrawnView<KWZ_Spectrogram, KWZ_SpectrogramGUI>(u"KWZ_Spectrogram");

} // namespace
