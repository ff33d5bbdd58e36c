// The recording drawing context: calls with their arguments and the objects they made, fixed
// label metrics, readable image pixels and the count of objects a view still holds.
#include <gtest/gtest.h>

#include "host/drawing/recording_context.h"
#include "test_view.h"

namespace {

using gmpi_gui_api::IDrawSurface;
using host::drawing::RecordingContext;
using test_support::Held;
using test_support::TestView;

// Each call is recorded by name with its numbers in args, any string in text, an id in object and,
// for a call that makes something, the new id in made; the brush call carries object 1, the label
// format call object 2.
TEST(RecordingContext, RecordsCallsWithArgumentsAndTheObjectsTheyMade) {
    RecordingContext rc;
    TestView view([](IDrawSurface& s) {
        Held<gmpi_gui_api::IBrush> brush;
        s.makePlainBrush({0.5f, 0.25f, 0, 1}, brush.out());
        s.drawSegment({1, 2}, {3, 4}, brush.object, 1.0f, nullptr);
        gmpi_gui_api::FactoryHolder holder;
        s.obtainFactory(&holder);
        Held<gmpi_gui_api::IDrawFactory> factory{holder.factory};
        Held<gmpi_gui_api::ILabelFormat> format;
        factory->makeLabelFormat("Arial", nullptr, 400, 0, 5, 10.0f, nullptr, format.out());
        gmpi_gui_api::Size size{};
        format->measureLabel("750", 3, &size);
        // Label metrics are fixed: three characters measure 3 * kCharWidth by kLineHeight,
        // whatever the face.
        EXPECT_EQ(size.width, 3 * RecordingContext::kCharWidth);
        EXPECT_EQ(size.height, RecordingContext::kLineHeight);
        s.paintLabel("750", 3, format.object, {1, 2, 3, 4}, brush.object, 0);
    });
    view.paintView(rc.surface());
    const auto brushes = rc.callsNamed("makePlainBrush");
    ASSERT_EQ(brushes.size(), 1u);
    EXPECT_EQ(brushes[0].object, 1);
    EXPECT_EQ(brushes[0].args, (std::vector<float>{0.5f, 0.25f, 0, 1}));
    const float brush = static_cast<float>(brushes[0].made);
    const auto segments = rc.callsNamed("drawSegment");
    ASSERT_EQ(segments.size(), 1u);
    // The two points come first, then the brush's id as a float, the width 1, and 0 where the
    // style was null.
    EXPECT_EQ(segments[0].args, (std::vector<float>{1, 2, 3, 4, brush, 1, 0}));
    const auto formats = rc.callsNamed("makeLabelFormat");
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].text, "Arial");
    EXPECT_EQ(formats[0].object, 2);
    const auto labels = rc.callsNamed("paintLabel");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "750");
    EXPECT_EQ(labels[0].args[1], static_cast<float>(formats[0].made));
    // Every Held has released its object by now, so none is left live.
    EXPECT_EQ(rc.liveObjects(), 0);
}

// The image pointer is never released inside the paint and the brush gets an extra AddRef, so both
// outlive the paint.
TEST(RecordingContext, CountsTheObjectsAViewKeepsAndKeepsTheirPixels) {
    RecordingContext rc;
    gmpi_gui_api::IHostBitmap* kept = nullptr;
    gmpi_gui_api::IBrush* keptBrush = nullptr;
    TestView view([&](IDrawSurface& s) {
        gmpi_gui_api::FactoryHolder holder;
        s.obtainFactory(&holder);
        Held<gmpi_gui_api::IDrawFactory> factory{holder.factory};
        factory->makeBitmap(3, 2, &kept);
        Held<gmpi_gui_api::IPixelLock> lock;
        kept->mapPixels(lock.out(), gmpi_gui_api::PixelAccess::Write);
        reinterpret_cast<std::uint32_t*>(lock->pixelAddress())[4] = 0xFF123456u;
        Held<gmpi_gui_api::IBrush> leaked;
        s.makePlainBrush({1, 1, 1, 1}, leaked.out());
        keptBrush = leaked.object;
        keptBrush->AddRef();
    });
    view.paintView(rc.surface());
    EXPECT_EQ(rc.liveObjects(), 2) << "the cached image and the brush";
    const int id = rc.callsNamed("makeBitmap").at(0).made;
    ASSERT_NE(rc.pixels(id), nullptr);
    // Word 4 of a 3-wide image is row 1, column 1; the recorder gives back the words as they were
    // written.
    EXPECT_EQ(rc.pixels(id)->at(4), 0xFF123456u);
    EXPECT_EQ(rc.imageSize(id).width, 3.0f);
    kept->Release();
    // Releasing the image's last reference drops its pixels, so pixels then gives null.
    EXPECT_EQ(rc.pixels(id), nullptr);
    keptBrush->Release();
}

} // namespace
