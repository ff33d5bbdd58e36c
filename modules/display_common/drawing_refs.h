// References to the host's drawing objects as the drawn views hold them: each object comes with
// one reference, released when the holder lets go, so a paint returns with nothing but the cached
// images still held; and the start every view's paint shares.
#pragma once

#include <utility>

#include "sdk/gmpi/drawing.h"

namespace display {

template <typename T> class Ref {
public:
    Ref() = default;
    // Takes over the one reference the object came with.
    explicit Ref(T* object) noexcept : object_(object) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }

    void reset() noexcept {
        if (object_ != nullptr)
            std::exchange(object_, nullptr)->Release();
    }
    // Where a call hands out a new object; whatever was held is released first.
    T** out() noexcept {
        reset();
        return &object_;
    }
    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// The view size a view's cached images were made for.
struct CachedSize {
    float width = 0.0f;
    float height = 0.0f;
    // Keeps the new size; true when it differs from the one kept (a NaN always does), so the
    // images made for the old one must go.
    bool change(float newWidth, float newHeight) noexcept {
        const bool same = newWidth == width && newHeight == height;
        width = newWidth;
        height = newHeight;
        return !same;
    }
};

// The drawing factory of a surface or view host, held for one paint.
inline Ref<gmpi_gui_api::IDrawFactory> factoryOf(gmpi_gui_api::IDrawSurface& surface) {
    gmpi_gui_api::FactoryHolder holder;
    surface.obtainFactory(&holder);
    return Ref<gmpi_gui_api::IDrawFactory>(holder.factory);
}

inline Ref<gmpi_gui_api::IDrawFactory> factoryOf(gmpi_gui_api::IViewHost* host) {
    gmpi_gui_api::FactoryHolder holder;
    if (host != nullptr)
        host->obtainFactory(&holder);
    return Ref<gmpi_gui_api::IDrawFactory>(holder.factory);
}

// The drawing surface that paintView's argument offers, or none.
inline Ref<gmpi_gui_api::IDrawSurface> surfaceOf(gmpi::IMpUnknown* context) {
    void* found = nullptr;
    if (context == nullptr ||
        context->QueryInterface(gmpi_gui_api::kIidDrawSurface, &found) != gmpi::resultOk)
        return {};
    return Ref<gmpi_gui_api::IDrawSurface>(static_cast<gmpi_gui_api::IDrawSurface*>(found));
}

// What a paint starts from: the surface paintView's argument offers (none: the paint fails), the
// view's size, and whether that size differs from the one the cached images were made for, which
// cached then keeps, so that the view drops those images.
struct PaintStart {
    Ref<gmpi_gui_api::IDrawSurface> surface;
    float width = 0.0f;
    float height = 0.0f;
    bool resized = false;
};

inline PaintStart startPaint(gmpi::IMpUnknown* context, const gmpi_gui_api::Rect& viewRect,
                             CachedSize& cached) {
    PaintStart start{surfaceOf(context)};
    if (!start.surface)
        return start;
    start.width = viewRect.right - viewRect.left;
    start.height = viewRect.bottom - viewRect.top;
    start.resized = cached.change(start.width, start.height);
    return start;
}

} // namespace display
