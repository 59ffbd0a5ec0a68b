// The LED line's font: descenders, accents, the whole of Latin-1 and Latin Extended-A built in,
// other scripts from the installed fonts, one placeholder for what no font has.
#include "platform/widgets/LedFont.h"

#include <gtest/gtest.h>

#include <QSet>

#include <map>

namespace {

bool Lit(const TLedGlyph& g, int column, int row) {
    return (g[static_cast<size_t>(column)] >> row) & 1;
}

int Dots(const TLedGlyph& g) {
    int dots = 0;
    for (uint16_t column : g)
        for (int r = 0; r < kLedGlyphRows; ++r)
            dots += (column >> r) & 1;
    return dots;
}

// Dots below the baseline (rows 8 and 9).
int DotsBelowTheLine(const TLedGlyph& g) {
    int dots = 0;
    for (int c = 0; c < kLedGlyphCols; ++c)
        dots += Lit(g, c, 8) + Lit(g, c, 9);
    return dots;
}

TLedGlyph Glyph(const char* utf8) {
    return LedGlyph(QString::fromUtf8(utf8));
}

} // namespace

TEST(LedFont, SmallLettersWithDescendersReachBelowTheLine) {
    for (char c : std::string("gjpqy,;"))
        EXPECT_GT(DotsBelowTheLine(LedGlyph(QLatin1Char(c))), 0) << c;
    for (char c : std::string("aeoABG90?"))
        EXPECT_EQ(DotsBelowTheLine(LedGlyph(QLatin1Char(c))), 0) << c;
    EXPECT_NE(LedGlyph(QLatin1Char('g')), LedGlyph(QLatin1Char('9')));
    EXPECT_NE(LedGlyph(QLatin1Char('q')), LedGlyph(QLatin1Char('9')));
    EXPECT_NE(LedGlyph(QLatin1Char('y')), LedGlyph(QLatin1Char('g')));
}

struct TAccentCase {
    const char* Accented;
    const char* Base;
};

class LedFontAccentTest : public ::testing::TestWithParam<TAccentCase> {};

// An accented letter shows its accent: not its base letter's pattern, standing on the line as
// the base letter does, with no fewer dots than a capital giving up a row of its body leaves.
TEST_P(LedFontAccentTest, ShowsTheAccent) {
    const TLedGlyph accented = Glyph(GetParam().Accented);
    const TLedGlyph base = Glyph(GetParam().Base);
    EXPECT_NE(accented, base);
    EXPECT_GT(Dots(accented), Dots(base) - 3); // a capital gives up at most a row of its body
    bool accentedOnTheLine = false, baseOnTheLine = false;
    for (int c = 0; c < kLedGlyphCols; ++c) {
        accentedOnTheLine = accentedOnTheLine || Lit(accented, c, 7);
        baseOnTheLine = baseOnTheLine || Lit(base, c, 7);
    }
    EXPECT_EQ(accentedOnTheLine, baseOnTheLine) << "the letter stands on the line";
}

INSTANTIATE_TEST_SUITE_P(Letters, LedFontAccentTest,
                         ::testing::Values(TAccentCase{"Ä", "A"}, TAccentCase{"é", "e"},
                                           TAccentCase{"è", "e"}, TAccentCase{"ñ", "n"},
                                           TAccentCase{"Å", "A"}, TAccentCase{"ç", "c"},
                                           TAccentCase{"ő", "o"}, TAccentCase{"Ž", "Z"},
                                           TAccentCase{"ı", "i"}, TAccentCase{"ŀ", "l"},
                                           TAccentCase{"ø", "o"}, TAccentCase{"ď", "d"},
                                           TAccentCase{"Ę", "E"}, TAccentCase{"ğ", "g"}),
                         [](const auto& p) { return "Case" + std::to_string(p.index); });

// Every character of Latin-1 and Latin Extended-A (and ASCII) is drawn by the built-in font, and
// no two of them look alike, except where they are the same sign.
TEST(LedFont, LatinOneAndLatinExtendedAAreBuiltInAndTellApart) {
    const std::map<char32_t, char32_t> same = {
        {0x00A0, U' '}, {0x00AD, U'-'}, {0x0110, 0x00D0}}; // no-break space, soft hyphen, D stroke
    std::map<std::vector<uint16_t>, char32_t> seen;
    for (char32_t code = 0x20; code < 0x180; ++code) {
        if (code >= 0x7F && code < 0xA0)
            continue; // control characters
        const auto number = static_cast<unsigned>(code);
        ASSERT_TRUE(LedHasBuiltInGlyph(code)) << std::hex << number;
        const TLedGlyph g = LedGlyph(QString::fromUcs4(&code, 1));
        if (code != U' ' && code != 0x00A0) {
            EXPECT_GT(Dots(g), 0) << std::hex << number;
        }
        const std::vector<uint16_t> key(g.begin(), g.end());
        const auto it = seen.find(key);
        if (it == seen.end()) {
            seen.emplace(key, code);
            continue;
        }
        const auto alike = same.find(code);
        EXPECT_TRUE(alike != same.end() && alike->second == it->second)
            << std::hex << "U+" << number << " looks like U+" << static_cast<unsigned>(it->second);
    }
}

