// The cairo drawing context: colours in linear light, images copied 1:1, figures filled or
// outlined as their flags say, labels in the "Arial" face, no null objects and no stuck context,
// and the screen written as an RGBA PNG.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/drawing/drawing.h"
#include "support/test_numbers.h"
#include "test_view.h"

namespace {

using gmpi_gui_api::Color;
using gmpi_gui_api::IDrawSurface;
using test_support::Held;
using test_support::TestView;

// Pixel words keep alpha in their top byte: the expected 0xFF80FF00 below is alpha 0xFF, red 0x80,
// green 0xFF, blue 0x00, so a shift by 24 leaves alpha alone.
std::uint32_t alphaOf(std::uint32_t p) {
    return p >> 24;
}

// Holds one canvas; each paint runs a fresh TestView over it, expects resultOk and returns the
// canvas's pixels, so the vector from an earlier paint stays as it was when the canvas is painted
// again.
struct Screen {
    Screen(int w, int h) : width(w), canvas(host::drawing::makeCairoCanvas(w, h)) {}
    std::vector<std::uint32_t> paint(const TestView::Paint& paint) {
        TestView view(paint);
        EXPECT_EQ(canvas->paint(view), gmpi::resultOk);
        return canvas->pixels();
    }
    // Pixels run in rows of width words: in an 8-wide screen, (2, 1) is word 1 * 8 + 2 = 10.
    std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y) const {
        return pixels[static_cast<std::size_t>(y * width + x)];
    }
    int width;
    std::unique_ptr<host::ViewCanvas> canvas;
};

// Held releases the brush when the function returns, after the rectangle is painted with it.
void fillRect(IDrawSurface& s, const gmpi_gui_api::Rect& r, const Color& c) {
    Held<gmpi_gui_api::IBrush> brush;
    s.makePlainBrush(c, brush.out());
    s.paintRect(r, brush.object);
}

TEST(CairoContext, BrushColoursInLinearLightArriveAsTheirSrgbBytes) {
    Screen screen(4, 4);
    // Linear 0.2158605 is the sRGB byte 128; linear 1 stays 255, 0 stays 0.
    const auto pixels = screen.paint([](IDrawSurface& s) {
        fillRect(s, {0, 0, 4, 4}, {0.2158605f, 1, 0, 1});
    });
    // The colour fields are red, green, blue and alpha, so the word reads alpha 0xFF, red 0x80
    // (128), green 0xFF and blue 0x00.
    EXPECT_EQ(screen.at(pixels, 2, 2), 0xFF80FF00u);
    // Input outside 0 to 1 is held to that range: NaN gives 0 and 2 gives 1.
    EXPECT_FLOAT_EQ(host::drawing::srgbFromLinear(kNaN), 0.0f);
    EXPECT_FLOAT_EQ(host::drawing::srgbFromLinear(2.0f), 1.0f);
}

TEST(CairoContext, EachPaintStartsFromATransparentScreen) {
    Screen screen(2, 2);
    screen.paint([](IDrawSurface& s) { fillRect(s, {0, 0, 2, 2}, {1, 1, 1, 1}); });
    // The first paint left the screen white; this one draws nothing, and every word being 0 shows
    // the canvas is cleared to transparent before each paint.
    const auto pixels = screen.paint([](IDrawSurface&) {});
    for (std::uint32_t p : pixels)
        EXPECT_EQ(p, 0u);
}

