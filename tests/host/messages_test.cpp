// What the host says when a patch is wrong: where in the file, what it probably meant, and for
// inputs that disagree, which ones and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/audio_files.h"
#include "host/engine.h"
#include "host/printable_text.h"
#include "host/suggest.h"
#include "support/engine_fixture.h"
#include "support/frames.h"
#include "support/patch_json.h"
#include "support/paths.h"

namespace {

using nlohmann::json;
using test_frames::PrintTo; // table rows print as their names
using test_patches::wires;

// One row: the text written to patch.json and a part of the message it must give.
struct Message {
    std::string name;
    std::string patch; // the file's text
    std::string says;
};

class MessageFixture : public test_engine::EngineFixture {
protected:
    // The message of the Error that loading and building the patch file gives, or "" when it
    // builds.
    template <typename Error = std::exception>
    std::string messageForFile(const std::filesystem::path& file) {
        // A new engine, on the fixture's library and catalogue, both loads and builds the file. A
        // failure anywhere from reading the file to building the graph becomes the message.
        return test_engine::errorOf<Error>([&] {
            host::Engine engine(*library_, catalogue_);
            engine.build(host::loadPatch(file));
        });
    }
    // The same for a patch of this text.
    std::string messageFor(const std::string& text) {
        // Each call overwrites the same patch.json in the fixture's folder, so every message names
        // that file, as in "patch.json:3:10".
        std::ofstream(folder_ / "patch.json") << text;
        return messageForFile(folder_ / "patch.json");
    }
};

class PatchMessages : public MessageFixture, public ::testing::WithParamInterface<Message> {};

// The second check keeps the JSON library's own exception text, which carries "json.exception",
// out of anything the host says.
TEST_P(PatchMessages, SayWhereAndWhat) {
    const std::string message = messageFor(GetParam().patch);
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
}

// Positions are line:column, counted from 1 at the key's opening quote. In KeyGivenTwice the
// second key sits at column 20: after two spaces, the eleven bytes of the quoted name, a colon, a
// space, "64", a comma and a space. In KeyWithAQuoteGivenTwice the backslash of the escape counts
// as a column (13), while the message shows the key unescaped as a"b.
INSTANTIATE_TEST_SUITE_P(
    Json, PatchMessages,
    ::testing::Values(
        Message{"MissingComma", "{\n  \"blockSize\": 64\n  \"length\": 10\n}",
                "patch.json:3:10: not valid JSON: a value follows another without a ','"},
        Message{"TrailingComma", "{\n  \"wires\": [],\n}", "patch.json:3:1: not valid JSON: a ','"},
        Message{"Comment", "{\n  \"length\": 10 // ten\n}",
                "patch.json:2:16: not valid JSON: this is not JSON"},
        Message{"UnquotedName", "{\n  length: 10\n}",
                "patch.json:2:3: not valid JSON: this is not"},
        Message{"UnclosedText", "{\n  \"description\": \"open\n}",
                "patch.json:2:23: not valid JSON: a text is not closed on its line"},
        Message{"Truncated", "{\n  \"wires\": [\n", "not valid JSON: the file ends before"},
        Message{"NumberBeyondTheDoubles", "{\n  \"length\": 1e999\n}",
                "patch.json:2:13: not valid JSON: the number 1e999 is beyond the range of numbers"},
        Message{"KeyGivenTwice", "{\n  \"blockSize\": 64, \"blockSize\": 128\n}",
                "patch.json:2:20: the key 'blockSize' is given twice in one object (first at "
                "2:3): keep one of them"},
        Message{"PinGivenTwice",
                "{\"modules\": {\"a\": {\"type\": \"KWZ_Amp\",\n  \"pins\": {\"gain\": 1,\n"
                "    \"gain\": 2}}}}",
                "patch.json:3:5: the key 'gain' is given twice in one object (first at 2:12)"},
        Message{"KeyWithAQuoteGivenTwice", "{\"a\\\"b\": 1, \"a\\\"b\": 2}",
                "patch.json:1:13: the key 'a\"b' is given twice in one object (first at 1:2)"}),
    test_frames::RowName());

// A misspelt name is matched against the names allowed at that place: top-level, module and event
// keys, module types, pins, module names in wires, and signal keys. A wrong pin name also lists
// the type's pins.
INSTANTIATE_TEST_SUITE_P(
    DidYouMean, PatchMessages,
    ::testing::Values(
        Message{"TopLevelKey", R"({"wire": []})", "unknown key 'wire' (did you mean 'wires'?)"},
        Message{"ModuleKey", R"({"modules": {"a": {"type": "KWZ_Amp", "pin": {}}}})",
                "module 'a': unknown key 'pin' (did you mean 'pins'?)"},
        Message{"EventKey",
                R"({"modules": {"a": {"type": "KWZ_Amp"}},
                    "events": [{"at": 0, "pin": "a.gain", "value": 1, "rmp": 3}]})",
                "unknown key 'rmp'"},
        Message{"ModuleType", R"({"modules": {"a": {"type": "KWZ_PitchShifter"}}})",
                "unknown module type 'KWZ_PitchShifter' (did you mean 'KWZ_PitchShift'?)"},
        Message{"PinInTheWrongCase",
                R"({"modules": {"a": {"type": "KWZ_Audio2FFT", "pins": {"sizecode": 2}}}})",
                "module 'a' pin 'sizecode': has no pin of that name (did you mean 'sizeCode'?) "
                "(pins of KWZ_Audio2FFT: audioIn, sizeCode"},
        Message{"ModuleInAWire",
                R"({"modules": {"analysis": {"type": "KWZ_Audio2FFT"}},
                    "inputs": {"in": {"signal": "sine"}},
                    "wires": [["in", "analyis.audioIn"]]})",
                "no module named 'analyis' (did you mean 'analysis'?)"},
        Message{"SignalKey", R"({"inputs": {"in": {"signal": "sine", "frequncy": 3}}})",
                "unknown key 'frequncy' (did you mean 'frequency'?)"}),
    test_frames::RowName());

