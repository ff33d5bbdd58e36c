// Refused registrations reach the host: none in the pack, and the probe's deliberate one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "support/paths.h"

namespace {

// Each refusal the library's factory reports, as "identifier kind".
std::vector<std::string> refusedRegistrations(const char* path) {
    std::string error;
    // A library that fails to open yields a single sentinel entry, so any test comparing the list
    // fails with the loader's error message attached.
    auto library = host::PluginLibrary::open(path, error);
    EXPECT_TRUE(library) << error;
    if (!library)
        return {"library not loaded"};
    // A factory without the failure-report interface also yields a sentinel entry, so "no report"
    // is never read as "no refusals".
    void* found = nullptr;
    if (library->factory()->QueryInterface(gmpi::kIidRegistrationFailures, &found) !=
        gmpi::resultOk)
        return {"no registration failure report"};
    auto* failures = static_cast<gmpi::IMpRegistrationFailures*>(found);
    std::vector<std::string> refused;
    // Each entry is formatted as the identifier, a space and the numeric kind, for example
    // "PRB_Echo 0".
    for (std::int32_t i = 0; i < failures->failureCount(); ++i) {
        std::int32_t kind = -1;
        const char16_t* id = nullptr;
        EXPECT_EQ(failures->failureInfo(i, &kind, &id), gmpi::resultOk);
        refused.push_back(host::fromUtf16(id) + " " + std::to_string(kind));
    }
    std::int32_t kind = -1;
    const char16_t* id = nullptr;
    // One past the last index must be rejected with resultFail, not answered with a stale entry.
    EXPECT_EQ(failures->failureInfo(failures->failureCount(), &kind, &id), gmpi::resultFail);
    // Releases the interface QueryInterface returned; the strings were already copied.
    failures->Release();
    return refused;
}

TEST(RegistrationFailures, EveryPartOfThePackIsAccepted) {
    EXPECT_EQ(refusedRegistrations(kPluginPath), std::vector<std::string>{});
}

TEST(RegistrationFailures, ARefusedPartIsReportedAndThePartsAfterItAreStillRegistered) {
    // The probe refuses exactly one registration; the parts it registers afterwards are then
    // checked one by one.
    EXPECT_EQ(refusedRegistrations(kProbePluginPath), std::vector<std::string>{"PRB_Echo 0"});
    std::string error;
    auto probe = host::PluginLibrary::open(kProbePluginPath, error);
    ASSERT_TRUE(probe) << error;
    EXPECT_TRUE(probe->hasPart("PRB_Dynamic", gmpi::audioPart));
    EXPECT_TRUE(probe->hasPart("PRB_View", gmpi::guiPart));
}

} // namespace
