// What the engine needs to render a drawn view: a screen of a fixed size that a view paints on,
// the drawing factory its view host hands out, and the picture written as a PNG file. The drawing
// library provides it; the host core knows only this interface, so it links no graphics library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/gmpi/drawing.h"

namespace host {

class ViewCanvas {
public:
    virtual ~ViewCanvas() = default;
    // Clears the screen to transparent and has the view paint it once; the view's answer.
    virtual std::int32_t paint(gmpi_gui_api::IMpGraphics2& view) = 0;
    // The factory a view reaches through its view host (borrowed: the canvas keeps it).
    virtual gmpi_gui_api::IDrawFactory* factory() = 0;
    // The screen's pixels row by row: 32-bit premultiplied A<<24 | R<<16 | G<<8 | B.
    virtual std::vector<std::uint32_t> pixels() const = 0;
    // Writes the screen to file as an 8-bit RGBA PNG, not premultiplied; throws ProcessingError
    // naming shownName (the file's own name when file is a temporary one) with the reason.
    virtual void writePng(const std::filesystem::path& file,
                          const std::string& shownName) const = 0;
};

// Makes the screen of one view, width x height pixels.
using CanvasMaker = std::function<std::unique_ptr<ViewCanvas>(int width, int height)>;

} // namespace host
