// The drawing context over cairo: surfaces, brushes, paths, labels and images for drawn views, and
// the screen a view is rendered on.
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/drawing/drawing.h"
#include "host/drawing/objects.h"
#include "host/patch.h"

namespace host::drawing {

// Uses the sRGB transfer curve: a straight segment up to 0.0031308, then a power curve. For
// example 0.001 gives 0.01292 and 0.5 gives about 0.735.
float srgbFromLinear(float linear) noexcept {
    // The negated test catches NaN as well as zero and negative values, so all of them give 0.
    if (!(linear > 0.0f))
        return 0.0f;
    if (linear >= 1.0f)
        return 1.0f;
    if (linear <= 0.0031308f)
        return 12.92f * linear;
    return 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

namespace {

using gmpi_gui_api::Color;
using gmpi_gui_api::Point;
using gmpi_gui_api::Rect;
using gmpi_gui_api::Size;

// True for an empty list; each value must be neither infinite nor NaN.
bool finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool finiteRect(const Rect& r) {
    return finite({r.left, r.top, r.right, r.bottom});
}

double wide(float v) {
    return static_cast<double>(v);
}

// A linear-light channel as the sRGB value cairo takes.
double encoded(float linear) {
    return wide(srgbFromLinear(linear));
}

// Clamps to 0 to 1. NaN and both infinities give 0, so even an infinite alpha becomes fully
// transparent.
double unit(float v) {
    return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0;
}

// Every brush makes a cairo pattern for the surface that paints with it.
class Brush : public Counted<gmpi_gui_api::IBrush> {
public:
    using Counted::Counted;
    // A new reference the caller destroys.
    virtual cairo_pattern_t* makePattern() const = 0;
};

// Colour channels are taken as linear light and encoded to sRGB each time a pattern is made; alpha
// is only clamped, not encoded.
class PlainBrush final : public Brush {
public:
    PlainBrush(std::shared_ptr<Tally> tally, const Color& color)
        : Brush(std::move(tally)), color_(color) {}
    cairo_pattern_t* makePattern() const override {
        return cairo_pattern_create_rgba(encoded(color_.r), encoded(color_.g), encoded(color_.b),
                                         unit(color_.a));
    }

private:
    Color color_;
};

class StopSet final : public Counted<gmpi_gui_api::IStopSet> {
public:
    // Keeps at most the first 256 stops; a null array or a count of zero or less gives an empty
    // set.
    StopSet(std::shared_ptr<Tally> tally, const gmpi_gui_api::GradientStop* stops, int count)
        : Counted(std::move(tally)) {
        if (stops != nullptr && count > 0)
            stops_.assign(stops, stops + std::min(count, 256));
    }
    const std::vector<gmpi_gui_api::GradientStop>& stops() const { return stops_; }

private:
    std::vector<gmpi_gui_api::GradientStop> stops_;
};

class RampBrush final : public Brush {
public:
    // The stops are copied, so the brush does not keep the stop set alive. A null set gives a ramp
    // with no stops.
    RampBrush(std::shared_ptr<Tally> tally, const gmpi_gui_api::RampProperties& ramp,
              const gmpi_gui_api::BrushProperties& properties, const StopSet* stops)
        : Brush(std::move(tally)), ramp_(ramp), opacity_(unit(properties.opacity)) {
        if (stops != nullptr)
            stops_ = stops->stops();
    }
    cairo_pattern_t* makePattern() const override {
        // When any end is not finite, both ends fall back to 0,0, so no infinite or NaN value
        // reaches cairo.
        const bool placed = finite({ramp_.start.x, ramp_.start.y, ramp_.end.x, ramp_.end.y});
        const auto at = [placed](float v) { return placed ? static_cast<double>(v) : 0.0; };
        cairo_pattern_t* p = cairo_pattern_create_linear(at(ramp_.start.x), at(ramp_.start.y),
                                                         at(ramp_.end.x), at(ramp_.end.y));
        // Stop positions are clamped to 0 to 1, and each stop's alpha is scaled by the brush
        // opacity: a stop alpha of 0.5 with opacity 0.4 gives 0.2.
        for (const auto& s : stops_)
            cairo_pattern_add_color_stop_rgba(p, unit(s.position), encoded(s.color.r),
                                              encoded(s.color.g), encoded(s.color.b),
                                              unit(s.color.a) * opacity_);
        return p;
    }

private:
    gmpi_gui_api::RampProperties ramp_;
    double opacity_;
    std::vector<gmpi_gui_api::GradientStop> stops_;
};

// The points are joined in order. filled decides whether paintPath draws the figure, and closed
// decides whether the last point joins back to the first.
struct Figure {
    std::vector<Point> points;
    bool filled = false;
    bool closed = false;
};

class PathShape final : public Counted<gmpi_gui_api::IPathShape> {
public:
    using Counted::Counted;
    std::int32_t openWriter(gmpi_gui_api::IPathWriter** writer) override;
    std::vector<Figure> figures;

    // Adds the figures to the context's path; points that are not finite are left out.
    void trace(cairo_t* cr, bool filledOnly) const {
        cairo_new_path(cr);
        for (const Figure& f : figures) {
            if (filledOnly && !f.filled)
                continue;
            bool started = false;
            // A skipped point leaves a gap bridged by the next finite point. A figure whose
            // leading points are not finite starts at its first finite point.
            for (const Point& p : f.points) {
                if (!finite({p.x, p.y}))
                    continue;
                if (started)
                    cairo_line_to(cr, wide(p.x), wide(p.y));
                else
                    cairo_move_to(cr, wide(p.x), wide(p.y));
                started = true;
            }
            if (started && f.closed)
                cairo_close_path(cr);
        }
    }
};

class PathWriter final : public Counted<gmpi_gui_api::IPathWriter> {
public:
    // The writer holds a reference on the shape, so the shape stays alive while the writer is in
    // use even if the caller releases it first.
    PathWriter(std::shared_ptr<Tally> tally, PathShape* shape)
        : Counted(std::move(tally)), shape_(shape) {
        shape_->AddRef();
    }
    ~PathWriter() override { shape_->Release(); }

    void newFigure(Point start, gmpi_gui_api::FigureBegin begin) override {
        if (!open_)
            return;
        // Each figure begins with its start point and stays open until finishFigure says
        // otherwise.
        shape_->figures.push_back({{start}, begin == gmpi_gui_api::FigureBegin::Filled, false});
    }
    void appendLine(Point to) override {
        // Lines given before any figure are dropped, and lines always extend the newest figure
        // only.
        if (!open_ || shape_->figures.empty())
            return;
        // Points beyond kMaxPoints in one figure are dropped without an error.
        if (shape_->figures.back().points.size() < kMaxPoints)
            shape_->figures.back().points.push_back(to);
    }
    // A filled end closes the figure; a line end leaves it open.
    void finishFigure(gmpi_gui_api::FigureEnd end) override {
        if (!open_ || shape_->figures.empty())
            return;
        // Calling this again on the same figure overwrites the earlier choice.
        shape_->figures.back().closed = end == gmpi_gui_api::FigureEnd::Filled;
    }
    std::int32_t closeWriter() override {
        // After this, every call on the writer is ignored. A later openWriter gives a new writer
        // that appends to the same figures, since nothing clears them.
        open_ = false;
        return gmpi::resultOk;
    }

private:
    // Bounds what a runaway writer can hold.
    static constexpr std::size_t kMaxPoints = 1u << 20;
    PathShape* shape_;
    bool open_ = true;
};

std::int32_t PathShape::openWriter(gmpi_gui_api::IPathWriter** writer) {
    return handOut(new PathWriter(tally(), this), writer);
}

class LabelFormat final : public Counted<gmpi_gui_api::ILabelFormat> {
public:
    LabelFormat(std::shared_ptr<Tally> tally, const char* family, std::int32_t weight,
                std::int32_t style, float size)
        : Counted(std::move(tally)) {
        // A null family falls back to "Arial". Any nonzero style gives italic, and a weight of 600
        // or more gives bold, so 500 draws normal.
        cairo_font_face_t* face = cairo_toy_font_face_create(
            family != nullptr ? family : "Arial",
            style != 0 ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
            weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // Sizes outside 1 to 500 pixels are clamped to that range, and a size that is not finite
        // gives 10.
        const double pixels =
            std::isfinite(size) ? std::clamp(static_cast<double>(size), 1.0, 500.0) : 10.0;
        cairo_matrix_t fontMatrix;
        cairo_matrix_t identity;
        cairo_matrix_init_scale(&fontMatrix, pixels, pixels);
        cairo_matrix_init_identity(&identity);
        // Unhinted outlines and metrics, so a label measures and draws the same at any position.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        font_ = cairo_scaled_font_create(face, &fontMatrix, &identity, options);
        cairo_font_options_destroy(options);
        // Destroying the face here is balanced by the reference that cairo_scaled_font_create
        // takes on it.
        cairo_font_face_destroy(face);
        // The extents are read once. Their height serves as the measured height and as the line
        // height for vertical placement.
        cairo_scaled_font_extents(font_, &extents_);
    }
    ~LabelFormat() override { cairo_scaled_font_destroy(font_); }

    // Labels are single lines: wrapping is accepted and has no effect.
    std::int32_t setLabelFlagA(gmpi_gui_api::LabelWordWrap) override { return gmpi::resultOk; }
    std::int32_t setLabelFlagB(gmpi_gui_api::LabelVerticalAlignment alignment) override {
        vertical_ = alignment;
        return gmpi::resultOk;
    }
    std::int32_t alignLabel(gmpi_gui_api::LabelAlignment alignment) override {
        // Only Right is honoured; any other alignment draws from the rectangle's left edge.
        alignRight_ = alignment == gmpi_gui_api::LabelAlignment::Right;
        return gmpi::resultOk;
    }
    // The height comes from the font's extents even when the text is empty or invalid. In that
    // case the call fails with a width of 0 but the height filled in.
    std::int32_t measureLabel(const char* utf8, std::int32_t byteCount, Size* size) override {
        if (size == nullptr)
            return gmpi::resultFail;
        *size = {0.0f, static_cast<float>(extents_.height)};
        Glyphs glyphs(font_, 0.0, 0.0, utf8, byteCount);
        if (!glyphs.valid())
            return gmpi::resultFail;
        size->width = static_cast<float>(glyphs.advance(font_));
        return gmpi::resultOk;
    }

    // Draws the text from the rectangle's left or to its right edge, its line at the rectangle's
    // top, centre or bottom.
    void draw(cairo_t* cr, const char* utf8, std::int32_t byteCount, const Rect& rect) const {
        // The text is shaped once at the origin to learn its advance, which right alignment needs,
        // and then shaped again at its final position.
        Glyphs measure(font_, 0.0, 0.0, utf8, byteCount);
        if (!measure.valid())
            return;
        const double x = alignRight_ ? static_cast<double>(rect.right) - measure.advance(font_)
                                     : static_cast<double>(rect.left);
        const double top = static_cast<double>(rect.top);
        // Negative when the rectangle is shorter than a line; Centre and Bottom then lift the line
        // above the rectangle's top.
        const double spare = static_cast<double>(rect.bottom) - top - extents_.height;
        const double lineTop =
            vertical_ == gmpi_gui_api::LabelVerticalAlignment::Centre   ? top + spare / 2.0
            : vertical_ == gmpi_gui_api::LabelVerticalAlignment::Bottom ? top + spare
                                                                        : top;
        // Glyph positions are on the baseline, so the ascent is added to the line top.
        Glyphs placed(font_, x, lineTop + extents_.ascent, utf8, byteCount);
        cairo_set_scaled_font(cr, font_);
        cairo_show_glyphs(cr, placed.glyphs, placed.count);
    }

private:
    // The glyphs of a UTF-8 text; invalid text gives none.
    struct Glyphs {
        Glyphs(cairo_scaled_font_t* font, double x, double y, const char* utf8,
               std::int32_t byteCount) {
            // With no text, status keeps its initial failure value, so valid() is false and glyphs
            // stays null, which cairo_glyph_free accepts.
            if (utf8 == nullptr || byteCount <= 0)
                return;
            status = cairo_scaled_font_text_to_glyphs(font, x, y, utf8, byteCount, &glyphs, &count,
                                                      nullptr, nullptr, nullptr);
        }
        ~Glyphs() { cairo_glyph_free(glyphs); }
        Glyphs(const Glyphs&) = delete;
        Glyphs& operator=(const Glyphs&) = delete;
        bool valid() const { return status == CAIRO_STATUS_SUCCESS && glyphs != nullptr; }
        double advance(cairo_scaled_font_t* font) const {
            cairo_text_extents_t e;
            cairo_scaled_font_glyph_extents(font, glyphs, count, &e);
            return e.x_advance;
        }
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        cairo_status_t status = CAIRO_STATUS_INVALID_STRING;
    };

    cairo_scaled_font_t* font_ = nullptr;
    cairo_font_extents_t extents_{};
    gmpi_gui_api::LabelVerticalAlignment vertical_ = gmpi_gui_api::LabelVerticalAlignment::Top;
    bool alignRight_ = false;
};

class Bitmap;

class PixelLock final : public Counted<gmpi_gui_api::IPixelLock> {
public:
    // The lock holds a reference on its bitmap, so the pixel address stays valid until the lock is
    // released.
    PixelLock(std::shared_ptr<Tally> tally, Bitmap* bitmap, std::uint8_t* pixels);
    ~PixelLock() override;
    std::uint8_t* pixelAddress() override { return pixels_; }

private:
    Bitmap* bitmap_;
    std::uint8_t* pixels_;
};

// An image in memory, ARGB32 premultiplied, rows of 4 x width bytes as cairo lays them out.
class Bitmap final : public Counted<gmpi_gui_api::IHostBitmap> {
public:
    Bitmap(std::shared_ptr<Tally> tally, int width, int height) : Counted(std::move(tally)) {
        // When imageSizeAllowed refuses the size, the bitmap stays 0 by 0 with no pixels, and
        // mapPixels then hands out a null pixel address.
        if (imageSizeAllowed(width, height)) {
            width_ = width;
            height_ = height;
            // All zero means transparent black, in the premultiplied format.
            pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
        }
    }
    std::int32_t mapPixels(gmpi_gui_api::IPixelLock** lock, gmpi_gui_api::PixelAccess) override {
        auto* bytes = pixels_.empty() ? nullptr : reinterpret_cast<std::uint8_t*>(pixels_.data());
        return handOut(new PixelLock(tally(), this, bytes), lock);
    }
    Size bitmapSize() override { return {static_cast<float>(width_), static_cast<float>(height_)}; }

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t* pixels() { return pixels_.data(); }
    // A cairo surface over the pixels, for as long as the caller holds it.
    cairo_surface_t* surface() {
        // The surface does not own the pixels, and the caller destroys it; it must not outlive
        // this bitmap.
        return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels()),
                                                   CAIRO_FORMAT_ARGB32, width_, height_,
                                                   4 * width_);
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

PixelLock::PixelLock(std::shared_ptr<Tally> tally, Bitmap* bitmap, std::uint8_t* pixels)
    : Counted(std::move(tally)), bitmap_(bitmap), pixels_(pixels) {
    bitmap_->AddRef();
}

PixelLock::~PixelLock() {
    bitmap_->Release();
}

class Factory final : public Counted<gmpi_gui_api::IDrawFactory> {
public:
    using Counted::Counted;
    std::int32_t makePath(gmpi_gui_api::IPathShape** path) override {
        return handOut(new PathShape(tally()), path);
    }
    std::int32_t makeLabelFormat(const char* family, gmpi::IMpUnknown*, std::int32_t weight,
                                 std::int32_t style, std::int32_t, float size, const char*,
                                 gmpi_gui_api::ILabelFormat** format) override {
        return handOut(new LabelFormat(tally(), family, weight, style, size), format);
    }
    std::int32_t makeBitmap(std::int32_t width, std::int32_t height,
                            gmpi_gui_api::IHostBitmap** bitmap) override {
        return handOut(new Bitmap(tally(), width, height), bitmap);
    }
};

// A surface over a cairo image: the screen of a view, or a scratch surface a view draws an image
// on.
class Surface final : public Counted<gmpi_gui_api::IScratchSurface> {
public:
    // The surface holds a reference on the shared factory. The canvas passes 0 by 0 when the size
    // is refused.
    Surface(std::shared_ptr<Tally> tally, Factory* factory, int width, int height)
        : Counted(std::move(tally)), factory_(factory),
          target_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          cr_(cairo_create(target_)) {
        factory_->AddRef();
    }
    ~Surface() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(target_);
        factory_->Release();
    }

    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        // A surface answers for both its scratch and drawing interfaces; every other request goes
        // to the base.
        if (object != nullptr && iid == gmpi_gui_api::kIidDrawSurface) {
            *object = static_cast<gmpi_gui_api::IDrawSurface*>(this);
            AddRef();
            return gmpi::resultOk;
        }
        return Counted::QueryInterface(iid, object);
    }

    std::int32_t obtainFactory(gmpi_gui_api::FactoryHolder* holder) override {
        if (holder == nullptr)
            return gmpi::resultFail;
        // The holder receives its own reference to the factory.
        factory_->AddRef();
        holder->factory = factory_;
        return gmpi::resultOk;
    }
    std::int32_t makePlainBrush(const Color& color, gmpi_gui_api::IBrush** brush) override {
        return handOut(new PlainBrush(tally(), color), brush);
    }
    std::int32_t makeStopSet(const gmpi_gui_api::GradientStop* stops, std::int32_t count,
                             gmpi_gui_api::IStopSet** set) override {
        return handOut(new StopSet(tally(), stops, count), set);
    }
    std::int32_t makeRampBrush(const gmpi_gui_api::RampProperties& ramp,
                               const gmpi_gui_api::BrushProperties& properties,
                               gmpi_gui_api::IStopSet* stops,
                               gmpi_gui_api::IBrush** brush) override {
        // stops must be null or a set made by makeStopSet, because it is cast without a check.
        // Brushes passed to the drawing calls must likewise come from these makers.
        return handOut(new RampBrush(tally(), ramp, properties, static_cast<StopSet*>(stops)),
                       brush);
    }
    void paintRect(const Rect& rect, gmpi_gui_api::IBrush* brush) override {
        if (brush == nullptr || !finiteRect(rect) || !ready())
            return;
        cairo_new_path(cr_);
        cairo_rectangle(cr_, wide(rect.left), wide(rect.top), wide(rect.right - rect.left),
                        wide(rect.bottom - rect.top));
        fillWith(brush);
    }
    void drawSegment(Point p0, Point p1, gmpi_gui_api::IBrush* brush, float width,
                     gmpi::IMpUnknown*) override {
        // A width of zero, a negative width or a width that is not finite draws nothing.
        if (brush == nullptr || !finite({p0.x, p0.y, p1.x, p1.y}) || !(width > 0.0f) ||
            !std::isfinite(width) || !ready())
            return;
        cairo_new_path(cr_);
        cairo_move_to(cr_, wide(p0.x), wide(p0.y));
        cairo_line_to(cr_, wide(p1.x), wide(p1.y));
        strokeWith(brush, width);
    }
    void outlinePath(gmpi_gui_api::IPathShape* path, gmpi_gui_api::IBrush* brush, float width,
                     gmpi::IMpUnknown*) override {
        if (path == nullptr || brush == nullptr || !(width > 0.0f) || !std::isfinite(width) ||
            !ready())
            return;
        // The outline strokes every figure, whether it was begun filled or as a line.
        static_cast<PathShape*>(path)->trace(cr_, false);
        strokeWith(brush, width);
    }
    void paintPath(gmpi_gui_api::IPathShape* path, gmpi_gui_api::IBrush* brush,
                   gmpi::IMpUnknown*) override {
        if (path == nullptr || brush == nullptr || !ready())
            return;
        static_cast<PathShape*>(path)->trace(cr_, true);
        fillWith(brush);
    }
    void paintLabel(const char* utf8, std::int32_t byteCount, gmpi_gui_api::ILabelFormat* format,
                    const Rect& rect, gmpi_gui_api::IBrush* brush, std::int32_t) override {
        if (format == nullptr || brush == nullptr || !finiteRect(rect) || !ready())
            return;
        // A fresh pattern is made for each label and destroyed once the glyphs are drawn.
        cairo_pattern_t* p = static_cast<Brush*>(brush)->makePattern();
        cairo_set_source(cr_, p);
        static_cast<LabelFormat*>(format)->draw(cr_, utf8, byteCount, rect);
        cairo_pattern_destroy(p);
    }
    // Copies the source rectangle 1:1 to the destination's top left, clipped to the destination.
    void placeBitmap(gmpi_gui_api::IHostBitmap* image, const Rect& destination, float opacity,
                     std::int32_t, const Rect& source) override {
        auto* bitmap = static_cast<Bitmap*>(image);
        // A width of 0 marks a bitmap whose size was refused, so nothing is drawn.
        if (bitmap == nullptr || bitmap->width() == 0 || !finiteRect(destination) ||
            !finiteRect(source) || !ready())
            return;
        // The copy covers the smaller of the two rectangles: a destination 100 wide with a source
        // 40 wide copies 40 columns.
        const double width =
            wide(std::min(destination.right - destination.left, source.right - source.left));
        const double height =
            wide(std::min(destination.bottom - destination.top, source.bottom - source.top));
        if (!(width > 0.0) || !(height > 0.0))
            return;
        cairo_surface_t* pixels = bitmap->surface();
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, wide(destination.left), wide(destination.top), width, height);
        cairo_clip(cr_);
        // The offset puts the source's top left on the destination's: a source left of 10 and a
        // destination left of 50 place the image at 40.
        cairo_set_source_surface(cr_, pixels, wide(destination.left - source.left),
                                 wide(destination.top - source.top));
        // Nearest filtering keeps pixels exact at fractional offsets instead of blending
        // neighbours.
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
        cairo_paint_with_alpha(cr_, unit(opacity));
        // Restoring drops the clip and the image source that were set for this copy.
        cairo_restore(cr_);
        cairo_surface_destroy(pixels);
    }
    std::int32_t makeScratchSurface(Size size, gmpi_gui_api::IScratchSurface** surface) override {
        // A size that is refused gives a 0 by 0 scratch surface rather than a failure; it shares
        // this surface's factory.
        const int width = imageSide(size.width);
        const int height = imageSide(size.height);
        const bool allowed = imageSizeAllowed(width, height);
        return handOut(new Surface(tally(), factory_, allowed ? width : 0, allowed ? height : 0),
                       surface);
    }

    void startDrawing() override {}
    std::int32_t finishDrawing() override {
        // Flushing makes the drawing reach the image memory before the pixels are read or saved.
        cairo_surface_flush(target_);
        return gmpi::resultOk;
    }
    void clearSurface(const Color& color) override {
        if (!ready())
            return;
        cairo_save(cr_);
        // SOURCE replaces every pixel, alpha included, instead of blending over it; the restore
        // brings back the previous operator.
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr_, encoded(color.r), encoded(color.g), encoded(color.b),
                              unit(color.a));
        cairo_paint(cr_);
        cairo_restore(cr_);
    }
    std::int32_t takeBitmap(gmpi_gui_api::IHostBitmap** bitmap) override {
        cairo_surface_flush(target_);
        const int width = cairo_image_surface_get_width(target_);
        const int height = cairo_image_surface_get_height(target_);
        // The new bitmap has the surface's own size, and its pixels are a copy of the current
        // drawing.
        auto* made = new Bitmap(tally(), width, height);
        copyPixels(made->pixels(), width, height);
        return handOut(made, bitmap);
    }

