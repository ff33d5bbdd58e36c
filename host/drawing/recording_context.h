// A drawing context that draws nothing and records every call a view makes, with its arguments,
// for tests of drawn views: what was drawn where, with which colours, and which objects are still
// alive after a paint. Labels have fixed metrics; images hold real pixels that a test can read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/gmpi/drawing.h"

namespace host::drawing {

struct DrawCall {
    int object;              // the id of the object called: 1 is the surface, 2 the factory
    std::string op;          // the operation's name, as the interface names it
    std::vector<float> args; // numbers in parameter order; objects by id, 0 for null
    std::string text;        // a label's text or a font family
    int made = 0;            // the id of the object the call made
};

class RecordingContext {
public:
    // Every label measures kCharWidth per byte and kLineHeight high.
    static constexpr float kCharWidth = 6.0f;
    static constexpr float kLineHeight = 12.0f;

    RecordingContext();
    ~RecordingContext();
    RecordingContext(const RecordingContext&) = delete;
    RecordingContext& operator=(const RecordingContext&) = delete;

    // What paintView takes: it answers QueryInterface for the drawing surface.
    gmpi::IMpUnknown* surface();
    // The factory a view host hands out (borrowed).
    gmpi_gui_api::IDrawFactory* factory();

    const std::vector<DrawCall>& calls() const;
    std::vector<DrawCall> callsNamed(std::string_view op) const;
    void clearCalls();
    // Objects made and not yet released (the surface and the factory not counted).
    int liveObjects() const;
    // The pixels of a live image (rows of width words), or null; its width and height.
    const std::vector<std::uint32_t>* pixels(int imageId) const;
    gmpi_gui_api::Size imageSize(int imageId) const;

    struct Log;

private:
    std::shared_ptr<Log> log_;
    gmpi_gui_api::IScratchSurface* surface_;
    gmpi_gui_api::IDrawFactory* factory_;
};

} // namespace host::drawing
