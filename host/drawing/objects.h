// What the drawing contexts share: reference counting for the objects handed to views (each starts
// with one reference and deletes itself at the last release, and every live object is counted in a
// tally its context shares, so a test can see what a view kept) and the sizes of images.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "host/drawing/drawing.h"
#include "sdk/gmpi/abi.h"

namespace host::drawing {

// The live objects of one context. Held by shared pointer: an image a view caches may outlive the
// context that made it.
struct Tally {
    int live = 0;
};

template <typename Interface> class Counted : public Interface {
public:
    explicit Counted(std::shared_ptr<Tally> tally) : tally_(std::move(tally)) { ++tally_->live; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    virtual ~Counted() { --tally_->live; }

    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        if (object == nullptr)
            return gmpi::resultFail;
        *object = nullptr;
        if (!(iid == gmpi::kIidUnknown))
            return gmpi::resultNotSupported;
        *object = static_cast<gmpi::IMpUnknown*>(this);
        AddRef();
        return gmpi::resultOk;
    }
    std::int32_t AddRef() override { return ++references_; }
    std::int32_t Release() override {
        const std::int32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    const std::shared_ptr<Tally>& tally() const { return tally_; }

private:
    std::shared_ptr<Tally> tally_;
    std::int32_t references_ = 1;
};

// Hands a new object to a view through an out pointer; a null out pointer drops it.
template <typename Interface, typename Object> std::int32_t handOut(Object* made, Interface** out) {
    if (out == nullptr) {
        made->Release();
        return gmpi::resultFail;
    }
    *out = made;
    return gmpi::resultOk;
}

// Pixels of one image at most: 256 MiB of ARGB32.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 26;

// Whether an image of width x height is made; any other size gives an empty image.
inline bool imageSizeAllowed(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// The whole pixels a surface of a float size covers (a part pixel counts); 0 for a size that is
// not finite or not positive, or too large to make.
inline int imageSide(float size) {
    if (!(size > 0.0f) || !(size <= static_cast<float>(kMaxImageSide)))
        return 0;
    return static_cast<int>(std::ceil(size));
}

} // namespace host::drawing
