// The plug-in's registrations against the pack's list of module parts.
#include <gtest/gtest.h>

#include <set>

#include "host/plugin_library.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

struct Expected {
    const char* id;
    int kind;
};

// Every part of the pack: 73 processing parts and 8 editor parts under 77 identifiers.
constexpr Expected kPack[] = {
    {"KWZ_Audio2FFT", 0},
    {"KWZ_FFT2Audio", 0},
    {"KWZ_Sample2FFT", 0},
    {"KWZ_Frm2Spl", 0},
    {"KWZ_Window", 0},
    {"KWZ_UnWindow", 0},
    {"KWZ_ZeroPad", 0},
    {"KWZ_DblFrmZP", 0},
    {"KWZ_CrpFrm", 0},
    {"KWZ_SplFrm", 0},
    {"KWZ_CombDbl", 0},
    {"KWZ_CombHlv", 0},
    {"KWZ_Add", 0},
    {"KWZ_Amp", 0},
    {"KWZ_SpecXFade", 0},
    {"KWZ_CAdd", 0},
    {"KWZ_CMul", 0},
    {"KWZ_Conj", 0},
    {"KWZ_DCN", 0},
    {"KWZ_PhRem", 0},
    {"KWZ_Recip", 0},
    {"KWZ_Exp", 0},
    {"KWZ_Log", 0},
    {"KWZ_Pow", 0},
    {"KWZ_Mult", 0},
    {"KWZ_Subtract", 0},
    {"KWZ_Div", 0},
    {"KWZ_MPComb", 0},
    {"KWZ_MagLogic", 0},
    {"KWZ_MagNeg", 0},
    {"KWZ_Norm", 0},
    {"KWZ_FrameAvg", 0},
    {"KWZ_TimeInt", 0},
    {"KWZ_FrameDelay", 0},
    {"KWZ_FrameRec", 0},
    {"KWZ_Frame2Strm", 0},
    {"KWZ_Frame2Trig", 0},
    {"KWZ_Resync", 0},
    {"KWZ_StreamSwitch2In", 0},
    {"KWZ_StreamSwitch2Out", 0},
    {"KWZ_BinInfo", 0},
    {"KWZ_FrameLev", 0},
    {"KWZ_FrameSize", 0},
    {"KWZ_BlobTool", 0},
    {"KWZ_IRConv", 0},
    {"KWZ_MinPhase", 0},
    {"KWZ_NMFiltSplit", 0},
    {"KWZ_NMZLConvolver", 0},
    {"KWZ_NMZLSpecFilt", 0},
    {"KWZ_ShFrm", 0},
    {"KWZ_FreqShift", 0},
    {"KWZ_PhaseShift", 0},
    {"KWZ_PitchShift", 0},
    {"KWZ_Hold", 0},
    {"KWZ_Decimator", 0},
    {"KWZ_ReSynth", 0},
    {"KWZ_ProfSub", 0},
    {"KWZ_ProfSub2FRC", 0},
    {"KWZ_HarmSpecGen", 0},
    {"KWZ_RndGen", 0},
    {"KWZ_SpecGenPks", 0},
    {"KWZ_CompCrv", 0},
    {"KWZ_EnvMod", 0},
    {"KWZ_LevComp", 0},
    {"KWZ_TDMod", 0},
    {"KWZ_SpecGen", 0},
    {"KWZ_EnvExtr", 0},
    {"KWZ_MagSmooth", 0},
    {"KWZ_Max2Env", 0},
    {"KWZ_FrameScope", 0},
    {"KWZ_FrameScope", 2},
    {"KWZ_Spectrogram", 0},
    {"KWZ_Spectrogram", 2},
    {"KWZ_SpAnalyzer", 0},
    {"KWZ_SpAnalyzer", 2},
    {"KWZ_PMBlobIO", 0},
    {"KWZ_PMBlobIO", 2},
    {"KWZ_FrameLoader", 2},
    {"KWZ_FrameSaver", 2},
    {"KWZ_LevelUnitConv", 2},
    {"KWZ_ScalePos2Freq", 2},
};

bool inPack(const host::Registration& r) {
    for (const Expected& e : kPack)
        if (r.id == e.id && r.kind == e.kind)
            return true;
    return false;
}

TEST(Registration, TheListHas81PartsUnder77Identifiers) {
    std::set<std::string> ids;
    for (const Expected& e : kPack)
        ids.insert(e.id);
    EXPECT_EQ(std::size(kPack), 81u);
    EXPECT_EQ(ids.size(), 77u);
}

TEST(Registration, EveryRegisteredPartIsOneOfThePacksOnceAndProcessingPartsComeFirst) {
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    const auto registrations = library->registrations();
    std::set<std::pair<std::string, int>> seen;
    for (const host::Registration& r : registrations) {
        EXPECT_TRUE(inPack(r)) << r.id << " kind " << r.kind;
        EXPECT_TRUE(seen.insert({r.id, r.kind}).second) << r.id << " registered twice";
        if (r.kind == 2 && library->hasPart(r.id, 0)) {
            EXPECT_TRUE(seen.count({r.id, 0}))
                << r.id << ": the editor part came before its processing part";
        }
    }
}

TEST(Registration, EachRegisteredProcessingPartIsCreatedWithItsPinsInOrder) {
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    for (const host::Registration& r : library->registrations()) {
        if (r.kind != 0)
            continue;
        host::PartFixture f(kPluginPath, r.id);
        ASSERT_TRUE(f.created()) << r.id;
        const auto pins = f.pins();
        for (std::size_t i = 0; i < pins.size(); ++i)
            EXPECT_EQ(pins[i].id, static_cast<std::int32_t>(i)) << r.id;
    }
    host::PartFixture wrongKind(kPluginPath, "KWZ_FrameLoader");
    EXPECT_EQ(wrongKind.createResult(), gmpi::resultNotSupported);
}

} // namespace
