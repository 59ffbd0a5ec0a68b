// Draws the player's skin: the window background, the seven transport button strips, the
// flat-button face, the three state indicators, the tray icon and the equalizer window's
// picture, check-box glyphs, button face and button glyphs, as PNG files plus the Qt
// resource list (skin.qrc) that compiles them into the program. Run at build time:
//
//     sonmira_skingen OUTPUT_DIR
//
// Everything is drawn from code (no fonts, no input files) and the noise comes from a fixed
// seed, so the output is the same on every run and machine. The look: a dark brushed face,
// black LED wells, dark metal buttons whose symbols light up green when pressed.
#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextStream>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace {

const QColor kFaceTop(50, 54, 60);
const QColor kFaceBottom(24, 26, 30);
const QColor kHighlight(104, 110, 120);
const QColor kShadow(6, 6, 8);
const QColor kWell(0, 0, 0);
const QColor kGroove(7, 8, 9);
const QColor kPanel(20, 22, 25);
const QColor kEngrave(118, 126, 136);
const QColor kSymbol(188, 202, 188);
const QColor kSymbolDown(0, 255, 0);
const QColor kSymbolDisabled(74, 78, 84);

// A small fixed-seed generator for the brushed-metal grain.
struct TGrain {
    uint32_t state = 0x50A1E5u;
    int next(int spread) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 16) % static_cast<uint32_t>(2 * spread + 1)) - spread;
    }
};

int clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A sunken well: its inside filled, a shadow along the top and left edges, a highlight along
// the bottom and right ones.
void sunken(QPainter& p, const QRect& r, const QColor& inside) {
    p.fillRect(r, inside);
    p.setPen(kShadow);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(30, 32, 36));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
    p.setPen(kHighlight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// The header's capitals: five rows high, proportional, '#' for ink.
struct TCap {
    char Letter;
    const char* Rows[5];
};

constexpr TCap kCaps[] = {
    {'A', {".##.", "#..#", "####", "#..#", "#..#"}},
    {'B', {"###.", "#..#", "###.", "#..#", "###."}},
    {'C', {".###", "#...", "#...", "#...", ".###"}},
    {'D', {"###.", "#..#", "#..#", "#..#", "###."}},
    {'E', {"####", "#...", "###.", "#...", "####"}},
    {'F', {"####", "#...", "###.", "#...", "#..."}},
    {'G', {".###", "#...", "#.##", "#..#", ".###"}},
    {'H', {"#..#", "#..#", "####", "#..#", "#..#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'J', {"..##", "...#", "...#", "#..#", ".##."}},
    {'K', {"#..#", "#.#.", "##..", "#.#.", "#..#"}},
    {'L', {"#...", "#...", "#...", "#...", "####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".##.", "#..#", "#..#", "#..#", ".##."}},
    {'P', {"###.", "#..#", "###.", "#...", "#..."}},
    {'Q', {".##.", "#..#", "#..#", "#.#.", ".#.#"}},
    {'R', {"###.", "#..#", "###.", "#.#.", "#..#"}},
    {'S', {".###", "#...", ".##.", "...#", "###."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#..#", "#..#", "#..#", "#..#", ".##."}},
    {'V', {"#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#..#", "#..#", ".##.", "#..#", "#..#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"####", "...#", ".##.", "#...", "####"}},
    {' ', {"..", "..", "..", "..", ".."}},
};
constexpr int kCapRows = 5;

const TCap& cap(char letter) {
    for (const TCap& c : kCaps)
        if (c.Letter == letter)
            return c;
    return kCaps[sizeof kCaps / sizeof kCaps[0] - 1]; // the blank
}

// Width of text in header capitals, one pixel between letters.
int capsWidth(const char* text) {
    int width = 0;
    for (const char* p = text; *p; ++p)
        width += static_cast<int>(std::strlen(cap(*p).Rows[0])) + (p[1] ? 1 : 0);
    return width;
}

void paintCaps(QImage& image, const char* text, int x, int y, const QColor& color) {
    for (const char* p = text; *p; ++p) {
        const TCap& c = cap(*p);
        const int width = static_cast<int>(std::strlen(c.Rows[0]));
        for (int row = 0; row < kCapRows; ++row)
            for (int col = 0; col < width; ++col)
                if (c.Rows[row][col] == '#')
                    image.setPixelColor(x + col, y + row, color);
        x += width + 1;
    }
}

// Engraved header text: a dark shadow one pixel down and right under a light face, so the
// text takes kCapRows + 1 rows.
void engrave(QImage& image, const char* text, int x, int y, const QColor& color) {
    paintCaps(image, text, x + 1, y + 1, QColor(10, 11, 13));
    paintCaps(image, text, x, y, color);
}

// The face both windows share: a dark brushed gradient in a raised frame, 367 x 115.
QImage brushedFace() {
    QImage image(367, 115, QImage::Format_RGB32);
    {
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 115);
        g.setColorAt(0, kFaceTop);
        g.setColorAt(1, kFaceBottom);
        p.fillRect(image.rect(), g);
    }
    // Horizontal grain: each row drifts a little, each pixel a little more.
    TGrain grain;
    for (int y = 0; y < image.height(); ++y) {
        const int row = grain.next(2);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d = row + grain.next(2);
            const QRgb c = line[x];
            line[x] = qRgb(clamp255(qRed(c) + d), clamp255(qGreen(c) + d), clamp255(qBlue(c) + d));
        }
    }
    QPainter p(&image);
    // The raised outer frame.
    p.setPen(kHighlight);
    p.drawLine(0, 0, 366, 0);
    p.drawLine(0, 0, 0, 114);
    p.setPen(kShadow);
    p.drawLine(0, 114, 366, 114);
    p.drawLine(366, 0, 366, 114);
    p.setPen(QColor(70, 75, 82));
    p.drawLine(1, 1, 1, 113);
    p.setPen(QColor(14, 15, 17));
    p.drawLine(1, 113, 365, 113);
    p.drawLine(365, 1, 365, 113);
    p.end();
    return image;
}

// The window bitmap is a 16-bit one: keep its colours to what 5-6-5 can hold.
QImage sixteenBit(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32);
}

QImage background() {
    QImage image = brushedFace();
    QPainter p(&image);
    sunken(p, QRect(5, 9, 356, 23), kWell);     // the text line
    sunken(p, QRect(9, 35, 176, 43), kWell);    // the time readout and its captions
    sunken(p, QRect(211, 37, 42, 41), kWell);   // the nine track buttons
    sunken(p, QRect(257, 37, 104, 42), kPanel); // the six flat buttons
    sunken(p, QRect(5, 81, 356, 29), kGroove);  // the transport buttons
    // A thin rule in the readout well between the time and the track panels.
    p.fillRect(QRect(91, 39, 1, 35), QColor(0, 48, 0));
    p.end();

    // The header sits in the band between the frame's top line (row 0) and the text line's
    // well (from row 9) with one clear row above and below it, and inside the well's width.
    constexpr int kHeaderTop = 2;
    constexpr int kHeaderLeft = 8, kHeaderEnd = 358; // first column, column after the last
    engrave(image, "ORVANE", kHeaderLeft, kHeaderTop, QColor(92, 98, 106));
    engrave(image, "SONMIRA", kHeaderLeft + capsWidth("ORVANE") + 5, kHeaderTop, kEngrave);
    engrave(image, "STANDARD EDITION", kHeaderEnd - capsWidth("STANDARD EDITION"), kHeaderTop,
            QColor(92, 98, 106));
    return sixteenBit(image);
}

// The equalizer window: the same face, with a sunken rim around the light panel that covers
// all of it but a 6-pixel border.
QImage eqBackground() {
    QImage image = brushedFace();
    QPainter p(&image);
    const QRect rim(5, 5, 357, 105);
    p.setPen(kShadow);
    p.drawLine(rim.topLeft(), rim.topRight());
    p.drawLine(rim.topLeft(), rim.bottomLeft());
    p.setPen(kHighlight);
    p.drawLine(rim.bottomLeft(), rim.bottomRight());
    p.drawLine(rim.topRight(), rim.bottomRight());
    p.setPen(QColor(30, 32, 36));
    p.drawLine(4, 4, 362, 4);
    p.drawLine(4, 4, 4, 110);
    p.end();
    return sixteenBit(image);
}

enum TCheck { ckTicked, ckUnticked, ckGreyed };

// A 13 x 13 check-box glyph: a sunken black well (grey when greyed) with a tick in LED green
// (grey when greyed) or empty.
QImage checkGlyph(TCheck which) {
    QImage image(13, 13, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), which == ckGreyed ? QColor(72, 74, 78) : kWell);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 0, 11, 0);
    p.drawLine(0, 0, 0, 11);
    p.setPen(QColor(255, 255, 255));
    p.drawLine(0, 12, 12, 12);
    p.drawLine(12, 0, 12, 12);
    p.setPen(QColor(64, 64, 64));
    p.drawLine(1, 1, 10, 1);
    p.drawLine(1, 1, 1, 10);
    p.setPen(QColor(192, 192, 192));
    p.drawLine(1, 11, 11, 11);
    p.drawLine(11, 1, 11, 11);
    if (which != ckUnticked) {
        p.setPen(which == ckTicked ? kSymbolDown : QColor(150, 152, 156));
        for (int dy = 0; dy < 3; ++dy) {
            p.drawLine(3, 5 + dy, 5, 7 + dy);
            p.drawLine(5, 7 + dy, 9, 3 + dy);
        }
    }
    return image;
}

// A 9 x 9 button glyph on a transparent ground, from rows of '#' (symbol), '+' (dim) and '.'.
QImage pixelGlyph(const std::array<const char*, 9>& rows) {
    QImage image(9, 9, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const char c = rows[static_cast<size_t>(y)][x];
            if (c == '#')
                image.setPixelColor(x, y, kSymbol);
            else if (c == '+')
                image.setPixelColor(x, y, QColor(92, 98, 92));
        }
    return image;
}

using TSymbol = std::function<void(QPainter&, const QColor&)>;

QPolygonF triangle(double x0, double x1, double top, double bottom) {
    // A triangle with its base at x0 and its point at x1 (pointing right when x1 > x0).
    return QPolygonF({QPointF(x0, top), QPointF(x0, bottom), QPointF(x1, (top + bottom) / 2)});
}

void fillPolygon(QPainter& p, const QPolygonF& poly, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(poly);
}

// One button glyph, 50 x 25, in a state: 0 up, 1 disabled, 2 down.
void drawGlyph(QPainter& p, int left, int state, const TSymbol& symbol) {
    const QRectF body(left + 1.5, 1.5, 47, 22);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 1, 0, 24);
    if (state == 2) {
        g.setColorAt(0, QColor(22, 24, 27));
        g.setColorAt(1, QColor(40, 43, 48));
    } else if (state == 1) {
        g.setColorAt(0, QColor(44, 47, 52));
        g.setColorAt(1, QColor(30, 32, 36));
    } else {
        g.setColorAt(0, QColor(72, 77, 85));
        g.setColorAt(0.5, QColor(48, 52, 58));
        g.setColorAt(1, QColor(32, 35, 39));
    }
    p.setPen(QPen(QColor(2, 2, 3), 1));
    p.setBrush(g);
    p.drawRoundedRect(body, 3, 3);
    if (state == 0) {
        p.setPen(QPen(QColor(120, 126, 136), 1));
        p.drawLine(QPointF(left + 4, 2.5), QPointF(left + 46, 2.5));
    }
    p.save();
    const double shift = state == 2 ? 1 : 0;
    p.translate(left + shift, shift);
    const QColor color = state == 2 ? kSymbolDown : (state == 1 ? kSymbolDisabled : kSymbol);
    if (state == 2) {
        // A soft green glow behind the lit symbol.
        p.save();
        p.setOpacity(0.25);
        p.translate(0, 0);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                p.save();
                p.translate(dx, dy);
                symbol(p, QColor(0, 160, 0));
                p.restore();
            }
        p.restore();
    }
    symbol(p, color);
    p.restore();
    p.setRenderHint(QPainter::Antialiasing, false);
}

QImage buttonStrip(const TSymbol& symbol) {
    QImage image(151, 25, QImage::Format_RGB32);
    image.fill(kGroove);
    QPainter p(&image);
    for (int state = 0; state < 3; ++state)
        drawGlyph(p, state * 50, state, symbol);
    return image;
}

constexpr double kTop = 7;
constexpr double kBottom = 18;

// A flat button's face, w x h, on the colour of the panel around it.
QImage buttonFace(int w, int h, const QColor& around) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(around);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 1, 0, h - 1);
    g.setColorAt(0, QColor(60, 64, 71));
    g.setColorAt(1, QColor(30, 33, 37));
    p.setPen(QPen(QColor(4, 4, 5), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 2.5, 2.5);
    p.setPen(QPen(QColor(104, 110, 120), 1));
    p.drawLine(QPointF(4, 2.5), QPointF(w - 4, 2.5));
    return image;
}

// The 16-colour palette the indicators use (the standard VGA colours).
QVector<QRgb> vgaPalette() {
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// A 6 x 11 indicator: green (palette index 10) where lit(x, y), black elsewhere.
QImage indicator(const std::function<bool(int, int)>& lit) {
    QImage image(6, 11, QImage::Format_Indexed8);
    image.setColorTable(vgaPalette());
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, lit(x, y) ? 10 : 0);
    return image;
}

// The program's picture, drawn on a 32-unit grid at size x size pixels: a silver disc with a
// green play badge. The tray icon and the desktop's application icons.
QImage discIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / 32.0, size / 32.0);
    // A disc with a rainbow-free silver sheen and a dark hub.
    QConicalGradient sheen(16, 16, 30);
    sheen.setColorAt(0.0, QColor(235, 238, 242));
    sheen.setColorAt(0.25, QColor(140, 146, 156));
    sheen.setColorAt(0.5, QColor(230, 234, 238));
    sheen.setColorAt(0.75, QColor(130, 136, 146));
    sheen.setColorAt(1.0, QColor(235, 238, 242));
    p.setPen(QPen(QColor(40, 42, 46), 1));
    p.setBrush(sheen);
    p.drawEllipse(QPointF(16, 16), 14.5, 14.5);
    p.setBrush(QColor(60, 64, 70));
    p.drawEllipse(QPointF(16, 16), 5, 5);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(16, 16), 2, 2);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A green play symbol on a dark badge in the lower right.
    p.setPen(QPen(QColor(102, 102, 102), 1));
    p.setBrush(QColor(0, 0, 0));
    p.drawRoundedRect(QRectF(15.5, 15.5, 16, 16), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 255, 0));
    p.drawPolygon(QPolygonF({QPointF(20, 19), QPointF(20, 28), QPointF(28, 23.5)}));
    p.end();
    return image;
}

