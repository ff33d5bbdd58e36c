// The views' colours: colour text read as a 32-bit wcstoul reads hex, sRGB decoding and packing,
// and the spectrogram's rainbow and gradient pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <ostream>

#include "modules/display_common/view_colours.h"
#include "support/test_numbers.h"

namespace {

struct HexRow {
    const char* name;
    const wchar_t* text;
    std::uint32_t expected;
    // Whether the platform's wcstoul, cut to 32 bits, agrees: it reads 64 bits here, so a number
    // beyond 32 bits does not saturate there.
    bool sameAsPlatform;
};

void PrintTo(const HexRow& row, std::ostream* os) {
    *os << row.name;
}

class ColourTextNumbers : public ::testing::TestWithParam<HexRow> {};

TEST_P(ColourTextNumbers, ReadAsA32BitWcstoul) {
    const HexRow& row = GetParam();
    EXPECT_EQ(display::readHex32(row.text), row.expected);
    // The cast keeps only the low 32 bits of a 64-bit result, so "123456789" reads as 0x23456789
    // rather than the saturated 0xFFFFFFFF, and "-123456789" reads as 0xDCBA9877; those two rows
    // are therefore marked as disagreeing.
    const auto platform = static_cast<std::uint32_t>(std::wcstoul(row.text, nullptr, 16));
    // Only the agreement is compared, not the platform value itself, so a row marked false passes
    // only when the two readers differ; the platform value is printed in hex on failure.
    EXPECT_EQ(platform == row.expected, row.sameAsPlatform) << std::hex << platform;
}

// Minus negates modulo 2^32, so "-1" gives 0xFFFFFFFF; in "0x" the leading 0 is the number read;
// leading zeros never count toward overflow, so eleven digits can still give 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Rows, ColourTextNumbers,
    ::testing::Values(HexRow{"EightDigits", L"FF0080FF", 0xFF0080FFu, true},
                      HexRow{"SixDigitsLeaveAlphaZero", L"FF0000", 0x00FF0000u, true},
                      HexRow{"LowerCase", L"ff00ff00", 0xFF00FF00u, true},
                      HexRow{"LeadingBlanks", L" \t\n12", 0x12u, true},
                      HexRow{"PlusAndPrefix", L"+0x1F", 0x1Fu, true},
                      HexRow{"MinusNegatesModulo2To32", L"-1", 0xFFFFFFFFu, true},
                      HexRow{"MinusWithPrefix", L"-0x10", 0xFFFFFFF0u, true},
                      HexRow{"StopsAtTheFirstOtherCharacter", L"12G4", 0x12u, true},
                      HexRow{"NoDigits", L"xyz", 0u, true},
                      HexRow{"BarePrefixIsTheZero", L"0x", 0u, true},
                      HexRow{"PrefixWithoutDigits", L"0xG", 0u, true},
                      HexRow{"LeadingZerosDoNotOverflow", L"000000000FF", 0xFFu, true},
                      HexRow{"BeyondThirtyTwoBitsSaturates", L"123456789", 0xFFFFFFFFu, false},
                      HexRow{"NegativeBeyondThirtyTwoBitsSaturates", L"-123456789", 0xFFFFFFFFu,
                             false}),
    [](const auto& row) { return std::string(row.param.name); });

// The colour tables must be filled before parsing, because each of red, green and blue is looked
// up in colorTables().entries by its byte, while alpha is only the first byte over 255.
TEST(ColourText, ChannelsDecodeThroughTheKitTablesAndAlphaIsAOver255) {
    ensureColorTables();
    const gmpi_gui_api::Color fallback{0.25f, 0.5f, 0.75f, 1.0f};
    const auto opaqueRed = display::parseArgbColor(L"FFFF0000", fallback);
    EXPECT_EQ(opaqueRed.r, 1.0f);
    EXPECT_EQ(opaqueRed.g, 0.0f);
    EXPECT_FLOAT_EQ(opaqueRed.a, 1.0f);
    // Six digits leave the top byte zero, so the colour gets alpha 0 instead of the 1 a reader
    // might expect.
    EXPECT_EQ(display::parseArgbColor(L"FF0000", fallback).a, 0.0f) << "an invisible colour";
    const auto grey = display::parseArgbColor(L"80808080", fallback);
    // Byte 0x80 is index 128, which decodes to about 0.2159 in linear light, the sRGB decoding of
    // 128/255.
    EXPECT_EQ(grey.g, colorTables().entries[128]);
    EXPECT_NEAR(grey.g, 0.2158605f, 1e-6f);
    EXPECT_FLOAT_EQ(grey.a, 128.0f / 255.0f);
    // Empty text keeps the fallback, while text with no digits reads as zero and so gives
    // transparent black.
    const auto empty = display::parseArgbColor(L"", fallback);
    EXPECT_EQ(empty.b, 0.75f);
    const auto noDigits = display::parseArgbColor(L"zz", fallback);
    EXPECT_EQ(noDigits.a, 0.0f) << "transparent black";
}

