// LED painting in plain functions; see LedPaint.h.
#include "platform/widgets/LedPaint.h"

#include <QPainter>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

void fillRect(QImage& image, const QRect& rect, const QColor& color) {
    QPainter p(&image);
    p.fillRect(rect, color);
}

} // namespace

QString LedTextWindow(const QString& caption, int offset, int numChars) {
    if (numChars <= 0)
        return {};
    offset = std::clamp(offset, 0, std::numeric_limits<int>::max() - numChars);
    QString window;
    int index = 0, shown = 0;
    ForEachLedCell(caption, offset + numChars, [&](int start, int length) {
        if (index++ < offset)
            return;
        window += QStringView(caption).mid(start, length);
        ++shown;
    });
    if (shown < numChars)
        window += QString(numChars - shown, QLatin1Char(' '));
    return window;
}

namespace {

bool is32Bit(const QImage& image) {
    const QImage::Format f = image.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

// Paints a glyph's dots straight into the lines of a 32-bit image (a QPainter per dot costs
// twenty times as much, and the text line has 1540 dots), clipped to the image.
void paintDots(QImage& image, const TLedGlyph& glyph, int x, int y, int dotSize, int gap, QRgb lit,
               QRgb inactive, bool drawInactive) {
    const int pitch = dotSize + gap;
    const QRect bounds = image.rect();
    for (int r = 0; r < kLedGlyphRows; ++r) {
        const int top = std::max(y + r * pitch, bounds.top());
        const int bottom = std::min(y + r * pitch + dotSize - 1, bounds.bottom());
        for (int line = top; line <= bottom; ++line) {
            auto* px = reinterpret_cast<QRgb*>(image.scanLine(line));
            for (int c = 0; c < kLedGlyphCols; ++c) {
                const bool on = (glyph[static_cast<size_t>(c)] >> r) & 1;
                if (!on && !drawInactive)
                    continue;
                const int left = std::max(x + c * pitch, bounds.left());
                const int right = std::min(x + c * pitch + dotSize - 1, bounds.right());
                if (left <= right)
                    std::fill(px + left, px + right + 1, on ? lit : inactive);
            }
        }
    }
}

void paintDotsWith(QPainter& p, const TLedGlyph& glyph, int x, int y, int dotSize, int gap,
                   const TLedStyle& style) {
    const int pitch = dotSize + gap;
    for (int c = 0; c < kLedGlyphCols; ++c)
        for (int r = 0; r < kLedGlyphRows; ++r) {
            const bool on = (glyph[static_cast<size_t>(c)] >> r) & 1;
            if (on || style.DrawInactive)
                p.fillRect(QRect(x + c * pitch, y + r * pitch, dotSize, dotSize),
                           on ? style.Lit : style.Inactive);
        }
}

bool direct(const QImage& image, const TLedStyle& style) {
    return is32Bit(image) && style.Lit.alpha() == 255 && style.Inactive.alpha() == 255;
}

} // namespace

void PaintLedGlyph(QImage& image, const TLedGlyph& glyph, int x, int y, int dotSize, int gap,
                   const TLedStyle& style) {
    if (direct(image, style)) {
        paintDots(image, glyph, x, y, dotSize, gap, style.Lit.rgba(), style.Inactive.rgba(),
                  style.DrawInactive);
        return;
    }
    QPainter p(&image);
    paintDotsWith(p, glyph, x, y, dotSize, gap, style);
}

void PaintLedText(QImage& image, const QString& text, int numChars, const TLedStyle& style) {
    image.fill(style.Background);
    if (numChars <= 0 || image.isNull())
        return;
    const int cellW = image.width() / numChars;
    const int cellH = image.height();
    // Largest pitch at which the columns leave a gap between cells and the rows fit.
    const int pitch = std::max(1, std::min(cellW / kLedGlyphCols, (cellH + 1) / kLedGlyphRows));
    const int dot = pitch > 1 ? pitch - 1 : 1;
    const int gap = pitch - dot;
    const int glyphW = kLedGlyphCols * pitch - gap;
    const int glyphH = kLedGlyphRows * pitch - gap;
    const int left = (image.width() - cellW * numChars) / 2;
    const int top = (cellH - glyphH) / 2;
    const bool straight = direct(image, style);
    std::optional<QPainter> painter;
    if (!straight)
        painter.emplace(&image);
    auto paint = [&](int cell, const TLedGlyph& glyph) {
        const int x = left + cell * cellW + (cellW - glyphW) / 2;
        if (straight)
            paintDots(image, glyph, x, top, dot, gap, style.Lit.rgba(), style.Inactive.rgba(),
                      style.DrawInactive);
        else
            paintDotsWith(*painter, glyph, x, top, dot, gap, style);
    };
    int cell = 0;
    ForEachLedCell(text, numChars, [&](int start, int length) {
        paint(cell++, LedGlyph(QStringView(text).mid(start, length)));
    });
    // The rest of the line is blank: only its unlit dots, if any, are drawn.
    if (style.DrawInactive)
        for (; cell < numChars; ++cell)
            paint(cell, TLedGlyph{});
}

uint8_t SegmentsOfDigit(int digit) {
    static constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                              0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    return digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
}

namespace {

// The seven segment rectangles of a digit in a cell: a digit box one pixel narrower and lower
// than the cell (the gap to the next cell), strokes a fifth of its width thick.
std::array<QRect, 7> segmentRects(const QRect& cell) {
    const int w = std::max(3, cell.width() - 1);
    const int h = std::max(5, cell.height() - 1);
    const int t = std::max(1, w / 5);
    const int mid = (h - t) / 2;
    const int x = cell.x();
    const int y = cell.y() + (cell.height() - h) / 2;
    const int hl = w - 2 * t; // horizontal stroke length
    const int upper = mid - t;
    const int lowerTop = mid + t;
    const int lower = h - t - lowerTop;
    return {
        QRect(x + t, y, hl, t),                   // a
        QRect(x + w - t, y + t, t, upper),        // b
        QRect(x + w - t, y + lowerTop, t, lower), // c
        QRect(x + t, y + h - t, hl, t),           // d
        QRect(x, y + lowerTop, t, lower),         // e
        QRect(x, y + t, t, upper),                // f
        QRect(x + t, y + mid, hl, t),             // g
    };
}

} // namespace

void PaintSegments(QImage& image, const QRect& cell, uint8_t litMask, const TLedStyle& style) {
    const auto rects = segmentRects(cell);
    QPainter p(&image);
    for (int s = 0; s < 7; ++s) {
        const bool lit = (litMask >> s) & 1;
        if (lit)
            p.fillRect(rects[s], style.Lit);
        else if (style.DrawInactive)
            p.fillRect(rects[s], style.Inactive);
    }
}

void PaintLedDigits(QImage& image, int value, int numDigits, const TLedStyle& style) {
    image.fill(style.Background);
    if (numDigits <= 0 || image.isNull())
        return;
    const int cellW = (image.width() - 1) / numDigits;
    const int left = (image.width() - cellW * numDigits + 1) / 2;
    int rest = std::max(value, 0);
    for (int i = numDigits - 1; i >= 0; --i) {
        const QRect cell(left + i * cellW, 0, cellW, image.height());
        PaintSegments(image, cell, SegmentsOfDigit(rest % 10), style);
        rest /= 10;
    }
}

void PaintLedSymbol(QImage& image, TLedSymbol symbol, bool lit, const TLedStyle& style) {
    image.fill(style.Background);
    if (image.isNull() || (!lit && !style.DrawInactive))
        return;
    const QColor color = lit ? style.Lit : style.Inactive;
    const QRect cell(0, 0, image.width(), image.height());
    if (symbol == TLedSymbol::Minus) {
        // The middle segment of a digit in this cell, centred across it.
        QRect bar = segmentRects(cell)[6];
        if ((image.width() - bar.width()) % 2 != 0)
            bar.setWidth(bar.width() + 1); // so that it can sit exactly in the middle
        bar.moveLeft((image.width() - bar.width()) / 2);
        fillRect(image, bar, color);
        return;
    }
    // Colon: two square dots of the stroke's thickness, centred, at a third and two thirds of
    // the digit's height.
    const auto rects = segmentRects(cell);
    const int t = rects[0].height();
    const int x = (image.width() - t) / 2;
    const int h = rects[3].bottom() - rects[0].top() + 1;
    const int y0 = rects[0].top();
    fillRect(image, QRect(x, y0 + h / 3 - t / 2, t, t), color);
    fillRect(image, QRect(x, y0 + (2 * h) / 3 - t / 2, t, t), color);
}