QImage trayIcon() {
    return discIcon(32).convertToFormat(
        QImage::Format_Indexed8, Qt::ThresholdDither | Qt::ThresholdAlphaDither | Qt::AvoidDither);
}

} // namespace

// The application icons for the desktop: DIR/hicolor/NxN/apps/sonmira.png, full colour.
int writeAppIcons(const QDir& out) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        const QString file = out.filePath(dir + QStringLiteral("/sonmira.png"));
        if (!QDir().mkpath(out.filePath(dir)) || !discIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "sonmira_skingen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

int main(int argc, char* argv[]) {
    if (argc == 3 && std::string_view(argv[1]) == "--app-icons")
        return writeAppIcons(QDir(QString::fromLocal8Bit(argv[2])));
    if (argc != 2) {
        std::fprintf(stderr, "usage: sonmira_skingen OUTPUT_DIR\n"
                             "       sonmira_skingen --app-icons OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "sonmira_skingen: cannot create %s\n", argv[1]);
        return 1;
    }

    const TSymbol stop = [](QPainter& p, const QColor& c) { p.fillRect(QRectF(20.5, 8, 9, 9), c); };
    const TSymbol play = [](QPainter& p, const QColor& c) {
        fillPolygon(p, triangle(20, 31, kTop, kBottom), c);
    };
    const TSymbol pause = [](QPainter& p, const QColor& c) {
        p.fillRect(QRectF(20, kTop, 3, kBottom - kTop), c);
        p.fillRect(QRectF(27, kTop, 3, kBottom - kTop), c);
    };
    const TSymbol prev = [](QPainter& p, const QColor& c) {
        p.fillRect(QRectF(18, kTop, 2, kBottom - kTop), c);
        fillPolygon(p, triangle(31, 21, kTop, kBottom), c);
    };
    const TSymbol next = [](QPainter& p, const QColor& c) {
        fillPolygon(p, triangle(19, 29, kTop, kBottom), c);
        p.fillRect(QRectF(30, kTop, 2, kBottom - kTop), c);
    };
    const TSymbol rew = [](QPainter& p, const QColor& c) {
        fillPolygon(p, triangle(25, 16, kTop, kBottom), c);
        fillPolygon(p, triangle(34, 25, kTop, kBottom), c);
    };
    const TSymbol ff = [](QPainter& p, const QColor& c) {
        fillPolygon(p, triangle(16, 25, kTop, kBottom), c);
        fillPolygon(p, triangle(25, 34, kTop, kBottom), c);
    };

    // Rows 1..11 of the play indicator are 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1 pixels wide.
    const auto playWidth = [](int y) { return y <= 5 ? y + 1 : 11 - y; };

    struct TOutput {
        const char* name;
        QImage image;
    };
    const std::vector<TOutput> outputs = {
        {"ff", buttonStrip(ff)},
        {"next", buttonStrip(next)},
        {"pause", buttonStrip(pause)},
        {"play", buttonStrip(play)},
        {"prev", buttonStrip(prev)},
        {"rew", buttonStrip(rew)},
        {"stop", buttonStrip(stop)},
        {"background", background()},
        {"flatface", buttonFace(34, 19, kPanel)},
        {"eqbackground", eqBackground()},
        {"checkticked", checkGlyph(ckTicked)},
        {"checkunticked", checkGlyph(ckUnticked)},
        {"checkgreyed", checkGlyph(ckGreyed)},
        {"eqbuttonface", buttonFace(59, 19, kWell)},
        // Reset: every fader at its middle.
        {"glyphreset", pixelGlyph({".+..+..+.", ".+..+..+.", ".+..+..+.", ".+..+..+.", "#########",
                                   "#########", ".+..+..+.", ".+..+..+.", ".+..+..+."})},
        // Save: an arrow down into a tray.
        {"glyphsave", pixelGlyph({"....#....", "....#....", "....#....", "..#####..", "...###...",
                                  "....#....", "#.......#", "#.......#", "#########"})},
        // Load: an arrow up out of a tray.
        {"glyphload", pixelGlyph({"....#....", "...###...", "..#####..", "....#....", "....#....",
                                  "....#....", "#.......#", "#.......#", "#########"})},
        {"IND_PLAY", indicator([&](int x, int y) { return x < playWidth(y); })},
        {"IND_PAUSE", indicator([](int x, int) { return x == 0 || x == 1 || x == 4 || x == 5; })},
        {"IND_STOP", indicator([](int, int) { return false; })},
        {"trayicon", trayIcon()},
    };

    QString qrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n"
                                 "<qresource prefix=\"/skin\">\n");
    for (const auto& o : outputs) {
        const QString file = QStringLiteral("%1.png").arg(QLatin1String(o.name));
        if (!o.image.save(out.filePath(file), "PNG")) {
            std::fprintf(stderr, "sonmira_skingen: cannot write %s\n", qPrintable(file));
            return 1;
        }
        qrc += QStringLiteral("  <file>%1</file>\n").arg(file);
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");

    // Write the list last, through a temporary file, so a failed run never leaves a list that
    // names missing pictures.
    QFile list(out.filePath(QStringLiteral("skin.qrc.tmp")));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(qrc.toUtf8()) < 0 ||
        !list.flush()) {
        std::fprintf(stderr, "sonmira_skingen: cannot write skin.qrc\n");
        return 1;
    }
    list.close();
    QFile::remove(out.filePath(QStringLiteral("skin.qrc")));
    if (!list.rename(out.filePath(QStringLiteral("skin.qrc")))) {
        std::fprintf(stderr, "sonmira_skingen: cannot write skin.qrc\n");
        return 1;
    }
    return 0;
}
