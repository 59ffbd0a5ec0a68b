// The slider: where the thumb and the ticks stand, the rules of a position set from code, the
// mouse, wheel and keys, and its picture. The sizes are those of the equalizer's band sliders:
// 15 x 85, a 15 x 7 thumb, -20 ... +20 with +20 at the top (a thumb travel of 78 pixels).
#include "WidgetTestSupport.h"

#include "platform/widgets/MMSlider.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWheelEvent>

namespace {

// Used both as the widget size and, in the geometry calls below, as a length of 85 and a thumb
// length of 7 across a thickness of 15.
constexpr QSize kSize(15, 85);

// Each test gets a fresh 15 x 85 slider with the range -20 ... 20 and the position at 0, the value
// the mouse tests take their thumb rows from.
class SliderTest : public ::testing::Test {
protected:
    SliderTest() {
        slider.resize(kSize);
        slider.SetRange(-20, 20);
        // Records the position as read inside the notice, so notices holds each value the slider
        // reported, in order; tests clear it after any setup that may itself notify.
        slider.OnChange = [this](QWidget* sender) {
            EXPECT_EQ(sender, &slider);
            notices.push_back(slider.Position());
        };
    }
    // sendEvent delivers at once, so the slider has handled the key when this returns; no key
    // release follows it.
    void Key(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    // The angle delta is vertical and the pixel delta empty; 120 is one wheel notch, and the point
    // lies within the slider.
    void Wheel(int delta) {
        QWheelEvent event(QPointF(7, 40), slider.mapToGlobal(QPointF(7, 40)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&slider, &event);
    }

    TMMSlider slider;
    std::vector<int> notices;
};

} // namespace

// ---- Geometry -----------------------------------------------------------------------------

struct TOffsetCase {
    int Position;
    int Offset;
};

class ThumbOffsetTest : public ::testing::TestWithParam<TOffsetCase> {};

// The thumb travels 85 - 7 = 78 pixels over 40 steps, 1.95 pixels a step, rounded to the nearest
// pixel: 19 gives 1.95 -> 2, 1 gives 37.05 -> 37, -1 gives 40.95 -> 41.
TEST_P(ThumbOffsetTest, MaxAtTheTopMinAtTheBottomOfAVerticalSlider) {
    EXPECT_EQ(SliderThumbOffset(Qt::Vertical, 85, 7, -20, 20, GetParam().Position),
              GetParam().Offset);
}

// 30 and -128 lie outside -20 ... 20 and land at offsets 0 and 78, the ends of the travel.
INSTANTIATE_TEST_SUITE_P(Equalizer, ThumbOffsetTest,
                         ::testing::Values(TOffsetCase{20, 0}, TOffsetCase{19, 2},
                                           TOffsetCase{1, 37}, TOffsetCase{0, 39},
                                           TOffsetCase{-1, 41}, TOffsetCase{-20, 78},
                                           // outside the range: at the nearest end
                                           TOffsetCase{30, 0}, TOffsetCase{-128, 78}));

// The rounding in SliderThumbOffset must be undone by SliderPositionAt for every whole position in
// both orientations; the streamed orientation and position name a failing case.
TEST(SliderGeometry, EveryPositionComesBackFromItsThumbPlace) {
    for (Qt::Orientation o : {Qt::Vertical, Qt::Horizontal})
        for (int p = -20; p <= 20; ++p)
            EXPECT_EQ(SliderPositionAt(o, 85, 7, -20, 20, SliderThumbOffset(o, 85, 7, -20, 20, p)),
                      p)
                << o << " " << p;
    // Beyond the ends of the travel: the end positions.
    EXPECT_EQ(SliderPositionAt(Qt::Vertical, 85, 7, -20, 20, -9), 20);
    // Offsets -9 and 200 lie outside 0 ... 78 and give the end values, +20 above the travel and
    // -20 below it.
    EXPECT_EQ(SliderPositionAt(Qt::Vertical, 85, 7, -20, 20, 200), -20);
}

// The reverse of the vertical slider: -20 at offset 0 and +20 at offset 78.
TEST(SliderGeometry, AHorizontalSliderHasMinAtTheLeft) {
    EXPECT_EQ(SliderThumbOffset(Qt::Horizontal, 85, 7, -20, 20, -20), 0);
    EXPECT_EQ(SliderThumbOffset(Qt::Horizontal, 85, 7, -20, 20, 20), 78);
    // Along a horizontal slider the thumb's 7 pixels run in x and it spans the full height of 15.
    EXPECT_EQ(SliderThumbRect(QSize(85, 15), Qt::Horizontal, TSliderStyle{}, -20, 20, 20),
              QRect(78, 0, 7, 15));
}

// A thumb 11 wide in a track 15 wide leaves 4 pixels, 2 on each side; position 0 still puts its
// top at row 39.
TEST(SliderGeometry, TheThumbIsCentredAcrossTheTrack) {
    TSliderStyle style;
    style.ThumbThickness = 11;
    EXPECT_EQ(SliderThumbRect(QSize(15, 85), Qt::Vertical, style, -20, 20, 0), QRect(2, 39, 11, 7));
}

// Each tick lies 3 pixels below its value's thumb offset, the middle row of a thumb covering
// offset ... offset + 6; the 21 places step 2 values apart from -20.
TEST(SliderGeometry, TwentyOneTicksEachAtTheThumbsMiddleForItsValue) {
    const std::vector<int> places = SliderTickPlaces(kSize, Qt::Vertical, TSliderStyle{}, -20, 20);
    ASSERT_EQ(places.size(), 21u);
    EXPECT_EQ(places.front(), 81); // -20 at the bottom
    EXPECT_EQ(places.back(), 3);   // +20 at the top
    for (size_t i = 0; i < places.size(); ++i) {
        const int value = -20 + 2 * static_cast<int>(i);
        EXPECT_EQ(places[i], SliderThumbOffset(Qt::Vertical, 85, 7, -20, 20, value) + 3) << i;
    }
    // With a TickCount of 1 no ticks are placed at all.
    TSliderStyle none;
    none.TickCount = 1;
    EXPECT_TRUE(SliderTickPlaces(kSize, Qt::Vertical, none, -20, 20).empty());
}

// ---- Positions set from code ----------------------------------------------------------------

struct TSetCase {
    const char* Name;
    int Start;
    int Request;
    int Position;
    bool Notified;
};

class SliderSetTest : public SliderTest, public ::testing::WithParamInterface<TSetCase> {};

// The start is set and its notice discarded, so only the second request counts; it is first
// limited to the range, and a notice follows only if the limited position differs from the start,
// so 20 asked for 30 stays 20 silently.
TEST_P(SliderSetTest, LimitsThenNotifiesUnlessUnchanged) {
    const TSetCase& c = GetParam();
    slider.SetPosition(c.Start);
    notices.clear();
    slider.SetPosition(c.Request);
    EXPECT_EQ(slider.Position(), c.Position);
    EXPECT_EQ(notices, c.Notified ? std::vector<int>{c.Position} : std::vector<int>{});
}

// The name function turns each case's Name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Rules, SliderSetTest,
    ::testing::Values(TSetCase{"Changed", 0, 7, 7, true}, TSetCase{"Equal", 7, 7, 7, false},
                      TSetCase{"AboveTheRange", 0, 30, 20, true},
                      TSetCase{"AboveTheRangeAtTheTop", 20, 30, 20, false},
                      TSetCase{"BelowTheRange", 3, -128, -20, true},
                      TSetCase{"BelowTheRangeAtTheBottom", -20, -21, -20, false}),
    [](const auto& param) { return std::string(param.param.Name); });

// Narrowing to -10 ... 10 pulls 15 down to 10 with one notice; widening back leaves 10 inside the
// range, so no second notice comes.
TEST_F(SliderTest, ANarrowerRangeBringsThePositionIntoItWithANotice) {
    slider.SetPosition(15);
    notices.clear();
    slider.SetRange(-10, 10);
    EXPECT_EQ(slider.Position(), 10);
    EXPECT_EQ(notices, std::vector<int>{10});
    slider.SetRange(-20, 20);
    EXPECT_EQ(notices.size(), 1u);
}

// ---- Keys, wheel and mouse ----------------------------------------------------------------

struct TKeyCase {
    const char* Name;
    int Key;
    int Start;
    int Position;
};

class SliderKeyTest : public SliderTest, public ::testing::WithParamInterface<TKeyCase> {};

// A key that leaves the position where it was, as Down at -20 does, sends no notice.
TEST_P(SliderKeyTest, MovesAsTheKeySays) {
    slider.SetPosition(GetParam().Start);
    notices.clear();
    Key(GetParam().Key);
    EXPECT_EQ(slider.Position(), GetParam().Position);
    EXPECT_EQ(notices.size(), GetParam().Start == GetParam().Position ? 0u : 1u);
}

// Arrows move by 1 and the page keys by 5, both limited to the range (18 + 5 stops at 20); Home
// goes to the maximum and End to the minimum.
INSTANTIATE_TEST_SUITE_P(Keys, SliderKeyTest,
                         ::testing::Values(TKeyCase{"Up", Qt::Key_Up, 0, 1},
                                           TKeyCase{"Right", Qt::Key_Right, 0, 1},
                                           TKeyCase{"Down", Qt::Key_Down, 0, -1},
                                           TKeyCase{"Left", Qt::Key_Left, 0, -1},
                                           TKeyCase{"PageUp", Qt::Key_PageUp, 0, 5},
                                           TKeyCase{"PageDown", Qt::Key_PageDown, 0, -5},
                                           TKeyCase{"PageUpNearTheTop", Qt::Key_PageUp, 18, 20},
                                           TKeyCase{"DownAtTheBottom", Qt::Key_Down, -20, -20},
                                           TKeyCase{"HomeIsTheTop", Qt::Key_Home, 0, 20},
                                           TKeyCase{"EndIsTheBottom", Qt::Key_End, 0, -20}),
                         [](const auto& param) { return std::string(param.param.Name); });

// One notch up gives 1; two notches down give 0 and then -1, each step with its own notice.
TEST_F(SliderTest, TheWheelMovesOneLinePerNotch) {
    Wheel(120);
    EXPECT_EQ(slider.Position(), 1);
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(slider.Position(), -1);
    EXPECT_EQ(notices, (std::vector<int>{1, 0, -1}));
}

// Pressing inside the thumb starts a drag without moving it; later positions follow the mouse's
// distance from where the thumb was taken.
TEST_F(SliderTest, DraggingTheThumbFollowsTheMouse) {
    // At 0 the thumb covers rows 39 ... 45; take it by its row 42.
    ASSERT_EQ(slider.ThumbRect(), QRect(0, 39, 15, 7));
    SendMouse(&slider, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(7, 42));
    EXPECT_TRUE(slider.Dragging());
    EXPECT_TRUE(notices.empty());
    // 10 pixels at 1.95 pixels a step is 5.13 steps, so the position rises from 0 to 5.
    SendMouse(&slider, QEvent::MouseMove, Qt::NoButton, QPoint(7, 32)); // 10 pixels up
    EXPECT_EQ(slider.Position(), 5);
    SendMouse(&slider, QEvent::MouseMove, Qt::NoButton, QPoint(7, -50)); // far above
    EXPECT_EQ(slider.Position(), 20);
    // The mouse is outside the widget in both directions, yet the drag still tracks it and stops
    // at -20.
    SendMouse(&slider, QEvent::MouseMove, Qt::NoButton, QPoint(30, 300)); // far below
    EXPECT_EQ(slider.Position(), -20);
    SendMouse(&slider, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(30, 300));
    EXPECT_FALSE(slider.Dragging());
    // After the release, a move is no longer a drag, so the position stays at -20.
    SendMouse(&slider, QEvent::MouseMove, Qt::NoButton, QPoint(7, 3));
    EXPECT_EQ(slider.Position(), -20);
    EXPECT_EQ(notices, (std::vector<int>{5, 20, -20}));
}

// Row 12 lies above the thumb (rows 39 ... 45), so the press pages up by 5 at once and starts
// repeating; RepeatStep is called directly to take the repeat's steps.
TEST_F(SliderTest, APressBesideTheThumbPagesTowardTheMouseUntilItGetsThere) {
    SendMouse(&slider, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(7, 12));
    EXPECT_EQ(slider.Position(), 5);
    EXPECT_TRUE(slider.Repeating());
    slider.RepeatStep();
    EXPECT_EQ(slider.Position(), 10);
    slider.RepeatStep(); // 15: the thumb (rows 10 ... 16) now lies under the mouse
    EXPECT_EQ(slider.Position(), 15);
    slider.RepeatStep();
    // The thumb already covers row 12, so this step neither moves it nor sends a notice, and the
    // repeat stops.
    EXPECT_EQ(slider.Position(), 15);
    EXPECT_FALSE(slider.Repeating());
    SendMouse(&slider, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(7, 12));

    // Below the thumb, downward; the release ends the repeat.
    SendMouse(&slider, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(7, 80));
    // The thumb at 15 covers rows 10 ... 16, so row 80 lies below it and one page down gives 10.
    EXPECT_EQ(slider.Position(), 10);
    SendMouse(&slider, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(7, 80));
    EXPECT_FALSE(slider.Repeating());
    EXPECT_EQ(notices, (std::vector<int>{5, 10, 15, 10}));
}

// A right press and release do nothing; once disabled, neither a key nor a left press moves the
// slider or sends a notice.
TEST_F(SliderTest, OtherButtonsAndADisabledSliderDoNothing) {
    SendMouse(&slider, QEvent::MouseButtonPress, Qt::RightButton, QPoint(7, 5));
    SendMouse(&slider, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(7, 5));
    EXPECT_EQ(slider.Position(), 0);
    slider.setEnabled(false);
    Key(Qt::Key_Up);
    SendMouse(&slider, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(7, 5));
    EXPECT_EQ(slider.Position(), 0);
    EXPECT_TRUE(notices.empty());
}

// ---- The picture --------------------------------------------------------------------------

namespace {

// The image starts fully transparent, so any pixel the painter leaves alone reads as '.' in Row.
QImage PaintAt(int position, bool enabled = true) {
    QImage image(kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    PaintSlider(image, {.Orientation = Qt::Vertical,
                        .Min = -20,
                        .Max = 20,
                        .Position = position,
                        .Style = TSliderStyle{},
                        .Enabled = enabled});
    return image;
}

// One row of the image as characters: '#' black, 'g' dark grey, '.' transparent, 'o' other.
std::string Row(const QImage& image, int y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb c = image.pixel(x, y);
        if (qAlpha(c) == 0)
            row += '.';
        else if (c == qRgb(0, 0, 0))
            row += '#';
        else if (c == qRgb(128, 128, 128))
            row += 'g';
        else
            row += 'o';
    }
    return row;
}

} // namespace

// Row 3 is the +20 tick and row 81 the -20 tick; their lines reach 7 pixels in from each side,
// while +18's reach 5, and row 5 between two ticks stays empty.
TEST(SliderPicture, TicksOnBothSidesEveryFifthLonger) {
    const QImage image = PaintAt(0);
    EXPECT_EQ(Row(image, 3), "#######.#######"); // +20, enlarged
    EXPECT_EQ(Row(image, 7), "#####.....#####"); // +18
    EXPECT_EQ(Row(image, 5), "...............");
    EXPECT_EQ(Row(image, 81), "#######.#######"); // -20, enlarged
}

// At 0 the thumb's top and left edges are white and its inside silver, with a grey row and a black
// row along its bottom and a black right edge; row 42 is its middle and the place of the 0 tick.
TEST(SliderPicture, TheRaisedThumbWithItsMark) {
    const QImage image = PaintAt(0); // rows 39 ... 45
    const QRgb silver = qRgb(192, 192, 192);
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(image.pixel(0, 39), white);
    EXPECT_EQ(image.pixel(13, 39), white);
    EXPECT_EQ(image.pixel(0, 44), white);
    EXPECT_EQ(image.pixel(5, 40), silver);
    EXPECT_EQ(Row(image, 42), "oo##########og#"); // the mark, over the 0 tick
    EXPECT_EQ(Row(image, 44), "oggggggggggggg#");
    EXPECT_EQ(Row(image, 45), "###############");
    // The ticks of +2 and -2 just above and below it.
    EXPECT_EQ(Row(image, 38), "#####.....#####");
    EXPECT_EQ(Row(image, 46), "#####.....#####");
}

// At 20 the thumb covers rows 0 ... 6, so row 3 holds its mark, drawn grey like the -20 tick at
// row 81.
TEST(SliderPicture, ADisabledSliderDrawsItsTicksAndMarkGrey) {
    const QImage image = PaintAt(20, false);
    EXPECT_EQ(Row(image, 81), "ggggggg.ggggggg");
    EXPECT_EQ(Row(image, 3), "ooggggggggggog#");
}
