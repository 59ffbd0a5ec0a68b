// The LED controls: the scrolling text label, the panels and the colon and minus digits.
#include "WidgetTestSupport.h"

#include "platform/widgets/LedControls.h"

#include <gtest/gtest.h>

namespace {

// 22 blanks match the default NumChars, so a caption built this way starts fully dark and its text
// enters from the right edge.
const QString kBlanks(22, QLatin1Char(' '));
// A display caption as the player makes it for a text longer than 22 characters.
const QString kLongCaption = kBlanks + QStringLiteral("Artist Name/A Rather Long Title");

// SetUp shows the label, because its timer runs only while the label is visible, as the
// hidden-window test shows.
class LedLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        label.resize(352, 20);
        label.show();
    }
    TLedLabel label;
};

} // namespace

TEST_F(LedLabelTest, StartsStillAt22Characters) {
    EXPECT_EQ(label.NumChars(), 22);
    EXPECT_FALSE(label.AutoScroll());
    EXPECT_EQ(label.ScrollInterval(), 100);
    label.SetCaption(QStringLiteral("Scanning ..."));
    // "Scanning ..." is 12 characters, so 10 blanks pad the window to the 22 cells.
    EXPECT_EQ(label.VisibleText(), QStringLiteral("Scanning ...") + QString(10, QLatin1Char(' ')));
    label.Step();
    EXPECT_EQ(label.ScrollPosition(), 0); // no scrolling while AutoScroll is off
    EXPECT_FALSE(label.Scrolling());
}

TEST_F(LedLabelTest, EachStepMovesTheTextOneCharacterAndItWrapsAtTheEnd) {
    label.SetCaption(kLongCaption);
    label.SetAutoScroll(true);
    EXPECT_TRUE(label.Scrolling());
    // At position 0 the window holds the caption's first 22 characters, all of them blanks.
    EXPECT_EQ(label.VisibleText(), kBlanks); // enters from the right
    label.Step();
    // Position 1 shows characters 1..22: 21 blanks, then the 'A' of the text.
    EXPECT_EQ(label.VisibleText(), QString(21, QLatin1Char(' ')) + QLatin1Char('A'));
    for (int i = 1; i < 22; ++i)
        label.Step();
    // After 22 steps the window starts exactly at the text, past all the blanks.
    EXPECT_EQ(label.ScrollPosition(), 22);
    EXPECT_EQ(label.VisibleText(), kLongCaption.mid(22, 22));
    // On to the last character, then back to the start.
    while (label.ScrollPosition() != kLongCaption.size() - 1)
        label.Step();
    // kLongCaption is 22 + 31 = 53 characters, so the last position is 52. There the window holds
    // the final 'e' and 21 padding blanks.
    EXPECT_EQ(label.VisibleText(), QStringLiteral("e") + QString(21, QLatin1Char(' ')));
    // One step past the last character wraps to 0 rather than scrolling through an empty window.
    label.Step();
    EXPECT_EQ(label.ScrollPosition(), 0);
    EXPECT_EQ(label.VisibleText(), kBlanks);
}

// Characters of any script scroll one character a step, a character beyond the first 65536
// and a letter with a combining mark included, and the line wraps after its last character.
TEST_F(LedLabelTest, ScrollsCharactersNotCodeUnits) {
    // The title is 7 characters but 10 UTF-16 units. The character beyond the first 65536 takes
    // two units, and the 'e' with its combining acute takes two more.
    const QString title = QString::fromUtf8("日本\U0001F3B5Cafe\u0301");
    label.SetCaption(kBlanks + title);
    label.SetAutoScroll(true);
    for (int i = 0; i < 22; ++i)
        label.Step();
    // At position 22 the window shows all 7 characters plus 15 blanks, 22 in all.
    EXPECT_EQ(label.VisibleText(), title + QString(15, QLatin1Char(' ')));
    label.Step();
    label.Step();
    // Two more steps drop the first two characters; the one made of two UTF-16 units moves as a
    // whole.
    EXPECT_EQ(label.VisibleText(),
              QString::fromUtf8("\U0001F3B5Cafe\u0301") + QString(17, QLatin1Char(' ')));
    for (int i = 0; i < 4; ++i)
        label.Step();
    EXPECT_EQ(label.ScrollPosition(), 28); // the last of 22 blanks and 7 characters
    // The combining mark stays with its 'e' in the last cell, not split into a cell of its own.
    EXPECT_EQ(label.VisibleText(), QString::fromUtf8("e\u0301") + QString(21, QLatin1Char(' ')));
    label.Step();
    EXPECT_EQ(label.ScrollPosition(), 0);
    EXPECT_EQ(label.VisibleText(), kBlanks);
}

