// The dot-matrix font of the LED text line; see LedFont.h.
#include "platform/widgets/LedFont.h"

#include <QCoreApplication>
#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr int kCols = kLedGlyphCols;
constexpr int kRows = kLedGlyphRows;
constexpr int kBaseline = 7;  // the last row above the baseline
constexpr int kCapTop = 1;    // the top row of capitals and digits
constexpr int kCapHeight = 7; // rows 1 to 7

// ---- The built-in glyphs ---------------------------------------------------------------------

// The classic 5 x 7 set for ASCII 32..126, column by column, bit 0 at the top. It goes onto
// columns 1 to 5 and rows 1 to 7 of the cell; the small letters with descenders are redrawn
// below (kDrawn) to use rows 8 and 9.
constexpr uint8_t kAscii[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, // ' '
    {0x00, 0x00, 0x5F, 0x00, 0x00}, // '!'
    {0x00, 0x07, 0x00, 0x07, 0x00}, // '"'
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, // '#'
    {0x24, 0x2A, 0x7F, 0x2A, 0x12}, // '$'
    {0x23, 0x13, 0x08, 0x64, 0x62}, // '%'
    {0x36, 0x49, 0x55, 0x22, 0x50}, // '&'
    {0x00, 0x05, 0x03, 0x00, 0x00}, // '''
    {0x00, 0x1C, 0x22, 0x41, 0x00}, // '('
    {0x00, 0x41, 0x22, 0x1C, 0x00}, // ')'
    {0x14, 0x08, 0x3E, 0x08, 0x14}, // '*'
    {0x08, 0x08, 0x3E, 0x08, 0x08}, // '+'
    {0x00, 0x50, 0x30, 0x00, 0x00}, // ','
    {0x08, 0x08, 0x08, 0x08, 0x08}, // '-'
    {0x00, 0x60, 0x60, 0x00, 0x00}, // '.'
    {0x20, 0x10, 0x08, 0x04, 0x02}, // '/'
    {0x3E, 0x51, 0x49, 0x45, 0x3E}, // '0'
    {0x00, 0x42, 0x7F, 0x40, 0x00}, // '1'
    {0x42, 0x61, 0x51, 0x49, 0x46}, // '2'
    {0x21, 0x41, 0x45, 0x4B, 0x31}, // '3'
    {0x18, 0x14, 0x12, 0x7F, 0x10}, // '4'
    {0x27, 0x45, 0x45, 0x45, 0x39}, // '5'
    {0x3C, 0x4A, 0x49, 0x49, 0x30}, // '6'
    {0x01, 0x71, 0x09, 0x05, 0x03}, // '7'
    {0x36, 0x49, 0x49, 0x49, 0x36}, // '8'
    {0x06, 0x49, 0x49, 0x29, 0x1E}, // '9'
    {0x00, 0x36, 0x36, 0x00, 0x00}, // ':'
    {0x00, 0x56, 0x36, 0x00, 0x00}, // ';'
    {0x08, 0x14, 0x22, 0x41, 0x00}, // '<'
    {0x14, 0x14, 0x14, 0x14, 0x14}, // '='
    {0x00, 0x41, 0x22, 0x14, 0x08}, // '>'
    {0x02, 0x01, 0x51, 0x09, 0x06}, // '?'
    {0x32, 0x49, 0x79, 0x41, 0x3E}, // '@'
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, // 'A'
    {0x7F, 0x49, 0x49, 0x49, 0x36}, // 'B'
    {0x3E, 0x41, 0x41, 0x41, 0x22}, // 'C'
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, // 'D'
    {0x7F, 0x49, 0x49, 0x49, 0x41}, // 'E'
    {0x7F, 0x09, 0x09, 0x09, 0x01}, // 'F'
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, // 'G'
    {0x7F, 0x08, 0x08, 0x08, 0x7F}, // 'H'
    {0x00, 0x41, 0x7F, 0x41, 0x00}, // 'I'
    {0x20, 0x40, 0x41, 0x3F, 0x01}, // 'J'
    {0x7F, 0x08, 0x14, 0x22, 0x41}, // 'K'
    {0x7F, 0x40, 0x40, 0x40, 0x40}, // 'L'
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, // 'M'
    {0x7F, 0x04, 0x08, 0x10, 0x7F}, // 'N'
    {0x3E, 0x41, 0x41, 0x41, 0x3E}, // 'O'
    {0x7F, 0x09, 0x09, 0x09, 0x06}, // 'P'
    {0x3E, 0x41, 0x51, 0x21, 0x5E}, // 'Q'
    {0x7F, 0x09, 0x19, 0x29, 0x46}, // 'R'
    {0x46, 0x49, 0x49, 0x49, 0x31}, // 'S'
    {0x01, 0x01, 0x7F, 0x01, 0x01}, // 'T'
    {0x3F, 0x40, 0x40, 0x40, 0x3F}, // 'U'
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, // 'V'
    {0x3F, 0x40, 0x38, 0x40, 0x3F}, // 'W'
    {0x63, 0x14, 0x08, 0x14, 0x63}, // 'X'
    {0x07, 0x08, 0x70, 0x08, 0x07}, // 'Y'
    {0x61, 0x51, 0x49, 0x45, 0x43}, // 'Z'
    {0x00, 0x7F, 0x41, 0x41, 0x00}, // '['
    {0x02, 0x04, 0x08, 0x10, 0x20}, // '\'
    {0x00, 0x41, 0x41, 0x7F, 0x00}, // ']'
    {0x04, 0x02, 0x01, 0x02, 0x04}, // '^'
    {0x40, 0x40, 0x40, 0x40, 0x40}, // '_'
    {0x00, 0x01, 0x02, 0x04, 0x00}, // '`'
    {0x20, 0x54, 0x54, 0x54, 0x78}, // 'a'
    {0x7F, 0x48, 0x44, 0x44, 0x38}, // 'b'
    {0x38, 0x44, 0x44, 0x44, 0x20}, // 'c'
    {0x38, 0x44, 0x44, 0x48, 0x7F}, // 'd'
    {0x38, 0x54, 0x54, 0x54, 0x18}, // 'e'
    {0x08, 0x7E, 0x09, 0x01, 0x02}, // 'f'
    {0x0C, 0x52, 0x52, 0x52, 0x3E}, // 'g'
    {0x7F, 0x08, 0x04, 0x04, 0x78}, // 'h'
    {0x00, 0x44, 0x7D, 0x40, 0x00}, // 'i'
    {0x20, 0x40, 0x44, 0x3D, 0x00}, // 'j'
    {0x7F, 0x10, 0x28, 0x44, 0x00}, // 'k'
    {0x00, 0x41, 0x7F, 0x40, 0x00}, // 'l'
    {0x7C, 0x04, 0x18, 0x04, 0x78}, // 'm'
    {0x7C, 0x08, 0x04, 0x04, 0x78}, // 'n'
    {0x38, 0x44, 0x44, 0x44, 0x38}, // 'o'
    {0x7C, 0x14, 0x14, 0x14, 0x08}, // 'p'
    {0x08, 0x14, 0x14, 0x18, 0x7C}, // 'q'
    {0x7C, 0x08, 0x04, 0x04, 0x08}, // 'r'
    {0x48, 0x54, 0x54, 0x54, 0x20}, // 's'
    {0x04, 0x3F, 0x44, 0x40, 0x20}, // 't'
    {0x3C, 0x40, 0x40, 0x20, 0x7C}, // 'u'
    {0x1C, 0x20, 0x40, 0x20, 0x1C}, // 'v'
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, // 'w'
    {0x44, 0x28, 0x10, 0x28, 0x44}, // 'x'
    {0x0C, 0x50, 0x50, 0x50, 0x3C}, // 'y'
    {0x44, 0x64, 0x54, 0x4C, 0x44}, // 'z'
    {0x00, 0x08, 0x36, 0x41, 0x00}, // '{'
    {0x00, 0x00, 0x7F, 0x00, 0x00}, // '|'
    {0x00, 0x41, 0x36, 0x08, 0x00}, // '}'
    {0x08, 0x04, 0x08, 0x10, 0x08}, // '~'
};