TEST(CairoContext, ImagesAreCopiedOneToOneWithoutColourConversion) {
    Screen screen(8, 6);
    const auto pixels = screen.paint([](IDrawSurface& s) {
        gmpi_gui_api::FactoryHolder holder;
        ASSERT_EQ(s.obtainFactory(&holder), gmpi::resultOk);
        Held<gmpi_gui_api::IDrawFactory> factory{holder.factory};
        Held<gmpi_gui_api::IHostBitmap> image;
        factory->makeBitmap(4, 3, image.out());
        {
            // The lock lives only in this inner block, so it is released before the image is
            // placed.
            Held<gmpi_gui_api::IPixelLock> lock;
            image->mapPixels(lock.out(), gmpi_gui_api::PixelAccess::Write);
            auto* words = reinterpret_cast<std::uint32_t*>(lock->pixelAddress());
            // Word i holds alpha 0xFF, red i * 0x10 and blue 0x3F, so each of the 12 words can be
            // told apart once placed.
            for (std::uint32_t i = 0; i < 12; ++i)
                words[i] = 0xFF000000u | (i * 0x10u) << 16 | 0x3Fu;
        }
        // The source's last column and row lie outside a rectangle that ends at 3 and 2.
        s.placeBitmap(image.object, {2, 1, 5, 3}, 1.0f, 1, {0, 0, 3, 2});
    });
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            // Source {0, 0, 3, 2} lands on {2, 1, 5, 3}, the same size, so screen (x, y) takes
            // source word (y - 1) * 4 + (x - 2), 4 being the image's width: screen (4, 2) takes
            // word 6 and reads 0xFF60003F.
            const auto i = static_cast<std::uint32_t>((y - 1) * 4 + (x - 2));
            EXPECT_EQ(screen.at(pixels, x, y), inside ? 0xFF00003Fu | (i * 0x10u) << 16 : 0u)
                << x << "," << y;
        }
}

// newFigure takes 0 for a filled figure and 1 for a line, the inverse of finishFigure, whose 1
// closes the figure.
TEST(CairoContext, FigureFlagsChooseFillingAndClosing) {
    using gmpi_gui_api::FigureBegin;
    using gmpi_gui_api::FigureEnd;
    // Were these values to change, compilation stops here instead of the pixel checks failing.
    static_assert(
        static_cast<int>(FigureBegin::Filled) == 0 && static_cast<int>(FigureBegin::Line) == 1 &&
        static_cast<int>(FigureEnd::Filled) == 1 && static_cast<int>(FigureEnd::Line) == 0);
    // filled: paintPath makes the triangle's inside opaque; closingEdge: outlinePath draws the
    // diagonal from (18, 18) back to (2, 2).
    struct Case {
        FigureBegin begin;
        FigureEnd end;
        bool filled;
        bool closingEdge;
    };
    for (const Case c : {Case{FigureBegin::Filled, FigureEnd::Filled, true, true},
                         Case{FigureBegin::Line, FigureEnd::Line, false, false},
                         Case{FigureBegin::Line, FigureEnd::Filled, false, true},
                         Case{FigureBegin::Filled, FigureEnd::Line, true, false}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.begin)) + " " +
                     std::to_string(static_cast<int>(c.end)));
        Screen screen(20, 20);
        // Builds the triangle (2, 2), (18, 2), (18, 18), then fills it or outlines it 1 wide; the
        // paint holds c by reference, which lasts for the whole pass of the loop.
        const auto draw = [&](bool outline) {
            return [&c, outline](IDrawSurface& s) {
                gmpi_gui_api::FactoryHolder holder;
                s.obtainFactory(&holder);
                Held<gmpi_gui_api::IDrawFactory> factory{holder.factory};
                Held<gmpi_gui_api::IPathShape> path;
                factory->makePath(path.out());
                Held<gmpi_gui_api::IPathWriter> writer;
                path->openWriter(writer.out());
                writer->newFigure({2, 2}, c.begin);
                writer->appendLine({18, 2});
                writer->appendLine({18, 18});
                writer->finishFigure(c.end);
                writer->closeWriter();
                Held<gmpi_gui_api::IBrush> brush;
                s.makePlainBrush({1, 1, 1, 1}, brush.out());
                if (outline)
                    s.outlinePath(path.object, brush.object, 1.0f, nullptr);
                else
                    s.paintPath(path.object, brush.object, nullptr);
            };
        };
        const auto filled = screen.paint(draw(false));
        // (14, 6) lies inside the triangle, above the diagonal y = x, so it is opaque only when
        // the figure is filled.
        EXPECT_EQ(alphaOf(screen.at(filled, 14, 6)) == 255, c.filled);
        const auto outlined = screen.paint(draw(true));
        // (18, 10) is on the drawn right edge, inked in every case; (10, 10) lies on the diagonal,
        // which only a closed figure outlines.
        EXPECT_GT(alphaOf(screen.at(outlined, 18, 10)), 0u) << "the drawn edge";
        EXPECT_EQ(alphaOf(screen.at(outlined, 10, 10)) > 0, c.closingEdge) << "the closing edge";
    }
}