// Texts from the patch are quoted with their control characters escaped, so that a NUL does not
// end the message before the reason.
INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, PatchMessages,
    ::testing::Values(
        Message{"NulInACurveText",
                R"({"modules": {"a": {"type": "KWZ_LevComp",
                                      "pins": {"curveText": "(-5,0)(5,1)\u0000"}}}})",
                "pin 'curveText': \"(-5,0)(5,1)\\u0000\" is not a curve: nothing may follow the "
                "point at x = 5"},
        Message{"NulInAModuleName", R"({"modules": {"a\u0000b": {"type": "KWZ_Nothing"}}})",
                "module 'a\\u0000b': unknown module type 'KWZ_Nothing'"},
        Message{"EscapeInAPinName",
                R"({"modules": {"a": {"type": "KWZ_Amp", "pins": {"g\u001b[2Jain": 1}}}})",
                "module 'a' pin 'g\\u001b[2Jain': has no pin of that name"}),
    test_frames::RowName());

// One row: a raw text and how printableText must show it.
struct Printable {
    std::string name;
    std::string text;
    std::string shown;
};

class PrintableTexts : public ::testing::TestWithParam<Printable> {};

TEST_P(PrintableTexts, EscapeControlCharactersOnly) {
    EXPECT_EQ(host::printableText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PrintableTexts,
    ::testing::Values(Printable{"Nul", std::string("a\0b", 3), "a\\u0000b"},
                      Printable{"LineBreaksAndTabs", "a\n\r\tb", "a\\n\\r\\tb"},
                      Printable{"Delete", "a\x7f", "a\\u007f"},
                      // U+009B, the one-byte start of a terminal command, in UTF-8.
                      Printable{"C1Control",
                                "a\xc2\x9b"
                                "2J",
                                "a\\u009b2J"},
                      Printable{"AccentsStay", "caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},
                      Printable{"BackslashesStay", "C:\\u0000", "C:\\u0000"},
                      Printable{"CutC1AtTheEnd", "a\xc2", "a\xc2"}),
    test_frames::RowName());

using PatchFiles = MessageFixture;

// A folder and a missing path give different PatchErrors, each starting with the path. The missing
// file's reason is the system's text for the failed open.
TEST_F(PatchFiles, AFolderOrAMissingFileIsNamedForWhatItIs) {
    EXPECT_EQ(messageForFile<host::PatchError>(folder_),
              folder_.string() + ": is a folder, not a patch file (give the "
                                 "patch's .json file)");
    EXPECT_EQ(messageForFile<host::PatchError>(folder_ / "none.json"),
              (folder_ / "none.json").string() +
                  ": cannot open the patch file: No such file or directory");
}

using SampleRates = MessageFixture;

TEST_F(SampleRates, AMismatchNamesBothInputsTheirFilesAndRatesInPatchOrder) {
    // Two mono files of 100 samples each, at different rates.
    host::writeWavFile(folder_ / "voice.wav", 44100, {std::vector<float>(100, 0.1f)});
    host::writeWavFile(folder_ / "noise.wav", 48000, {std::vector<float>(100, 0.1f)});
    // Declared voice first: the first file sets the rate, though 'noise' sorts before it.
    const std::string message =
        messageFor(R"({"inputs": {"voice": "voice.wav", "noise": "noise.wav"}})");
    // The input that differs is named first, then the one that set the rate, each with its file's
    // full path.
    EXPECT_NE(message.find("input 'noise' (" + (folder_ / "noise.wav").string() +
                           ") is at 48000 Hz but input 'voice' (" +
                           (folder_ / "voice.wav").string() +
                           ") is at 44100 Hz: resample one of them to the other's rate"),
              std::string::npos)
        << message;
}

TEST_F(SampleRates, AFileAgainstThePatchRateNamesWhereTheRateComesFrom) {
    host::writeWavFile(folder_ / "voice.wav", 44100, {std::vector<float>(100, 0.1f)});
    // With sampleRate in the patch, the patch sets the rate instead of the first file, and the
    // message names that source.
    const std::string message =
        messageFor(R"({"sampleRate": 48000, "inputs": {"voice": "voice.wav"}})");
    EXPECT_NE(message.find("is at 44100 Hz but the run is at 48000 Hz (set by the patch's "
                           "sampleRate)"),
              std::string::npos)
        << message;
}

// One row: a typed word and the name it should be matched to.
struct Nearest {
    std::string name;
    std::string word;
    std::string nearest; // empty: nothing is near enough
};

class NearestNames : public ::testing::TestWithParam<Nearest> {};

// The candidates are analysis-module names. A case change, a swapped pair or a dropped letter
// counts as near; a different word or the empty word gets the empty text, and so does an exact
// name, since it needs no suggestion.
TEST_P(NearestNames, AreSlipsOfTheKeyboardOnly) {
    const std::vector<std::string> names{"sizeCode", "overlapCode", "mode", "windowSwitch",
                                         "frameOut"};
    EXPECT_EQ(host::nearestName(GetParam().word, names), GetParam().nearest);
}

INSTANTIATE_TEST_SUITE_P(Suggest, NearestNames,
                         ::testing::Values(Nearest{"Case", "SIZECODE", "sizeCode"},
                                           Nearest{"SwappedLetters", "mdoe", "mode"},
                                           Nearest{"DroppedLetter", "overlapCod", "overlapCode"},
                                           Nearest{"FarOff", "gain", ""}, Nearest{"Empty", "", ""},
                                           Nearest{"Exact", "mode", ""}),
                         test_frames::RowName());

} // namespace
