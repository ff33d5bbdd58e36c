// The host's pin catalogue against the pins every registered part actually has.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "host/catalogue.h"
#include "host/catalogue_text.h"
#include "host/plugin_library.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/scratch_files.h"
#include "support/table_rows.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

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

// The part identifiers of each file under root with the extension, keyed by the path relative
// to root without the extension; files that name no part are left out.
using IdsByFile = std::map<std::string, std::set<std::string>>;

// Every "KWZ_..." in quotes in text: identifiers of letters, digits and underscores.
std::set<std::string> quotedPartIds(const std::string& text) {
    std::set<std::string> ids;
    const auto isIdCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    for (std::size_t at = text.find("\"KWZ_"); at != std::string::npos;
         at = text.find("\"KWZ_", at + 1)) {
        std::size_t end = at + 5;
        while (end < text.size() && isIdCharacter(text[end]))
            ++end;
        if (end < text.size() && text[end] == '"')
            ids.insert(text.substr(at + 1, end - at - 1));
    }
    return ids;
}

IdsByFile partIdsByFile(const std::filesystem::path& root, const std::string& extension) {
    IdsByFile out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != extension)
            continue;
        std::set<std::string> ids = quotedPartIds(test_files::contentsOf(entry.path()));
        auto key = std::filesystem::relative(entry.path(), root).replace_extension().string();
        if (!ids.empty() || extension == ".json")
            out.emplace(std::move(key), std::move(ids));
    }
    return out;
}

TEST(Catalogue, NamesThePinsThePartFixtureAddresses) {
    host::PartFixture analysis(kPluginPath, "KWZ_Audio2FFT");
    EXPECT_EQ(analysis.pin("sizeCode"), 1);
    EXPECT_EQ(analysis.pin("frameOut"), 5);
    // A misspelt name, or a part the catalogue does not describe, fails the test that asks.
    EXPECT_THROW(analysis.pin("sizecode"), std::invalid_argument);
    EXPECT_THROW(analysis.setInt("", 1), std::invalid_argument);
    host::PartFixture probe(kProbePluginPath, "PRB_Echo");
    EXPECT_THROW(probe.pin("frameIn"), std::invalid_argument);
}

// A part with dynamic pins (frame summing) has more frame inputs than the catalogue lists; patches
// and warnings name every one of them one way, "frameIn" and the pin id.
struct DynamicPinCase {
    std::string name;
    std::string pinName;
    std::optional<std::int32_t> id; // none where the pin name is no dynamic pin's
};

class DynamicPinNames : public ::testing::TestWithParam<DynamicPinCase> {};

TEST_P(DynamicPinNames, ReadAsThePinTheyName) {
    EXPECT_EQ(host::dynamicPinId(GetParam().pinName), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicPinNames,
    ::testing::Values(DynamicPinCase{"First", "frameIn1", 1},
                      DynamicPinCase{"Twelfth", "frameIn12", 12},
                      DynamicPinCase{"Zero", "frameIn0", 0},
                      DynamicPinCase{"LeadingZero", "frameIn02", 2},
                      DynamicPinCase{"EightDigits", "frameIn99999999", 99999999},
                      DynamicPinCase{"NineDigits", "frameIn123456789", std::nullopt},
                      DynamicPinCase{"NoNumber", "frameIn", std::nullopt},
                      DynamicPinCase{"Sign", "frameIn-1", std::nullopt},
                      DynamicPinCase{"Letter", "frameInA", std::nullopt},
                      DynamicPinCase{"OtherPin", "frameOut1", std::nullopt},
                      DynamicPinCase{"OtherCase", "FrameIn1", std::nullopt},
                      DynamicPinCase{"BareNumber", "1", std::nullopt}),
    test_frames::RowName());

TEST(Catalogue, SpellsDynamicPinsAsItReadsThem) {
    for (const std::int32_t id : {1, 2, 12, 99999999}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(host::dynamicPinId(host::dynamicPinName(id)), id);
    }
    EXPECT_EQ(host::dynamicPinName(2), "frameIn2");
}

// One catalogue file per module file, at the same relative path, describing exactly the parts
// that file registers: a newcomer finds a part's pins next to where its code lives.
TEST(Catalogue, MirrorsTheModuleFiles) {
    const IdsByFile described = partIdsByFile(host::Catalogue::defaultFolder(), ".json");
    const IdsByFile registered =
        partIdsByFile(std::filesystem::path(kSourceDir) / "modules", ".cpp");
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(described, registered);
}

// The reference a user reads is made from the catalogue; a catalogue change without a new
// reference fails here, with the command that writes it.
TEST(Catalogue, ModuleReferenceIsCurrent) {
    const std::filesystem::path file = std::filesystem::path(kSourceDir) / "docs" / "modules.md";
    EXPECT_TRUE(test_files::contentsOf(file) == host::modulesMarkdown(loadCatalogue()))
        << file.string()
        << " is not what the catalogue gives; write it anew with "
           "'build/bin/kwzhost list --markdown --catalogue host/catalogue > docs/modules.md'";
}

// Summaries, meanings, units, ranges and choices are optional: an entry without them loads and
// shows its pins, one with them shows all of it.
class CatalogueText : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() /
            ("kwz-catalogue-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    bool load(const std::string& json, std::string& error) {
        std::ofstream(folder_ / "modules.json") << json;
        return catalogue_.load(folder_.string(), error);
    }

    std::filesystem::path folder_;
    host::Catalogue catalogue_;
};

