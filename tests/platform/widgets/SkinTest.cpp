// The compiled-in skin (sizes, the indicators pixel for pixel, the tray icon) and the buttons,
// images and labels painted from it.
#include "WidgetTestSupport.h"

#include "platform/widgets/Skin.h"
#include "platform/widgets/SkinButtons.h"
#include "platform/widgets/SkinImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QMenu>
#include <QSet>

// ---- The skin's images --------------------------------------------------------------------

struct TBitmapCase {
    // Index is passed to SkinBitmap; Width and Height are the exact size the image it returns must
    // have.
    int Index;
    int Width;
    int Height;
};

class SkinBitmapTest : public ::testing::TestWithParam<TBitmapCase> {};

// Each listed index must give a non-null image of exactly its size. A 151-by-25 button strip holds
// three 50-pixel glyphs at x 0, 50 and 100, which leaves column 150 over.
TEST_P(SkinBitmapTest, HasTheSizeOfItsPlaceInTheBitmapList) {
    const QImage image = SkinBitmap(GetParam().Index);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(GetParam().Width, GetParam().Height));
}

INSTANTIATE_TEST_SUITE_P(
    List, SkinBitmapTest,
    ::testing::Values(TBitmapCase{sbFF, 151, 25}, TBitmapCase{sbNext, 151, 25},
                      TBitmapCase{sbPause, 151, 25}, TBitmapCase{sbPlay, 151, 25},
                      TBitmapCase{sbPrev, 151, 25}, TBitmapCase{sbRew, 151, 25},
                      TBitmapCase{sbStop, 151, 25}, TBitmapCase{sbBackground, 367, 115}));

// -1 and SkinBitmapCount are one step outside the valid range on each side. Resource names are
// matched by case: "IND_PLAY" loads in the indicator tests, but "ind_play" gives a null image.
TEST(Skin, OutOfRangeIndexesAndUnknownNamesGiveNullImages) {
    EXPECT_TRUE(SkinBitmap(-1).isNull());
    EXPECT_TRUE(SkinBitmap(SkinBitmapCount).isNull());
    EXPECT_TRUE(LoadBitmapResource(QStringLiteral("IND_REWIND")).isNull());
    EXPECT_TRUE(LoadBitmapResource(QStringLiteral("ind_play")).isNull());
}

TEST(Skin, TheSevenButtonStripsHoldThreeDifferentGlyphsAndDifferFromEachOther) {
    QSet<QByteArray> upGlyphs;
    // The loop runs over every index from sbFF to sbStop. The set must end with seven entries, so
    // that range must hold exactly the seven button strips.
    for (int index = sbFF; index <= sbStop; ++index) {
        // Converting to RGB32 gives every strip the same pixel layout. Equal glyphs then have
        // equal raw bytes, whatever format the bitmap was stored in.
        const QImage strip = SkinBitmap(index).convertToFormat(QImage::Format_RGB32);
        const QImage up = strip.copy(0, 0, 50, 25);
        const QImage disabled = strip.copy(50, 0, 50, 25);
        const QImage down = strip.copy(100, 0, 50, 25);
        EXPECT_NE(up, disabled) << index;
        EXPECT_NE(up, down) << index;
        EXPECT_NE(disabled, down) << index;
        // The up glyph's raw bytes serve as a set key. If two buttons shared the same up glyph,
        // the set would hold fewer than seven entries.
        upGlyphs.insert(QByteArray(reinterpret_cast<const char*>(up.constBits()),
                                   static_cast<int>(up.sizeInBytes())));
    }
    EXPECT_EQ(upGlyphs.size(), 7);
}

// An RGB16 pixel keeps 5, 6 and 5 bits of red, green and blue. The round trip leaves the image
// unchanged only if every pixel already uses those levels and nothing finer.
TEST(Skin, TheBackgroundHoldsOnlySixteenBitColours) {
    const QImage background = SkinBitmap(sbBackground).convertToFormat(QImage::Format_RGB32);
    const QImage roundTrip =
        background.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(background, roundTrip);
}

