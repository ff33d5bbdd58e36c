// The options of `kwzhost run`: what each one sets, what the parser refuses and how, and how the
// options change the loaded patch.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/run_options.h"
#include "support/frames.h"
#include "support/paths.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

// One row of any of the three option tables: the arguments after run, and the text the result must
// equal exactly.
struct OptionsRow {
    std::string name;
    std::vector<std::string> args;
    // What the options hold ("field value; ..." for every field the arguments set), or the
    // message they are refused with.
    std::string says;
};

// Joins name=value pairs with commas and no trailing separator: {m.a, 1} and {m.a, 2} give
// "m.a=1,m.a=2". An empty list would give an empty string, though shown never prints one.
std::string pairs(const std::vector<std::pair<std::string, std::string>>& list) {
    std::string text;
    for (const auto& [name, value] : list)
        text += (text.empty() ? "" : ",") + name + "=" + value;
    return text;
}

// Every field the arguments set, in the order the struct lists them.
std::string shown(const host::RunOptions& o) {
    // Builds the one line a row's says text is compared with; the patch file always leads, and
    // each optional setting is added only when the arguments set it.
    std::ostringstream out;
    out << "patch " << o.patchFile;
    const host::EngineSettings& s = o.settings;
    if (s.blockSize)
        out << "; block " << *s.blockSize;
    if (s.sampleRate)
        out << "; rate " << *s.sampleRate;
    // text() gives the parsed value rather than the argument: --tail 250ms prints as 0.25s, while
    // 2.5s and 96000 come back as given.
    if (s.length)
        out << "; length " << s.length->text();
    if (s.tail)
        out << "; tail " << s.tail->text();
    // automatic and samples share one setting, so a row shows either auto or a number, never both.
    if (s.latency)
        out << "; latency " << (s.latency->automatic ? "auto" : std::to_string(s.latency->samples));
    // --pre-roll auto leaves preRoll unset, which is why its row reads just "patch p.json" while
    // --pre-roll 0 shows "pre-roll 0".
    if (s.preRoll)
        out << "; pre-roll " << *s.preRoll;
    if (s.perChannel)
        out << "; per-channel";
    // The bit depth is looked up by its enum value in this order, 16, 24, 32f, so the array must
    // follow the order of the enum's members.
    if (s.samples)
        out << "; bits " << std::array{"16", "24", "32f"}[static_cast<std::size_t>(*s.samples)];
    if (o.sources.plugin)
        out << "; plugin " << *o.sources.plugin;
    if (o.sources.catalogue)
        out << "; catalogue " << *o.sources.catalogue;
    if (o.quiet)
        out << "; quiet";
    if (o.strict)
        out << "; strict";
    // The five lists print in this fixed order, each only when non-empty; pointers let one pair
    // type carry every list without copying it.
    for (const auto& [label, list] : {std::pair{"inputs", &o.inputs},
                                      {"outputs", &o.outputs},
                                      {"sets", &o.sets},
                                      {"views", &o.views},
                                      {"taps", &o.taps}})
        if (!list->empty())
            out << "; " << label << " " << pairs(*list);
    return out.str();
}

// Turns both outcomes into text so that one says column holds either the settings or the refusal;
// only PatchError is caught, so any other exception fails the test.
std::string parsed(const std::vector<std::string>& args) {
    try {
        return shown(host::parseRunOptions(args));
    } catch (const host::PatchError& e) {
        return e.what();
    }
}

