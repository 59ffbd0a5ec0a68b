// LED painting: the dot-matrix text line, seven-segment digit panels and the colon and minus
// digits, each rendered by a plain function into a QImage so that it can be tested without a
// window. The pictures are pixel-exact (no antialiasing); the text line's characters come from
// the LED font (LedFont.h).
#pragma once

#include "platform/widgets/LedFont.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>

// Colours of an LED control.
struct TLedStyle {
    QColor Background = QColor(0, 0, 0);
    QColor Lit = QColor(0, 255, 0);
    QColor Inactive = QColor(0, 34, 0); // unlit dots or segments, drawn only when DrawInactive
    bool DrawInactive = false;
};

// ---- Dot-matrix text ----------------------------------------------------------------------

// The numChars characters of caption that a text label shows when its scroll position is
// offset: the characters from caption's offset-th on, padded with blanks past its end. offset < 0
// counts as 0. Characters as the LED font counts them (LedTextLength), one cell each.
QString LedTextWindow(const QString& caption, int offset, int numChars);

// Paints text (its first numChars characters, padded with blanks) into image as numChars
// equal cells across the image's width. Each cell shows the LED font's dot grid (7 x 10) at the
// largest dot pitch that fits the cell (a 352 x 20 image with 22 cells: 16 x 20 cells, dots of
// 1 x 1 on a pitch of 2). The whole image is filled with the background first.
void PaintLedText(QImage& image, const QString& text, int numChars, const TLedStyle& style);

// Paints the dots of one glyph at (x, y), dotSize x dotSize each, on a pitch of dotSize + gap.
// Unlit dots are painted only when style.DrawInactive.
void PaintLedGlyph(QImage& image, const TLedGlyph& glyph, int x, int y, int dotSize, int gap,
                   const TLedStyle& style);

// ---- Seven-segment digits -----------------------------------------------------------------

// Which segments (bit 0 = a top, 1 = b upper right, 2 = c lower right, 3 = d bottom,
// 4 = e lower left, 5 = f upper left, 6 = g middle) a decimal digit 0..9 lights.
uint8_t SegmentsOfDigit(int digit);

// Paints the segments into the cell rect (segments lit from the mask in style.Lit, the others
// in style.Inactive when style.DrawInactive, nothing otherwise). Does not clear the cell.
void PaintSegments(QImage& image, const QRect& cell, uint8_t litMask, const TLedStyle& style);

// Paints a numDigits-digit panel: value's last numDigits decimal digits with leading zeros
// (a negative value shows as 0), in equal cells centred in the image. Clears to the background.
void PaintLedDigits(QImage& image, int value, int numDigits, const TLedStyle& style);

// The fixed symbols of a single LED digit.
enum class TLedSymbol { Colon, Minus };

// Paints a single-digit colon or minus sign, lit or dark. Dark draws nothing but the background
// unless style.DrawInactive. Clears to the background.
void PaintLedSymbol(QImage& image, TLedSymbol symbol, bool lit, const TLedStyle& style);