// A glyph drawn as rows: Top is the cell row of the first one; '#' is a dot. Rows of five go onto
// columns 1 to 5 (as the classic set), rows of seven fill the cell.
struct TDrawn {
    char32_t Code;
    int Top;
    const char* Rows; // separated by '|'
};

constexpr TDrawn kDrawn[] = {
    // Small letters with descenders, and the comma and semicolon reaching below the line.
    {U',', 6, ".##..|.##..|..#..|.#..."},
    {U';', 3, ".##..|.##..|.....|.##..|.##..|..#..|.#..."},
    {U'g', 3, ".####|#...#|#...#|#...#|.####|....#|.###."},
    {U'j', 1, "...#.|.....|..##.|...#.|...#.|...#.|...#.|#..#.|.##.."},
    {U'p', 3, "####.|#...#|#...#|#...#|####.|#....|#...."},
    {U'q', 3, ".####|#...#|#...#|#...#|.####|....#|....#"},
    {U'y', 3, "#...#|#...#|#...#|#...#|.####|....#|.###."},
    // Latin-1 signs.
    {0x00A0, 0, ""},
    {0x00A1, 3, "..#..|.....|..#..|..#..|..#..|..#..|..#.."},
    {0x00A2, 2, "..#..|.####|#.#..|#.#..|#.#..|.####|..#.."},
    {0x00A3, 1, "..##.|.#..#|.#...|###..|.#...|.#...|#####"},
    {0x00A4, 2, "#...#|.###.|.#.#.|.###.|#...#"},
    {0x00A5, 1, "#...#|.#.#.|..#..|#####|..#..|#####|..#.."},
    {0x00A6, 1, "..#..|..#..|..#..|.....|..#..|..#..|..#.."},
    {0x00A7, 1, ".###.|#....|.###.|#...#|.###.|....#|.###."},
    {0x00A8, 1, ".#.#."},
    {0x00A9, 1, "..###..|.#...#.|#..##.#|#.#...#|#..##.#|.#...#.|..###.."},
    {0x00AA, 1, ".###.|....#|.####|#...#|.####|.....|#####"},
    {0x00AB, 3, "..#.#|.#.#.|#.#..|.#.#.|..#.#"},
    {0x00AC, 4, "#####|....#|....#"},
    {0x00AD, 4, "#####"}, // soft hyphen: shown as the hyphen
    {0x00AE, 1, "..###..|.#...#.|#.##..#|#.#.#.#|#.##..#|#.#.#.#|.#...#.|..###.."},
    {0x00AF, 1, "#####"},
    {0x00B0, 1, ".##..|#..#.|.##.."},
    {0x00B1, 1, "..#..|..#..|#####|..#..|..#..|.....|#####"},
    {0x00B2, 1, ".##..|#..#.|..#..|.#...|####."},
    {0x00B3, 1, "###..|...#.|.##..|...#.|###.."},
    {0x00B4, 1, "...#.|..#.."},
    {0x00B5, 3, "#...#|#...#|#...#|#..##|###.#|#....|#...."},
    {0x00B6, 1, ".####|###.#|###.#|.##.#|..#.#|..#.#|..#.#"},
    {0x00B7, 5, "..#.."},
    {0x00B8, 8, "..#..|.##.."},
    {0x00B9, 1, ".#...|##...|.#...|.#...|###.."},
    {0x00BA, 1, ".###.|#...#|#...#|.###.|.....|#####"},
    {0x00BB, 3, "#.#..|.#.#.|..#.#|.#.#.|#.#.."},
    {0x00BC, 1, "#....#.|#...#..|#..#...|..#..#.|.#..##.|#..#.#.|...####|.....#."},
    {0x00BD, 1, "#....#.|#...#..|#..#...|..#.##.|.#....#|#....#.|....#..|....###"},
    {0x00BE, 1, "##...#.|.#..#..|##.#...|.##..#.|##..##.|#..#.#.|...####|.....#."},
    {0x00BF, 3, "..#..|.....|..#..|.#...|#....|#...#|.###."},
    {0x00D7, 2, "#...#|.#.#.|..#..|.#.#.|#...#"},
    {0x00F7, 3, "..#..|.....|#####|.....|..#.."},
    // Letters that are not a base letter with a mark.
    {0x00C6, 1, ".####|#.#..|#.#..|#####|#.#..|#.#..|#.###"},
    {0x00D0, 1, "####.|.#..#|.#..#|###.#|.#..#|.#..#|####."},
    {0x00D8, 1, "..###.#|.#...#.|.#..##.|.#.#.#.|.##..#.|.#...#.|#.###.."},
    {0x00DE, 1, "#....|####.|#...#|#...#|####.|#....|#...."},
    {0x00DF, 1, ".###.|#...#|#..#.|#.#..|#..#.|#...#|#.##."},
    {0x00E6, 3, "##.#.|..#.#|.####|#.#..|.#.##"},
    {0x00F0, 1, ".#.#.|..#..|.#.#.|....#|.####|#...#|.###."},
    {0x00F8, 3, "..###.#|.#..##.|.#.#.#.|.##..#.|#.###.."},
    {0x00FE, 1, "#....|#....|####.|#...#|#...#|#...#|####.|#....|#...."},
    {0x0110, 1, "####.|.#..#|.#..#|###.#|.#..#|.#..#|####."},
    {0x0111, 1, ".....#.|....###|..##.#.|.#..##.|.#...#.|.#...#.|..####."},
    {0x0126, 1, ".#...#.|#######|.#...#.|.#####.|.#...#.|.#...#.|.#...#."},
    {0x0127, 1, ".#.....|###....|.#.##..|.##..#.|.#...#.|.#...#.|.#...#."},
    {0x0131, 3, ".##..|..#..|..#..|..#..|.###."},
    {0x0132, 1, "#.###|#...#|#...#|#...#|#...#|#.#.#|#..#."},
    {0x0133, 1, "#...#|.....|#...#|#...#|#...#|#...#|#...#|....#|..##."},
    {0x0138, 3, "#..#.|#.#..|##...|#.#..|#..#."},
    {0x013F, 1, "#....|#....|#....|#..#.|#....|#....|#####"},
    {0x0140, 1, ".##..|..#..|..#..|..#.#|..#..|..#..|.###."},
    {0x0141, 1, ".#...|.#...|.#.#.|.##..|##...|.#...|.####"},
    {0x0142, 1, ".##..|..#..|..##.|.##..|..#..|..#..|.###."},
    {0x0149, 1, "#......|#......|..#.##.|..##..#|..#...#|..#...#|..#...#"},
    {0x014A, 1, "#...#|##..#|#.#.#|#..##|#...#|#...#|#...#|....#|..##."},
    {0x014B, 3, "#.##.|##..#|#...#|#...#|#...#|....#|..##."},
    {0x0152, 1, ".####|#.#..|#.#..|#.###|#.#..|#.#..|.####"},
    {0x0153, 3, ".#.#.|#.#.#|#.###|#.#..|.#.##"},
    {0x0166, 1, "#####|..#..|..#..|.###.|..#..|..#..|..#.."},
    {0x0167, 1, ".#...|.#...|###..|.#...|###..|.#..#|..##."},
    {0x017F, 1, "..##.|.#..#|.#...|.#...|.#...|.#...|.#..."},
    // Typographic punctuation that titles bring along.
    {0x2013, 4, ".###."},
    {0x2014, 4, "#######"},
    {0x2018, 1, "..#..|.#...|.##.."},
    {0x2019, 1, ".##..|..#..|.#..."},
    {0x201A, 6, ".##..|..#..|.#..."},
    {0x201C, 1, ".#..#|#..#.|##.##"},
    {0x201D, 1, "##.##|.#..#|#..#."},
    {0x201E, 6, "##.##|.#..#|#..#."},
    {0x2022, 4, ".###.|.###.|.###."},
    {0x2026, 7, "#..#..#"},
    {0x20AC, 1, "..###|.#...|####.|.#...|####.|.#...|..###"},
};