// Accepted and refused rows share one check, parsed against says; the two classes keep the suites
// apart by name.
class RunOptionsAccepted : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(RunOptionsAccepted, SetWhatTheyName) {
    EXPECT_EQ(parsed(GetParam().args), GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    EachOption, RunOptionsAccepted,
    ::testing::Values(
        OptionsRow{"PatchAlone", {"p.json"}, "patch p.json"},
        OptionsRow{"BlockSize", {"p.json", "--block-size", "128"}, "patch p.json; block 128"},
        OptionsRow{"SampleRate", {"p.json", "--sample-rate", "44100"}, "patch p.json; rate 44100"},
        OptionsRow{
            "LengthInSamples", {"p.json", "--length", "96000"}, "patch p.json; length 96000"},
        OptionsRow{"LengthInSeconds", {"p.json", "--length", "2.5s"}, "patch p.json; length 2.5s"},
        OptionsRow{"TailInSamples", {"p.json", "--tail", "4800"}, "patch p.json; tail 4800"},
        OptionsRow{"TailInSeconds", {"p.json", "--tail", "250ms"}, "patch p.json; tail 0.25s"},
        OptionsRow{"LatencyAuto", {"p.json", "--latency", "auto"}, "patch p.json; latency auto"},
        OptionsRow{"LatencyInSamples", {"p.json", "--latency", "256"}, "patch p.json; latency 256"},
        OptionsRow{"PreRollAutoIsTheDefault", {"p.json", "--pre-roll", "auto"}, "patch p.json"},
        OptionsRow{"PreRollNone", {"p.json", "--pre-roll", "0"}, "patch p.json; pre-roll 0"},
        OptionsRow{"Input", {"p.json", "--input", "in=a.wav"}, "patch p.json; inputs in=a.wav"},
        OptionsRow{"PerChannel", {"p.json", "--per-channel"}, "patch p.json; per-channel"},
        OptionsRow{"OutputToStandardOutput",
                   {"p.json", "--output", "out=-"},
                   "patch p.json; outputs out=-"},
        OptionsRow{"Bits", {"p.json", "--bits", "24"}, "patch p.json; bits 24"},
        OptionsRow{"Set", {"p.json", "--set", "m.gain=0.5"}, "patch p.json; sets m.gain=0.5"},
        OptionsRow{"View", {"p.json", "--view", "m=v.png"}, "patch p.json; views m=v.png"},
        OptionsRow{"Tap",
                   {"p.json", "--tap", "m.frameOut=t.jsonl"},
                   "patch p.json; taps m.frameOut=t.jsonl"},
        OptionsRow{"Plugin", {"p.json", "--plugin", "x.so"}, "patch p.json; plugin x.so"},
        OptionsRow{"Catalogue", {"p.json", "--catalogue", "cat"}, "patch p.json; catalogue cat"},
        OptionsRow{"Quiet", {"p.json", "-q"}, "patch p.json; quiet"},
        OptionsRow{"Strict", {"p.json", "--strict"}, "patch p.json; strict"},
        OptionsRow{
            "OptionsBeforeThePatch", {"--strict", "-q", "p.json"}, "patch p.json; quiet; strict"}),
    test_frames::RowName());

// A later single value replaces an earlier one, in both directions for --pre-roll; repeated
// assignments are kept in order, and two files for one output pass the parser, which leaves that
// case to applying the options (see the OutputTwice row).
INSTANTIATE_TEST_SUITE_P(
    Repeated, RunOptionsAccepted,
    ::testing::Values(OptionsRow{"LaterValueStands",
                                 {"p.json", "--block-size", "64", "--block-size", "128"},
                                 "patch p.json; block 128"},
                      OptionsRow{"LaterPreRollAutoStands",
                                 {"p.json", "--pre-roll", "500", "--pre-roll", "auto"},
                                 "patch p.json"},
                      OptionsRow{"LaterPreRollInSamplesStands",
                                 {"p.json", "--pre-roll", "auto", "--pre-roll", "500"},
                                 "patch p.json; pre-roll 500"},
                      OptionsRow{"AssignmentsKeptInOrder",
                                 {"p.json", "--set", "m.a=1", "--set", "m.a=2"},
                                 "patch p.json; sets m.a=1,m.a=2"},
                      OptionsRow{"OutputsCheckedOnlyAgainstThePatch",
                                 {"p.json", "--output", "o=a.wav", "--output", "o=b.wav"},
                                 "patch p.json; outputs o=a.wav,o=b.wav"}),
    test_frames::RowName());

class RunOptionsRefused : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(RunOptionsRefused, SayWhy) {
    EXPECT_EQ(parsed(GetParam().args), GetParam().says);
}

// Refusals of the argument list itself: no patch, a second patch, an option with nothing after it,
// and unknown options, which name the nearest known option only when one is close, as --blok-size
// is to --block-size.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RunOptionsRefused,
    ::testing::Values(
        OptionsRow{"Nothing", {}, "run needs a patch file (kwzhost run PATCH.json)"},
        OptionsRow{
            "OptionsWithoutPatch", {"--strict"}, "run needs a patch file (kwzhost run PATCH.json)"},
        OptionsRow{"TwoPatches", {"p.json", "q.json"}, "only one patch file, got 'q.json' too"},
        OptionsRow{"MissingNumber", {"p.json", "--block-size"}, "--block-size needs a value"},
        OptionsRow{"MissingAssignment", {"p.json", "--tap"}, "--tap needs a value"},
        OptionsRow{"UnknownNearOne",
                   {"p.json", "--blok-size", "64"},
                   "unknown option '--blok-size' (did you mean '--block-size'?) (see kwzhost run "
                   "--help)"},
        OptionsRow{"UnknownNearHelp",
                   {"p.json", "--hepl"},
                   "unknown option '--hepl' (did you mean '--help'?) (see kwzhost run --help)"},
        OptionsRow{"UnknownNearNone",
                   {"p.json", "--frobnicate"},
                   "unknown option '--frobnicate' (see kwzhost run --help)"}),
    test_frames::RowName());

