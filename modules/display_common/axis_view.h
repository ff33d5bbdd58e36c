// What the two views that plot over a frequency axis, the spectrogram and the analyser, share:
// the label strips right of and below the plot, the frequency labels in the bottom one, and the
// pointer claim that a press on the plot starts.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "modules/display_common/drawing_refs.h"
#include "sdk/gmpi/drawing.h"
#include "sdk/mp_gui_gfx.h"

namespace display {

// The room the labels take right of and below the plot while they are shown.
inline constexpr float kRightStripWidth = 35.0f;
inline constexpr float kBottomStripHeight = 20.0f;

// A press on the plot claims the pointer so that the drag keeps coming; letting go ends the claim.
class FrequencyAxisView : public gmpi_gui::MpGuiGfxBase {
public:
    std::int32_t pointerUpAt(std::int32_t, Point) override {
        if (pointerClaimed())
            releasePointerClaim();
        return gmpi::resultOk;
    }

protected:
    // The plot's right edge: the view's, less the right strip while the strips are shown.
    float plotRight(bool stripsShown) const noexcept {
        return viewRect().right - (stripsShown ? kRightStripWidth : 0.0f);
    }

    // Whether a press at point lands on the plot rather than on a strip or outside the view.
    bool onPlot(Point point, bool stripsShown) const noexcept {
        const Rect& r = viewRect();
        const float bottom = r.bottom - (stripsShown ? kBottomStripHeight : 0.0f);
        return r.left <= point.x && point.x < plotRight(stripsShown) && r.top <= point.y &&
               point.y < bottom;
    }
};

// A scratch surface of w x h pixels, cleared to transparent and drawing; none where the surface
// makes none.
Ref<gmpi_gui_api::IScratchSurface> startScratch(gmpi_gui_api::IDrawSurface& surface, float w,
                                                float h);

// Fills the right and the bottom label strip of a view w x h pixels large.
void paintStrips(gmpi_gui_api::IDrawSurface& surface, float w, float h,
                 gmpi_gui_api::IBrush* background);

// The labels' format, made by the surface's factory: 10-pixel Arial, wrapped, centred on its line
// and aligned left; with the height of one line. No format where the factory makes none.
struct StripLabelFormat {
    Ref<gmpi_gui_api::ILabelFormat> format;
    float lineHeight = 0.0f;
};
StripLabelFormat makeStripLabelFormat(gmpi_gui_api::IDrawSurface& surface);

// The frequencies the analyser and the spectrogram mark on their axes, in Hz.
inline constexpr std::array<float, 18> kGridFrequencies{0,    50,    100,   200,   300,   500,
                                                        750,  1000,  1500,  2000,  3000,  5000,
                                                        7500, 10000, 15000, 20000, 30000, 40000};

// A label of at most 9 characters: "%.6g" of the frequency below 1000 Hz, "%.6gK" of its kHz
// above (so 750, 1.5K, 40K). Returns the label's byte count.
template <std::size_t Capacity>
std::int32_t formatFrequencyLabel(float hz, char (&label)[Capacity]) noexcept {
    static_assert(Capacity == 10);
    const int length =
        hz < 1000.0f ? std::snprintf(label, Capacity, "%.6g", static_cast<double>(hz))
                     : std::snprintf(label, Capacity, "%.6gK", static_cast<double>(hz * 0.001f));
    if (length <= 0)
        return 0;
    return static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(length), Capacity - 1));
}

// Writes the labels of the grid frequencies in the bottom strip, placed left to right: each starts
// 2 pixels right of its grid line, and one that would not start beyond the end of the label before
// is left out, so labels never overlap. Without a format it writes none.
class FrequencyLabels {
public:
    FrequencyLabels(gmpi_gui_api::IDrawSurface& surface, gmpi_gui_api::ILabelFormat* format,
                    gmpi_gui_api::IBrush* brush, float plotHeight, float lineHeight) noexcept
        : surface_(surface), format_(format), brush_(brush), plotHeight_(plotHeight),
          lineHeight_(lineHeight) {}

    // The label of hz at the grid line x.
    void place(float hz, float x);

private:
    gmpi_gui_api::IDrawSurface& surface_;
    gmpi_gui_api::ILabelFormat* format_;
    gmpi_gui_api::IBrush* brush_;
    float plotHeight_;
    float lineHeight_;
    float lastRight_ = -1.0f;
};

} // namespace display
