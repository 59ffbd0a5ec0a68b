// The LED pictures: what the dot-matrix line and the seven-segment panels show, read back
// from the painted pixels.
#include "platform/widgets/LedPaint.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

const TLedStyle kStyle; // lit green on black, nothing drawn for unlit dots

bool isLit(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) == kStyle.Lit;
}

// Reads the dot pattern of text cell `index` back from a 352 x 20, 22-cell line: 16 x 20 cells,
// 1 x 1 dots on a pitch of 2, the 7 x 10 grid one pixel in from the cell's left edge.
TLedGlyph readCell(const QImage& image, int index) {
    TLedGlyph columns{};
    for (int c = 0; c < kLedGlyphCols; ++c)
        for (int r = 0; r < kLedGlyphRows; ++r)
            if (isLit(image, index * 16 + 1 + c * 2, r * 2))
                columns[static_cast<size_t>(c)] |= static_cast<uint16_t>(1 << r);
    return columns;
}

int countLit(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += isLit(image, x, y);
    return count;
}

} // namespace

struct TWindowCase {
    const char* Caption;
    int Offset;
    const char* Expected; // 6 characters wide
};

class LedTextWindowTest : public ::testing::TestWithParam<TWindowCase> {};

TEST_P(LedTextWindowTest, ShowsTheCharactersFromTheOffsetPaddedWithBlanks) {
    const auto& c = GetParam();
    EXPECT_EQ(LedTextWindow(QString::fromUtf8(c.Caption), c.Offset, 6).toStdString(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LedTextWindowTest,
                         ::testing::Values(TWindowCase{"abc", 0, "abc   "},
                                           TWindowCase{"abcdefghij", 0, "abcdef"},
                                           TWindowCase{"abcdefghij", 3, "defghi"},
                                           TWindowCase{"abcdefghij", 8, "ij    "},
                                           TWindowCase{"abcdefghij", 10, "      "},
                                           TWindowCase{"abcdefghij", 99, "      "},
                                           TWindowCase{"abcdefghij", -4, "abcdef"},
                                           TWindowCase{"", 0, "      "},
                                           // Characters, not UTF-16 units or code points.
                                           TWindowCase{"a\U0001F600bcdefg", 1, "\U0001F600bcdef"},
                                           TWindowCase{"a\U0001F600bcdefg", 2, "bcdefg"},
                                           TWindowCase{"Cafe\u0301s du monde", 3, "e\u0301s du "},
                                           TWindowCase{"日本語のアルバム名", 6, "バム名   "}));

TEST(LedText, EveryCellOfA22CharacterLineShowsItsCharacter) {
    const QString text = QStringLiteral("Sonmira: Track 12 (4%)");
    ASSERT_EQ(text.size(), 22);
    QImage image(352, 20, QImage::Format_RGB32);
    PaintLedText(image, text, 22, kStyle);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(readCell(image, i), LedGlyph(text.at(i)))
            << "cell " << i << " '" << text.at(i).toLatin1() << "'";
    // Nothing lit between the dots: a dot is one pixel, the pitch two.
    EXPECT_EQ(countLit(image, QRect(0, 1, 352, 1)), 0);
}

TEST(LedText, OnlyTheFirst22CharactersAreShownAndShortTextIsPaddedDark) {
    QImage longLine(352, 20, QImage::Format_RGB32);
    PaintLedText(longLine, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 22, kStyle);
    EXPECT_EQ(readCell(longLine, 21), LedGlyph(QLatin1Char('V')));

    QImage shortLine(352, 20, QImage::Format_RGB32);
    PaintLedText(shortLine, QStringLiteral("No Disc"), 22, kStyle);
    EXPECT_GT(countLit(shortLine, QRect(0, 0, 7 * 16, 20)), 0);
    EXPECT_EQ(countLit(shortLine, QRect(7 * 16, 0, 352 - 7 * 16, 20)), 0);
}

TEST(LedText, DotsStayInsideTheirCellsWithAGapBetweenCharacters) {
    QImage image(352, 20, QImage::Format_RGB32);
    PaintLedText(image, QString(22, QChar(0x2588)), 22, kStyle); // a full block from a font
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(countLit(image, QRect(i * 16, 0, 1, 20)), 0);
        EXPECT_EQ(countLit(image, QRect(i * 16 + 15, 0, 1, 20)), 0);
    }
    PaintLedText(image, QString(22, QChar(0x2014)), 22, kStyle); // the em dash fills its row
    for (int i = 0; i < 22; ++i) {
        // The first and last pixel column of each cell are never lit.
        EXPECT_EQ(countLit(image, QRect(i * 16, 0, 1, 20)), 0);
        EXPECT_EQ(countLit(image, QRect(i * 16 + 15, 0, 1, 20)), 0);
    }
}

TEST(LedText, InactiveDotsAreDrawnOnlyWhenAsked) {
    TLedStyle withInactive = kStyle;
    withInactive.DrawInactive = true;
    QImage image(352, 20, QImage::Format_RGB32);
    PaintLedText(image, QStringLiteral(" "), 22, withInactive);
    EXPECT_EQ(image.pixelColor(1, 0), withInactive.Inactive);
    PaintLedText(image, QStringLiteral(" "), 22, kStyle);
    EXPECT_EQ(image.pixelColor(1, 0), kStyle.Background);
}

// The line counts characters as a reader does: a letter with its combining marks, a character
// beyond the first 65536 (two UTF-16 units) and a character no font has all take one cell, and
// the cells after them show what they should.
TEST(LedText, EveryCharacterTakesOneCellWhateverItIsMadeOf) {
    const QString text = QString::fromUtf8("日\U0001F600\u0378Ae\u0301q\u0308\u0007Z");
    const QStringList cells = {
        QString::fromUtf8("日"),      QString::fromUtf8("\U0001F600"), QString(QChar(0x0378)), "A",
        QString::fromUtf8("e\u0301"), QString::fromUtf8("q\u0308"),    QString(QChar(7)),      "Z"};
    ASSERT_EQ(LedTextLength(text), cells.size());
    QImage image(352, 20, QImage::Format_RGB32);
    PaintLedText(image, text, 22, kStyle);
    for (int i = 0; i < cells.size(); ++i)
        EXPECT_EQ(readCell(image, i), LedGlyph(cells[i])) << "cell " << i;
    EXPECT_EQ(readCell(image, 3), LedGlyph(QLatin1Char('A')));
    EXPECT_EQ(readCell(image, 7), LedGlyph(QLatin1Char('Z')));
    EXPECT_EQ(countLit(image, QRect(8 * 16, 0, 352 - 8 * 16, 20)), 0);
}

// ---- Seven-segment panels -----------------------------------------------------------------

namespace {

// Which segments are lit in the cell starting at x, read at each segment's middle pixel.
uint8_t readSegments(const QImage& image, int x) {
    // Centres of a, b, c, d, e, f, g in an 11 x 21 cell (10 x 20 digit, strokes 2 thick).
    static constexpr int kProbe[7][2] = {{5, 0}, {8, 5}, {8, 14}, {5, 18}, {0, 14}, {0, 5}, {5, 9}};
    uint8_t mask = 0;
    for (int s = 0; s < 7; ++s)
        if (isLit(image, x + kProbe[s][0], kProbe[s][1]))
            mask |= static_cast<uint8_t>(1 << s);
    return mask;
}

} // namespace

struct TPanelCase {
    int Value;
    int Tens;
    int Units;
};

class LedDigitsTest : public ::testing::TestWithParam<TPanelCase> {};

TEST_P(LedDigitsTest, TwoDigitPanelShowsTheLastTwoDigitsWithALeadingZero) {
    const auto& c = GetParam();
    QImage image(23, 21, QImage::Format_RGB32);
    PaintLedDigits(image, c.Value, 2, kStyle);
    EXPECT_EQ(readSegments(image, 1), SegmentsOfDigit(c.Tens));
    EXPECT_EQ(readSegments(image, 12), SegmentsOfDigit(c.Units));
}

INSTANTIATE_TEST_SUITE_P(Values, LedDigitsTest,
                         ::testing::Values(TPanelCase{0, 0, 0}, TPanelCase{7, 0, 7},
                                           TPanelCase{42, 4, 2}, TPanelCase{59, 5, 9},
                                           TPanelCase{81, 8, 1}, TPanelCase{99, 9, 9},
                                           TPanelCase{100, 0, 0}, TPanelCase{-3, 0, 0}));

TEST(LedDigits, EachDigitLightsItsOwnSegments) {
    // Every digit's segment set differs from every other's.
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b)
            EXPECT_NE(SegmentsOfDigit(a), SegmentsOfDigit(b)) << a << " vs " << b;
    EXPECT_EQ(SegmentsOfDigit(8), 0x7F);
    EXPECT_EQ(SegmentsOfDigit(1), 0x06);
}