// Switching AutoScroll on again while it is already on keeps the place. Switching it off rewinds
// to position 0, so turning it back on starts from the beginning.
TEST_F(LedLabelTest, SwitchingAutoScrollOnRestartsFromTheBeginning) {
    label.SetCaption(kLongCaption);
    label.SetAutoScroll(true);
    for (int i = 0; i < 30; ++i)
        label.Step();
    label.SetAutoScroll(true); // unchanged: keeps its place
    EXPECT_EQ(label.ScrollPosition(), 30);
    label.SetAutoScroll(false);
    EXPECT_FALSE(label.Scrolling());
    EXPECT_EQ(label.VisibleText(), kBlanks); // still shows the caption from its start
    label.SetAutoScroll(true);
    EXPECT_EQ(label.ScrollPosition(), 0);
    label.Step();
    EXPECT_EQ(label.ScrollPosition(), 1);
}

TEST_F(LedLabelTest, HiddenItStandsStillAndShownAgainItScrollsOnFromItsPlace) {
    QWidget window;
    TLedLabel inWindow(&window);
    inWindow.SetCaption(kLongCaption);
    inWindow.SetAutoScroll(true);
    // Scrolling() reports a running timer, which needs both AutoScroll and a label that is really
    // visible. A child of an unshown window is not.
    EXPECT_FALSE(inWindow.Scrolling()); // its window is not shown yet
    window.show();
    EXPECT_TRUE(inWindow.Scrolling());
    for (int i = 0; i < 3; ++i)
        inWindow.Step();
    // The window goes into the tray: no timer runs for a text nobody sees.
    window.hide();
    EXPECT_FALSE(inWindow.Scrolling());
    window.show();
    EXPECT_TRUE(inWindow.Scrolling());
    // Hiding stops the timer but keeps position 3, so showing the window again scrolls on from
    // there.
    EXPECT_EQ(inWindow.ScrollPosition(), 3);
}

TEST_F(LedLabelTest, TheSameCaptionKeepsThePlaceAndANewOneStartsOver) {
    label.SetCaption(kLongCaption);
    label.SetAutoScroll(true);
    for (int i = 0; i < 5; ++i)
        label.Step();
    // An identical caption leaves position 5 alone. A different one resets to 0, and an empty one
    // also stops the timer, after which Step does nothing.
    label.SetCaption(kLongCaption);
    EXPECT_EQ(label.ScrollPosition(), 5);
    label.SetCaption(kBlanks + QStringLiteral("Another text, long enough too"));
    EXPECT_EQ(label.ScrollPosition(), 0);
    label.SetCaption(QString());
    EXPECT_FALSE(label.Scrolling()); // nothing to scroll
    label.Step();
    EXPECT_EQ(label.ScrollPosition(), 0);
}

TEST_F(LedLabelTest, TheTimerStepsTheTextInTheEventLoop) {
    label.SetCaption(kLongCaption);
    // A 1 ms interval lets the real timer reach position 3 quickly, without calling Step.
    label.SetScrollInterval(1);
    label.SetAutoScroll(true);
    EXPECT_TRUE(WaitUntil([&] { return label.ScrollPosition() >= 3; }));
    label.SetAutoScroll(false);
    QApplication::processEvents();
    // Switching off resets to 0, and the events processed afterwards bring no tick that moves it
    // again.
    EXPECT_EQ(label.ScrollPosition(), 0);
}