// The marks the built-in font puts on a base letter: above it (drawn from its top row down) or
// below the baseline.
struct TMark {
    char32_t Code;
    bool Above;
    const char* Rows;
};

constexpr TMark kMarks[] = {
    {0x0300, true, ".#...|..#.."},       // grave
    {0x0301, true, "...#.|..#.."},       // acute
    {0x0302, true, "..#..|.#.#."},       // circumflex
    {0x0303, true, ".#..#|#.##."},       // tilde
    {0x0304, true, ".###."},             // macron
    {0x0306, true, "#...#|.###."},       // breve
    {0x0307, true, "..#.."},             // dot above
    {0x0308, true, ".#.#."},             // diaeresis
    {0x030A, true, "..#..|.#.#.|..#.."}, // ring above
    {0x030B, true, "..#.#|.#.#."},       // double acute
    {0x030C, true, ".#.#.|..#.."},       // caron
    {0x0323, false, "..#.."},            // dot below
    {0x0326, false, "..#..|.#..."},      // comma below
    {0x0327, false, "..#..|.##.."},      // cedilla
    {0x0328, false, "...#.|...##"},      // ogonek
};

constexpr char32_t kCaron = 0x030C;
constexpr char32_t kCommaBelow = 0x0326;
constexpr char32_t kCedilla = 0x0327;

