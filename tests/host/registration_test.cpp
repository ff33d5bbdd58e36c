// The plug-in's registrations against the pack's list of module parts.
#include <gtest/gtest.h>

#include <set>

#include "host/catalogue_text.h"
#include "host/plugin_library.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

// One registration the pack should have: an identifier and a part kind. An identifier may appear
// in two rows, once for each kind.
struct Expected {
    const char* id;
    int kind;
};

// Every part of the pack: 73 processing parts and 8 editor parts under 77 identifiers.
constexpr Expected kPack[] = {
    {"KWZ_Audio2FFT", gmpi::audioPart},
    {"KWZ_FFT2Audio", gmpi::audioPart},
    {"KWZ_Sample2FFT", gmpi::audioPart},
    {"KWZ_Frm2Spl", gmpi::audioPart},
    {"KWZ_Window", gmpi::audioPart},
    {"KWZ_UnWindow", gmpi::audioPart},
    {"KWZ_ZeroPad", gmpi::audioPart},
    {"KWZ_DblFrmZP", gmpi::audioPart},
    {"KWZ_CrpFrm", gmpi::audioPart},
    {"KWZ_SplFrm", gmpi::audioPart},
    {"KWZ_CombDbl", gmpi::audioPart},
    {"KWZ_CombHlv", gmpi::audioPart},
    {"KWZ_Add", gmpi::audioPart},
    {"KWZ_Amp", gmpi::audioPart},
    {"KWZ_SpecXFade", gmpi::audioPart},
    {"KWZ_CAdd", gmpi::audioPart},
    {"KWZ_CMul", gmpi::audioPart},
    {"KWZ_Conj", gmpi::audioPart},
    {"KWZ_DCN", gmpi::audioPart},
    {"KWZ_PhRem", gmpi::audioPart},
    {"KWZ_Recip", gmpi::audioPart},
    {"KWZ_Exp", gmpi::audioPart},
    {"KWZ_Log", gmpi::audioPart},
    {"KWZ_Pow", gmpi::audioPart},
    {"KWZ_Mult", gmpi::audioPart},
    {"KWZ_Subtract", gmpi::audioPart},
    {"KWZ_Div", gmpi::audioPart},
    {"KWZ_MPComb", gmpi::audioPart},
    {"KWZ_MagLogic", gmpi::audioPart},
    {"KWZ_MagNeg", gmpi::audioPart},
    {"KWZ_Norm", gmpi::audioPart},
    {"KWZ_FrameAvg", gmpi::audioPart},
    {"KWZ_TimeInt", gmpi::audioPart},
    {"KWZ_FrameDelay", gmpi::audioPart},
    {"KWZ_FrameRec", gmpi::audioPart},
    {"KWZ_Frame2Strm", gmpi::audioPart},
    {"KWZ_Frame2Trig", gmpi::audioPart},
    {"KWZ_Resync", gmpi::audioPart},
    {"KWZ_StreamSwitch2In", gmpi::audioPart},
    {"KWZ_StreamSwitch2Out", gmpi::audioPart},
    {"KWZ_BinInfo", gmpi::audioPart},
    {"KWZ_FrameLev", gmpi::audioPart},
    {"KWZ_FrameSize", gmpi::audioPart},
    {"KWZ_BlobTool", gmpi::audioPart},
    {"KWZ_IRConv", gmpi::audioPart},
    {"KWZ_MinPhase", gmpi::audioPart},
    {"KWZ_NMFiltSplit", gmpi::audioPart},
    {"KWZ_NMZLConvolver", gmpi::audioPart},
    {"KWZ_NMZLSpecFilt", gmpi::audioPart},
    {"KWZ_ShFrm", gmpi::audioPart},
    {"KWZ_FreqShift", gmpi::audioPart},
    {"KWZ_PhaseShift", gmpi::audioPart},
    {"KWZ_PitchShift", gmpi::audioPart},
    {"KWZ_Hold", gmpi::audioPart},
    {"KWZ_Decimator", gmpi::audioPart},
    {"KWZ_ReSynth", gmpi::audioPart},
    {"KWZ_ProfSub", gmpi::audioPart},
    {"KWZ_ProfSub2FRC", gmpi::audioPart},
    {"KWZ_HarmSpecGen", gmpi::audioPart},
    {"KWZ_RndGen", gmpi::audioPart},
    {"KWZ_SpecGenPks", gmpi::audioPart},
    {"KWZ_CompCrv", gmpi::audioPart},
    {"KWZ_EnvMod", gmpi::audioPart},
    {"KWZ_LevComp", gmpi::audioPart},
    {"KWZ_TDMod", gmpi::audioPart},
    {"KWZ_SpecGen", gmpi::audioPart},
    {"KWZ_EnvExtr", gmpi::audioPart},
    {"KWZ_MagSmooth", gmpi::audioPart},
    {"KWZ_Max2Env", gmpi::audioPart},
    {"KWZ_FrameScope", gmpi::audioPart},
    {"KWZ_FrameScope", gmpi::guiPart},
    {"KWZ_Spectrogram", gmpi::audioPart},
    {"KWZ_Spectrogram", gmpi::guiPart},
    {"KWZ_SpAnalyzer", gmpi::audioPart},
    {"KWZ_SpAnalyzer", gmpi::guiPart},
    {"KWZ_PMBlobIO", gmpi::audioPart},
    {"KWZ_PMBlobIO", gmpi::guiPart},
    {"KWZ_FrameLoader", gmpi::guiPart},
    {"KWZ_FrameSaver", gmpi::guiPart},
    {"KWZ_LevelUnitConv", gmpi::guiPart},
    {"KWZ_ScalePos2Freq", gmpi::guiPart},
};

