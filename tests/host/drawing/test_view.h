// A drawn view for tests of the drawing contexts: its paint is whatever the test gives it.
#pragma once

#include <functional>

#include "sdk/gmpi/drawing.h"

namespace test_support {

// Answers every call but paintView with success and does nothing; paintView hands the drawing
// surface to the Paint the test gave.
class TestView final : public gmpi_gui_api::IMpGraphics2 {
public:
    using Paint = std::function<void(gmpi_gui_api::IDrawSurface&)>;
    explicit TestView(Paint paint) : paint_(std::move(paint)) {}
    virtual ~TestView() = default;

    // Offers no interface and sets the out pointer to null.
    std::int32_t QueryInterface(const gmpi::Guid&, void** object) override {
        *object = nullptr;
        return gmpi::resultNotSupported;
    }
    // Lives on the test's stack.
    std::int32_t AddRef() override { return 1; }
    // No count is kept, and Release never deletes the view.
    std::int32_t Release() override { return 1; }

    std::int32_t proposeSize(gmpi_gui_api::Size available, gmpi_gui_api::Size* returned) override {
        *returned = available;
        return gmpi::resultOk;
    }
    std::int32_t placeView(const gmpi_gui_api::Rect&) override { return gmpi::resultOk; }
    // Fails with resultFail when the context has no draw surface; the reference QueryInterface
    // gave is released once the paint returns.
    std::int32_t paintView(gmpi::IMpUnknown* context) override {
        void* found = nullptr;
        if (context->QueryInterface(gmpi_gui_api::kIidDrawSurface, &found) != gmpi::resultOk)
            return gmpi::resultFail;
        auto* surface = static_cast<gmpi_gui_api::IDrawSurface*>(found);
        paint_(*surface);
        surface->Release();
        return gmpi::resultOk;
    }
    std::int32_t viewHitAt(gmpi_gui_api::Point) override { return gmpi::resultOk; }
    std::int32_t pointerDownAt(std::int32_t, gmpi_gui_api::Point) override {
        return gmpi::resultOk;
    }
    std::int32_t pointerMoveTo(std::int32_t, gmpi_gui_api::Point) override {
        return gmpi::resultOk;
    }
    std::int32_t pointerUpAt(std::int32_t, gmpi_gui_api::Point) override { return gmpi::resultOk; }

private:
    Paint paint_;
};

// Releases a drawing object at the end of a scope.
template <typename T> struct Held {
    T* object = nullptr;
    // Releases the object once when the scope ends; out() lets a make call fill object in place.
    ~Held() {
        if (object != nullptr)
            object->Release();
    }
    T* operator->() const { return object; }
    T** out() { return &object; }
};

} // namespace test_support
