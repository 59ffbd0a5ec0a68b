// The level meter; see MMLevel.h.
#include "platform/widgets/MMLevel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// Converts the peak to decibels below full scale and maps LevelRangeDb onto the bar. For example,
// a peak of 32768 gives 0 dB and 100%, a peak near 328 gives about -40 dB and 33.3%, and a peak of
// 32 gives about -60.2 dB, which clamps to 0.
double LevelPercent(int peak) {
    if (peak <= 0)
        return 0;
    const double db = 20.0 * std::log10(std::min(peak, 32768) / 32768.0);
    return std::clamp(100.0 + db * 100.0 / LevelRangeDb, 0.0, 100.0);
}

int LevelSpotCount(int length, const TLevelStyle& style) {
    // The pitch is at least 1, so the division below can never be by zero.
    const int pitch = std::max(1, style.SpotSize) + std::max(0, style.SpotGap);
    // Adding one gap lets the last spot end without a trailing gap. With SpotSize 3, SpotGap 1 and
    // length 23, (23 + 1) / 4 = 6 spots, which fill exactly 6 * 4 - 1 = 23 pixels.
    return std::max(0, (length + std::max(0, style.SpotGap)) / pitch);
}

int LevelLitSpots(double percent, int count) {
    const long lit = std::lround(std::clamp(percent, 0.0, 100.0) * count / 100.0);
    return static_cast<int>(std::clamp<long>(lit, 0, count));
}

// The comparison uses whole numbers scaled by count to avoid rounding. With count 6, Point1 50 and
// Point2 85, index 2 (300 <= 300) is zone 0, index 3 (400 <= 510) is zone 1, and index 5 (600 >
// 510) is zone 2.
int LevelSpotZone(int index, int count, const TLevelStyle& style) {
    // The spot's upper end, (index + 1) / count of the bar, against the points (in percent).
    const long long top = (index + 1LL) * 100;
    if (top <= static_cast<long long>(style.Point1) * count)
        return 0;
    if (top <= static_cast<long long>(style.Point2) * count)
        return 1;
    return 2;
}

QRect LevelInside(QSize size, const TLevelStyle& style) {
    // A bevel of kind None takes no room, whatever BevelWidth says.
    const int b = style.Bevel == TBevelKind::None ? 0 : std::max(0, style.BevelWidth);
    return QRect(QPoint(0, 0), size).adjusted(b, b, -b, -b);
}

void PaintLevel(QImage& image, Qt::Orientation orientation, const TLevelStyle& style, int lit) {
    image.fill(style.Background);
    QPainter p(&image);
    if (style.Bevel != TBevelKind::None) {
        const QColor shadow(128, 128, 128);
        const QColor light(255, 255, 255);
        const bool lowered = style.Bevel == TBevelKind::Lowered;
        QRect r = image.rect();
        // Each pass draws one 1-pixel ring and then steps inward. The loop stops early once the
        // rectangle is used up.
        for (int k = 0; k < style.BevelWidth && r.width() > 0 && r.height() > 0; ++k) {
            p.setPen(lowered ? shadow : light);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(lowered ? light : shadow);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            r.adjust(1, 1, -1, -1);
        }
    }
    const QRect inside = LevelInside(image.size(), style);
    if (inside.isEmpty())
        return;
    const bool vertical = orientation == Qt::Vertical;
    const int spot = std::max(1, style.SpotSize);
    const int pitch = spot + std::max(0, style.SpotGap);
    const int count = LevelSpotCount(vertical ? inside.height() : inside.width(), style);
    for (int i = 0; i < count; ++i) {
        const int zone = LevelSpotZone(i, count, style);
        const QColor color = i < lit ? style.Active[static_cast<size_t>(zone)]
                                     : style.Inactive[static_cast<size_t>(zone)];
        // Vertical spots stack upward from the inside's bottom edge. Spot i covers rows bottom - i
        // * pitch - spot + 1 through bottom - i * pitch, so any spare pixels stay at the top (or
        // at the right when horizontal).
        const QRect r =
            vertical
                ? QRect(inside.left(), inside.bottom() + 1 - i * pitch - spot, inside.width(), spot)
                : QRect(inside.left() + i * pitch, inside.top(), spot, inside.height());
        p.fillRect(r, color);
    }
}

// ---- TMMLevel -----------------------------------------------------------------------------

TMMLevel::TMMLevel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMMLevel::SetOrientation(Qt::Orientation orientation) {
    FOrientation = orientation;
    // Cached pictures depend on orientation and size. The spot count may change, so FLit is
    // recomputed against it.
    FPictures.clear();
    FLit = LevelLitSpots(FLevel, SpotCount());
    update();
}

void TMMLevel::SetStyle(const TLevelStyle& style) {
    FStyle = style;
    // Same reason as SetOrientation: the cached pictures depend on the style, and so does the spot
    // count.
    FPictures.clear();
    FLit = LevelLitSpots(FLevel, SpotCount());
    update();
}

int TMMLevel::SpotCount() const {
    const QRect inside = LevelInside(size(), FStyle);
    return LevelSpotCount(FOrientation == Qt::Vertical ? inside.height() : inside.width(), FStyle);
}

void TMMLevel::LevelData(int peak) {
    double level = LevelPercent(peak);
    // With FLevel 80, FDecay 5 and a new reading of 30, the bar shows 75. A higher reading passes
    // straight through.
    if (FDecayMode == dmStepUp && level < FLevel)
        level = std::max(level, FLevel - FDecay);
    ShowLevel(level);
}

void TMMLevel::ResetData() {
    ShowLevel(0);
}

void TMMLevel::ShowLevel(double percent) {
    // The exact level is stored even when the picture stays the same, so decay continues from it.
    FLevel = percent;
    const int lit = LevelLitSpots(percent, SpotCount());
    if (lit == FLit)
        return; // the same picture: nothing to repaint
    FLit = lit;
    update();
}

void TMMLevel::resizeEvent(QResizeEvent* event) {
    FPictures.clear();
    FLit = LevelLitSpots(FLevel, SpotCount());
    QWidget::resizeEvent(event);
}

void TMMLevel::paintEvent(QPaintEvent*) {
    // Each picture is painted once and kept: a playing meter shows a few of them over and over.
    const size_t count = static_cast<size_t>(std::max(SpotCount(), 0)) + 1;
    if (FPictures.size() != count)
        FPictures.assign(count, QImage());
    QImage& picture =
        FPictures[std::clamp<size_t>(static_cast<size_t>(std::max(FLit, 0)), 0, count - 1)];
    if (picture.isNull()) {
        // The picture covers the whole widget, which is why the constructor sets
        // WA_OpaquePaintEvent.
        picture = QImage(size(), QImage::Format_RGB32);
        PaintLevel(picture, FOrientation, FStyle, FLit);
    }
    QPainter(this).drawImage(0, 0, picture);
}