uint8_t RowBits(const TLedGlyph& g, int r) {
    uint8_t bits = 0;
    for (int c = 0; c < kCols; ++c)
        if ((g[static_cast<size_t>(c)] >> r) & 1)
            bits = static_cast<uint8_t>(bits | (1u << c));
    return bits;
}

void SetRowBits(TLedGlyph& g, int r, uint8_t bits) {
    for (int c = 0; c < kCols; ++c) {
        auto& column = g[static_cast<size_t>(c)];
        if ((bits >> c) & 1)
            column = static_cast<uint16_t>(column | (1u << r));
        else
            column = static_cast<uint16_t>(column & ~(1u << r));
    }
}

// Rows separated by '|' from row top on; rows of five on columns 1 to 5, of seven on 0 to 6.
TLedGlyph FromRows(int top, const char* rows) {
    TLedGlyph g{};
    int r = top;
    for (const char* p = rows; *p && r < kRows; ++r) {
        const char* end = std::strchr(p, '|');
        if (!end)
            end = p + std::strlen(p);
        const int width = static_cast<int>(end - p);
        const int left = width >= kCols ? 0 : (kCols - width) / 2;
        for (int i = 0; i < width && left + i < kCols; ++i)
            if (p[i] == '#')
                g[static_cast<size_t>(left + i)] |= static_cast<uint16_t>(1u << r);
        p = *end ? end + 1 : end;
    }
    return g;
}