TEST_F(LedLabelTest, PaintsWhatItShows) {
    label.SetCaption(kLongCaption);
    label.SetAutoScroll(true);
    for (int i = 0; i < 25; ++i)
        label.Step();
    QImage expected(352, 20, QImage::Format_RGB32);
    // The expected picture is the visible window painted in 22 cells with the label's own style,
    // so the widget paints exactly what VisibleText reports.
    PaintLedText(expected, label.VisibleText(), 22, label.Style());
    EXPECT_EQ(Render(&label), expected);
}

TEST_F(LedLabelTest, RoutesMouseEventsWithTheSenderAndItsOwnCoordinates) {
    struct TNote {
        QWidget* Sender;
        Qt::MouseButton Button;
        QPoint Pos;
    };
    std::vector<TNote> downs, moves, ups;
    // The handlers drop the modifiers and note the sender, the button and the position as
    // delivered.
    label.OnMouseDown = [&](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers, const QPoint& p) {
        downs.push_back({s, b, p});
    };
    label.OnMouseMove = [&](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers, const QPoint& p) {
        moves.push_back({s, b, p});
    };
    label.OnMouseUp = [&](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers, const QPoint& p) {
        ups.push_back({s, b, p});
    };
    SendMouse(&label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 5));
    // A move with no button held is still routed to OnMouseMove, reporting Qt::NoButton.
    SendMouse(&label, QEvent::MouseMove, Qt::NoButton, QPoint(40, 7));
    SendMouse(&label, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(41, 8));
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(downs[0].Sender, &label);
    EXPECT_EQ(downs[0].Button, Qt::LeftButton);
    EXPECT_EQ(downs[0].Pos, QPoint(10, 5));
    EXPECT_EQ(moves[0].Button, Qt::NoButton);
    EXPECT_EQ(moves[0].Pos, QPoint(40, 7));
    EXPECT_EQ(ups[0].Pos, QPoint(41, 8));
}

// ---- Panels and digits --------------------------------------------------------------------

struct TClampCase {
    int Set;
    int Kept;
};

// Each case sets one value. Values above 100 (101 and 255) are kept as 100, and -1 is kept as 0.
class LedPanelClampTest : public ::testing::TestWithParam<TClampCase> {};

TEST_P(LedPanelClampTest, KeepsTheValueWithinItsRange) {
    TLedPanel panel;
    panel.SetValue(GetParam().Set);
    EXPECT_EQ(panel.Value(), GetParam().Kept);
}

INSTANTIATE_TEST_SUITE_P(Values, LedPanelClampTest,
                         ::testing::Values(TClampCase{0, 0}, TClampCase{59, 59},
                                           TClampCase{100, 100}, TClampCase{101, 100},
                                           TClampCase{255, 100}, TClampCase{-1, 0}));

TEST(LedPanel, PaintsItsValue) {
    TLedPanel panel;
    panel.resize(23, 21);
    panel.SetValue(37);
    QImage expected(23, 21, QImage::Format_RGB32);
    PaintLedDigits(expected, 37, 2, panel.Style());
    // The rendered panel matches PaintLedDigits for 37 with two digits. The mismatch with 38 below
    // shows that the comparison tells values apart.
    EXPECT_EQ(Render(&panel), expected);
    QImage other(23, 21, QImage::Format_RGB32);
    PaintLedDigits(other, 38, 2, panel.Style());
    EXPECT_NE(Render(&panel), other);
}

// A dark minus paints the whole 11 x 21 cell black, yet a click still reaches OnClick with the
// digit as its sender.
TEST(LedDigit, ADarkMinusIsBlackAndStillTakesClicks) {
    TLedDigit minus(TLedSymbol::Minus);
    minus.resize(11, 21);
    minus.SetLit(false);
    int clicks = 0;
    minus.OnClick = [&](QWidget* sender) {
        EXPECT_EQ(sender, &minus);
        ++clicks;
    };
    ClickWidget(&minus);
    EXPECT_EQ(clicks, 1);

    QImage black(11, 21, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(Render(&minus), black);
    minus.SetLit(true);
    // Lighting the minus changes the picture, so the all-black image above came from
    // SetLit(false).
    EXPECT_NE(Render(&minus), black);
}