// Refusals of values out of range or of the wrong form; each message states what is accepted and
// quotes the argument whole, so "64x" is refused rather than read as 64.
INSTANTIATE_TEST_SUITE_P(
    Values, RunOptionsRefused,
    ::testing::Values(
        OptionsRow{"BlockSizeZero",
                   {"p.json", "--block-size", "0"},
                   "--block-size takes a whole number from 1 to 65536, got '0'"},
        OptionsRow{"BlockSizeText",
                   {"p.json", "--block-size", "64x"},
                   "--block-size takes a whole number from 1 to 65536, got '64x'"},
        OptionsRow{"SampleRateTooHigh",
                   {"p.json", "--sample-rate", "1000001"},
                   "--sample-rate takes a whole number from 1 to 1000000, got '1000001'"},
        OptionsRow{"LengthNegative",
                   {"p.json", "--length", "-5"},
                   "--length takes samples (a whole number from 0 to 691200000) or seconds such "
                   "as 2.5s, got '-5'"},
        OptionsRow{"TailNegative",
                   {"p.json", "--tail", "-5"},
                   "--tail takes samples (a whole number from 0 to 691200000) or seconds such "
                   "as 2.5s, got '-5'"},
        OptionsRow{"LatencyWord",
                   {"p.json", "--latency", "soon"},
                   "--latency takes auto or a whole number of samples from 0 to 691200000, got "
                   "'soon'"},
        OptionsRow{"PreRollNegative",
                   {"p.json", "--pre-roll", "-1"},
                   "--pre-roll takes a whole number from 0 to 691200000, got '-1'"},
        OptionsRow{"BitsEight", {"p.json", "--bits", "8"}, "--bits takes 16, 24 or 32f, got '8'"},
        OptionsRow{"AssignmentWithoutEquals",
                   {"p.json", "--input", "in"},
                   "--input takes NAME=VALUE, got 'in'"},
        OptionsRow{"AssignmentWithoutValue",
                   {"p.json", "--set", "m.gain="},
                   "--set takes NAME=VALUE, got 'm.gain='"}),
    test_frames::RowName());

