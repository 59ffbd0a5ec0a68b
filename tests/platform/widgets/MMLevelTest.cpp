// The level meter: its decibel scale, spots and zones, the decay, its picture, and that it does
// not repaint while its picture stays the same. The sizes are those of the equalizer window's
// meters: 17 x 97 with a lowered bevel of 1 (24 spots of 3 pixels).
#include "WidgetTestSupport.h"

#include "platform/widgets/MMLevel.h"

#include <gtest/gtest.h>

#include <QEvent>

#include <vector>

namespace {

struct TPercentCase {
    int Peak;
    double Percent;
};

class LevelPercentTest : public ::testing::TestWithParam<TPercentCase> {};

TEST_P(LevelPercentTest, SixtyDecibelsOverTheBar) {
    EXPECT_NEAR(LevelPercent(GetParam().Peak), GetParam().Percent, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Peaks, LevelPercentTest,
                         ::testing::Values(TPercentCase{32768, 100}, TPercentCase{32767, 100},
                                           TPercentCase{16384, 89.97}, // -6 dB
                                           TPercentCase{1036, 50.0},   // -30 dB
                                           TPercentCase{33, 0.10},     // just inside the range
                                           TPercentCase{32, 0},        // -60.2 dB
                                           TPercentCase{0, 0}, TPercentCase{-5, 0},
                                           TPercentCase{40000, 100}));

TEST(LevelGeometry, TwentyFourSpotsInThreeZones) {
    const TLevelStyle style;
    EXPECT_EQ(LevelSpotCount(95, style), 24);
    EXPECT_EQ(LevelSpotCount(94, style), 23);
    EXPECT_EQ(LevelInside(QSize(17, 97), style), QRect(1, 1, 15, 95));
    std::vector<int> zones;
    for (int i = 0; i < 24; ++i)
        zones.push_back(LevelSpotZone(i, 24, style));
    // Up to 50 % the first zone, up to 85 % the second, the rest the third.
    EXPECT_EQ(zones, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(LevelLitSpots(100, 24), 24);
    EXPECT_EQ(LevelLitSpots(50, 24), 12);
    EXPECT_EQ(LevelLitSpots(2.0, 24), 0);
    EXPECT_EQ(LevelLitSpots(2.1, 24), 1);
}

class LevelTest : public ::testing::Test {
protected:
    LevelTest() {
        meter.resize(17, 97);
        meter.SetDecayMode(dmStepUp);
        meter.SetDecay(7);
    }
    TMMLevel meter;
};

TEST_F(LevelTest, StepsUpAtOnceAndFallsSevenPercentPerDelivery) {
    EXPECT_EQ(meter.SpotCount(), 24);
    meter.LevelData(32768);
    EXPECT_EQ(meter.Level(), 100);
    EXPECT_EQ(meter.LitSpots(), 24);
    std::vector<int> lit;
    std::vector<int> resting;
    for (int i = 0; i < 16; ++i) {
        meter.LevelData(0);
        lit.push_back(meter.LitSpots());
        resting.push_back(meter.Resting());
    }
    // 93 %, 86 %, ... 2 %, then 0; it rests (more zeros change nothing) only once at 0, not
    // while an unlit 2 % is still falling.
    EXPECT_EQ(lit, (std::vector<int>{22, 21, 19, 17, 16, 14, 12, 11, 9, 7, 6, 4, 2, 0, 0, 0}));
    EXPECT_EQ(resting, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(meter.Level(), 0);

    // A quieter peak than the falling bar: the bar falls to it, no further.
    meter.LevelData(32768);
    meter.LevelData(16384); // 90 %
    EXPECT_EQ(meter.Level(), 93);
    meter.LevelData(16384);
    EXPECT_NEAR(meter.Level(), 89.97, 0.01);
    // A louder one: up at once.
    meter.LevelData(1036);
    meter.LevelData(1036);
    meter.LevelData(32768);
    EXPECT_EQ(meter.Level(), 100);
}

TEST_F(LevelTest, WithoutDecayItShowsEachPeakAsItComes) {
    meter.SetDecayMode(dmNone);
    meter.LevelData(32768);
    meter.LevelData(1036);
    EXPECT_NEAR(meter.Level(), 50.0, 0.01);
    EXPECT_EQ(meter.LitSpots(), 12);
    meter.LevelData(0);
    EXPECT_EQ(meter.LitSpots(), 0);
}

TEST_F(LevelTest, ResetDarkensAtOnce) {
    meter.LevelData(32768);
    meter.ResetData();
    EXPECT_EQ(meter.Level(), 0);
    EXPECT_EQ(meter.LitSpots(), 0);
}

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

TEST_F(LevelTest, RepaintsOnlyWhenTheLitSpotsChange) {
    meter.show();
    TPaintCounter counter;
    meter.installEventFilter(&counter);
    ASSERT_TRUE(WaitUntil([&] { return counter.Paints > 0; })); // the first showing
    auto paintsAfter = [&](const std::function<void()>& step) {
        counter.Paints = 0;
        step();
        // Whatever the step asked for is painted by now.
        QApplication::processEvents();
        QApplication::processEvents();
        return counter.Paints;
    };
    EXPECT_GE(paintsAfter([&] { meter.LevelData(32768); }), 1);
    // Falling from 100 % to 93 %: 24 spots become 22.
    EXPECT_GE(paintsAfter([&] { meter.LevelData(0); }), 1);
    // The same peak again, and a slightly different one that lights as many spots.
    meter.SetDecayMode(dmNone);
    EXPECT_GE(paintsAfter([&] { meter.LevelData(1036); }), 1);
    EXPECT_EQ(paintsAfter([&] { meter.LevelData(1036); }), 0);
    EXPECT_EQ(paintsAfter([&] { meter.LevelData(1040); }), 0);
    EXPECT_EQ(meter.LitSpots(), 12);
    // Silence while dark: nothing.
    meter.LevelData(0);
    QApplication::processEvents();
    EXPECT_EQ(paintsAfter([&] {
                  for (int i = 0; i < 10; ++i)
                      meter.LevelData(0);
              }),
              0);
}

// ---- The picture --------------------------------------------------------------------------

TEST(LevelPicture, BevelSpotsAndZoneColours) {
    QImage image(17, 97, QImage::Format_RGB32);
    PaintLevel(image, Qt::Vertical, TLevelStyle{}, 13);
    const QRgb grey = qRgb(128, 128, 128), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    EXPECT_EQ(image.pixel(0, 0), grey);
    EXPECT_EQ(image.pixel(16, 0), white);
    EXPECT_EQ(image.pixel(0, 96), white);
    EXPECT_EQ(image.pixel(16, 96), white);
    EXPECT_EQ(image.pixel(0, 50), grey);
    // Spot i covers rows 93 - 4i ... 95 - 4i, with a black row above it.
    auto spot = [&](int i) { return image.pixel(8, 94 - 4 * i); };
    EXPECT_EQ(spot(0), qRgb(0, 255, 0)); // lit, first zone
    EXPECT_EQ(image.pixel(1, 93), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(15, 95), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(8, 92), black);
    EXPECT_EQ(spot(11), qRgb(0, 255, 0));
    EXPECT_EQ(spot(12), qRgb(255, 255, 0)); // lit, second zone
    EXPECT_EQ(spot(13), qRgb(128, 128, 0)); // dark, second zone
    EXPECT_EQ(spot(19), qRgb(128, 128, 0));
    EXPECT_EQ(spot(20), qRgb(128, 0, 0)); // dark, third zone
    EXPECT_EQ(spot(23), qRgb(128, 0, 0));
    EXPECT_EQ(image.pixel(8, 1), qRgb(128, 0, 0));

    PaintLevel(image, Qt::Vertical, TLevelStyle{}, 0);
    EXPECT_EQ(spot(0), qRgb(0, 128, 0)); // dark, first zone
    PaintLevel(image, Qt::Vertical, TLevelStyle{}, 24);
    EXPECT_EQ(spot(23), qRgb(255, 0, 0));
}

TEST(LevelPicture, AHorizontalMeterFillsFromTheLeft) {
    QImage image(97, 17, QImage::Format_RGB32);
    PaintLevel(image, Qt::Horizontal, TLevelStyle{}, 1);
    EXPECT_EQ(image.pixel(1, 8), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(3, 8), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(4, 8), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 8), qRgb(0, 128, 0));
}

TEST_F(LevelTest, TheWidgetShowsWhatItLights) {
    meter.LevelData(1036); // 50 %: 12 spots
    QImage expected(17, 97, QImage::Format_RGB32);
    PaintLevel(expected, Qt::Vertical, meter.Style(), 12);
    EXPECT_EQ(Render(&meter), expected);
}

TEST_F(LevelTest, ThePicturesItKeepsFollowItsLookSizeAndOrientation) {
    auto expected = [&](QSize size, Qt::Orientation orientation, int lit) {
        QImage image(size, QImage::Format_RGB32);
        PaintLevel(image, orientation, meter.Style(), lit);
        return image;
    };
    meter.SetDecayMode(dmNone);
    meter.LevelData(1036); // 12 spots
    ASSERT_EQ(Render(&meter), expected({17, 97}, Qt::Vertical, 12));
    meter.LevelData(32768); // 24, then 12 again: the kept picture
    ASSERT_EQ(Render(&meter), expected({17, 97}, Qt::Vertical, 24));
    meter.LevelData(1036);
    EXPECT_EQ(Render(&meter), expected({17, 97}, Qt::Vertical, 12));
    // Another look: painted anew, not a kept picture of the old one.
    TLevelStyle look = meter.Style();
    look.Active[0] = QColor(0, 0, 255);
    meter.SetStyle(look);
    EXPECT_EQ(Render(&meter), expected({17, 97}, Qt::Vertical, 12));
    // Another size and orientation.
    meter.resize(97, 17);
    meter.SetOrientation(Qt::Horizontal);
    EXPECT_EQ(Render(&meter), expected({97, 17}, Qt::Horizontal, meter.LitSpots()));
}

} // namespace