    // The surface's pixels into rows of 4 x width bytes.
    void copyPixels(std::uint32_t* to, int width, int height) const {
        const unsigned char* from = cairo_image_surface_get_data(target_);
        if (from == nullptr || to == nullptr)
            return;
        // Rows are copied one at a time because cairo's stride may exceed 4 x width; the
        // destination rows are tightly packed. The width and height must not exceed the surface's.
        const int stride = cairo_image_surface_get_stride(target_);
        for (int y = 0; y < height; ++y)
            std::memcpy(to + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                        from + static_cast<std::ptrdiff_t>(y) * stride,
                        static_cast<std::size_t>(width) * 4u);
    }
    cairo_surface_t* target() const { return target_; }

private:
    // A cairo context that met an error refuses all later drawing; start a fresh one.
    bool ready() {
        // Returns false only when even a fresh context on the same target reports an error. The
        // fresh context starts with cairo's default state.
        if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr_);
            cr_ = cairo_create(target_);
        }
        return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
    }
    void fillWith(gmpi_gui_api::IBrush* brush) {
        cairo_pattern_t* p = static_cast<Brush*>(brush)->makePattern();
        cairo_set_source(cr_, p);
        // cairo_fill uses the current path and clears it afterwards.
        cairo_fill(cr_);
        cairo_pattern_destroy(p);
    }
    void strokeWith(gmpi_gui_api::IBrush* brush, float width) {
        cairo_pattern_t* p = static_cast<Brush*>(brush)->makePattern();
        cairo_set_source(cr_, p);
        cairo_set_line_width(cr_, wide(width));
        cairo_stroke(cr_);
        cairo_pattern_destroy(p);
    }

    Factory* factory_;
    cairo_surface_t* target_;
    cairo_t* cr_;
};

