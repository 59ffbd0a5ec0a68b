// The dot-matrix font of the LED text line. Every character of a text gets one cell of
// kLedGlyphCols x kLedGlyphRows dots:
//
// - a built-in font for ASCII, Latin-1 and Latin Extended-A (and the common typographic quotes,
//   dashes, ellipsis, bullet and euro sign): capitals and digits 7 dots high on rows 1 to 7,
//   small letters 5 dots high on rows 3 to 7, descenders on rows 8 and 9. Accented letters are
//   their base letter with the accent on the grid (capitals give up a row to make room);
// - any other character drawn by an installed system font (whichever font the system offers
//   for it) at the size where its capitals are 7 dots high, and put onto the same grid;
// - one placeholder glyph for a character no installed font has, and for control characters.
//
// A character is what a reader counts as one: a code point together with the combining marks
// that follow it, a surrogate pair, CR LF.
//
// Thread: any thread for the built-in font. Glyphs from system fonts need the QGuiApplication;
// without one those characters show the placeholder. Glyphs from system fonts are made once
// per character and kept.
#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstdint>

constexpr int kLedGlyphCols = 7;
constexpr int kLedGlyphRows = 10;

// The dots of one cell: one word per column, bit r set = the dot in row r (0 at the top) lit.
using TLedGlyph = std::array<uint16_t, kLedGlyphCols>;

// The glyph of one character (see above). An empty view is a blank.
TLedGlyph LedGlyph(QStringView character);
inline TLedGlyph LedGlyph(QChar character) {
    return LedGlyph(QStringView(&character, 1));
}

// True when the built-in font draws this code point itself (after canonical composition),
// without asking a system font.
bool LedHasBuiltInGlyph(char32_t code);

// The glyph shown for a character no installed font has: a hollow box.
TLedGlyph LedPlaceholderGlyph();

// Number of characters (cells) in text.
int LedTextLength(QStringView text);

// Calls cell(start, length) for each of the first maxCells characters of text, in order;
// start and length index text's UTF-16 units.
template <typename F> void ForEachLedCell(QStringView text, int maxCells, F cell);

// ---- Implementation details of ForEachLedCell ------------------------------------------------

namespace ledfont_detail {
// True when every UTF-16 unit of text is a character of its own (no combining marks, no
// surrogates, no CR), so that cells need no boundary search.
bool SimpleText(QStringView text);
// The cell boundaries of text for a text that is not simple: starts of cells, then text.size().
void CellBounds(QStringView text, int maxCells, QVarLengthArray<int, 64>& bounds);
} // namespace ledfont_detail

template <typename F> void ForEachLedCell(QStringView text, int maxCells, F cell) {
    if (ledfont_detail::SimpleText(text)) {
        const int n = std::min(static_cast<int>(text.size()), maxCells);
        for (int i = 0; i < n; ++i)
            cell(i, 1);
        return;
    }
    QVarLengthArray<int, 64> bounds;
    ledfont_detail::CellBounds(text, maxCells, bounds);
    for (int i = 0; i + 1 < bounds.size(); ++i)
        cell(bounds[i], bounds[i + 1] - bounds[i]);
}