struct PixelRow {
    const char* name;
    float level;
    bool rainbow;
    std::uint32_t expected;
};

void PrintTo(const PixelRow& row, std::ostream* os) {
    *os << row.name;
}

class LevelPixels : public ::testing::TestWithParam<PixelRow> {};

// Colours 0 to 2 at their defaults: black, FF0080FF and white.
std::array<gmpi_gui_api::Color, 3> defaultGradient() {
    // parseArgbColor reads through the tables, so they are filled before the three colours are
    // parsed.
    ensureColorTables();
    return {display::parseArgbColor(L"FF000000", {}), display::parseArgbColor(L"FF0080FF", {}),
            display::parseArgbColor(L"FFFFFFFF", {})};
}

TEST_P(LevelPixels, MapAsTheRainbowOrThePremultipliedGradient) {
    const PixelRow& row = GetParam();
    // The pixel is computed again in the failure message so that a mismatch prints in hex.
    EXPECT_EQ(display::levelToPixel(row.level, row.rainbow, defaultGradient()), row.expected)
        << std::hex << display::levelToPixel(row.level, row.rainbow, defaultGradient());
}

// Rainbow levels above one stay red and NaN gives black. Gradient level one gives 0xFFFEFEFE and
// not white, because each byte is premultiplied as 255 x 255 / 256 = 254.
INSTANTIATE_TEST_SUITE_P(
    Rows, LevelPixels,
    ::testing::Values(PixelRow{"RainbowZeroIsBlack", 0.0f, true, 0xFF000000u},
                      PixelRow{"RainbowPointThree", 0.3f, true, 0xFF007FFFu},
                      PixelRow{"RainbowHalf", 0.5f, true, 0xFF00FF7Fu},
                      PixelRow{"RainbowPointSeven", 0.7f, true, 0xFF7FFF00u},
                      PixelRow{"RainbowOneIsRed", 1.0f, true, 0xFFFF0000u},
                      PixelRow{"RainbowAboveOneStaysRed", 7.0f, true, 0xFFFF0000u},
                      PixelRow{"RainbowInfinityIsRed", kInf, true, 0xFFFF0000u},
                      PixelRow{"RainbowNaNIsBlack", kNaN, true, 0xFF000000u},
                      PixelRow{"GradientZeroIsOpaqueBlack", 0.0f, false, 0xFF000000u},
                      PixelRow{"GradientOnePremultipliesWhite", 1.0f, false, 0xFFFEFEFEu},
                      PixelRow{"GradientNaNIsColourZero", kNaN, false, 0xFF000000u},
                      // Equal alphas times an infinite step give no alpha: nothing shows.
                      PixelRow{"GradientInfinityHasNoAlpha", kInf, false, 0x00000000u}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LevelPixels, HalfLevelCutsTheCornerAtColourOne) {
    const auto gradient = defaultGradient();
    // c0/6 + 2 c1/3 + c2/6, each channel to the nearest sRGB byte, premultiplied by 255.
    const auto expectByte = [](double linear) {
        const double encoded =
            linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
        // The encoded byte times 255, divided by 256, repeats the premultiplication that turns 255
        // into 0xFE.
        return static_cast<int>(std::lround(encoded * 255.0) * 255 / 256);
    };
    // With black and white at the ends, each channel's expected linear value is 2 c1/3 + 1/6; for
    // blue that is 2/3 + 1/6 = 5/6.
    const std::uint32_t pixel = display::levelToPixel(0.5f, false, gradient);
    const double c1[3] = {0.0, 0.2158605, 1.0};
    for (int channel = 0; channel < 3; ++channel) {
        // Channel 0 shifts by 16 for red, 1 by 8 for green and 2 by 0 for blue.
        const int got = static_cast<int>((pixel >> (16 - 8 * channel)) & 0xFFu);
        // A tolerance of one byte absorbs rounding differences between double and single
        // precision.
        EXPECT_NEAR(got, expectByte(2.0 * c1[channel] / 3.0 + 1.0 / 6.0), 1) << channel;
    }
    // The middle of the curve lies off colour one, so the half-level pixel must differ from colour
    // one packed.
    EXPECT_NE(pixel, display::packPremultiplied(gradient[1]));
}

TEST(LevelPixels, AnAlphaCarriedPastItsRangeIsHeldToAByte) {
    ensureColorTables();
    // Colour one has half alpha, so levels outside 0 to 1 carry alpha linearly past its range at
    // both ends.
    const std::array<gmpi_gui_api::Color, 3> gradient{
        gmpi_gui_api::Color{0, 0, 0, 1}, {1, 1, 1, 0.5f}, {1, 1, 1, 1}};
    // Level 3: alpha 0.5 + 0.5 x 5 = 3, packed as 255.
    EXPECT_EQ(display::levelToPixel(3.0f, false, gradient), 0xFFFEFEFEu);
    // Level -1: alpha 1 - 0.5 x -2 = 2, packed as 255; the channels fall below 0.
    EXPECT_EQ(display::levelToPixel(-1.0f, false, gradient), 0xFF000000u);
}

} // namespace
