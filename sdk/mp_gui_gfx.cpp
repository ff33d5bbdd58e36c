// Drawn-view kit and the colour tables.
#include "sdk/mp_gui_gfx.h"

#include "sdk/kit_support.h"

#include <cmath>

namespace {

// Filled by buildColorTables and handed out by reference through colorTables(); until a build has
// run, every entry is zero from the struct's initialiser.
ColorTables gColorTables;
// Count of FontCacheClient objects now alive: each constructor adds one, each destructor removes
// one, and liveClients() reports the total.
int gFontCacheClients = 0;

// Decodes an sRGB value on a 0 to 1 scale to linear light: a straight line at or below 0.04045 and
// a power curve above it. For example, 0.04 gives about 0.0031 and 0.5 gives about 0.214.
float srgbToLinear(double c) {
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

} // namespace

void buildColorTables() {
    for (int i = 0; i < 256; ++i) {
        gColorTables.entries[static_cast<std::size_t>(i)] = srgbToLinear(i / 255.0);
        // For i = 0 the threshold input is -0.5/255, which takes the straight-line branch and
        // gives a small negative value.
        gColorTables.entries[static_cast<std::size_t>(512 + i)] = srgbToLinear((i - 0.5) / 255.0);
    }
}

void ensureColorTables() {
    // The flag is set before the build runs, so any later call returns at once.
    static bool built = false;
    if (!built) {
        built = true;
        buildColorTables();
    }
}

const ColorTables& colorTables() {
    return gColorTables;
}

FontCacheClient::FontCacheClient() {
    ++gFontCacheClients;
}
FontCacheClient::~FontCacheClient() {
    --gFontCacheClients;
}
int FontCacheClient::liveClients() {
    return gFontCacheClients;
}

namespace gmpi_gui {

std::int32_t MpGuiGfxBase::proposeSize(Size available, Size* returned) {
    if (returned == nullptr)
        return gmpi::resultFail;
    *returned = available;
    return gmpi::resultOk;
}

std::int32_t MpGuiGfxBase::placeView(const Rect& rect) {
    // All four edges are compared, so a move with the size unchanged also counts as a change.
    const bool changed = rect.left != viewRect_.left || rect.top != viewRect_.top ||
                         rect.right != viewRect_.right || rect.bottom != viewRect_.bottom;
    // The rectangle is stored even when unchanged; only a change asks the host for a repaint.
    viewRect_ = rect;
    if (changed)
        invalidateView();
    return gmpi::resultOk;
}

gmpi_gui_api::IViewHost* MpGuiGfxBase::getViewHost() {
    // Looked up again on each call. It answers null when the host does not offer a view host, and
    // every helper below then does nothing.
    return gmpi_sdk::borrowHostInterface<gmpi_gui_api::IViewHost>(hostUnknown(),
                                                                  gmpi_gui_api::kIidViewHost);
}

void MpGuiGfxBase::invalidateView() {
    if (auto* host = getViewHost())
        host->invalidateView(nullptr);
}

void MpGuiGfxBase::claimPointer() {
    if (auto* host = getViewHost())
        host->claimPointer();
}

bool MpGuiGfxBase::pointerClaimed() {
    // Starts at zero, so without a view host the pointer counts as not claimed.
    std::int32_t claimed = 0;
    if (auto* host = getViewHost())
        host->pointerClaimed(&claimed);
    return claimed != 0;
}

void MpGuiGfxBase::releasePointerClaim() {
    if (auto* host = getViewHost())
        host->releasePointerClaim();
}

std::int32_t MpGuiGfxBase::QueryInterface(const gmpi::Guid& iid, void** object) {
    if (iid == gmpi_gui_api::kIidGraphics2) {
        *object = static_cast<gmpi_gui_api::IMpGraphics2*>(this);
        AddRef();
        return gmpi::resultOk;
    }
    // Every other interface id is answered by MpGuiBase2.
    return MpGuiBase2::QueryInterface(iid, object);
}

} // namespace gmpi_gui