// A patch with one of each thing the options name.
host::Patch smallPatch() {
    // One input given as a signal, one output and one module, so each kind of name the options can
    // refer to exists exactly once.
    host::Patch patch;
    patch.inputs.push_back({"source", {}, {{"signal", "sine"}}});
    patch.outputs.emplace_back("result", "result.wav");
    patch.modules.push_back({"shift", "KWZ_PitchShift", {}, 0});
    return patch;
}

// Returns "" when the options parse and apply; the parse sits inside the try, so a parse refusal
// also comes back as its message.
std::string applied(const std::vector<std::string>& args) {
    host::Patch patch = smallPatch();
    try {
        host::applyRunOptions(patch, host::parseRunOptions(args));
    } catch (const host::PatchError& e) {
        return e.what();
    }
    return "";
}

class RunOptionsOnThePatch : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(RunOptionsOnThePatch, NameWhatThePatchLacks) {
    EXPECT_EQ(applied(GetParam().args), GetParam().says);
}

// Names the patch lacks are refused with the patch file in front; a close name gets a suggestion
// (sourse, shfit) and a distant one (other) none. OutputTwice and SetWithoutPin come back without
// the file name in front.
INSTANTIATE_TEST_SUITE_P(
    Names, RunOptionsOnThePatch,
    ::testing::Values(
        OptionsRow{"Input",
                   {"p.json", "--input", "sourse=a.wav"},
                   "p.json: --input: the patch has no input 'sourse' (did you mean 'source'?)"},
        OptionsRow{"Output",
                   {"p.json", "--output", "other=a.wav"},
                   "p.json: --output: the patch has no output 'other'"},
        OptionsRow{"OutputTwice",
                   {"p.json", "--output", "result=a.wav", "--output", "result=b.wav"},
                   "--output result is given more than once (result=a.wav, result=b.wav): give "
                   "each output one file"},
        OptionsRow{"SetModule",
                   {"p.json", "--set", "shfit.gain=1"},
                   "p.json: --set: the patch has no module 'shfit' (did you mean 'shift'?)"},
        OptionsRow{"SetWithoutPin",
                   {"p.json", "--set", "shift=1"},
                   "--set takes MODULE.PIN=VALUE, got 'shift'"}),
    test_frames::RowName());

// Applying replaces the input's signal with the file, so signal becomes null, replaces the
// output's path, and adds the set value as a pin of the module, compared here with the number 3.
TEST(RunOptionsOnThePatch, ReplaceInputsAndOutputsAndAddValues) {
    host::Patch patch = smallPatch();
    host::applyRunOptions(patch,
                          host::parseRunOptions({"p.json", "--input", "source=a.wav", "--output",
                                                 "result=b.flac", "--set", "shift.semitones=3"}));
    EXPECT_EQ(patch.inputs[0].file, "a.wav");
    EXPECT_TRUE(patch.inputs[0].signal.is_null());
    EXPECT_EQ(patch.outputs[0].second, "b.flac");
    ASSERT_EQ(patch.modules[0].pins.size(), 1u);
    EXPECT_EQ(patch.modules[0].pins[0].first, "semitones");
    EXPECT_EQ(patch.modules[0].pins[0].second, 3);
}

// The manual page names the options the host reads, in the order of the help; the help has a row
// for each, none past 100 columns.
std::vector<std::string> manualPageOptions() {
    // Reads the page from the source tree; if it cannot be opened, getline fails at once and the
    // list is empty, so the comparison fails rather than passing.
    std::ifstream page(std::string(kSourceDir) + "/docs/kwzhost.1");
    std::vector<std::string> names;
    std::string line;
    bool inOptions = false;
    bool item = false; // the line after .TP names the option
    while (std::getline(page, line)) {
        // Every section heading switches the state, on only for .SH OPTIONS, so names in later
        // sections are not collected.
        if (line.starts_with(".SH"))
            inOptions = line == ".SH OPTIONS";
        if (!inOptions)
            continue;
        // Only a .B or .BI line directly after .TP names an option. Its first word is taken and
        // each backslash before a '-' dropped: \-\-block\-size becomes --block-size.
        if (item && (line.starts_with(".BI ") || line.starts_with(".B "))) {
            std::string name = line.substr(line.find(' ') + 1);
            name = name.substr(0, name.find(' '));
            std::string plain;
            for (std::size_t i = 0; i < name.size(); ++i)
                if (!(name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '-'))
                    plain += name[i];
            names.push_back(plain);
        }
        // Set after the check, so on the next line it tells whether this one was .TP.
        item = line == ".TP";
    }
    return names;
}