class CairoCanvas final : public ViewCanvas {
public:
    // The canvas and all its objects share one tally. The destructor releases the screen before
    // the factory, so the screen's own reference to the factory goes first.
    CairoCanvas(int width, int height)
        : tally_(std::make_shared<Tally>()), factory_(new Factory(tally_)),
          screen_(new Surface(tally_, factory_, imageSizeAllowed(width, height) ? width : 0,
                              imageSizeAllowed(width, height) ? height : 0)) {}
    ~CairoCanvas() override {
        screen_->Release();
        factory_->Release();
    }
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    std::int32_t paint(gmpi_gui_api::IMpGraphics2& view) override {
        // The screen is cleared to transparent before each paint, so nothing from the previous
        // frame remains.
        screen_->clearSurface({0.0f, 0.0f, 0.0f, 0.0f});
        const std::int32_t result =
            view.paintView(static_cast<gmpi_gui_api::IDrawSurface*>(screen_));
        screen_->finishDrawing();
        return result;
    }
    gmpi_gui_api::IDrawFactory* factory() override { return factory_; }
    std::vector<std::uint32_t> pixels() const override {
        cairo_surface_t* target = screen_->target();
        const int width = cairo_image_surface_get_width(target);
        const int height = cairo_image_surface_get_height(target);
        // The pixels come out packed, width x height premultiplied ARGB values in row order.
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width) *
                                       static_cast<std::size_t>(height));
        screen_->copyPixels(out.data(), width, height);
        return out;
    }
    void writePng(const std::filesystem::path& file, const std::string& shownName) const override {
        // errno is cleared so a stale value is not reported. A file-system error gives errno's
        // message, and any other failure gives cairo's status text.
        errno = 0;
        const cairo_status_t status = cairo_surface_write_to_png(screen_->target(), file.c_str());
        if (status != CAIRO_STATUS_SUCCESS)
            throw ProcessingError(
                shownName + ": cannot write the PNG file: " +
                (errno != 0 ? std::strerror(errno) : cairo_status_to_string(status)));
    }

private:
    std::shared_ptr<Tally> tally_;
    Factory* factory_;
    Surface* screen_;
};

} // namespace

std::unique_ptr<ViewCanvas> makeCairoCanvas(int width, int height) {
    return std::make_unique<CairoCanvas>(width, height);
}

} // namespace host::drawing
