// The host's pin catalogue against the pins every registered part actually has.
#include <gtest/gtest.h>

#include "host/catalogue.h"
#include "host/part_fixture.h"
#include "host/plugin_library.h"
#include "support/paths.h"

namespace {

host::Catalogue loadCatalogue() {
    host::Catalogue catalogue;
    std::string error;
    EXPECT_TRUE(catalogue.load(host::Catalogue::defaultFolder(), error)) << error;
    return catalogue;
}

TEST(Catalogue, DescribesEveryRegisteredPartExactly) {
    const host::Catalogue catalogue = loadCatalogue();
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    for (const host::Registration& r : library->registrations()) {
        SCOPED_TRACE(r.id + " kind " + std::to_string(r.kind));
        const host::ModuleDescription* description = catalogue.find(r.id, r.kind);
        ASSERT_NE(description, nullptr) << "not in the catalogue";
        std::int32_t result = 0;
        auto part = library->create(r.id, r.kind, nullptr, result);
        ASSERT_EQ(result, gmpi::resultOk);
        const auto pins = host::registeredPins(part.get());
        if (description->dynamicPins) {
            EXPECT_TRUE(pins.empty()) << "pins are made at setup, not at creation";
            continue;
        }
        ASSERT_EQ(pins.size(), description->pins.size());
        for (std::size_t i = 0; i < pins.size(); ++i) {
            const host::PinDescription& d = description->pins[i];
            SCOPED_TRACE(d.name);
            EXPECT_EQ(pins[i].id, d.id);
            EXPECT_EQ(pins[i].direction, d.direction);
            EXPECT_EQ(pins[i].datatype, d.datatype);
        }
    }
}

TEST(Catalogue, EveryEntryIsARegisteredPart) {
    const host::Catalogue catalogue = loadCatalogue();
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    for (const host::ModuleDescription& m : catalogue.modules())
        EXPECT_TRUE(library->hasPart(m.id, m.kind)) << m.id << " kind " << m.kind;
}

} // namespace
