// The drawn-view kit: size negotiation, the placed rectangle, pointer slots, repaint requests and
// pointer claims, and the shared colour tables and font cache of the views.
#pragma once

#include <array>

#include "sdk/gmpi/drawing.h"
#include "sdk/mp_gui.h"

// sRGB conversion tables, filled once at load: entries 0 to 255 decode the bytes to linear light;
// entries 512 to 767 hold the decoded thresholds (i - 0.5)/255 by which a linear value is turned
// back into the nearest byte. Entries 256 to 511 are unused.
struct ColorTables {
    std::array<float, 768> entries{};
};

void buildColorTables();
// Builds the tables once, whichever editor module file's initialiser asks first.
void ensureColorTables();
const ColorTables& colorTables();

// Keeps the kit's shared font cache alive while a view that uses it exists.
class FontCacheClient {
public:
    FontCacheClient();
    virtual ~FontCacheClient();
    FontCacheClient(const FontCacheClient&) = delete;
    FontCacheClient& operator=(const FontCacheClient&) = delete;
    static int liveClients();
};

namespace gmpi_gui {

class MpGuiGfxBase : public MpGuiBase2, public gmpi_gui_api::IMpGraphics2 {
public:
    using Point = gmpi_gui_api::Point;
    using Rect = gmpi_gui_api::Rect;
    using Size = gmpi_gui_api::Size;

    // Accepts the offered size.
    std::int32_t proposeSize(Size available, Size* returned) override;
    // Keeps the placed rectangle and asks for a repaint when it changes.
    std::int32_t placeView(const Rect& rect) override;
    std::int32_t paintView(gmpi::IMpUnknown*) override { return gmpi::resultOk; }
    std::int32_t viewHitAt(Point) override { return gmpi::resultOk; }
    std::int32_t pointerDownAt(std::int32_t, Point) override { return gmpi::resultOk; }
    std::int32_t pointerMoveTo(std::int32_t, Point) override { return gmpi::resultOk; }
    std::int32_t pointerUpAt(std::int32_t, Point) override { return gmpi::resultOk; }

    const Rect& viewRect() const noexcept { return viewRect_; }
    void invalidateView();
    void claimPointer();
    bool pointerClaimed();
    void releasePointerClaim();
    gmpi_gui_api::IViewHost* getViewHost();

    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    std::int32_t AddRef() override { return MpGuiBase2::AddRef(); }
    std::int32_t Release() override { return MpGuiBase2::Release(); }

private:
    Rect viewRect_{0, 0, 0, 0};
};

} // namespace gmpi_gui