int RowCount(const char* rows) {
    int count = 1;
    for (const char* p = rows; *p; ++p)
        count += *p == '|';
    return count;
}

int TopRow(const TLedGlyph& g) {
    for (int r = 0; r < kRows; ++r)
        if (RowBits(g, r))
            return r;
    return kRows;
}

bool InkBelowBaseline(const TLedGlyph& g) {
    for (int r = kBaseline + 1; r < kRows; ++r)
        if (RowBits(g, r))
            return true;
    return false;
}

// Gives up one row of the letter's body (rows top..kBaseline) to make room above it: a row that
// repeats its neighbour if there is one (the one nearest the middle), else the second row. The
// rows above the one given up move down by one. False when the body is too short to give a row.
bool DropRow(TLedGlyph& g, int top) {
    if (kBaseline - top + 1 <= 4)
        return false;
    int drop = top + 1;
    int best = kRows * 2;
    const int middle2 = top + kBaseline; // twice the middle row
    for (int r = top + 1; r < kBaseline; ++r) {
        const uint8_t bits = RowBits(g, r);
        if (bits != RowBits(g, r - 1) && bits != RowBits(g, r + 1))
            continue;
        const int distance = std::abs(2 * r - middle2);
        if (distance < best) {
            best = distance;
            drop = r;
        }
    }
    for (int r = drop; r > top; --r)
        SetRowBits(g, r, RowBits(g, r - 1));
    SetRowBits(g, top, 0);
    return true;
}

