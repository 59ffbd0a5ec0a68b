// The level meter TMMLevel: a bar of LED spots that shows the peak level of one channel of the
// played audio, fed by the monitor chain's connector (TMMLevelSink).
//
// The bar's scale is in decibels: full scale (a peak of 32768) lights the whole bar, and each
// LevelRangeDb / 100 dB less takes one percent of the bar away, so a peak LevelRangeDb below full
// scale, and silence, light nothing. Point1 and Point2 split the bar, in percent of its length,
// into three zones: a spot whose upper end lies at or below Point1 has the first colour, at or
// below Point2 the second, above it the third; lit spots show the zone's active colour, dark
// ones its inactive colour.
//
// Decay: with dmNone the bar shows each peak as it comes. With dmStepUp the bar steps up at once
// to a higher peak and falls by at most Decay percent of its length per delivery, so after a loud
// peak it sinks over several refreshes instead of flickering (the connector delivers about every
// 46 ms while it is enabled, and a 0 when nothing was played, so the bar runs down after the
// music stops).
//
// The picture comes from PaintLevel, a plain function that renders into a QImage; the widget keeps
// each picture it painted (one for each number of lit spots, at its size and look), and repaints
// only when the number of lit spots (or its look) changes. User-interface thread only.
#pragma once

#include "platform/audio/Connector.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <vector>

enum TMMDecayMode { dmNone, dmStepUp };
enum class TBevelKind { None, Lowered, Raised };

// The look of a meter.
struct TLevelStyle {
    TBevelKind Bevel = TBevelKind::Lowered;
    int BevelWidth = 1;
    int SpotSize = 3; // length of a spot along the bar
    int SpotGap = 1;  // dark space between two spots
    QColor Background = QColor(0, 0, 0);
    // Zone colours from the bottom (or left) zone up.
    std::array<QColor, 3> Active = {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
    std::array<QColor, 3> Inactive = {QColor(0, 128, 0), QColor(128, 128, 0), QColor(128, 0, 0)};
    int Point1 = 50; // percent
    int Point2 = 85; // percent
};

// The decibels the whole bar spans.
inline constexpr double LevelRangeDb = 60.0;

// The bar's length in percent (0 ... 100) for a peak (0 ... 32768; outside values are limited).
double LevelPercent(int peak);

// The number of spots a bar of `length` pixels holds (the spots fill it from its start; the
// rest stays dark).
int LevelSpotCount(int length, const TLevelStyle& style);

// How many of `count` spots a level (percent) lights: the nearest whole number.
int LevelLitSpots(double percent, int count);

// The zone (0, 1, 2) of spot `index` (0 is the bottom or left one) among `count`.
int LevelSpotZone(int index, int count, const TLevelStyle& style);

// The inside of the bevel.
QRect LevelInside(QSize size, const TLevelStyle& style);

// Paints the meter: the bevel, the background and every spot, `lit` of them from the bottom
// (vertical) or the left (horizontal) in their active colours, the others in their inactive ones.
void PaintLevel(QImage& image, Qt::Orientation orientation, const TLevelStyle& style, int lit);

// Mouse events pass through to the control below (the meter takes no input).
class TMMLevel : public QWidget, public TMMLevelSink {
    Q_OBJECT
public:
    explicit TMMLevel(QWidget* parent = nullptr);

    Qt::Orientation Orientation() const { return FOrientation; }
    void SetOrientation(Qt::Orientation orientation);

    const TLevelStyle& Style() const { return FStyle; }
    void SetStyle(const TLevelStyle& style);

    TMMDecayMode DecayMode() const { return FDecayMode; }
    void SetDecayMode(TMMDecayMode mode) { FDecayMode = mode; }
    // Percent of the bar the level may fall per delivery with dmStepUp; at least 1.
    int Decay() const { return FDecay; }
    void SetDecay(int value) { FDecay = value > 0 ? value : 1; }

    // A peak from the connector (see TMMLevelSink); the bar follows as described above.
    void LevelData(int peak) override;
    bool Resting() const override { return FLevel <= 0; }
    // Darkens the bar at once (when the meter is no longer fed).
    void ResetData();

    // The level the bar shows, in percent, and what that lights.
    double Level() const { return FLevel; }
    int SpotCount() const;
    int LitSpots() const { return FLit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowLevel(double percent);

    Qt::Orientation FOrientation = Qt::Vertical;
    TLevelStyle FStyle;
    TMMDecayMode FDecayMode = dmNone;
    int FDecay = 1;
    double FLevel = 0;
    int FLit = 0;
    // The pictures painted so far, by the number of spots lit (for the present size and look).
    std::vector<QImage> FPictures;
};