// The header ("ORVANE SONMIRA", "STANDARD EDITION") is engraved in the band above the text
// line's well, with a clear row between it and the frame's top line and between it and the
// well. "Clear" means the brushed face: close to the row's own colour, no text and no shadow.
TEST(Skin, TheHeaderTextKeepsItsMarginToTheFrameAndTheTextLine) {
    const QImage background = SkinBitmap(sbBackground).convertToFormat(QImage::Format_RGB32);
    // The band covers columns 3 to 362 and rows 1 to 8. Its top row and its bottom row are the two
    // rows that must stay clear.
    const QRect band(3, 1, 360, 8); // inside the frame's inner lines, above the well (row 9)
    // The lambda counts the pixels in row y whose green differs from the row's median green by
    // more than 16. With a median of 120, a pixel of 140 counts as ink and one of 130 does not.
    auto inkInRow = [&](int y) {
        // The face drifts a few levels along a row; text and shadow lie far from it.
        std::vector<int> greens;
        for (int x = band.left(); x <= band.right(); ++x)
            greens.push_back(qGreen(background.pixel(x, y)));
        // nth_element places the median at index 180 of the 360 values without sorting the rest.
        // The median is used because the face drifts along the row, so no fixed colour would fit.
        std::nth_element(greens.begin(), greens.begin() + greens.size() / 2, greens.end());
        const int face = greens[greens.size() / 2];
        int ink = 0;
        for (int x = band.left(); x <= band.right(); ++x)
            ink += std::abs(qGreen(background.pixel(x, y)) - face) > 16;
        return ink;
    };
    EXPECT_EQ(inkInRow(band.top()), 0) << "the row under the frame";
    EXPECT_EQ(inkInRow(band.bottom()), 0) << "the row above the well";
    // The six rows between the two clear rows together must show more than 100 ink pixels.
    // Otherwise the clear-row checks would also pass on a band with no header at all.
    int text = 0;
    for (int y = band.top() + 1; y < band.bottom(); ++y)
        text += inkInRow(y);
    EXPECT_GT(text, 100); // the header is there
}

TEST(Skin, FlatButtonFaceAndTrayIcon) {
    // The 34-by-19 face is painted centred into 32-by-17 buttons in the flat-button tests, which
    // trims one pixel from each edge.
    EXPECT_EQ(FlatButtonFace().size(), QSize(34, 19));
    const QImage icon = TrayIconBitmap();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    // The tray icon is a paletted 8-bit image of 32 by 32, so it has at most 256 colours.
    EXPECT_EQ(icon.format(), QImage::Format_Indexed8);
    EXPECT_LE(icon.colorCount(), 256);
    EXPECT_FALSE(TrayIcon().isNull());
}

struct TIndicatorCase {
    const char* Name;
    // Eleven strings of six characters each, one string per pixel row, from top to bottom.
    const char* Rows[11]; // '#' green, '.' black
};

class IndicatorTest : public ::testing::TestWithParam<TIndicatorCase> {};

TEST_P(IndicatorTest, IsGreenOnBlackPixelForPixel) {
    const QImage image = LoadBitmapResource(QString::fromLatin1(GetParam().Name));
    // This is an ASSERT rather than an EXPECT so that the pixel loop below never reads outside a
    // wrongly sized image.
    ASSERT_EQ(image.size(), QSize(6, 11));
    // The indicator must be a paletted image with between 1 and 16 colour entries.
    EXPECT_LE(image.colorCount(), 16);
    EXPECT_GT(image.colorCount(), 0);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 6; ++x) {
            // The comparison is exact, so any shade other than pure green or pure black fails.
            const QRgb want = GetParam().Rows[y][x] == '#' ? qRgb(0, 255, 0) : qRgb(0, 0, 0);
            EXPECT_EQ(image.pixel(x, y), want) << GetParam().Name << " at " << x << "," << y;
        }
}