// Puts a mark above the letter: one clear row between them where the letter leaves room;
// letters reaching the top (capitals, ascenders) give up rows of their body for it.
bool AddAbove(TLedGlyph& g, const char* markRows) {
    const int height = RowCount(markRows);
    int top = TopRow(g);
    if (top >= kRows)
        top = kBaseline - 4; // a blank: the mark sits where it would over a small letter
    const int need = std::max(height, std::min(height + 1, 2));
    while (top < need) {
        if (!DropRow(g, top))
            return false;
        ++top;
    }
    const int bottom = top - 2 - (height - 1) >= 0 ? top - 2 : top - 1;
    const TLedGlyph mark = FromRows(bottom - height + 1, markRows);
    for (int c = 0; c < kCols; ++c)
        g[static_cast<size_t>(c)] |= mark[static_cast<size_t>(c)];
    return true;
}

bool AddBelow(TLedGlyph& g, const char* markRows) {
    if (InkBelowBaseline(g))
        return false;
    const TLedGlyph mark = FromRows(kBaseline + 1, markRows);
    for (int c = 0; c < kCols; ++c)
        g[static_cast<size_t>(c)] |= mark[static_cast<size_t>(c)];
    return true;
}

// The caron of d, l, t and L: an apostrophe right of the letter's top, one column clear of it
// (a letter reaching the cell's right part moves one column left to make room).
void AddApostrophe(TLedGlyph& g) {
    const int top = TopRow(g);
    int right = 0;
    for (int c = 0; c < kCols; ++c)
        if (((g[static_cast<size_t>(c)] >> top) & 3) != 0)
            right = c;
    if (right + 2 >= kCols && g[0] == 0) {
        std::rotate(g.begin(), g.begin() + 1, g.end());
        --right;
    }
    const int column = std::min(right + 2, kCols - 1);
    g[static_cast<size_t>(column)] |= static_cast<uint16_t>(3u << top);
}

const TMark* FindMark(char32_t code) {
    for (const TMark& m : kMarks)
        if (m.Code == code)
            return &m;
    return nullptr;
}

// The built-in glyphs: Latin (up to U+017F) in a table, the few others in a list.
struct TBuiltIn {
    std::array<TLedGlyph, 0x180> Latin{};
    std::array<bool, 0x180> Has{};
    std::vector<std::pair<char32_t, TLedGlyph>> Others;

    const TLedGlyph* Find(char32_t code) const {
        if (code < Latin.size())
            return Has[code] ? &Latin[code] : nullptr;
        for (const auto& [c, g] : Others)
            if (c == code)
                return &g;
        return nullptr;
    }
    void Set(char32_t code, const TLedGlyph& g) {
        if (code < Latin.size()) {
            Latin[code] = g;
            Has[code] = true;
        } else {
            Others.emplace_back(code, g);
        }
    }
};

// A base letter of the built-in font followed by combining marks it knows.
bool Compose(const TBuiltIn& font, const QString& decomposed, TLedGlyph& glyph) {
    const QList<uint> codes = decomposed.toUcs4();
    if (codes.size() < 2)
        return false;
    char32_t base = codes[0];
    bool above = false;
    for (qsizetype i = 1; i < codes.size(); ++i) {
        const TMark* mark = FindMark(codes[i]);
        if (!mark)
            return false;
        above = above || mark->Above;
    }
    // i and j lose their dot under a mark above.
    TLedGlyph g;
    if (above && base == U'i')
        base = 0x0131;
    if (above && base == U'j')
        g = FromRows(3, "..##.|...#.|...#.|...#.|...#.|#..#.|.##..");
    else if (const TLedGlyph* found = font.Find(base))
        g = *found;
    else
        return false;
    const bool tall = base == U'd' || base == U'l' || base == U't' || base == U'L';
    const bool commaForCedilla = base < 0x80 && std::strchr("GKLNRklnr", static_cast<int>(base));
    for (qsizetype i = 1; i < codes.size(); ++i) {
        const TMark& mark = *FindMark(codes[i]);
        if (mark.Code == kCaron && tall) {
            AddApostrophe(g);
            continue;
        }
        if (mark.Code == kCedilla && base == U'g') {
            // g has no room below: its cedilla is a turned comma above.
            if (!AddAbove(g, "..##.|..#.."))
                return false;
            continue;
        }
        const char* rows =
            mark.Code == kCedilla && commaForCedilla ? FindMark(kCommaBelow)->Rows : mark.Rows;
        if (mark.Above ? !AddAbove(g, rows) : !AddBelow(g, rows))
            return false;
    }
    glyph = g;
    return true;
}

