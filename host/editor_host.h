// The host side of one editor part: the values it transmits go to a listener, short file names
// resolve against the patch's folder (a host made without a folder offers no file-name service),
// and a drawn view may ask for repaints and claim the pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "sdk/gmpi/abi.h"
#include "sdk/gmpi/drawing.h"

namespace host {

class EditorListener {
public:
    virtual void pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) = 0;

protected:
    ~EditorListener() = default;
};

class EditorHost final : public gmpi::IMpGuiHost,
                         public gmpi::IMpFileNameService,
                         public gmpi_gui_api::IViewHost {
public:
    EditorHost(EditorListener& listener, std::optional<std::filesystem::path> folder)
        : listener_(listener), folder_(std::move(folder)) {}
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;
    virtual ~EditorHost() = default;

    gmpi::IMpUnknown* asUnknown() { return static_cast<gmpi::IMpGuiHost*>(this); }

    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    // Owned by the host; parts do not keep it alive.
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }

    std::int32_t transmitPinValue(std::int32_t pinId, std::int32_t voice, std::int32_t size,
                                  const void* data) override;
    std::int32_t lookUpFullPath(const char16_t* shortName, char16_t* fullPath,
                                std::int32_t capacity) override;

    // Views are placed once at (0, 0); a repaint request holds until the view is painted, and the
    // pointer claim is a flag. The drawing factory is the one of the screen the view is rendered
    // on, if it is.
    std::int32_t invalidateView(const gmpi_gui_api::Rect* rect) override;
    std::int32_t claimPointer() override;
    std::int32_t pointerClaimed(std::int32_t* claimed) override;
    std::int32_t releasePointerClaim() override;
    std::int32_t obtainFactory(gmpi_gui_api::FactoryHolder* holder) override;

    int repaintRequests() const { return repaintRequests_; }
    // Whether a repaint was asked for since the last call.
    bool takeRepaintRequest() { return std::exchange(repaintWanted_, false); }
    void setDrawFactory(gmpi_gui_api::IDrawFactory* factory) { factory_ = factory; }

private:
    EditorListener& listener_;
    std::optional<std::filesystem::path> folder_;
    int repaintRequests_ = 0;
    bool repaintWanted_ = false;
    gmpi_gui_api::IDrawFactory* factory_ = nullptr; // borrowed from the screen
    bool pointerClaim_ = false;
};

} // namespace host