TEST(LedDigits, UnlitSegmentsShowOnlyWhenDrawInactive) {
    QImage image(23, 21, QImage::Format_RGB32);
    PaintLedDigits(image, 11, 2, kStyle); // a "1" lights b and c only
    EXPECT_EQ(image.pixelColor(1 + 5, 0), kStyle.Background);
    TLedStyle inactive = kStyle;
    inactive.DrawInactive = true;
    PaintLedDigits(image, 11, 2, inactive);
    EXPECT_EQ(image.pixelColor(1 + 5, 0), inactive.Inactive);
    EXPECT_EQ(image.pixelColor(1 + 8, 5), inactive.Lit);
}

// ---- Colon and minus ----------------------------------------------------------------------

struct TSymbolCase {
    TLedSymbol Symbol;
    bool Lit;
    bool DrawInactive;
    int ExpectLit;      // pixels in the lit colour: 0 or "some" (-1)
    int ExpectInactive; // likewise for the inactive colour
};

class LedSymbolTest : public ::testing::TestWithParam<TSymbolCase> {};

TEST_P(LedSymbolTest, LitOrDark) {
    const auto& c = GetParam();
    TLedStyle style = kStyle;
    style.DrawInactive = c.DrawInactive;
    QImage image(11, 21, QImage::Format_RGB32);
    image.fill(Qt::red); // must be painted over completely
    PaintLedSymbol(image, c.Symbol, c.Lit, style);
    int lit = 0, inactive = 0, other = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 11; ++x) {
            const QColor p = image.pixelColor(x, y);
            lit += p == style.Lit;
            inactive += p == style.Inactive;
            other += p != style.Lit && p != style.Inactive && p != style.Background;
        }
    EXPECT_EQ(other, 0);
    EXPECT_EQ(lit > 0, c.ExpectLit != 0);
    EXPECT_EQ(inactive > 0, c.ExpectInactive != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LedSymbolTest,
                         ::testing::Values(TSymbolCase{TLedSymbol::Colon, true, false, -1, 0},
                                           TSymbolCase{TLedSymbol::Colon, false, false, 0, 0},
                                           TSymbolCase{TLedSymbol::Minus, true, false, -1, 0},
                                           TSymbolCase{TLedSymbol::Minus, false, false, 0, 0},
                                           TSymbolCase{TLedSymbol::Minus, false, true, 0, -1}));

