// The host's drawing context and view host as drawn editor views use them: reference-counted
// objects with plain arguments, coordinates in view pixels (origin top left, y down), colours in
// linear light.
#pragma once

#include <cstdint>

#include "sdk/gmpi/abi.h"

namespace gmpi_gui_api {

using gmpi::Guid;
using gmpi::IMpUnknown;

struct Point {
    float x;
    float y;
};
struct Size {
    float width;
    float height;
};
struct Rect {
    float left;
    float top;
    float right;
    float bottom;
};
struct Color {
    float r;
    float g;
    float b;
    float a;
};
struct GradientStop {
    float position;
    Color color;
};
struct RampProperties {
    Point start;
    Point end;
};
struct BrushProperties {
    float opacity;
    float transform[6]; // 2x3 matrix, identity {1, 0, 0, 1, 0, 0}
};

class IBrush : public IMpUnknown {
protected:
    ~IBrush() = default;
};

class IStopSet : public IMpUnknown {
protected:
    ~IStopSet() = default;
};

// The two ends of a figure number the same choice oppositely: a filled figure begins with 0 and
// ends with 1, a line begins with 1 and ends with 0. Both are 32-bit values on the interface.
enum class FigureBegin : std::int32_t { Filled = 0, Line = 1 };
enum class FigureEnd : std::int32_t { Line = 0, Filled = 1 };

class IPathWriter : public IMpUnknown {
public:
    virtual void newFigure(Point start, FigureBegin begin) = 0;
    virtual void appendLine(Point to) = 0;
    virtual void finishFigure(FigureEnd end) = 0;
    virtual std::int32_t closeWriter() = 0;

protected:
    ~IPathWriter() = default;
};

class IPathShape : public IMpUnknown {
public:
    virtual std::int32_t openWriter(IPathWriter** writer) = 0;

protected:
    ~IPathShape() = default;
};

// What the label format's settings select; the views set LabelWordWrap::Wrap and
// LabelVerticalAlignment::Centre after creating a format. All are 32-bit values on the interface.
enum class LabelWordWrap : std::int32_t { Wrap = 0, NoWrap = 1 };
enum class LabelVerticalAlignment : std::int32_t { Top = 0, Centre = 1, Bottom = 2 };
enum class LabelAlignment : std::int32_t { Left = 0, Right = 1 };

class ILabelFormat : public IMpUnknown {
public:
    virtual std::int32_t setLabelFlagA(LabelWordWrap wrap) = 0;
    virtual std::int32_t setLabelFlagB(LabelVerticalAlignment alignment) = 0;
    virtual std::int32_t alignLabel(LabelAlignment alignment) = 0;
    virtual std::int32_t measureLabel(const char* utf8, std::int32_t byteCount, Size* size) = 0;

protected:
    ~ILabelFormat() = default;
};

class IPixelLock : public IMpUnknown {
public:
    // First pixel: 32-bit premultiplied A<<24 | R<<16 | G<<8 | B, rows of width words, row 0 on
    // top.
    virtual std::uint8_t* pixelAddress() = 0;

protected:
    ~IPixelLock() = default;
};

enum class PixelAccess : std::int32_t { Write = 2, ReadWrite = 3 };

class IHostBitmap : public IMpUnknown {
public:
    virtual std::int32_t mapPixels(IPixelLock** lock, PixelAccess access) = 0;
    virtual Size bitmapSize() = 0;

protected:
    ~IHostBitmap() = default;
};

class IDrawFactory : public IMpUnknown {
public:
    virtual std::int32_t makePath(IPathShape** path) = 0;
    virtual std::int32_t makeLabelFormat(const char* family, IMpUnknown* collection,
                                         std::int32_t weight, std::int32_t style,
                                         std::int32_t stretch, float size, const char* locale,
                                         ILabelFormat** format) = 0;
    virtual std::int32_t makeBitmap(std::int32_t width, std::int32_t height,
                                    IHostBitmap** bitmap) = 0;

protected:
    ~IDrawFactory() = default;
};

// Holds the drawing factory handed out by a surface or the view host.
struct FactoryHolder {
    IDrawFactory* factory = nullptr;
};

class IScratchSurface;

class IDrawSurface : public IMpUnknown {
public:
    virtual std::int32_t obtainFactory(FactoryHolder* holder) = 0;
    virtual std::int32_t makePlainBrush(const Color& color, IBrush** brush) = 0;
    virtual std::int32_t makeStopSet(const GradientStop* stops, std::int32_t count,
                                     IStopSet** set) = 0;
    virtual std::int32_t makeRampBrush(const RampProperties& ramp,
                                       const BrushProperties& properties, IStopSet* stops,
                                       IBrush** brush) = 0;
    virtual void paintRect(const Rect& rect, IBrush* brush) = 0;
    virtual void drawSegment(Point p0, Point p1, IBrush* brush, float width, IMpUnknown* style) = 0;
    virtual void outlinePath(IPathShape* path, IBrush* brush, float width, IMpUnknown* style) = 0;
    virtual void paintPath(IPathShape* path, IBrush* brush, IMpUnknown* unused) = 0;
    virtual void paintLabel(const char* utf8, std::int32_t byteCount, ILabelFormat* format,
                            const Rect& rect, IBrush* brush, std::int32_t options) = 0;
    virtual void placeBitmap(IHostBitmap* image, const Rect& destination, float opacity,
                             std::int32_t mode, const Rect& source) = 0;
    virtual std::int32_t makeScratchSurface(Size size, IScratchSurface** surface) = 0;

protected:
    ~IDrawSurface() = default;
};

// An off-screen surface: draw between startDrawing and finishDrawing, then take the image.
class IScratchSurface : public IDrawSurface {
public:
    virtual void startDrawing() = 0;
    virtual std::int32_t finishDrawing() = 0;
    virtual void clearSurface(const Color& color) = 0;
    virtual std::int32_t takeBitmap(IHostBitmap** bitmap) = 0;

protected:
    ~IScratchSurface() = default;
};

inline constexpr Guid kIidDrawSurface{
    0xA1D9751D, 0x0C43, 0x4F57, {0x89, 0x58, 0xE0, 0xBC, 0xE3, 0x59, 0xB2, 0xFD}};

inline constexpr Guid kIidViewHost{
    0x7A5C2B41, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x50}};

