// Pop-up menus: captions broken into two lines, tags and click handlers, submenus, and
// rebuilding a menu from one of its own items.
#include "WidgetTestSupport.h"

#include "platform/PopupMenu.h"
#include "platform/TrayIcon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

// Caption is what Add receives; Shown is the DisplayText expected from it.
struct TCaptionCase {
    QString Caption;
    QString Shown;
};

class MenuCaptionTest : public ::testing::TestWithParam<TCaptionCase> {};

// Caption() returns the text as given; only DisplayText() has the line break applied.
TEST_P(MenuCaptionTest, BreaksAtBackslashNOrElseAtACarriageReturnWithinTheLimits) {
    TPopupMenu menu;
    TMenuItem* item = menu.Add(GetParam().Caption);
    EXPECT_EQ(item->Caption(), GetParam().Caption);
    EXPECT_EQ(item->DisplayText(), GetParam().Shown);
}

// Only the first literal backslash-n is turned into a break, and a carriage return becomes one
// only when no backslash-n is present; over-long halves are cut, 60 a's to 51 and 120 b's to 97,
// while 49 and 49 stay whole.
INSTANTIATE_TEST_SUITE_P(
    Captions, MenuCaptionTest,
    ::testing::Values(
        TCaptionCase{QStringLiteral("No Disc"), QStringLiteral("No Disc")},
        TCaptionCase{QStringLiteral("New Artist\\nNew Title"),
                     QStringLiteral("New Artist\nNew Title")},
        TCaptionCase{QStringLiteral("\\nTitle only"), QStringLiteral("\nTitle only")},
        TCaptionCase{QStringLiteral("A\\nB\\nC"), QStringLiteral("A\nB\\nC")},
        TCaptionCase{QStringLiteral("Line one\rLine two"), QStringLiteral("Line one\nLine two")},
        TCaptionCase{QStringLiteral("Slash\\nfirst\rthen CR"),
                     QStringLiteral("Slash\nfirst\rthen CR")},
        TCaptionCase{QString(60, QLatin1Char('a')) + QStringLiteral("\\nB"),
                     QString(51, QLatin1Char('a')) + QStringLiteral("\nB")},
        TCaptionCase{QStringLiteral("A\\n") + QString(120, QLatin1Char('b')),
                     QStringLiteral("A\n") + QString(97, QLatin1Char('b'))},
        TCaptionCase{
            QString(49, QLatin1Char('x')) + QStringLiteral("\\n") + QString(49, QLatin1Char('y')),
            QString(49, QLatin1Char('x')) + QLatin1Char('\n') + QString(49, QLatin1Char('y'))}));

// The action's text doubles the ampersand so Qt shows it instead of taking it as a shortcut mark;
// DisplayText keeps the single one.
TEST(PopupMenu, AnAmpersandShowsAsItself) {
    TPopupMenu menu;
    TMenuItem* item = menu.Add(QStringLiteral("3 - Rock & Roll"));
    EXPECT_EQ(item->Action()->text(), QStringLiteral("3 - Rock && Roll"));
    EXPECT_EQ(item->DisplayText(), QStringLiteral("3 - Rock & Roll"));
}

// The two-line item sits between single-line items and must be exactly one line spacing of the
// menu's font taller than the first of them.
TEST(PopupMenu, ATwoLineItemIsALineTallerAndShowsBothLines) {
    TPopupMenu menu;
    menu.Add(QStringLiteral("Eject"));
    TMenuItem* twoLines = menu.Add(QStringLiteral("Artist\\nTitle"));
    menu.Add(QStringLiteral("Play"));
    QMenu* qmenu = menu.Menu();
    qmenu->adjustSize();
    const QRect one = qmenu->actionGeometry(qmenu->actions().at(0));
    const QRect two = qmenu->actionGeometry(twoLines->Action());
    const int lineSpacing = qmenu->fontMetrics().lineSpacing();
    EXPECT_EQ(two.height(), one.height() + lineSpacing);

    // Both halves of the item hold text: some pixels differ from the item's background.
    if (!HaveAnyFont())
        GTEST_SKIP() << "no font installed to draw captions with";
    const QImage shot = Render(qmenu);
    // The background is sampled just inside the item's top right corner; ink counts pixels of the
    // left half that differ from it between the given rows.
    const auto inkIn = [&](int top, int bottom) {
        const QRgb background = shot.pixel(two.right() - 2, two.top() + 1);
        int ink = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = two.left(); x < two.left() + two.width() / 2; ++x)
                ink += shot.pixel(x, y) != background;
        return ink;
    };
    // The item is split at its middle row, and each half must hold some ink, one for each line.
    const int middle = two.top() + two.height() / 2;
    EXPECT_GT(inkIn(two.top(), middle), 0);
    EXPECT_GT(inkIn(middle, two.bottom()), 0);
}