TEST(LedSymbol, MinusIsAHorizontalBarAcrossTheMiddleAndColonTwoDotsAboveEachOther) {
    QImage minus(11, 21, QImage::Format_RGB32);
    PaintLedSymbol(minus, TLedSymbol::Minus, true, kStyle);
    EXPECT_TRUE(isLit(minus, 5, 9));
    EXPECT_TRUE(isLit(minus, 3, 10));
    EXPECT_TRUE(isLit(minus, 7, 10));
    EXPECT_EQ(countLit(minus, QRect(0, 0, 11, 9)), 0);
    EXPECT_EQ(countLit(minus, QRect(0, 11, 11, 10)), 0);
    // Centred: as many lit columns left of the middle column as right of it.
    EXPECT_EQ(countLit(minus, QRect(0, 0, 5, 21)), countLit(minus, QRect(6, 0, 5, 21)));

    QImage colon(11, 21, QImage::Format_RGB32);
    PaintLedSymbol(colon, TLedSymbol::Colon, true, kStyle);
    EXPECT_GT(countLit(colon, QRect(0, 0, 11, 10)), 0);
    EXPECT_GT(countLit(colon, QRect(0, 11, 11, 10)), 0);
    EXPECT_EQ(countLit(colon, QRect(0, 9, 11, 3)), 0);
}

TEST(LedText, AnImageOfAnotherFormatGetsTheSamePicture) {
    TLedStyle style = kStyle;
    style.DrawInactive = true;
    QImage direct(352, 20, QImage::Format_RGB32);
    PaintLedText(direct, QStringLiteral("Same picture, any form"), 22, style);
    QImage other(352, 20, QImage::Format_RGB16);
    PaintLedText(other, QStringLiteral("Same picture, any form"), 22, style);
    EXPECT_EQ(other, direct.convertToFormat(QImage::Format_RGB16));
}
