// The editor side of the SDK as a careless host calls it: messages whose size the bytes cannot
// back are refused before the part sees them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/plugin_library.h"
#include "host/wire_values.h"
#include "support/paths.h"

namespace {

// The probe's editor part counts the messages it receives on pin 2.
std::int32_t messagesCounted(gmpi::IMpUnknown* part) {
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

TEST(EditorCalls, MessagesWithoutBytesForTheirSizeAreRefused) {
    std::string error;
    const auto library = host::PluginLibrary::open(kProbePluginPath, error);
    ASSERT_TRUE(library) << error;
    std::int32_t result = 0;
    auto part = library->create("PRB_Echo", gmpi::guiPart, nullptr, result);
    ASSERT_TRUE(part);
    auto editor = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
    const char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(editor->receiveMessageFromAudio(0, 64, nullptr), gmpi::resultFail);
    EXPECT_EQ(editor->receiveMessageFromAudio(1, -4, bytes), gmpi::resultFail);
    EXPECT_EQ(messagesCounted(part.get()), 0);
    EXPECT_EQ(editor->receiveMessageFromAudio(0, 0, nullptr), gmpi::resultOk);
    EXPECT_EQ(editor->receiveMessageFromAudio(0, 4, bytes), gmpi::resultOk);
    EXPECT_EQ(messagesCounted(part.get()), 2);
}

} // namespace
