// The editor side of the SDK as a careless host calls it: messages whose size the bytes cannot
// back are refused before the part sees them, and a file-name service that answers badly leaves
// the name as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/plugin_library.h"
#include "host/wire_values.h"
#include "support/paths.h"

namespace {

// The probe's editor part counts the messages it receives on pin 2.
std::int32_t messagesCounted(gmpi::IMpUnknown* part) {
    // Reads pin 2's raw value through the pin-introspection interface; only a value of exactly 4
    // bytes is copied into the count, and any other size gives 0.
    void* raw = nullptr;
    EXPECT_EQ(part->QueryInterface(gmpi::kIidPinIntrospection, &raw), gmpi::resultOk);
    host::ComPtr<gmpi::IMpPinIntrospection> pins(static_cast<gmpi::IMpPinIntrospection*>(raw));
    std::int32_t size = 0;
    const void* data = nullptr;
    EXPECT_EQ(pins->pinValue(2, &size, &data), gmpi::resultOk);
    std::int32_t count = 0;
    if (size == 4)
        std::memcpy(&count, data, 4);
    return count;
}

// The probe's editor part, created without a host.
struct ProbeEditor {
    // Opening fails with the loader's own error text so the test reports why. The editor part is
    // created with no host, and the editor interface is queried from it.
    ProbeEditor() {
        std::string error;
        library = host::PluginLibrary::open(kProbePluginPath, error);
        if (!library)
            throw std::runtime_error(error);
        std::int32_t result = 0;
        part = library->create("PRB_Echo", gmpi::guiPart, nullptr, result);
        if (!part)
            throw std::runtime_error("no editor part of PRB_Echo");
        editor = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
    }
    // Members are destroyed in reverse order, so the editor and the part are released before the
    // library that holds their code is closed.
    std::unique_ptr<host::PluginLibrary> library;
    host::ComPtr<gmpi::IMpUnknown> part;
    host::ComPtr<gmpi::IMpUserInterface2B> editor;
};

TEST(EditorCalls, MessagesWithoutBytesForTheirSizeAreRefused) {
    ProbeEditor probe;
    auto& editor = probe.editor;
    auto& part = probe.part;
    const char bytes[4] = {1, 2, 3, 4};
    // A size of 64 with no bytes, and a negative size, must both fail before the part's handler
    // counts them; the count of 0 below shows they never reached it.
    EXPECT_EQ(editor->receiveMessageFromAudio(0, 64, nullptr), gmpi::resultFail);
    EXPECT_EQ(editor->receiveMessageFromAudio(1, -4, bytes), gmpi::resultFail);
    EXPECT_EQ(messagesCounted(part.get()), 0);
    // Zero bytes with a null pointer is consistent, so it is accepted. With the 4-byte message
    // after it, the count reaches 2.
    EXPECT_EQ(editor->receiveMessageFromAudio(0, 0, nullptr), gmpi::resultOk);
    EXPECT_EQ(editor->receiveMessageFromAudio(0, 4, bytes), gmpi::resultOk);
    EXPECT_EQ(messagesCounted(part.get()), 2);
}

// An editor host whose file-name service answers as it is told to; it keeps the last text sent.
class CarelessNameHost final : public gmpi::IMpGuiHost, public gmpi::IMpFileNameService {
public:
    // Each answer is one way the name service fills, or fails to fill, the caller's buffer.
    enum class Answer { fillWithoutEnd, emptyOk, fail, fits };
    Answer answer = Answer::fits;
    std::int32_t capacitySeen = 0;
    std::string lastText;

    // The host and unknown interfaces both resolve to the IMpGuiHost base; any other id leaves the
    // object null and reports not supported.
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        *object = nullptr;
        if (iid == gmpi::kIidGuiHost || iid == gmpi::kIidUnknown)
            *object = static_cast<gmpi::IMpGuiHost*>(this);
        else if (iid == gmpi::kIidFileNameService)
            *object = static_cast<gmpi::IMpFileNameService*>(this);
        else
            return gmpi::resultNotSupported;
        return gmpi::resultOk;
    }
    // The host lives on the test's stack and is never freed through these calls, so reference
    // counts are not tracked.
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }
    // Records the decoded text of every pin value the editor sends; here that is the expanded name
    // written to pathOut.
    std::int32_t transmitPinValue(std::int32_t, std::int32_t, std::int32_t size,
                                  const void* data) override {
        const auto* p = static_cast<const std::byte*>(data);
        lastText = host::decodeText(host::Bytes(p, p + size));
        return gmpi::resultOk;
    }
    std::int32_t lookUpFullPath(const char16_t*, char16_t* fullPath,
                                std::int32_t capacity) override {
        capacitySeen = capacity;
        switch (answer) {
        // Every one of the capacity slots is filled and no terminator is written.
        case Answer::fillWithoutEnd:
            std::fill(fullPath, fullPath + capacity, u'x');
            return gmpi::resultOk;
        case Answer::emptyOk:
            fullPath[0] = u'\0';
            return gmpi::resultOk;
        // Writes a character before failing, so a part that used the buffer anyway would send "y"
        // instead of the typed name.
        case Answer::fail:
            fullPath[0] = u'y';
            return gmpi::resultFail;
        case Answer::fits:
            // Copies six units, the five letters and the terminator.
            std::copy_n(u"/full", 6, fullPath);
            return gmpi::resultOk;
        }
        return gmpi::resultFail;
    }
};

TEST(EditorCalls, FileNamesFallBackToTheTypedNameAndNeverPastTheBuffer) {
    ProbeEditor probe;
    auto& editor = probe.editor;
    CarelessNameHost careless;
    editor->attachGuiHost(static_cast<gmpi::IMpGuiHost*>(&careless));
    // Resets lastText to a marker so a missing send is visible, writes the typed name to pin 3
    // (fileIn), then notifies the pin, which runs onFile and sends the expanded name.
    const auto expand = [&](CarelessNameHost::Answer answer, const std::string& typed) {
        careless.answer = answer;
        careless.lastText = "(nothing sent)";
        const host::Bytes text = host::encodeText(typed);
        editor->setPin(3, 0, static_cast<std::int32_t>(text.size()), text.data());
        editor->notifyPin(3, 0);
        return careless.lastText;
    };
    EXPECT_EQ(expand(CarelessNameHost::Answer::fits, "a.frame"), "/full");
    // The buffer the kit offers the service holds 500 units.
    EXPECT_EQ(careless.capacitySeen, 500);
    // A buffer filled without a terminator holds a path cut short: not read past, not used.
    EXPECT_EQ(expand(CarelessNameHost::Answer::fillWithoutEnd, "b.frame"), "b.frame");
    // An empty path reported as success is not used; the typed name is kept.
    EXPECT_EQ(expand(CarelessNameHost::Answer::emptyOk, "c.frame"), "c.frame");
    EXPECT_EQ(expand(CarelessNameHost::Answer::fail, "d.frame"), "d.frame");
}

} // namespace
