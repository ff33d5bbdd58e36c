// Drawing for the host: the drawing context that gives drawn editor views the graphics interfaces
// over cairo, and the view painter that renders a placed view into an image. A library of its own
// beside the host core, so that only what draws links cairo and the plug-in never links it.
#pragma once

namespace host::drawing {} // namespace host::drawing
