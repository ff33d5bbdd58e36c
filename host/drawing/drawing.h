// Drawing for the host: the drawing context that gives drawn editor views the graphics interfaces
// over cairo, and the screen a view is rendered on and written out as a PNG file. A library of its
// own beside the host core, so that only what draws links cairo and the plug-in never links it.
#pragma once

#include <memory>

#include "host/view_canvas.h"

namespace host::drawing {

// The sRGB encoding of a linear-light channel value, clamped to 0..1 (NaN gives 0). Brushes
// arrive in linear light and cairo works on sRGB values.
float srgbFromLinear(float linear) noexcept;

// A view's screen of width x height pixels over cairo. Images are ARGB32, premultiplied, rows of
// 4 x width bytes; labels in "Arial" come from the font that fontconfig matches (Liberation Sans).
std::unique_ptr<ViewCanvas> makeCairoCanvas(int width, int height);

// The largest side of an image or screen the context makes; larger or non-positive sizes give an
// empty image that views can use without effect.
inline constexpr int kMaxImageSide = 16384;

} // namespace host::drawing
