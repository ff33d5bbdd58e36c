// The recording drawing context: every object notes its calls in a shared log.
#include "host/drawing/recording_context.h"

#include <map>

#include "host/drawing/objects.h"

namespace host::drawing {

// Derives from Tally so that one shared object both counts the live objects and holds the log. The
// surface is made first and takes id 1, and the factory takes 2. The images map holds every live
// bitmap by id: each Bitmap adds itself when it is made and erases itself when it is destroyed.
struct RecordingContext::Log : Tally {
    std::vector<DrawCall> calls;
    int nextId = 1;
    std::map<int, gmpi_gui_api::IHostBitmap*> images;
};

namespace {

using gmpi_gui_api::Color;
using gmpi_gui_api::Point;
using gmpi_gui_api::Rect;
using gmpi_gui_api::Size;
using Log = RecordingContext::Log;

// Each object takes the next id when it is made and passes the log to Counted as its tally. That
// makes it part of live until its last Release.
template <typename Interface> class Recorded : public Counted<Interface> {
public:
    explicit Recorded(std::shared_ptr<Log> log) : Counted<Interface>(log), log_(log) {
        id_ = log_->nextId++;
    }
    int id() const { return id_; }

protected:
    // Appends one DrawCall tagged with this object's id, so calls keep the order the view made
    // them in; made stays 0 unless recordMade fills it.
    void record(std::string op, std::vector<float> args, std::string text = {}, int made = 0) {
        log_->calls.push_back({id_, std::move(op), std::move(args), std::move(text), made});
    }
    // Records a call that made an object and hands the object out.
    template <typename Out, typename Object>
    std::int32_t recordMade(std::string op, std::vector<float> args, Object* made, Out** out,
                            std::string text = {}) {
        // The call is logged before the object is handed out. A null out pointer therefore still
        // leaves the call and the made id in the log, even though handOut releases the object at
        // once.
        record(std::move(op), std::move(args), std::move(text), made->id());
        return handOut(made, out);
    }
    const std::shared_ptr<Log>& log() const { return log_; }

private:
    std::shared_ptr<Log> log_;
    int id_ = 0;
};

// An object's id; 0 for null, -1 for an object this context did not make.
template <typename Interface> float idOf(Interface* object) {
    if (object == nullptr)
        return 0.0f;
    // A foreign object that implements the same interface fails the cast and gives -1, so a test
    // can tell it apart from null (0).
    const auto* ours = dynamic_cast<const Recorded<Interface>*>(object);
    return ours != nullptr ? static_cast<float>(ours->id()) : -1.0f;
}

std::vector<float> rect(const Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

std::vector<float> colour(const Color& c) {
    return {c.r, c.g, c.b, c.a};
}

// Takes a by value and returns it extended; for example, joining {1,2} and {3} gives {1,2,3}.
std::vector<float> join(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A null pointer or a count of zero or less gives an empty string. Otherwise exactly byteCount
// bytes are copied, so the text needs no terminator.
std::string textOf(const char* utf8, std::int32_t byteCount) {
    return utf8 != nullptr && byteCount > 0 ? std::string(utf8, static_cast<std::size_t>(byteCount))
                                            : std::string();
}

class Brush final : public Recorded<gmpi_gui_api::IBrush> {
public:
    using Recorded::Recorded;
};

class StopSet final : public Recorded<gmpi_gui_api::IStopSet> {
public:
    using Recorded::Recorded;
};

class PathWriter final : public Recorded<gmpi_gui_api::IPathWriter> {
public:
    using Recorded::Recorded;
    void newFigure(Point start, gmpi_gui_api::FigureBegin begin) override {
        record("newFigure", {start.x, start.y, static_cast<float>(begin)});
    }
    void appendLine(Point to) override { record("appendLine", {to.x, to.y}); }
    void finishFigure(gmpi_gui_api::FigureEnd end) override {
        record("finishFigure", {static_cast<float>(end)});
    }
    std::int32_t closeWriter() override {
        record("closeWriter", {});
        return gmpi::resultOk;
    }
};

class PathShape final : public Recorded<gmpi_gui_api::IPathShape> {
public:
    using Recorded::Recorded;
    std::int32_t openWriter(gmpi_gui_api::IPathWriter** writer) override {
        return recordMade("openWriter", {}, new PathWriter(log()), writer);
    }
};

class LabelFormat final : public Recorded<gmpi_gui_api::ILabelFormat> {
public:
    using Recorded::Recorded;
    std::int32_t setLabelFlagA(gmpi_gui_api::LabelWordWrap value) override {
        record("setLabelFlagA", {static_cast<float>(value)});
        return gmpi::resultOk;
    }
    std::int32_t setLabelFlagB(gmpi_gui_api::LabelVerticalAlignment value) override {
        record("setLabelFlagB", {static_cast<float>(value)});
        return gmpi::resultOk;
    }
    std::int32_t alignLabel(gmpi_gui_api::LabelAlignment alignment) override {
        record("alignLabel", {static_cast<float>(alignment)});
        return gmpi::resultOk;
    }
    // Logged before the null check, so a call with no size still shows. The size comes from the
    // byte count of the text: "Gain" is 4 bytes, so it measures 24 by 12. Null text or a count of
    // zero or less measures 0 wide.
    std::int32_t measureLabel(const char* utf8, std::int32_t byteCount, Size* size) override {
        const std::string text = textOf(utf8, byteCount);
        record("measureLabel", {static_cast<float>(byteCount)}, text);
        if (size == nullptr)
            return gmpi::resultFail;
        *size = {RecordingContext::kCharWidth * static_cast<float>(text.size()),
                 RecordingContext::kLineHeight};
        return gmpi::resultOk;
    }
};

class PixelLock final : public Recorded<gmpi_gui_api::IPixelLock> {
public:
    // Keeps a reference on its image so that the pixel address stays valid while the lock lives;
    // the destructor gives that reference back.
    PixelLock(std::shared_ptr<Log> log, gmpi_gui_api::IHostBitmap* image, std::uint8_t* pixels)
        : Recorded(std::move(log)), image_(image), pixels_(pixels) {
        image_->AddRef();
    }
    ~PixelLock() override { image_->Release(); }
    std::uint8_t* pixelAddress() override {
        record("pixelAddress", {});
        return pixels_;
    }

private:
    gmpi_gui_api::IHostBitmap* image_;
    std::uint8_t* pixels_;
};

// A size the limits refuse leaves width and height at 0 and no pixels. The image is still
// registered and counted, and mapping it hands out a lock whose address is null. Pixels start at
// zero, one 32-bit word each.
class Bitmap final : public Recorded<gmpi_gui_api::IHostBitmap> {
public:
    Bitmap(std::shared_ptr<Log> log, int width, int height) : Recorded(std::move(log)) {
        if (imageSizeAllowed(width, height)) {
            width_ = width;
            height_ = height;
            pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
        }
        this->log()->images[id()] = this;
    }
    ~Bitmap() override { log()->images.erase(id()); }
    std::int32_t mapPixels(gmpi_gui_api::IPixelLock** lock,
                           gmpi_gui_api::PixelAccess mode) override {
        // Views get the pixel words as raw bytes, 4 per pixel.
        auto* bytes = pixels_.empty() ? nullptr : reinterpret_cast<std::uint8_t*>(pixels_.data());
        return recordMade("mapPixels", {static_cast<float>(mode)},
                          new PixelLock(log(), this, bytes), lock);
    }
    Size bitmapSize() override { return {static_cast<float>(width_), static_cast<float>(height_)}; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

class Factory final : public Recorded<gmpi_gui_api::IDrawFactory> {
public:
    using Recorded::Recorded;
    std::int32_t makePath(gmpi_gui_api::IPathShape** path) override {
        return recordMade("makePath", {}, new PathShape(log()), path);
    }
    std::int32_t makeLabelFormat(const char* family, gmpi::IMpUnknown* collection,
                                 std::int32_t weight, std::int32_t style, std::int32_t stretch,
                                 float size, const char* locale,
                                 gmpi_gui_api::ILabelFormat** format) override {
        // Only whether collection and locale were given is logged (1 or 0). The family goes into
        // text, and a null family is logged as empty.
        return recordMade("makeLabelFormat",
                          {collection != nullptr ? 1.0f : 0.0f, static_cast<float>(weight),
                           static_cast<float>(style), static_cast<float>(stretch), size,
                           locale != nullptr ? 1.0f : 0.0f},
                          new LabelFormat(log()), format, family != nullptr ? family : "");
    }
    std::int32_t makeBitmap(std::int32_t width, std::int32_t height,
                            gmpi_gui_api::IHostBitmap** bitmap) override {
        return recordMade("makeBitmap", {static_cast<float>(width), static_cast<float>(height)},
                          new Bitmap(log(), width, height), bitmap);
    }
};

// Serves both as the context's own surface, which has size 0 x 0, and as each scratch surface. The
// size only matters to takeBitmap.
class Surface final : public Recorded<gmpi_gui_api::IScratchSurface> {
public:
    Surface(std::shared_ptr<Log> log, gmpi_gui_api::IDrawFactory* factory, Size size)
        : Recorded(std::move(log)), factory_(factory), size_(size) {}

    void setFactory(gmpi_gui_api::IDrawFactory* factory) { factory_ = factory; }

    // Adds the draw-surface interface, which Counted does not answer. Every other request,
    // including a null out pointer, falls through to Counted.
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        if (object != nullptr && iid == gmpi_gui_api::kIidDrawSurface) {
            *object = static_cast<gmpi_gui_api::IDrawSurface*>(this);
            AddRef();
            return gmpi::resultOk;
        }
        return Recorded::QueryInterface(iid, object);
    }
    std::int32_t obtainFactory(gmpi_gui_api::FactoryHolder* holder) override {
        // The call is logged even when it then fails. On success the factory gets one more
        // reference, which the holder now owns.
        record("obtainFactory", {idOf(factory_)});
        if (holder == nullptr || factory_ == nullptr)
            return gmpi::resultFail;
        factory_->AddRef();
        holder->factory = factory_;
        return gmpi::resultOk;
    }
    std::int32_t makePlainBrush(const Color& color, gmpi_gui_api::IBrush** brush) override {
        return recordMade("makePlainBrush", colour(color), new Brush(log()), brush);
    }
    std::int32_t makeStopSet(const gmpi_gui_api::GradientStop* stops, std::int32_t count,
                             gmpi_gui_api::IStopSet** set) override {
        std::vector<float> args{static_cast<float>(count)};
        // Logs the count as given, then at most 256 stops of 5 numbers each: position, r, g, b, a.
        // Two stops, for example, give 1 + 10 = 11 numbers.
        for (std::int32_t i = 0; stops != nullptr && i < count && i < 256; ++i)
            args = join(join(args, {stops[i].position}), colour(stops[i].color));
        return recordMade("makeStopSet", std::move(args), new StopSet(log()), set);
    }
    std::int32_t makeRampBrush(const gmpi_gui_api::RampProperties& ramp,
                               const gmpi_gui_api::BrushProperties& properties,
                               gmpi_gui_api::IStopSet* stops,
                               gmpi_gui_api::IBrush** brush) override {
        // Laid out as start x, start y, end x, end y and opacity, then every transform entry, then
        // the id of the stop set.
        std::vector<float> args{ramp.start.x, ramp.start.y, ramp.end.x, ramp.end.y,
                                properties.opacity};
        args.insert(args.end(), std::begin(properties.transform), std::end(properties.transform));
        args.push_back(idOf(stops));
        return recordMade("makeRampBrush", std::move(args), new Brush(log()), brush);
    }
    void paintRect(const Rect& r, gmpi_gui_api::IBrush* brush) override {
        record("paintRect", join(rect(r), {idOf(brush)}));
    }
    void drawSegment(Point p0, Point p1, gmpi_gui_api::IBrush* brush, float width,
                     gmpi::IMpUnknown* style) override {
        record("drawSegment",
               {p0.x, p0.y, p1.x, p1.y, idOf(brush), width, style != nullptr ? 1.0f : 0.0f});
    }
    void outlinePath(gmpi_gui_api::IPathShape* path, gmpi_gui_api::IBrush* brush, float width,
                     gmpi::IMpUnknown* style) override {
        record("outlinePath", {idOf(path), idOf(brush), width, style != nullptr ? 1.0f : 0.0f});
    }
    void paintPath(gmpi_gui_api::IPathShape* path, gmpi_gui_api::IBrush* brush,
                   gmpi::IMpUnknown*) override {
        record("paintPath", {idOf(path), idOf(brush)});
    }
    void paintLabel(const char* utf8, std::int32_t byteCount, gmpi_gui_api::ILabelFormat* format,
                    const Rect& r, gmpi_gui_api::IBrush* brush, std::int32_t options) override {
        record("paintLabel",
               join(join({static_cast<float>(byteCount), idOf(format)}, rect(r)),
                    {idOf(brush), static_cast<float>(options)}),
               textOf(utf8, byteCount));
    }
    void placeBitmap(gmpi_gui_api::IHostBitmap* image, const Rect& destination, float opacity,
                     std::int32_t mode, const Rect& source) override {
        record("placeBitmap", join(join(join({idOf(image)}, rect(destination)),
                                        {opacity, static_cast<float>(mode)}),
                                   rect(source)));
    }
    // A scratch surface shares this log and factory and keeps the size it is asked for.
    std::int32_t makeScratchSurface(Size size, gmpi_gui_api::IScratchSurface** surface) override {
        return recordMade("makeScratchSurface", {size.width, size.height},
                          new Surface(log(), factory_, size), surface);
    }
    void startDrawing() override { record("startDrawing", {}); }
    std::int32_t finishDrawing() override {
        record("finishDrawing", {});
        return gmpi::resultOk;
    }
    void clearSurface(const Color& color) override { record("clearSurface", colour(color)); }
    // The image size is each side rounded up through imageSide, so 10.5 x 4 gives 11 x 4. The
    // context's own surface is 0 x 0 and so gives an empty image. Nothing is drawn, so the pixels
    // are all zero.
    std::int32_t takeBitmap(gmpi_gui_api::IHostBitmap** bitmap) override {
        return recordMade("takeBitmap", {},
                          new Bitmap(log(), imageSide(size_.width), imageSide(size_.height)),
                          bitmap);
    }

private:
    gmpi_gui_api::IDrawFactory* factory_; // borrowed: the context outlives its paints
    Size size_;
};

} // namespace

// The surface is made before the factory so the ids come out as DrawCall documents: 1 for the
// surface, 2 for the factory. The surface can only be told the factory once the factory exists.
RecordingContext::RecordingContext() : log_(std::make_shared<Log>()) {
    auto* surface = new Surface(log_, nullptr, {0.0f, 0.0f});
    factory_ = new Factory(log_);
    surface->setFactory(factory_);
    surface_ = surface;
}

// Gives up the context's own reference to each object. Anything a view still holds stays alive,
// because every object shares the log.
RecordingContext::~RecordingContext() {
    surface_->Release();
    factory_->Release();
}

gmpi::IMpUnknown* RecordingContext::surface() {
    return surface_;
}

gmpi_gui_api::IDrawFactory* RecordingContext::factory() {
    return factory_;
}

const std::vector<DrawCall>& RecordingContext::calls() const {
    return log_->calls;
}

// Returns copies of the matching calls, in the order they were made.
std::vector<DrawCall> RecordingContext::callsNamed(std::string_view op) const {
    std::vector<DrawCall> found;
    for (const DrawCall& c : log_->calls)
        if (c.op == op)
            found.push_back(c);
    return found;
}

void RecordingContext::clearCalls() {
    log_->calls.clear();
}

// The surface and the factory each stay counted for the whole life of the context, so taking 2
// away leaves only what views made.
int RecordingContext::liveObjects() const {
    return log_->live - 2;
}

const std::vector<std::uint32_t>* RecordingContext::pixels(int imageId) const {
    const auto found = log_->images.find(imageId);
    // Only a Bitmap ever registers in images, so the cast holds. The returned pointer is valid
    // only until that image is released.
    return found == log_->images.end() ? nullptr
                                       : &static_cast<const Bitmap*>(found->second)->pixels();
}

gmpi_gui_api::Size RecordingContext::imageSize(int imageId) const {
    const auto found = log_->images.find(imageId);
    // An id that is unknown or already released gives 0 x 0.
    return found == log_->images.end() ? Size{0.0f, 0.0f} : found->second->bitmapSize();
}

} // namespace host::drawing
