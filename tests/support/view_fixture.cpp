// The drawn-view fixture: a minimal editor host around one editor part.
#include "support/view_fixture.h"

#include <stdexcept>
#include <utility>

#include "host/catalogue.h"

namespace host {

// Any failure after the library opens leaves the fixture half-built instead of throwing. If the
// part cannot be created, editor_, introspection_ and view_ stay empty. If the part lacks the
// editor interface, view_ stays empty.
ViewFixture::ViewFixture(const std::string& pluginPath, const std::string& id,
                         std::optional<std::filesystem::path> folder)
    : partId_(id), host_(*this, std::move(folder)) {
    std::string error;
    library_ = PluginLibrary::open(pluginPath, error);
    if (!library_)
        throw std::runtime_error(error);
    std::int32_t result = 0;
    auto part = library_->create(id, gmpi::guiPart, nullptr, result);
    if (!part)
        return;
    editor_ = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
    introspection_ = part.query<gmpi::IMpPinIntrospection>(gmpi::kIidPinIntrospection);
    if (!editor_)
        return;
    // The host is attached before initialize, and the drawing interface is queried only after it.
    editor_->attachGuiHost(host_.asUnknown());
    editor_->initialize();
    view_ = part.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2);
}

ViewFixture::~ViewFixture() = default;

// Unlike the part fixture, a missing catalogue entry and a missing pin name throw the same
// message.
std::int32_t ViewFixture::pin(std::string_view name) const {
    const ModuleDescription* description = pinCatalogue().find(partId_, gmpi::guiPart);
    if (description != nullptr)
        for (const PinDescription& p : description->pins)
            if (p.name == name)
                return p.id;
    throw std::invalid_argument(partId_ + "'s editor part has no pin named '" + std::string(name) +
                                "' in the catalogue");
}

Bytes ViewFixture::pinValue(PinRef pin) const {
    std::int32_t size = 0;
    const void* data = nullptr;
    if (!introspection_ || introspection_->pinValue(idOf(pin), &size, &data) != gmpi::resultOk ||
        size <= 0)
        return {};
    const auto* p = static_cast<const std::byte*>(data);
    return Bytes(p, p + size);
}

void ViewFixture::set(PinRef pin, const Bytes& value) {
    const std::int32_t id = idOf(pin);
    // The value is set and then notified, both with 0 as the second argument; an empty value is
    // passed as size 0 with a null pointer.
    editor_->setPin(id, 0, static_cast<std::int32_t>(value.size()),
                    value.empty() ? nullptr : value.data());
    editor_->notifyPin(id, 0);
}

void ViewFixture::message(std::int32_t id, const Bytes& bytes) {
    editor_->receiveMessageFromAudio(id, static_cast<std::int32_t>(bytes.size()),
                                     bytes.empty() ? nullptr : bytes.data());
}

void ViewFixture::place(float width, float height) {
    view_->placeView({0.0f, 0.0f, width, height});
}

std::int32_t ViewFixture::paint(drawing::RecordingContext& context) {
    // The host holds the context's factory only while this paint runs and is cleared straight
    // after.
    host_.setDrawFactory(context.factory());
    const std::int32_t result = view_->paintView(context.surface());
    host_.setDrawFactory(nullptr);
    return result;
}

std::int32_t ViewFixture::pointerDown(float x, float y, std::int32_t flags) {
    return view_->pointerDownAt(flags, {x, y});
}
std::int32_t ViewFixture::pointerMove(float x, float y, std::int32_t flags) {
    return view_->pointerMoveTo(flags, {x, y});
}
std::int32_t ViewFixture::pointerUp(float x, float y, std::int32_t flags) {
    return view_->pointerUpAt(flags, {x, y});
}

bool ViewFixture::pointerClaimed() {
    // If the host writes nothing, claimed stays 0 and the answer is false.
    std::int32_t claimed = 0;
    host_.pointerClaimed(&claimed);
    return claimed != 0;
}

// Returns the repaints since the previous call; for example, a host count of 5 with 3 seen returns
// 2, and the next call returns 0 unless more arrive.
int ViewFixture::takeRepaintRequests() {
    const int now = host_.repaintRequests();
    const int since = now - repaintsSeen_;
    repaintsSeen_ = now;
    return since;
}

void ViewFixture::pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) {
    // The bytes are copied, and the middle field is always 0.
    transmitted_.push_back({pinId, 0, Bytes(bytes.begin(), bytes.end())});
}

} // namespace host