const TBuiltIn& BuiltIn() {
    static const TBuiltIn font = [] {
        TBuiltIn f;
        for (int i = 0; i < 95; ++i) {
            TLedGlyph g{};
            for (int c = 0; c < 5; ++c)
                g[static_cast<size_t>(c + 1)] = static_cast<uint16_t>(kAscii[i][c] << kCapTop);
            f.Set(static_cast<char32_t>(32 + i), g);
        }
        for (const TDrawn& d : kDrawn)
            f.Set(d.Code, FromRows(d.Top, d.Rows));
        // The accented letters of Latin-1 and Latin Extended-A: base letter and marks.
        for (char32_t code = 0xC0; code < 0x180; ++code) {
            if (f.Has[code])
                continue;
            const QString nfd =
                QString::fromUcs4(&code, 1).normalized(QString::NormalizationForm_D);
            TLedGlyph g;
            if (Compose(f, nfd, g))
                f.Set(code, g);
        }
        return f;
    }();
    return font;
}

// ---- Glyphs from the system's fonts ----------------------------------------------------------

constexpr int kSmallestPixelSize = 6;

// Pixel size at which the font the system picks for text has capitals 7 dots high.
int StartPixelSize(const QString& text) {
    QFont font;
    font.setPixelSize(100);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1 << 16);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    const qreal cap = runs.isEmpty() ? 0 : runs.front().rawFont().capHeight();
    if (cap <= 0)
        return 10;
    return std::clamp(qRound(kCapHeight * 100 / cap), kSmallestPixelSize + 1, 24);
}

// Draws text with the system's fonts, unsmoothed and fully hinted (strokes fall on whole
// pixels, so each pixel can be a dot), at the largest size from the capitals' size down that
// fits the cell, and puts it onto the grid with its baseline under row 7. False when no
// installed font has a glyph for some part of it.
bool FontGlyph(const QString& text, TLedGlyph& glyph) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    constexpr int kImage = 64, kOriginX = 16, kBaselineY = 44;
    QImage image(kImage, kImage, QImage::Format_ARGB32_Premultiplied);
    for (int size = StartPixelSize(text);; --size) {
        QFont font;
        font.setPixelSize(size);
        font.setHintingPreference(QFont::PreferFullHinting);
        font.setStyleStrategy(QFont::NoAntialias);
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (!line.isValid())
            return false;
        line.setLineWidth(1 << 16);
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        for (const QGlyphRun& run : runs)
            for (quint32 index : run.glyphIndexes())
                if (index == 0)
                    return false; // no installed font has it: the fonts' own missing-glyph box
        glyph = {};
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            for (const QGlyphRun& run : runs)
                p.drawGlyphRun(QPointF(kOriginX, kBaselineY - line.ascent()), run);
        }
        int left = kImage, right = -1, top = kImage, bottom = -1;
        for (int y = 0; y < kImage; ++y) {
            const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < kImage; ++x)
                if (qAlpha(px[x]) > 127) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        }
        if (right < 0)
            return true; // nothing to see: a space of some kind
        const int width = right - left + 1, height = bottom - top + 1;
        if ((width > kCols || height > kRows) && size > kSmallestPixelSize)
            continue;
        // Baseline under row 7; moved up or down only as far as needed to stay in the cell.
        int shift = kBaseline + 1 - kBaselineY;
        if (top + shift < 0)
            shift = -top;
        if (bottom + shift >= kRows)
            shift = std::max(kRows - 1 - bottom, -top);
        const int dx = (kCols - width) / 2 - left;
        for (int y = top; y <= bottom; ++y) {
            const int r = y + shift;
            if (r < 0 || r >= kRows)
                continue;
            const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = left; x <= right; ++x) {
                const int c = x + dx;
                if (c >= 0 && c < kCols && qAlpha(px[x]) > 127)
                    glyph[static_cast<size_t>(c)] |= static_cast<uint16_t>(1u << r);
            }
        }
        return true;
    }
}