TEST(CairoContext, LabelsDrawInTheArialFaceFromTheRectanglesTopLeftOrRight) {
    Screen screen(100, 20);
    float width = 0.0f;
    float height = 0.0f;
    const auto draw = [&](gmpi_gui_api::LabelAlignment alignment) {
        return [&, alignment](IDrawSurface& s) {
            gmpi_gui_api::FactoryHolder holder;
            s.obtainFactory(&holder);
            Held<gmpi_gui_api::IDrawFactory> factory{holder.factory};
            Held<gmpi_gui_api::ILabelFormat> format;
            factory->makeLabelFormat("Arial", nullptr, 400, 0, 5, 10.0f, nullptr, format.out());
            format->alignLabel(alignment);
            gmpi_gui_api::Size size{};
            format->measureLabel("1.5K", 4, &size);
            width = size.width;
            height = size.height;
            Held<gmpi_gui_api::IBrush> brush;
            s.makePlainBrush({1, 1, 1, 1}, brush.out());
            s.paintLabel("1.5K", 4, format.object, {10, 2, 90, 18}, brush.object, 0);
        };
    };
    // Finds the leftmost and rightmost columns holding any pixel with alpha over 64; a blank
    // screen gives (100, -1), which fails the checks below.
    const auto columns = [&](const std::vector<std::uint32_t>& pixels) {
        int first = 100, last = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                if (alphaOf(screen.at(pixels, x, y)) > 64) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    const auto left = columns(screen.paint(draw(gmpi_gui_api::LabelAlignment::Left)));
    // Liberation Sans at 10 px: about 11.5 px from ascent to descent, 4 glyphs near 20 px wide.
    EXPECT_NEAR(height, 11.5f, 1.0f);
    EXPECT_NEAR(width, 19.5f, 4.0f);
    // Left-aligned ink starts within 2 px of the rectangle's left edge at 10.
    EXPECT_GE(left.first, 10);
    EXPECT_LE(left.first, 12);
    const auto right = columns(screen.paint(draw(gmpi_gui_api::LabelAlignment::Right)));
    // Right-aligned ink ends no more than 3 px inside the rectangle's right edge at 90.
    EXPECT_LE(right.second, 90);
    EXPECT_GE(right.second, 87);
}

// Every unusable value is met inside one paint, and the final opaque white rectangle must still
// reach the screen, which shows no earlier call left the context unable to draw.
TEST(CairoContext, UnusableSizesAndValuesGiveWorkingObjectsAndLeaveTheContextDrawing) {
    Screen screen(4, 4);
    const auto pixels = screen.paint([](IDrawSurface& s) {
        gmpi_gui_api::FactoryHolder holder;
        s.obtainFactory(&holder);
        Held<gmpi_gui_api::IDrawFactory> factory{holder.factory};
        // Each of these sizes still gives an image and a lock, but the lock's pixel address is
        // null, so a caller checks it before writing; placing such an image is still accepted.
        for (const auto& [w, h] : {std::pair{0, 5}, {-1, -1}, {100000, 1}, {20000, 20000}}) {
            Held<gmpi_gui_api::IHostBitmap> image;
            factory->makeBitmap(w, h, image.out());
            ASSERT_NE(image.object, nullptr);
            Held<gmpi_gui_api::IPixelLock> lock;
            image->mapPixels(lock.out(), gmpi_gui_api::PixelAccess::ReadWrite);
            ASSERT_NE(lock.object, nullptr);
            EXPECT_EQ(lock->pixelAddress(), nullptr);
            s.placeBitmap(image.object, {0, 0, 4, 4}, 1.0f, 1, {0, 0, 4, 4});
        }
        Held<gmpi_gui_api::IScratchSurface> scratch;
        // A NaN width still yields a scratch surface and an image taken from it.
        s.makeScratchSurface({kNaN, 5.0f}, scratch.out());
        ASSERT_NE(scratch.object, nullptr);
        Held<gmpi_gui_api::IHostBitmap> taken;
        scratch->takeBitmap(taken.out());
        ASSERT_NE(taken.object, nullptr);
        Held<gmpi_gui_api::IBrush> brush;
        s.makePlainBrush({1, 1, 1, 1}, brush.out());
        // NaN coordinates, a NaN label size and a two-byte label are passed to the drawing calls
        // as they are.
        s.drawSegment({kNaN, 0}, {4, kNaN}, brush.object, 1.0f, nullptr);
        s.paintRect({0, 0, kNaN, 4}, brush.object);
        Held<gmpi_gui_api::ILabelFormat> format;
        factory->makeLabelFormat("Arial", nullptr, 400, 0, 5, kNaN, nullptr, format.out());
        s.paintLabel("\xff\xfe", 2, format.object, {0, 0, 4, 4}, brush.object, 0);
        s.paintRect({0, 0, 4, 4}, brush.object);
    });
    EXPECT_EQ(screen.at(pixels, 1, 1), 0xFFFFFFFFu) << "the last rectangle is drawn";
}

TEST(CairoContext, ScratchSurfacesMakeImagesThatViewsPlace) {
    Screen screen(6, 6);
    const auto pixels = screen.paint([](IDrawSurface& s) {
        Held<gmpi_gui_api::IScratchSurface> scratch;
        // Drawn between startDrawing and finishDrawing, cleared to transparent, left half red; the
        // image keeps the 6 px width and is placed 1:1, so (1, 3) reads opaque red and (4, 3)
        // stays clear.
        s.makeScratchSurface({6, 6}, scratch.out());
        scratch->startDrawing();
        scratch->clearSurface({0, 0, 0, 0});
        fillRect(*scratch.object, {0, 0, 3, 6}, {1, 0, 0, 1});
        scratch->finishDrawing();
        Held<gmpi_gui_api::IHostBitmap> image;
        scratch->takeBitmap(image.out());
        EXPECT_EQ(image->bitmapSize().width, 6.0f);
        s.placeBitmap(image.object, {0, 0, 6, 6}, 1.0f, 1, {0, 0, 6, 6});
    });
    EXPECT_EQ(screen.at(pixels, 1, 3), 0xFFFF0000u);
    EXPECT_EQ(screen.at(pixels, 4, 3), 0u);
}

TEST(CairoContext, TheScreenIsWrittenAsAn8BitRgbaPng) {
    // A fixed folder under the system's temporary folder, created if absent and removed at the
    // end.
    const auto folder = std::filesystem::temp_directory_path() / "kwz_cairo_png";
    std::filesystem::create_directories(folder);
    Screen screen(3, 2);
    const auto pixels = screen.paint([](IDrawSurface& s) {
        fillRect(s, {0, 0, 3, 1}, {1, 0, 0, 0.5f});
        fillRect(s, {0, 1, 3, 2}, {0, 0, 1, 1});
    });
    const auto file = folder / "screen.png";
    screen.canvas->writePng(file, file.string());
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 26u);
    // A PNG's 8-byte signature, the IHDR chunk's length and type, and its 4-byte width and height
    // fill 24 bytes, so bytes 24 and 25 are bit depth and colour type.
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], 6) << "colour type RGBA";
    cairo_surface_t* back = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(back));
    // The stride is in bytes; dividing by 4 gives pixel words, and each word read back, the
    // half-transparent red row among them, must equal the canvas's word.
    const int stride = cairo_image_surface_get_stride(back) / 4;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(data[y * stride + x], screen.at(pixels, x, y));
    cairo_surface_destroy(back);
    // A failure names the file as the caller shows it, with the system's reason.
    try {
        // The folder missing does not exist, so the write fails, and the message uses the name
        // passed second, not the path.
        screen.canvas->writePng(folder / "missing" / "screen.png.part", "screen.png");
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "screen.png: cannot write the PNG file: No such file or directory");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