TEST_F(CatalogueText, ShowsWhatAnEntryStatesAndLoadsOneStatingNothing) {
    std::string error;
    ASSERT_TRUE(load(R"([
      {"id": "KWZ_Bare", "kind": 0, "pins": [{"id": 0, "dir": "in", "type": "int", "name": "n"}]},
      {"id": "KWZ_Full", "kind": 0, "summary": "Does one thing.", "pins": [
        {"id": 0, "dir": "in", "type": "audio", "name": "pitchIn", "meaning": "transposition",
         "unit": "1.0 = 10 octaves", "range": [-0.2, 0.2]},
        {"id": 1, "dir": "in", "type": "enum", "name": "sizeCode", "default": 0,
         "choices": {"1": "512", "0": "256"}}]}])",
                     error))
        << error;
    const host::ModuleDescription* bare = catalogue_.find("KWZ_Bare", 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(host::describeJson(*bare),
              nlohmann::json::parse(R"({"id": "KWZ_Bare", "kind": "processing", "pins": [
                  {"id": 0, "direction": "in", "datatype": "int", "name": "n"}]})"));
    EXPECT_EQ(host::pinDetails(bare->pins[0]), "");

    const host::ModuleDescription* full = catalogue_.find("KWZ_Full", 0);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(host::describeJson(*full), nlohmann::json::parse(R"({
        "id": "KWZ_Full", "kind": "processing", "summary": "Does one thing.", "pins": [
          {"id": 0, "direction": "in", "datatype": "audio", "name": "pitchIn",
           "meaning": "transposition", "unit": "1.0 = 10 octaves", "range": [-0.2, 0.2]},
          {"id": 1, "direction": "in", "datatype": "enum", "name": "sizeCode", "default": 0,
           "choices": [{"value": 0, "label": "256"}, {"value": 1, "label": "512"}]}]})"));
    EXPECT_EQ(host::pinDetails(full->pins[0]),
              "transposition; unit: 1.0 = 10 octaves; range -0.2 to 0.2");
    EXPECT_EQ(host::pinDetails(full->pins[1]), "choices 0 = 256, 1 = 512");

    const std::string markdown = host::modulesMarkdown(catalogue_);
    EXPECT_NE(markdown.find("## KWZ_Bare (processing part)"), std::string::npos);
    EXPECT_NE(markdown.find("Does one thing."), std::string::npos);
    EXPECT_NE(markdown.find("| 0 | `n` | in | int |  |  |  |  |  |"), std::string::npos);
}

TEST_F(CatalogueText, RefusesAFolderThatDescribesNoModule) {
    std::string error;
    EXPECT_FALSE(load("[]", error));
    EXPECT_NE(error.find("holds no module descriptions"), std::string::npos) << error;
}

TEST_F(CatalogueText, RefusesMetadataThatIsNoText) {
    std::string error;
    EXPECT_FALSE(load(R"([{"id": "KWZ_X", "kind": 0, "summary": 3, "pins": []}])", error));
    EXPECT_NE(error.find("\"summary\" must be text"), std::string::npos) << error;
}

} // namespace