// The help's option order is the reference; the page must list the same names in the same order,
// no more and no fewer.
TEST(RunOptionsHelp, TheManualPageNamesEveryOptionInTheOrderOfTheHelp) {
    EXPECT_EQ(manualPageOptions(), host::runOptionNames());
}

TEST(RunOptionsHelp, HasARowForEveryOptionWithinTheWidth) {
    std::istringstream help(host::runOptionsHelp());
    std::vector<std::string> named;
    std::string line;
    while (std::getline(help, line)) {
        // Every line of the help is held to 100 columns, not only the option rows.
        EXPECT_LE(line.size(), 100u) << line;
        // A row is a line starting with two spaces and a dash; the name runs to the next space, so
        // "  --tail T ..." gives "--tail".
        if (line.starts_with("  -"))
            named.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    EXPECT_EQ(named, host::runOptionNames());
}

// usage is compared with the help's first line exactly; options with the names its rows begin
// with, in order.
struct LookupHelpRow {
    std::string name;
    std::string command;
    std::string usage;                // the first line
    std::vector<std::string> options; // each begins a row
};

class LookupHelp : public ::testing::TestWithParam<LookupHelpRow> {};

// Each command that looks modules up has a help from the rules it reads its options by, and an
// option it does not know is refused with a pointer to that help.
TEST_P(LookupHelp, ListsTheOptionsTheCommandReads) {
    const LookupHelpRow& row = GetParam();
    const std::optional<std::string> help = host::lookupHelp(row.command);
    // lookupHelp gives no text for a command outside the lookup commands, so a missing help fails
    // here before anything else is read.
    ASSERT_TRUE(help);
    EXPECT_EQ(help->substr(0, help->find('\n')), row.usage);
    std::istringstream lines(*help);
    std::vector<std::string> named;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 100u) << line;
        if (line.starts_with("  -"))
            named.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    EXPECT_EQ(named, row.options);
    // An unknown option must raise PatchError; returning normally is itself a failure, and the
    // message must point to this command's own help.
    try {
        host::parseLookupOptions(row.command, {"--nothing"});
        ADD_FAILURE() << "--nothing accepted";
    } catch (const host::PatchError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "unknown option '--nothing' (see kwzhost " + row.command + " --help)");
    }
}

// --version counts as a lookup command here, with only the two source options.
INSTANTIATE_TEST_SUITE_P(
    Commands, LookupHelp,
    ::testing::Values(
        LookupHelpRow{"List",
                      "list",
                      "usage: kwzhost list [--markdown] [--plugin PATH] [--catalogue DIR]",
                      {"--markdown", "--plugin", "--catalogue"}},
        LookupHelpRow{"Describe",
                      "describe",
                      "usage: kwzhost describe KWZ_X [--json] [--plugin PATH] [--catalogue DIR]",
                      {"--json", "--plugin", "--catalogue"}},
        LookupHelpRow{"Version",
                      "--version",
                      "usage: kwzhost --version [--plugin PATH] [--catalogue DIR]",
                      {"--plugin", "--catalogue"}}),
    test_frames::RowName());

// Commands other than the three above get none, including run, whose help comes from
// runOptionsHelp.
TEST(LookupHelp, IsNoneForAnotherCommand) {
    EXPECT_FALSE(host::lookupHelp("run"));
    EXPECT_FALSE(host::lookupHelp("play"));
}

} // namespace