class IViewHost : public IMpUnknown {
public:
    virtual std::int32_t invalidateView(const Rect* rect) = 0; // null: the whole view
    virtual std::int32_t claimPointer() = 0;
    virtual std::int32_t pointerClaimed(std::int32_t* claimed) = 0;
    virtual std::int32_t releasePointerClaim() = 0;
    virtual std::int32_t obtainFactory(FactoryHolder* holder) = 0;

protected:
    ~IViewHost() = default;
};

inline constexpr Guid kIidGraphics2{
    0x7A5C2B42, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x51}};

// A drawn view: size negotiation, painting and the pointer.
class IMpGraphics2 : public IMpUnknown {
public:
    virtual std::int32_t proposeSize(Size available, Size* returned) = 0;
    virtual std::int32_t placeView(const Rect& rect) = 0;
    // context answers QueryInterface(kIidDrawSurface) with the surface to paint on.
    virtual std::int32_t paintView(IMpUnknown* context) = 0;
    virtual std::int32_t viewHitAt(Point point) = 0;
    virtual std::int32_t pointerDownAt(std::int32_t flags, Point point) = 0;
    virtual std::int32_t pointerMoveTo(std::int32_t flags, Point point) = 0;
    virtual std::int32_t pointerUpAt(std::int32_t flags, Point point) = 0;

protected:
    ~IMpGraphics2() = default;
};

} // namespace gmpi_gui_api