// True only when some row matches both the identifier and the kind, so a known identifier
// registered under the other kind counts as outside the pack; a linear scan over the 81 rows does
// the search.
bool inPack(const host::Registration& r) {
    for (const Expected& e : kPack)
        if (r.id == e.id && r.kind == e.kind)
            return true;
    return false;
}

// Checks the table against its own counts, so a row lost or doubled while editing it shows here:
// four identifiers (KWZ_FrameScope, KWZ_Spectrogram, KWZ_SpAnalyzer, KWZ_PMBlobIO) have both
// kinds, so 81 rows give 81 - 4 = 77 identifiers.
TEST(Registration, TheListHas81PartsUnder77Identifiers) {
    std::set<std::string> ids;
    for (const Expected& e : kPack)
        ids.insert(e.id);
    EXPECT_EQ(std::size(kPack), 81u);
    EXPECT_EQ(ids.size(), 77u);
}

// Nothing here requires every row to be registered; the check runs the other way, that each
// registration is a row of the table and occurs once.
TEST(Registration, EveryRegisteredPartIsOneOfThePacksOnceAndProcessingPartsComeFirst) {
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    const auto registrations = library->registrations();
    // Pairs registered so far; insert reports false on a repeat, which is the 'registered twice'
    // failure, and the order check below looks in the same set.
    std::set<std::pair<std::string, int>> seen;
    for (const host::Registration& r : registrations) {
        EXPECT_TRUE(inPack(r)) << r.id << " (" << host::partKindName(r.kind) << " part)";
        EXPECT_TRUE(seen.insert({r.id, r.kind}).second) << r.id << " registered twice";
        // Only an editor part whose identifier also has a processing part is ordered: the
        // processing pair must already be in seen, that is, registered earlier in the list.
        if (r.kind == gmpi::guiPart && library->hasPart(r.id, gmpi::audioPart)) {
            EXPECT_TRUE(seen.count({r.id, gmpi::audioPart}))
                << r.id << ": the editor part came before its processing part";
        }
    }
}

// Each processing part must be created by the fixture, and its pins must be numbered by position:
// ids 0, 1, 2 pass, while 0, 2 fails at index 1.
TEST(Registration, EachRegisteredProcessingPartIsCreatedWithItsPinsInOrder) {
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    for (const host::Registration& r : library->registrations()) {
        if (r.kind != gmpi::audioPart)
            continue;
        host::PartFixture f(kPluginPath, r.id);
        // ASSERT ends the whole test at the first part that cannot be created, so the parts after
        // it go unchecked in that run.
        ASSERT_TRUE(f.created()) << r.id;
        const auto pins = f.pins();
        for (std::size_t i = 0; i < pins.size(); ++i)
            EXPECT_EQ(pins[i].id, static_cast<std::int32_t>(i)) << r.id;
    }
    // KWZ_FrameLoader is listed only as an editor part; the same fixture asked for it must report
    // resultNotSupported instead of creating anything.
    host::PartFixture wrongKind(kPluginPath, "KWZ_FrameLoader");
    EXPECT_EQ(wrongKind.createResult(), gmpi::resultNotSupported);
}

} // namespace