// The glyph of a character beyond the quick table (see LedGlyph).
TLedGlyph MakeGlyph(const QString& character, bool& final) {
    final = true;
    // Half of a surrogate pair (a text cut in the middle of a character) is no character.
    for (qsizetype i = 0; i < character.size(); ++i) {
        const QChar c = character.at(i);
        if (c.isHighSurrogate() && i + 1 < character.size() && character.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return LedPlaceholderGlyph();
    }
    const QList<uint> codes = character.toUcs4();
    if (codes.isEmpty())
        return {};
    if (QChar::category(codes[0]) == QChar::Other_Control)
        return LedPlaceholderGlyph();
    const QString composed = character.normalized(QString::NormalizationForm_C);
    const QList<uint> nfc = composed.toUcs4();
    if (nfc.size() == 1)
        if (const TLedGlyph* g = BuiltIn().Find(nfc[0]))
            return *g;
    TLedGlyph glyph;
    if (Compose(BuiltIn(), character.normalized(QString::NormalizationForm_D), glyph))
        return glyph;
    // Without the GUI application the fonts cannot be asked: the placeholder for now, not kept.
    final = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (FontGlyph(composed, glyph))
        return glyph;
    return LedPlaceholderGlyph();
}

// Glyphs made for characters beyond the quick table, by character.
struct TGlyphCache {
    std::mutex Mutex;
    QHash<QString, TLedGlyph> Glyphs;
};

TGlyphCache& Cache() {
    static TGlyphCache cache;
    return cache;
}

constexpr qsizetype kMaxCached = 4096;

} // namespace

TLedGlyph LedGlyph(QStringView character) {
    if (character.isEmpty())
        return {};
    if (character.size() == 1) {
        const char16_t code = character.front().unicode();
        if (code < 0x180) {
            const TBuiltIn& font = BuiltIn();
            if (font.Has[code])
                return font.Latin[code];
        }
    }
    const QString key = character.toString();
    TGlyphCache& cache = Cache();
    {
        std::lock_guard lock(cache.Mutex);
        const auto it = cache.Glyphs.constFind(key);
        if (it != cache.Glyphs.constEnd())
            return *it;
    }
    // Made outside the lock: drawing with the system's fonts takes a while. Two threads may
    // make the same glyph at once; they make the same one.
    bool final = true;
    const TLedGlyph glyph = MakeGlyph(key, final);
    if (final) {
        std::lock_guard lock(cache.Mutex);
        if (cache.Glyphs.size() >= kMaxCached)
            cache.Glyphs.clear();
        cache.Glyphs.insert(key, glyph);
    }
    return glyph;
}

bool LedHasBuiltInGlyph(char32_t code) {
    if (BuiltIn().Find(code))
        return true;
    const QString text = QString::fromUcs4(&code, 1);
    TLedGlyph glyph;
    return Compose(BuiltIn(), text.normalized(QString::NormalizationForm_D), glyph);
}

TLedGlyph LedPlaceholderGlyph() {
    static const TLedGlyph box = FromRows(kCapTop, "#####|#...#|#...#|#...#|#...#|#...#|#####");
    return box;
}

int LedTextLength(QStringView text) {
    int count = 0;
    ForEachLedCell(text, std::numeric_limits<int>::max(), [&](int, int) { ++count; });
    return count;
}

namespace ledfont_detail {

bool SimpleText(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    return true;
}

void CellBounds(QStringView text, int maxCells, QVarLengthArray<int, 64>& bounds) {
    bounds.clear();
    bounds.append(0);
    if (text.isEmpty() || maxCells <= 0)
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (bounds.size() <= maxCells) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= bounds.back())
            break;
        bounds.append(static_cast<int>(next));
        if (next >= text.size())
            break;
    }
}

} // namespace ledfont_detail
