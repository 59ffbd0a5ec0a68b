// The bitmap check box (clicks, keys, states, the glyph it shows), the panel, and the glyph on a
// flat button.
#include "WidgetTestSupport.h"

#include "platform/widgets/BitCheckBox.h"
#include "platform/widgets/SkinButtons.h"
#include "platform/widgets/SkinImages.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <vector>

namespace {

// A glyph of one colour, so the glyph shown can be told by one pixel.
QImage Glyph(const QColor& color) {
    // A 13 x 13 glyph in a 17-pixel-high box leaves (17 - 13) / 2 = 2 rows above and below it,
    // which the picture test relies on.
    QImage glyph(13, 13, QImage::Format_ARGB32);
    glyph.fill(color);
    return glyph;
}

// The fixture is a 77 x 17 box with a different solid colour for each state. Its OnClick records
// the state the box is in when the handler runs, so the tests can check which user actions notify
// and that the toggle happens first.
class BitCheckBoxTest : public ::testing::Test {
protected:
    BitCheckBoxTest() {
        box.resize(77, 17);
        box.SetCaption(QStringLiteral("  Monitor  "));
        box.SetGlyph(cbChecked, Glyph(Qt::green));
        box.SetGlyph(cbUnchecked, Glyph(Qt::blue));
        box.SetGlyph(cbGrayed, Glyph(Qt::gray));
        // The handler reads box.State() at call time, so a first entry of cbChecked proves the
        // state changed before OnClick ran.
        box.OnClick = [this](QWidget* sender) {
            EXPECT_EQ(sender, &box);
            seen.push_back(box.State());
        };
    }
    // Only a key press is sent, with no release, and the box still toggles on it.
    void Space() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&box, &press);
    }
    // The glyph's colour where the box shows it: at the left, centred from top to bottom.
    QColor Shown() { return Render(&box).pixelColor(6, 8); }

    TBitCheckBox box;
    std::vector<TCheckBoxState> seen; // the state each OnClick found
};

} // namespace

TEST_F(BitCheckBoxTest, AClickTogglesAndThenNotifies) {
    EXPECT_FALSE(box.Checked());
    ClickWidget(&box);
    EXPECT_TRUE(box.Checked());
    // x = 60 is past the 13-pixel glyph, so a click anywhere across the caption toggles too.
    ClickWidget(&box, Qt::LeftButton, QPoint(60, 8)); // on the caption
    EXPECT_FALSE(box.Checked());
    // Afterwards seen still holds two entries, so a right click raises no OnClick.
    ClickWidget(&box, Qt::RightButton);
    EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked}));
}

// SetChecked and SetState change the state without calling OnClick; only user actions and Click()
// do.
TEST_F(BitCheckBoxTest, SettingTheStateFromCodeRaisesNothing) {
    box.SetChecked(true);
    EXPECT_TRUE(box.Checked());
    box.SetState(cbGrayed);
    EXPECT_FALSE(box.Checked());
    EXPECT_TRUE(seen.empty());
}

TEST_F(BitCheckBoxTest, TheSpaceBarTogglesAndADisabledBoxStaysAsItIs) {
    Space();
    EXPECT_TRUE(box.Checked());
    // Once disabled, the space bar, a mouse click and Click() all leave the box checked, and seen
    // keeps its single entry.
    box.setEnabled(false);
    Space();
    ClickWidget(&box);
    box.Click();
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(seen, std::vector<TCheckBoxState>{cbChecked});
}

// With AllowGrayed off, a click on a grayed box goes to cbChecked. With it on, the cycle runs
// checked, unchecked, grayed, checked, as the four recorded states show.
TEST_F(BitCheckBoxTest, GreyedGoesToTickedAndWithAllowGrayedUntickedGoesToGreyed) {
    box.SetState(cbGrayed);
    box.Click();
    EXPECT_EQ(box.State(), cbChecked);
    box.SetAllowGrayed(true);
    box.Click();
    box.Click();
    box.Click();
    EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked, cbGrayed, cbChecked}));
}

// Pixel (6, 8) lies inside the glyph, which covers columns 0..12 and rows 2..14, so its colour
// shows which state's glyph is drawn.
TEST_F(BitCheckBoxTest, ShowsTheGlyphOfItsState) {
    EXPECT_EQ(Shown(), QColor(Qt::blue));
    box.SetChecked(true);
    EXPECT_EQ(Shown(), QColor(Qt::green));
    box.SetState(cbGrayed);
    EXPECT_EQ(Shown(), QColor(Qt::gray));
}

TEST(BitCheckBoxPicture, GlyphCentredAtTheLeftCaptionBesideIt) {
    QImage image(77, 17, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    PaintBitCheckBox(image, Glyph(Qt::red), QStringLiteral("  Bypass  "), QFont(), Qt::black, true,
                     false);
    // These corners show the glyph at columns 0..12 and rows 2..14, centred from top to bottom.
    // Row 1, row 15 and column 13 stay transparent.
    EXPECT_EQ(image.pixelColor(0, 2), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(12, 14), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(0, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 15)), 0);
    EXPECT_EQ(qAlpha(image.pixel(13, 8)), 0);
    // The glyph checks above need no font, so they run even where the caption checks are skipped.
    if (!HaveAnyFont())
        GTEST_SKIP() << "no font to draw the caption with";
    // Some ink right of the glyph, none in the leading blanks.
    int ink = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 13; x < 77; ++x)
            ink += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(ink, 20);
    for (int y = 0; y < 17; ++y)
        EXPECT_EQ(qAlpha(image.pixel(14, y)), 0) << y;
}

TEST(Panel, FillsItselfWithItsColour) {
    TPanel panel;
    panel.resize(59, 58);
    // A new panel defaults to grey 192, 192, 192 before SetColor is called.
    EXPECT_EQ(panel.Color(), QColor(192, 192, 192));
    panel.SetColor(Qt::black);
    const QImage image = Render(&panel);
    // Opposite corners of the 59 x 58 panel both take the colour, so the fill reaches every edge.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(58, 57), QColor(Qt::black));
}

TEST(FlatButtonGlyph, StandsAtTheLeftAndMovesWhenDown) {
    QImage glyph(9, 9, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    glyph.setPixelColor(0, 0, Qt::red);
    auto paint = [&](bool down) {
        QImage image(57, 17, QImage::Format_ARGB32);
        image.fill(Qt::black);
        // There is no background image and no caption. The glyph's single red pixel at (0, 0)
        // marks where its top-left corner lands.
        PaintFlatButton(image, QImage(), QString(), QFont(), {.Down = down}, glyph);
        return image;
    };
    // 3 from the left, (17 - 9) / 2 = 4 from the top.
    EXPECT_EQ(paint(false).pixelColor(3, 4), QColor(Qt::red));
    EXPECT_NE(paint(false).pixelColor(4, 5), QColor(Qt::red));
    // Pressed, the glyph moves one pixel right and one down, from (3, 4) to (4, 5), and the old
    // spot no longer shows it.
    EXPECT_EQ(paint(true).pixelColor(4, 5), QColor(Qt::red));
    EXPECT_NE(paint(true).pixelColor(3, 4), QColor(Qt::red));
}
