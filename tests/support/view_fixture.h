// Drives a single editor part as the host's editor does: pins set and their handlers run, messages
// from the processing part, and for a drawn view placing, painting into a recording drawing
// context and the pointer; records every value the part transmits. Pins are addressed by their
// catalogue names. Short file names resolve against the folder given (by default the working
// directory); without one the host offers no file-name service.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drawing/recording_context.h"
#include "host/editor_host.h"
#include "support/part_fixture.h"

namespace host {

class ViewFixture final : private EditorListener {
public:
    ViewFixture(const std::string& pluginPath, const std::string& id,
                std::optional<std::filesystem::path> folder = std::filesystem::path("."));
    ~ViewFixture();
    ViewFixture(const ViewFixture&) = delete;
    ViewFixture& operator=(const ViewFixture&) = delete;

    // Whether the part has a drawn view (editor parts without one are still driven).
    bool created() const { return static_cast<bool>(view_); }
    bool editorCreated() const { return static_cast<bool>(editor_); }
    // The id of the editor part's pin with this catalogue name; throws when there is none.
    std::int32_t pin(std::string_view name) const;
    Bytes pinValue(PinRef pin) const;

    // Sets the pin's value and runs its handler.
    void set(PinRef pin, const Bytes& value);
    void setFloat(PinRef pin, float v) { set(pin, encodeFloat(v)); }
    void setBool(PinRef pin, bool v) { set(pin, encodeBool(v)); }
    void setText(PinRef pin, const std::string& utf8) { set(pin, encodeText(utf8)); }
    void setFloats(PinRef pin, std::span<const float> v) { set(pin, encodeFloats(v)); }
    void message(std::int32_t id, const Bytes& bytes);

    // Places the view at {0, 0, width, height}.
    void place(float width, float height);
    // One paint into the context, whose factory the view host hands out meanwhile.
    std::int32_t paint(drawing::RecordingContext& context);
    std::int32_t pointerDown(float x, float y, std::int32_t flags = 0);
    std::int32_t pointerMove(float x, float y, std::int32_t flags = 0);
    std::int32_t pointerUp(float x, float y, std::int32_t flags = 0);
    bool pointerClaimed();

    // Values the part transmitted (time 0), repaint requests since the last call.
    const std::vector<SentValue>& transmitted() const { return transmitted_; }
    int takeRepaintRequests();

private:
    void pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) override;
    std::int32_t idOf(PinRef pin) const { return pin.byName() ? this->pin(pin.name()) : pin.id(); }

    std::string partId_;
    std::unique_ptr<PluginLibrary> library_;
    EditorHost host_;
    ComPtr<gmpi::IMpUserInterface2B> editor_;
    ComPtr<gmpi::IMpPinIntrospection> introspection_;
    ComPtr<gmpi_gui_api::IMpGraphics2> view_;
    std::vector<SentValue> transmitted_;
    int repaintsSeen_ = 0;
};

} // namespace host