// IND_PLAY is a triangle that widens to all six columns at row 5. IND_PAUSE is two bars of two
// columns each. IND_STOP is all black. The last argument names each case after its resource.
INSTANTIATE_TEST_SUITE_P(
    Resources, IndicatorTest,
    ::testing::Values(TIndicatorCase{"IND_PLAY",
                                     {"#.....", "##....", "###...", "####..", "#####.", "######",
                                      "#####.", "####..", "###...", "##....", "#....."}},
                      TIndicatorCase{"IND_PAUSE",
                                     {"##..##", "##..##", "##..##", "##..##", "##..##", "##..##",
                                      "##..##", "##..##", "##..##", "##..##", "##..##"}},
                      TIndicatorCase{"IND_STOP",
                                     {"......", "......", "......", "......", "......", "......",
                                      "......", "......", "......", "......", "......"}}),
    [](const auto& param) { return std::string(param.param.Name); });

// SmallFont is 9 pixels high and lists "DejaVu Sans" among its families. WindowFont turns the
// negative height -11 into a pixel size of 11, and it keeps "Arial" as the first family.
TEST(Skin, WindowFontsMapToAStandInAtTheirPixelHeight) {
    const QFont small = SmallFont();
    EXPECT_EQ(small.pixelSize(), 9);
    EXPECT_TRUE(small.families().contains(QStringLiteral("DejaVu Sans")));
    const QFont form = WindowFont(QStringLiteral("MS Sans Serif"), -11);
    EXPECT_EQ(form.pixelSize(), 11);
    const QFont other = WindowFont(QStringLiteral("Arial"), -12);
    EXPECT_EQ(other.families().value(0), QStringLiteral("Arial"));
}

// ---- Bitmap buttons -----------------------------------------------------------------------

namespace {

// A strip of three flat-coloured glyphs, so the glyph shown can be told by one pixel.
QImage colourStrip() {
    // The strip is first filled with magenta, so column 150, which lies beyond the three glyphs,
    // stays magenta. A source rectangle drawn one pixel off would then show a wrong colour.
    QImage strip(151, 25, QImage::Format_RGB32);
    strip.fill(Qt::magenta);
    // Glyph 0 is red, glyph 1 is Qt::gray and glyph 2 is blue. Qt::gray is qRgb(160, 160, 164),
    // the value the Disabled case expects.
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 50; ++x)
                strip.setPixelColor(i * 50 + x, y,
                                    i == 0 ? QColor(Qt::red)
                                           : (i == 1 ? QColor(Qt::gray) : QColor(Qt::blue)));
    return strip;
}

} // namespace

struct TGlyphCase {
    TGlyphState State;
    // NumGlyphs tells PaintBitmapButton how many glyphs the strip holds, whatever its width.
    int NumGlyphs;
    QRgb Expected;
};

class PaintBitmapButtonTest : public ::testing::TestWithParam<TGlyphCase> {};

// Checking both the top-left and the bottom-right corner catches a source rectangle shifted into
// the neighbouring glyph or into the magenta column.
TEST_P(PaintBitmapButtonTest, PaintsTheGlyphOfTheState) {
    QImage image(50, 25, QImage::Format_RGB32);
    image.fill(Qt::black);
    PaintBitmapButton(image, colourStrip(), GetParam().NumGlyphs, GetParam().State);
    EXPECT_EQ(image.pixel(0, 0), GetParam().Expected);
    EXPECT_EQ(image.pixel(49, 24), GetParam().Expected);
}

// The last case asks for Down, the third glyph, from a strip that claims only one glyph. The
// painter falls back to the first glyph, which is red.
INSTANTIATE_TEST_SUITE_P(States, PaintBitmapButtonTest,
                         ::testing::Values(TGlyphCase{TGlyphState::Up, 3, qRgb(255, 0, 0)},
                                           TGlyphCase{TGlyphState::Disabled, 3,
                                                      qRgb(160, 160, 164)},
                                           TGlyphCase{TGlyphState::Down, 3, qRgb(0, 0, 255)},
                                           // a strip with fewer glyphs falls back to the first
                                           TGlyphCase{TGlyphState::Down, 1, qRgb(255, 0, 0)}));