// Item i carries tag i, so Item(4) has tag 5; both a trigger of its action and Click reach the
// handler, but a disabled item answers neither, and an index outside 0 ... 11 gives null.
TEST(PopupMenu, ItemsCarryTagsAndCallTheirHandlerWithThemselves) {
    TPopupMenu menu;
    std::vector<int> chosen;
    const auto onClick = [&](TMenuItem* sender) { chosen.push_back(sender->Tag); };
    for (int i = 1; i <= 12; ++i)
        menu.Add(QStringLiteral("%1 - Track %1").arg(i), onClick, i);
    ASSERT_EQ(menu.Count(), 12);
    menu.Item(4)->Action()->trigger(); // chosen in the menu
    menu.Item(0)->Click();
    EXPECT_EQ(chosen, (std::vector<int>{5, 1}));
    menu.Item(0)->SetEnabled(false);
    menu.Item(0)->Click();
    menu.Item(0)->Action()->trigger();
    EXPECT_EQ(chosen.size(), 2u);
    EXPECT_EQ(menu.Item(12), nullptr);
    EXPECT_EQ(menu.Item(-1), nullptr);
}

// A separator counts as an item; attaching a submenu sets it as the action's menu, and while
// attached, Click does not call OnClick.
TEST(PopupMenu, SeparatorsAndSubmenus) {
    TPopupMenu tray;
    TPopupMenu tracks;
    TMenuItem* first = tray.Add(QStringLiteral("No Disc"));
    TMenuItem* separator = tray.AddSeparator();
    EXPECT_TRUE(separator->IsSeparator());
    EXPECT_TRUE(separator->Action()->isSeparator());
    EXPECT_EQ(tray.Count(), 2);

    first->AttachMenu(&tracks);
    EXPECT_EQ(first->AttachedMenu(), &tracks);
    EXPECT_EQ(first->Action()->menu(), tracks.Menu());
    bool clicked = false;
    first->OnClick = [&](TMenuItem*) { clicked = true; };
    first->Click(); // an item with a submenu only opens it
    EXPECT_FALSE(clicked);
    first->AttachMenu(nullptr);
    EXPECT_EQ(first->Action()->menu(), nullptr);
    first->Click();
    EXPECT_TRUE(clicked);
}

// The submenu is destroyed at the end of the inner block; afterwards the item must report no menu,
// and attaching and detaching another must still work.
TEST(PopupMenu, ASubmenuDestroyedFirstIsTakenAwayFromItsItem) {
    TPopupMenu tray;
    TMenuItem* first = tray.Add(QStringLiteral("Artist\\nTitle"));
    {
        TPopupMenu tracks;
        tracks.Add(QStringLiteral("1 - Track 1"));
        first->AttachMenu(&tracks);
    }
    EXPECT_EQ(first->AttachedMenu(), nullptr);
    EXPECT_EQ(first->Action()->menu(), nullptr);
    TPopupMenu other;
    first->AttachMenu(&other);
    first->AttachMenu(nullptr);
}

// Each handler calls build, which clears the menu and so deletes the item whose handler is
// running; this must hold both through the action's trigger and through Click.
TEST(PopupMenu, AnItemMayRebuildItsOwnMenu) {
    TPopupMenu menu;
    std::function<void()> build;
    int rebuilds = 0;
    build = [&] {
        menu.Clear();
        for (int i = 1; i <= 3; ++i)
            menu.Add(
                QStringLiteral("%1").arg(i),
                [&](TMenuItem*) {
                    ++rebuilds;
                    build();
                },
                i);
    };
    build();
    menu.Item(1)->Action()->trigger();
    menu.Item(2)->Click();
    EXPECT_EQ(rebuilds, 2);
    // After two rebuilds, the menu holds 3 items and the QMenu 3 actions, so cleared items leave
    // no actions behind.
    ASSERT_EQ(menu.Count(), 3);
    EXPECT_EQ(menu.Menu()->actions().size(), 3);
    // Deleting index 0 shifts the rest down, so the new first item is the one tagged 2.
    menu.Delete(0);
    EXPECT_EQ(menu.Count(), 2);
    EXPECT_EQ(menu.Item(0)->Tag, 2);
    menu.Clear();
    EXPECT_EQ(menu.Count(), 0);
    EXPECT_TRUE(menu.Menu()->actions().isEmpty());
}

// Popup on a menu with no items shows nothing; with one item the menu shows, and the test hides it
// again.
TEST(PopupMenu, AnEmptyMenuDoesNotPopUp) {
    TPopupMenu menu;
    menu.Popup(QPoint(10, 10));
    EXPECT_FALSE(menu.Menu()->isVisible());
    menu.Add(QStringLiteral("1 - Track 1"));
    menu.Popup(QPoint(10, 10));
    EXPECT_TRUE(menu.Menu()->isVisible());
    menu.Menu()->hide();
}

// ---- The tray icon ------------------------------------------------------------------------

TEST(TrayIcon, KeepsItsHintAndPassesDoubleClicksAndRightClicks) {
    // SimulateDoubleClick calls OnDblClick; a right click pops up the attached menu, and only once
    // it holds an item.
    TTrayIcon icon;
    icon.SetHint(QStringLiteral("Orvane's Sonmira Standard"));
    EXPECT_EQ(icon.Hint(), QStringLiteral("Orvane's Sonmira Standard"));
    int doubleClicks = 0;
    icon.OnDblClick = [&] { ++doubleClicks; };
    icon.SimulateDoubleClick();
    EXPECT_EQ(doubleClicks, 1);

    TPopupMenu menu;
    icon.SetPopupMenu(&menu);
    icon.SimulateRightClick(); // empty: nothing shown
    EXPECT_FALSE(menu.Menu()->isVisible());
    menu.Add(QStringLiteral("Exit"));
    icon.SimulateRightClick();
    EXPECT_TRUE(menu.Menu()->isVisible());
    menu.Menu()->hide();
}