// Characters of other scripts come from the installed fonts: whatever the font, a Japanese,
// Greek or Cyrillic letter is neither '?' nor the placeholder nor blank, and stays in its cell.
TEST(LedFont, OtherScriptsComeFromTheInstalledFonts) {
    for (const char* text : {"あ", "日", "ア", "Ω", "λ", "Ж", "д"}) {
        const TLedGlyph g = Glyph(text);
        EXPECT_FALSE(LedHasBuiltInGlyph(QString::fromUtf8(text).toUcs4().front())) << text;
        EXPECT_NE(g, LedGlyph(QLatin1Char('?'))) << text;
        EXPECT_NE(g, LedPlaceholderGlyph()) << text;
        EXPECT_GT(Dots(g), 6) << text;
        EXPECT_EQ(Glyph(text), g) << text; // kept, and the same the next time
    }
    // A capital from a font stands on the line as the built-in capitals do.
    const TLedGlyph omega = Glyph("Ω");
    bool onRow7 = false, onRow8 = false;
    for (int c = 0; c < kLedGlyphCols; ++c) {
        onRow7 = onRow7 || Lit(omega, c, 7);
        onRow8 = onRow8 || Lit(omega, c, 8);
    }
    EXPECT_TRUE(onRow7);
    EXPECT_FALSE(onRow8);
}

// A character that no installed font has, and a control character, show the one placeholder:
// a box that is neither '?' nor blank.
TEST(LedFont, WhatNoFontHasShowsOnePlaceholder) {
    const TLedGlyph box = LedPlaceholderGlyph();
    EXPECT_NE(box, LedGlyph(QLatin1Char('?')));
    EXPECT_NE(box, LedGlyph(QLatin1Char('O')));
    EXPECT_NE(box, LedGlyph(QLatin1Char('0')));
    EXPECT_GT(Dots(box), 0);
    const char32_t unassigned = 0x0378, lastUnassigned = 0x10FFFF;
    EXPECT_EQ(LedGlyph(QString::fromUcs4(&unassigned, 1)), box);
    EXPECT_EQ(LedGlyph(QString::fromUcs4(&lastUnassigned, 1)), box);
    EXPECT_EQ(LedGlyph(QChar(0x07)), box);
    EXPECT_EQ(LedGlyph(QChar(0x9F)), box);
    EXPECT_EQ(LedGlyph(QChar(0xD800)), box); // half of a surrogate pair, cut off
}

TEST(LedFont, ACharacterWithCombiningMarksIsOneComposedCell) {
    EXPECT_EQ(Glyph("e\u0301"), Glyph("é"));
    EXPECT_EQ(Glyph("A\u030A"), Glyph("Å"));
    // No precomposed form: the mark goes onto the built-in letter all the same.
    const TLedGlyph q = Glyph("q\u0308");
    EXPECT_NE(q, Glyph("q"));
    EXPECT_TRUE(LedHasBuiltInGlyph(0x0219)); // s with comma below, from Latin Extended-B
    EXPECT_NE(Glyph("ș"), Glyph("s"));
}

struct TLengthCase {
    const char* Text;
    int Length;
};

class LedTextLengthTest : public ::testing::TestWithParam<TLengthCase> {};

TEST_P(LedTextLengthTest, CountsCharactersAsAReaderDoes) {
    EXPECT_EQ(LedTextLength(QString::fromUtf8(GetParam().Text)), GetParam().Length);
}

INSTANTIATE_TEST_SUITE_P(Texts, LedTextLengthTest,
                         ::testing::Values(TLengthCase{"", 0}, TLengthCase{"No Disc", 7},
                                           TLengthCase{"Café", 4}, TLengthCase{"Cafe\u0301", 4},
                                           TLengthCase{"\U0001F600\U0001D11E", 2},
                                           TLengthCase{"日本語", 3}, TLengthCase{"a\r\nb", 3},
                                           TLengthCase{"Ω\u0308\u0301x", 2}));
