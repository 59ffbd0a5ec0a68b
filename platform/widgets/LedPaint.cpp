// LED painting in plain functions; see LedPaint.h.
#include "platform/widgets/LedPaint.h"

#include <QPainter>

#include <algorithm>

namespace {

// The classic 5 x 7 character set for ASCII 32..126, column by column, bit 0 at the top.
constexpr uint8_t kFont[95][5] = {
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

constexpr int kCols = 5;
constexpr int kRows = 7;

void fillRect(QImage& image, const QRect& rect, const QColor& color) {
    QPainter p(&image);
    p.fillRect(rect, color);
}

} // namespace

std::array<uint8_t, 5> LedGlyph(QChar ch) {
    char16_t code = ch.unicode();
    if (code < 32 || code > 126) {
        // An accented letter shows as its base letter; a non-breaking space as a blank.
        if (code == 0xA0) {
            code = u' ';
        } else {
            QString decomposed = QString(ch).normalized(QString::NormalizationForm_D);
            code = decomposed.isEmpty() ? u'?' : decomposed.at(0).unicode();
            if (code < 32 || code > 126)
                code = u'?';
        }
    }
    const uint8_t* g = kFont[code - 32];
    return {g[0], g[1], g[2], g[3], g[4]};
}

QString LedTextWindow(const QString& caption, int offset, int numChars) {
    if (numChars <= 0)
        return {};
    offset = std::max(offset, 0);
    QString window = caption.mid(offset, numChars);
    if (window.size() < numChars)
        window += QString(numChars - window.size(), QLatin1Char(' '));
    return window;
}

namespace {

bool is32Bit(const QImage& image) {
    const QImage::Format f = image.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

// Fills a clipped rectangle of a 32-bit image with an opaque colour, straight into its lines
// (a QPainter per dot costs twenty times as much, and the text line has 770 dots).
void fillDot(QImage& image, const QRect& rect, QRgb colour) {
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + r.left(), line + r.right() + 1, colour);
    }
}

void paintGlyph(QImage& image, QPainter* p, QChar ch, int x, int y, int dotSize, int gap,
                const TLedStyle& style) {
    const auto columns = LedGlyph(ch);
    const int pitch = dotSize + gap;
    const QRgb lit = style.Lit.rgba();
    const QRgb inactive = style.Inactive.rgba();
    for (int c = 0; c < kCols; ++c) {
        for (int r = 0; r < kRows; ++r) {
            const bool on = (columns[c] >> r) & 1;
            if (!on && !style.DrawInactive)
                continue;
            const QRect dot(x + c * pitch, y + r * pitch, dotSize, dotSize);
            if (p)
                p->fillRect(dot, on ? style.Lit : style.Inactive);
            else
                fillDot(image, dot, on ? lit : inactive);
        }
    }
}

} // namespace

void PaintLedGlyph(QImage& image, QChar ch, int x, int y, int dotSize, int gap,
                   const TLedStyle& style) {
    if (is32Bit(image) && style.Lit.alpha() == 255 && style.Inactive.alpha() == 255) {
        paintGlyph(image, nullptr, ch, x, y, dotSize, gap, style);
        return;
    }
    QPainter p(&image);
    paintGlyph(image, &p, ch, x, y, dotSize, gap, style);
}

void PaintLedText(QImage& image, const QString& text, int numChars, const TLedStyle& style) {
    image.fill(style.Background);
    if (numChars <= 0 || image.isNull())
        return;
    const int cellW = image.width() / numChars;
    const int cellH = image.height();
    // Largest pitch at which five columns leave a gap between cells and seven rows fit.
    const int pitch = std::max(1, std::min(cellW / kCols, (cellH + 1) / kRows));
    const int dot = pitch > 1 ? pitch - 1 : 1;
    const int gap = pitch - dot;
    const int glyphW = kCols * pitch - gap;
    const int glyphH = kRows * pitch - gap;
    const int left = (image.width() - cellW * numChars) / 2;
    const int top = (cellH - glyphH) / 2;
    const QString shown = LedTextWindow(text, 0, numChars);
    for (int i = 0; i < numChars; ++i) {
        const int x = left + i * cellW + (cellW - glyphW) / 2;
        PaintLedGlyph(image, shown.at(i), x, top, dot, gap, style);
    }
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