// The button takes the size of one glyph, 50 by 25, from the 151-by-25 strip that holds three
// glyphs.
TEST(BitmapButton, SizesItselfToOneGlyphAndShowsDownWhilePressed) {
    QWidget parent;
    TBitmapButton button(&parent);
    button.SetGlyphs(SkinBitmap(sbPlay), 3);
    EXPECT_EQ(button.size(), QSize(50, 25));
    int clicks = 0;
    button.OnClick = [&](QWidget*) { ++clicks; };

    EXPECT_EQ(button.State(), TGlyphState::Up);
    const QImage up = Render(&button);
    // While the left button is held, the state is Down and the button shows the glyph at x 100 of
    // the strip. Release inside gives exactly one click and brings back the up picture.
    SendMouse(&button, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
    EXPECT_EQ(button.State(), TGlyphState::Down);
    EXPECT_EQ(Render(&button),
              SkinBitmap(sbPlay).convertToFormat(QImage::Format_RGB32).copy(100, 0, 50, 25));
    SendMouse(&button, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Render(&button), up);

    // A disabled button reports the Disabled state. A full click then leaves the count at 1.
    button.setEnabled(false);
    EXPECT_EQ(button.State(), TGlyphState::Disabled);
    ClickWidget(&button);
    EXPECT_EQ(clicks, 1);
}

TEST(SkinControl, AClickNeedsPressAndReleaseInsideWithTheLeftButton) {
    TBitmapButton button;
    button.SetGlyphs(colourStrip(), 3);
    int clicks = 0;
    button.OnClick = [&](QWidget*) { ++clicks; };
    // Released outside: no click (the user slid off the button).
    SendMouse(&button, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
    // The button is 50 wide, so x 80 lies outside it. Press inside followed by release outside
    // must not click.
    SendMouse(&button, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(80, 10));
    EXPECT_EQ(clicks, 0);
    ClickWidget(&button, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    ClickWidget(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // Click() calls OnClick with no mouse event at all.
    button.Click();
    EXPECT_EQ(clicks, 2);
}

TEST(SkinControl, ARightClickShowsThePopupMenuUnlessItIsEmpty) {
    QWidget window;
    window.resize(400, 100);
    TImage control(&window);
    control.resize(352, 20);
    // The window is shown so that the menu has a visible widget to pop up from. While the menu
    // holds no action, a right click leaves it hidden.
    window.show();
    QMenu menu;
    control.SetPopupMenu(&menu);
    ClickWidget(&control, Qt::RightButton, QPoint(30, 10));
    EXPECT_FALSE(menu.isVisible());
    menu.addAction(QStringLiteral("1 - Track 1"));
    ClickWidget(&control, Qt::RightButton, QPoint(30, 10));
    EXPECT_TRUE(menu.isVisible());
    // The menu is hidden before the test ends, so it is no longer showing when it is destroyed.
    menu.hide();
}

// ---- Flat buttons, images, labels, the background -----------------------------------------

TEST(FlatButton, CaptionAndLookChangeThePicture) {
    // The captions are compared as pixels, so without a font the compared pictures could not be
    // told apart.
    if (!HaveAnyFont())
        GTEST_SKIP() << "no font installed to draw captions with";
    const QImage face = FlatButtonFace();
    QImage bare(32, 17, QImage::Format_RGB32);
    bare.fill(Qt::black);
    PaintFlatButton(bare, face, QString(), SmallFont(), {});
    QImage normal(32, 17, QImage::Format_RGB32);
    normal.fill(Qt::black);
    PaintFlatButton(normal, face, QStringLiteral("Eject"), SmallFont(), {});
    QImage hovered(32, 17, QImage::Format_RGB32);
    hovered.fill(Qt::black);
    // The last argument is the look of the button, given with designated initialisers. Hovered and
    // Down must each change the picture on their own.
    PaintFlatButton(hovered, face, QStringLiteral("Eject"), SmallFont(), {.Hovered = true});
    QImage down(32, 17, QImage::Format_RGB32);
    down.fill(Qt::black);
    PaintFlatButton(down, face, QStringLiteral("Eject"), SmallFont(), {.Down = true});
    EXPECT_NE(bare, normal);
    EXPECT_NE(normal, hovered);
    EXPECT_NE(normal, down);
    // The face is centred: its middle pixel lands in the button's middle.
    EXPECT_EQ(bare.pixel(16, 2), face.convertToFormat(QImage::Format_RGB32).pixel(17, 3));
}

TEST(FlatButton, WidgetPaintsThroughThePaintFunction) {
    TFlatButton button;
    button.resize(32, 17);
    button.setFont(SmallFont());
    button.SetFace(FlatButtonFace());
    button.SetCaption(QStringLiteral("Cddb"));
    // Both sides start fully transparent and in the same format. The widget's own paint must then
    // produce exactly what PaintFlatButton draws with the widget's face, caption, font and look.
    QImage expected(32, 17, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    PaintFlatButton(expected, button.Face(), button.Caption(), button.font(), button.Look());
    QImage rendered(32, 17, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    button.render(&rendered);
    EXPECT_EQ(rendered, expected);
}

TEST(FormFill, TilesTheBitmapAndFollowsItsParent) {
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.setPixel(0, 0, qRgb(1, 2, 3));
    tile.setPixel(1, 0, qRgb(4, 5, 6));
    tile.setPixel(0, 1, qRgb(7, 8, 9));
    tile.setPixel(1, 1, qRgb(10, 11, 12));
    QImage image(5, 3, QImage::Format_RGB32);
    PaintFormFill(image, tile);
    // The tile repeats every 2 pixels: (4, 2) reduces to (0, 0), and (3, 1) reduces to (1, 1).
    EXPECT_EQ(image.pixel(4, 2), qRgb(1, 2, 3));
    EXPECT_EQ(image.pixel(3, 1), qRgb(10, 11, 12));

    QWidget form;
    form.resize(367, 115);
    // Given a parent, TFormFill covers the parent's whole rectangle and lets mouse events pass
    // through to the widgets below. After the form is shown, it also grows when the form is
    // resized.
    TFormFill fill(&form);
    fill.SetBitmap(SkinBitmap(sbBackground));
    EXPECT_EQ(fill.geometry(), QRect(0, 0, 367, 115));
    EXPECT_TRUE(fill.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The fill and the bitmap have the same size, so the rendered fill must equal the background
    // pixel for pixel.
    EXPECT_EQ(Render(&fill), SkinBitmap(sbBackground).convertToFormat(QImage::Format_RGB32));
    form.show();
    form.resize(367, 265);
    EXPECT_EQ(fill.size(), QSize(367, 265));
}

TEST(Image, ShowsItsPictureOverWhatIsBelow) {
    QWidget parent;
    parent.resize(20, 20);
    parent.setAutoFillBackground(true);
    parent.setPalette(QPalette(Qt::white));
    TImage image(&parent);
    image.setGeometry(2, 3, 6, 11);
    image.SetPicture(LoadBitmapResource(QStringLiteral("IND_PLAY")));
    const QImage shot = Render(&parent);
    // Parent pixel (7, 8) is image pixel (5, 5), the last '#' of the "######" row. Parent pixel
    // (7, 3) is image pixel (5, 0), a '.'. Parent pixel (10, 3) lies right of the image and shows
    // the parent's white.
    EXPECT_EQ(shot.pixel(2 + 5, 3 + 5), qRgb(0, 255, 0)); // the triangle's point
    EXPECT_EQ(shot.pixel(2 + 5, 3 + 0), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(10, 3), qRgb(255, 255, 255));
}

TEST(TextLabel, TransparentOrOnItsColour) {
    TTextLabel label(QStringLiteral("7"));
    label.resize(10, 10);
    label.setFont(SmallFont());
    label.SetTextColor(SkinWhite());
    label.SetColor(SkinGreen());
    label.SetAlignment(Qt::AlignCenter);
    const QImage solid = Render(&label);
    // A set colour fills the whole label, so even the corner, which no glyph reaches, is green.
    EXPECT_EQ(solid.pixel(0, 0), SkinGreen().rgb());
    if (HaveAnyFont()) {
        bool someText = false;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                someText |= solid.pixel(x, y) != SkinGreen().rgb();
        EXPECT_TRUE(someText);
    }

    // An invalid QColor means no fill at all. Rendering with only DrawChildren leaves out the
    // widget background, so whatever shows at the corner comes from the label's own painting.
    label.SetColor(QColor()); // transparent: the corner stays as it was
    QImage over(10, 10, QImage::Format_ARGB32_Premultiplied);
    over.fill(Qt::blue);
    label.render(&over, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(over.pixel(0, 0), QColor(Qt::blue).rgba());
}

TEST(TextLabel, DisabledShowsItsCaptionGreyed) {
    if (!HaveAnyFont())
        GTEST_SKIP() << "no font to draw the caption with";
    TTextLabel label(QStringLiteral("8"));
    label.resize(10, 10);
    label.setFont(SmallFont());
    label.SetTextColor(SkinWhite());
    label.SetColor(SkinGreen());
    label.SetAlignment(Qt::AlignCenter);
    // White text on green: only the caption has much red in it, and grey has less than white.
    auto brightPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qRed(image.pixel(x, y)) > 160;
        return n;
    };
    EXPECT_GT(brightPixels(Render(&label)), 0);
    label.setEnabled(false);
    const QImage disabled = Render(&label);
    EXPECT_EQ(brightPixels(disabled), 0);
    // Disabling the label only greys the caption: the ground stays green.
    EXPECT_EQ(disabled.pixel(0, 0), SkinGreen().rgb());
}

// ---- The equalizer window's skin ----------------------------------------------------------

TEST(EqSkin, PictureGlyphsAndFaceHaveTheirSizes) {
    // The equaliser background has the same size as the main one and must also hold only 16-bit
    // colours.
    const QImage background = EqBackground().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(background.size(), QSize(367, 115));
    EXPECT_EQ(
        background,
        background.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(EqButtonFace().size(), QSize(59, 19));
    QSet<QByteArray> distinct;
    // The three check-box glyphs must each be 13 by 13, and no two may be the same.
    for (TCheckGlyph which : {cgTicked, cgUnticked, cgGreyed}) {
        const QImage glyph = CheckBoxGlyph(which).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(glyph.size(), QSize(13, 13)) << which;
        distinct.insert(QByteArray(reinterpret_cast<const char*>(glyph.constBits()),
                                   static_cast<int>(glyph.sizeInBytes())));
    }
    EXPECT_EQ(distinct.size(), 3);
}

TEST(EqSkin, ButtonGlyphsAreSymbolsOnATransparentGround) {
    QSet<QByteArray> distinct;
    for (TEqButtonGlyph which : {egReset, egSave, egLoad}) {
        const QImage glyph = EqButtonGlyph(which).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(glyph.size(), QSize(9, 9)) << which;
        int opaque = 0, clear = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                (qAlpha(glyph.pixel(x, y)) == 255 ? opaque : clear) += 1;
        EXPECT_GT(opaque, 8) << which;
        EXPECT_GT(clear, 20) << which;
        distinct.insert(QByteArray(reinterpret_cast<const char*>(glyph.constBits()),
                                   static_cast<int>(glyph.sizeInBytes())));
    }
    EXPECT_EQ(distinct.size(), 3);
}
