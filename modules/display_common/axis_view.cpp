// The label strips and frequency labels of the views that plot over a frequency axis.
#include "modules/display_common/axis_view.h"

namespace display {

Ref<gmpi_gui_api::IScratchSurface> startScratch(gmpi_gui_api::IDrawSurface& surface, float w,
                                                float h) {
    Ref<gmpi_gui_api::IScratchSurface> scratch;
    surface.makeScratchSurface({w, h}, scratch.out());
    if (scratch) {
        scratch->startDrawing();
        scratch->clearSurface({0.0f, 0.0f, 0.0f, 0.0f});
    }
    return scratch;
}

void paintStrips(gmpi_gui_api::IDrawSurface& surface, float w, float h,
                 gmpi_gui_api::IBrush* background) {
    // The right strip stops at h - 21, where the bottom strip starts, and the bottom strip runs
    // the full width. With w = 200 and h = 100, the right strip covers x 164 to 199 and y 0 to 79,
    // and the bottom strip covers y 79 to 99.
    surface.paintRect({w - 36.0f, 0.0f, w - 1.0f, h - 21.0f}, background);
    surface.paintRect({0.0f, h - 21.0f, w - 1.0f, h - 1.0f}, background);
}

StripLabelFormat makeStripLabelFormat(gmpi_gui_api::IDrawSurface& surface) {
    StripLabelFormat made;
    const Ref<gmpi_gui_api::IDrawFactory> factory = factoryOf(surface);
    if (factory)
        factory->makeLabelFormat("Arial", nullptr, 400, 0, 5, 10.0f, nullptr, made.format.out());
    if (!made.format)
        return made;
    made.format->setLabelFlagA(gmpi_gui_api::LabelWordWrap::Wrap);
    made.format->setLabelFlagB(gmpi_gui_api::LabelVerticalAlignment::Centre);
    gmpi_gui_api::Size size{};
    // The height of one line of "M" sets the label box's height in FrequencyLabels::place.
    made.format->measureLabel("M", 1, &size);
    made.lineHeight = size.height;
    made.format->alignLabel(gmpi_gui_api::LabelAlignment::Left);
    return made;
}

void FrequencyLabels::place(float hz, float x) {
    if (format_ == nullptr)
        return;
    char label[10];
    const std::int32_t count = formatFrequencyLabel(hz, label);
    // lastRight_ starts at -1, so a first label at x = 0 still passes. A NaN x fails the
    // comparison and is skipped.
    if (!(x > lastRight_) || count == 0)
        return;
    surface_.paintLabel(label, count, format_,
                        {x + 2.0f, plotHeight_ + 3.0f, x + 30.0f, plotHeight_ + 3.0f + lineHeight_},
                        brush_, 0);
    gmpi_gui_api::Size size{};
    format_->measureLabel(label, count, &size);
    // The next label is judged by the measured text width, not the 28-pixel box. With x = 100 and
    // a width of 18, lastRight_ becomes 120, so a label at x = 110 is left out.
    lastRight_ = x + 2.0f + size.width;
}

} // namespace display
