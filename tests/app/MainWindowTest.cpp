// The player window around the transport: readout and time modes, display text and application
// title, tray and track menus, window position and drag, start-up and closing.
#include "tests/app/MainFormFixture.h"

#include "platform/PopupMenu.h"
#include "platform/TrayIcon.h"
#include "platform/widgets/LedControls.h"
#include "platform/widgets/Skin.h"
#include "platform/widgets/SkinButtons.h"
#include "platform/widgets/SkinImages.h"
#include "settings/SettingsStore.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

// ---- Readout -------------------------------------------------------------------------------

struct ReadoutCase {
    // Used only to name the instantiated case.
    const char* name;
    // 0 is track elapsed, 1 track remaining and 2 disc remaining, as the mode hints show.
    int timeMode;
    int current;               // CurrentTrack
    int track, minute, second; // where the disc plays
    // What the track, minute and second readouts must show after one readout tick.
    int shownTrack, shownMinute, shownSecond;
    bool minusLit;
};

// Seconds left on the test disc from the start of track `from`: the last track counts one
// frame short of the lead-out, so its whole seconds are one less.
int DiscSecondsFrom(int from) {
    int total = 0;
    for (size_t k = static_cast<size_t>(from - 1); k < kDiscSeconds.size(); ++k)
        total += kDiscSeconds[k] - (k + 1 == kDiscSeconds.size() ? 1 : 0);
    return total;
}

class ReadoutTest : public MainFormTest, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(ReadoutTest, ShowsTheModesValue) {
    const ReadoutCase& c = GetParam();
    CreateReady();
    PlayAt(c.track, c.minute, c.second);
    // Set after PlayAt, so the remaining-time modes measure against this track while the disc
    // keeps playing the one PlayAt chose.
    Form->CurrentTrack = c.current;
    // Each change moves one step along a cycle of three modes, so this loop ends only for a
    // timeMode of 0 to 2.
    while (Form->TimeMode != c.timeMode)
        Form->TimeModeChange();
    // One readout tick by hand, since Create stopped TimeTimer.
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->dTrack->Value(), c.shownTrack);
    EXPECT_EQ(Form->dMin->Value(), c.shownMinute);
    EXPECT_EQ(Form->dSec->Value(), c.shownSecond);
    EXPECT_EQ(Form->Minus->Lit(), c.minusLit);
}

const int kRestFromTrack4 = DiscSecondsFrom(4);
// Track 3 lasts 240 s and plays at 1:15 (75 s), which leaves 165 s of it; adding the 21 s from
// track 4 on gives 186 s, read as 3:06.
const int kDiscRest = 240 - 75 + kRestFromTrack4;

// TrackRemaining: 240 - 75 = 165 s, shown as 2:45 with the minus lit. The last argument names each
// case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Readout, ReadoutTest,
    ::testing::Values(ReadoutCase{"ElapsedMode", 0, 3, 3, 1, 15, 3, 1, 15, false},
                      ReadoutCase{"TrackRemaining", 1, 3, 3, 1, 15, 3, 2, 45, true},
                      ReadoutCase{"DiscRemaining", 2, 3, 3, 1, 15, 3, kDiscRest / 60,
                                  kDiscRest % 60, true},
                      // A position past the current track's length (track 5 lasts 3 s): reads 0:00.
                      ReadoutCase{"RemainingBelowZeroReadsZero", 1, 5, 3, 1, 15, 3, 0, 0, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MainFormTest, ReadoutIsFrozenUnlessLiveAndZeroWithTheTrayOut) {
    CreateReady();
    PlayAt(3, 1, 15);
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->dMin->Value(), 1);
    // While not live, the readout keeps its last value even though the disc moves on 10 s.
    Form->ReadoutLive = false;
    Advance(10);
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->dSec->Value(), 15);
    Form->ReadoutLive = true;
    // Live again, the same tick shows 15 + 10 = 25 s.
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->dSec->Value(), 25);
    // With the tray out, all three readouts show 0.
    Form->MediaPlayer->SetDoor(true);
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->dTrack->Value(), 0);
    EXPECT_EQ(Form->dMin->Value(), 0);
    EXPECT_EQ(Form->dSec->Value(), 0);
}

TEST_F(MainFormTest, PausedReadoutStaysLiveAndShowsTheDiscText) {
    CreateReady();
    PlayAt(2, 0, 4);
    // While paused, the three seconds that pass do not move the position, so the readout still
    // shows 4 s and stays live.
    Form->btnPauseClick();
    Advance(3);
    Form->TimeTimerTimer();
    EXPECT_TRUE(Form->ReadoutLive);
    EXPECT_EQ(Form->dSec->Value(), 4);
    // While paused, the line shows the disc text in place of the track name that playing shows.
    EXPECT_EQ(Form->Display->Caption(), "New Artist/New Title");
}

TEST_F(MainFormTest, TimeModeCyclesWithItsHints) {
    Create();
    const QString hints[] = {"Timer Mode : Track Time Remaining",
                             "Timer Mode : Disc Time Remaining", "Timer Mode : Track Time Elapsed"};
    // Before any click the mode is 0, elapsed.
    EXPECT_EQ(Form->dMin->toolTip(), "Timer Mode : Track Time Elapsed");
    for (int i = 0; i < 3; ++i) {
        Form->dColon->Click();
        EXPECT_EQ(Form->TimeMode, (i + 1) % 3);
        // The minus is lit only in the two remaining-time modes, reached by the first and second
        // clicks; the third click wraps back to 0.
        EXPECT_EQ(Form->Minus->Lit(), i < 2);
        EXPECT_EQ(Form->dMin->toolTip(), hints[i]);
        EXPECT_EQ(Form->dColon->toolTip(), hints[i]);
        EXPECT_EQ(Form->dSec->toolTip(), hints[i]);
    }
    Form->Minus->Click(); // dark, yet clickable
    // From mode 0 the click moves on to mode 1, as a colon click would.
    EXPECT_EQ(Form->TimeMode, 1);
}

// ---- Display text and title ----------------------------------------------------------------

struct DisplayCase {
    const char* name;
    QString text;
    QString caption;
    // The expected AutoScroll of the display.
    bool scrolls;
};

class DisplayTextTest : public MainFormTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayTextTest, SetsCaptionScrollingAndTitle) {
    const DisplayCase& c = GetParam();
    Create();
    // Sets the caption and the scrolling, and sets the window title to the fixed prefix plus the
    // text.
    Form->SetDisplayText(c.text);
    EXPECT_EQ(Form->Display->Caption(), c.caption);
    EXPECT_EQ(Form->Display->AutoScroll(), c.scrolls);
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - " + c.text);
}

// 22 characters fit the display without scrolling; 23 need it.
const QString k22 = QString(22, 'a');
const QString k23 = QString(23, 'b');
// 22 characters in 25 UTF-16 units: a letter with a combining accent and a character beyond the
// first 65536.
const QString k22Wide = QString::fromUtf8("Cafe\u0301 du Monde \U0001F3B5 123456");
const QString k23Wide = k22Wide + QLatin1Char('7');

// A scrolling caption is the text after 22 spaces. The width counts characters, not UTF-16 units,
// so k22Wide, at 25 units, does not scroll.
INSTANTIATE_TEST_SUITE_P(
    Display, DisplayTextTest,
    ::testing::Values(DisplayCase{"NoDisc", "No Disc", "No Disc", false},
                      DisplayCase{"Exactly22Still", k22, k22, false},
                      DisplayCase{"Of23Scrolls", k23, QString(22, ' ') + k23, true},
                      DisplayCase{"Exactly22CharactersStill", k22Wide, k22Wide, false},
                      DisplayCase{"Of23CharactersScrolls", k23Wide, QString(22, ' ') + k23Wide,
                                  true}),
    [](const auto& p) { return std::string(p.param.name); });

// Artist and title of 49 characters each beyond the first 65536 (two UTF-16 units each): the
// display text holds all 99 characters, none cut in half.
TEST_F(MainFormTest, DiscTextKeepsWholeCharacters) {
    CreateReady();
    // That makes 49 + 1 + 49 = 99 characters; toStdString hands them over as UTF-8.
    QString wide;
    for (int i = 0; i < 49; ++i)
        wide += QString::fromUtf8("\U0001F3B5");
    Form->CdInfo->SetArtist(wide.toStdString());
    Form->CdInfo->SetTitle(wide.toStdString());
    EXPECT_EQ(Form->DiscText(), wide + "/" + wide);
}

TEST_F(MainFormTest, RepeatedLongTextKeepsScrollingAndTitle) {
    Create();
    const QString text = QStringLiteral("A rather long artist name/And its long title");
    // The first call starts scrolling and sets the title; the two steps then leave the scroll
    // position at 2.
    Form->SetDisplayText(text);
    Form->Display->Step();
    Form->Display->Step();
    Form->setWindowTitle("changed elsewhere");
    // The same text again changes nothing: the scroll stays where it was, and the title set
    // elsewhere is kept.
    Form->SetDisplayText(text);
    EXPECT_EQ(Form->Display->ScrollPosition(), 2);
    EXPECT_EQ(Form->windowTitle(), "changed elsewhere");
    // A different text that fits stops the scrolling and sets the title again.
    Form->SetDisplayText("Short");
    EXPECT_FALSE(Form->Display->AutoScroll());
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - Short");
}

TEST_F(MainFormTest, DisplayTextFollowsThePlayState) {
    Create();
    // Before the first readout tick and monitor tick, the window shows the application title and
    // the scanning text.
    EXPECT_EQ(Form->windowTitle(), ApplicationTitle);
    EXPECT_EQ(Form->Display->Caption(), "Scanning ...");
    // The readout tick alone finds no identified disc yet.
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->Display->Caption(), "No Disc");
    // The monitor tick identifies the disc, and the next readout tick shows the default artist and
    // title.
    Tick();
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->Display->Caption(), "New Artist/New Title");
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - New Artist/New Title");
    // Tracks[1] is the label of track 2; while playing, the line shows the track's name instead of
    // the disc text.
    Form->t1Click(Form->Tracks[1]);
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->Display->Caption(), "Track 2");
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - Track 2");
}

TEST_F(MainFormTest, IndicatorBitmaps) {
    Create();
    EXPECT_EQ(Form->Indicator(), "IND_STOP");
    EXPECT_EQ(Form->Image1->Picture(), LoadBitmapResource("IND_STOP"));
}

// ---- Menus ---------------------------------------------------------------------------------

TEST_F(MainFormTest, TrayMenuItemsInOrder) {
    Create();
    // Separators appear as "-"; the captions are checked exactly as the menu spells them.
    const QStringList expected = {
        "No Disc",    "-", "Eject",         "-", "Play",          "Pause",   "Stop", "Prev Track",
        "Next Track", "-", "Retreive CDDB", "-", "Configuration", "Show EQ", "-",    "Exit"};
    ASSERT_EQ(Form->TrayPopup->Count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Form->TrayPopup->Item(i)->Caption(), expected[i]) << i;
    EXPECT_EQ(Form->CoolTrayIcon1->Hint(), "Orvane's Sonmira Standard");
    EXPECT_EQ(Form->CoolTrayIcon1->PopupMenu(), Form->TrayPopup);
    // With no disc identified (Create, not CreateReady), the readout tick leaves the disc lookup
    // item disabled.
    Form->TimeTimerTimer();
    EXPECT_FALSE(Form->RetreiveCDDB1->Enabled());
}

// ---- CD-Text -------------------------------------------------------------------------------

struct CdTextCase {
    const char* name;
    std::string discLines;
    std::vector<std::string> trackLines;
    QString display;                  // artist/title
    std::vector<QString> trackTitles; // the tracks menu's titles
};
// Makes gtest print only the case name for a parameter, not its raw fields.
void PrintTo(const CdTextCase& c, std::ostream* os) {
    *os << c.name;
}

class CdTextWindowTest : public MainFormTest, public ::testing::WithParamInterface<CdTextCase> {
protected:
    // Read in binary, so the comparison sees the bytes as written, \r\n included.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// A disc without an entry in the disc database shows its CD-Text where the defaults would be,
// and nothing is written to the database for it.
TEST_P(CdTextWindowTest, ShowsTheDiscsOwnTextsAndStoresNothing) {
    QTemporaryDir dir;
    // A three-track image with the given CD-Text lines, in a directory used by this test alone.
    const std::string cue =
        WriteCdTextImage(dir.path().toStdString(), GetParam().discLines, GetParam().trackLines);
    Create([clock = Clock, line = Line.get(), cue] {
        return CreateCdDrive({cue, false}, clock, line);
    });
    // The database file is filled before the first monitor tick, so any write caused by
    // identifying the disc would change it.
    const std::string ini = Form->CdInfo->IniFile();
    const std::string before = "[ABC]\r\nEntryType=1\r\nartist=Someone\r\n";
    std::ofstream(ini, std::ios::binary) << before;
    Tick();
    ASSERT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->Display->Caption(), GetParam().display);
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - " + GetParam().display);
    // The tray's disc item shows artist and title with a literal backslash and n in place of the
    // slash.
    EXPECT_EQ(Form->NoDisc1->Caption(), QString(GetParam().display).replace('/', "\\n"));
    ASSERT_EQ(Form->TracksMenu->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Form->TracksMenu->Item(i)->Caption(),
                  QString::number(i + 1) + " - " + GetParam().trackTitles[static_cast<size_t>(i)]);
    // Playing a track shows its CD-Text title on the line.
    PlayAt(2, 0, 0);
    EXPECT_EQ(Form->Display->Caption(), GetParam().trackTitles[1]);
    // Stopping and one more monitor tick give the window another chance to store; the file must
    // still hold exactly what was written.
    Form->btnStopClick();
    Tick();
    EXPECT_EQ(ReadFile(ini), before);
}

// The second case gives its texts in single-byte form, has no performer, and has track lines only
// for tracks 1 and 2, the first of them empty: the defaults fill each gap.
INSTANTIATE_TEST_SUITE_P(
    CdText, CdTextWindowTest,
    ::testing::Values(CdTextCase{"Utf8",
                                 "PERFORMER \"Bj\xC3\xB6rk\"\nTITLE \"Hom\xC3\xB3genic\"\n",
                                 {"TITLE \"Hunter\"\n", "TITLE \"J\xC3\xB3ga\"\n",
                                  "TITLE \"Bachelorette\"\n"},
                                 QString::fromUtf8("Bj\xC3\xB6rk/Hom\xC3\xB3genic"),
                                 {"Hunter", QString::fromUtf8("J\xC3\xB3ga"), "Bachelorette"}},
                      CdTextCase{"Latin1WithGaps",
                                 "TITLE \"Caf\xE9 Tacuba\"\n",
                                 {"", "TITLE \"Ni\xF1o\"\n"},
                                 QString::fromUtf8("New Artist/Caf\xC3\xA9 Tacuba"),
                                 {"Track 1", QString::fromUtf8("Ni\xC3\xB1o"), "Track 3"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(MainFormTest, MenusFollowTheDisc) {
    Create();
    // Before the monitor tick there is no track menu, and the tray's disc item has no submenu.
    EXPECT_EQ(Form->TracksMenu->Count(), 0);
    EXPECT_EQ(Form->NoDisc1->AttachedMenu(), nullptr);
    Tick();
    ASSERT_EQ(Form->TracksMenu->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Form->TracksMenu->Item(i)->Caption(),
                  QString::number(i + 1) + " - Track " + QString::number(i + 1));
        // Each item's Tag holds its 1-based track number.
        EXPECT_EQ(Form->TracksMenu->Item(i)->Tag, i + 1);
    }
    // The caption keeps the two characters backslash and n; DisplayText turns them into a line
    // break.
    EXPECT_EQ(Form->NoDisc1->Caption(), "New Artist\\nNew Title");
    EXPECT_EQ(Form->NoDisc1->DisplayText(), "New Artist\nNew Title");
    EXPECT_EQ(Form->NoDisc1->AttachedMenu(), Form->TracksMenu);
    Form->TimeTimerTimer();
    EXPECT_TRUE(Form->RetreiveCDDB1->Enabled());
    // Of the nine track labels, only the first six, the disc's tracks, are enabled.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(Form->Tracks[static_cast<size_t>(k)]->isEnabled(), k < 6) << k;

    // Same count and no lookup: the menu is kept; after a lookup it is rebuilt.
    Form->CdInfo->SetTrackTitles({"One", "Two", "Three", "Four", "Five", "Six"});
    // The track count is the same and CddbUpdated is not set, so the menu is kept and the new
    // titles are not shown yet.
    Form->BuildTracksMenu();
    EXPECT_EQ(Form->TracksMenu->Item(0)->Caption(), "1 - Track 1");
    Form->CddbUpdated = true;
    // With CddbUpdated set, the menu is rebuilt from the new titles.
    Form->BuildTracksMenu();
    EXPECT_EQ(Form->TracksMenu->Item(0)->Caption(), "1 - One");

    // Choosing the fifth item while stopped plays track 5 from its start.
    Form->TracksMenu->Item(4)->Click();
    EXPECT_EQ(Form->CurrentTrack, 5);
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 5);
    EXPECT_EQ(PosSeconds(), 0);
}

TEST_F(MainFormTest, TrayItemsRunTheButtonsHandlers) {
    CreateReady();
    Form->Play1->Click();
    EXPECT_EQ(Mode(), mpPlaying);
    // Moves from track 1, where Play started, to track 2.
    Form->NextTrack1->Click();
    EXPECT_EQ(PosTrack(), 2);
    Form->Pause1->Click();
    EXPECT_EQ(Mode(), mpPaused);
    Form->Stop1->Click();
    EXPECT_EQ(Mode(), mpStopped);
    Form->Eject1->Click();
    EXPECT_EQ(Mode(), mpOpen);
    Form->Configuration1->Click(); // the dialogs come with their own units
    Form->ShowEQ1->Click();
    // None of the items raised a message box.
    EXPECT_TRUE(Messages.Entries().empty());
}

// ---- Position and drag ---------------------------------------------------------------------

struct DragCase {
    const char* name;
    // The window's top-left before the step, the mouse movement, and the top-left expected after
    // the step.
    QPoint topLeft, delta, expected;
};

class DragStepTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragStepTest, ClampsBeforeTheStep) {
    const DragCase& c = GetParam();
    // A 367 by 115 window on an 800 by 600 area. The top-left is clamped to 0..433 across and
    // 0..485 down before the step is added, so a single step may leave the area.
    EXPECT_EQ(DragStep(c.topLeft, c.delta, QSize(367, 115), QSize(800, 600)), c.expected);
}

// RightEdge: 500 clamps to 800 - 367 = 433, then 433 + 10 = 443. BottomEdge: 490 clamps to 600 -
// 115 = 485, then 485 + 7 = 492. BackFromBeyondLeft: -8 clamps to 0, then 0 - 10 = -10.
INSTANTIATE_TEST_SUITE_P(
    Drag, DragStepTest,
    ::testing::Values(DragCase{"Inside", {100, 200}, {5, -3}, {105, 197}},
                      DragCase{"PastLeftByOneStep", {2, 50}, {-10, 0}, {-8, 50}},
                      DragCase{"BackFromBeyondLeft", {-8, 50}, {-10, 0}, {-10, 50}},
                      DragCase{"BackFromBeyondTop", {50, -4}, {0, 1}, {50, 1}},
                      DragCase{"RightEdge", {500, 50}, {10, 0}, {443, 50}},
                      DragCase{"BottomEdge", {50, 490}, {0, 7}, {50, 492}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(WindowGeometry, DefaultTopEdgeKeepsTheWindowOnScreen) {
    // The window is centred vertically: (600 - 115) / 2 = 242, rounded down.
    EXPECT_EQ(DefaultTopEdge(QRect(0, 0, 800, 600), 115), 242);
    // The area's top is added: 30 + (1050 - 115) / 2 = 30 + 467.
    EXPECT_EQ(DefaultTopEdge(QRect(0, 30, 1920, 1050), 115), 30 + 467);
    // An area shorter than the window gives 0, not a negative edge.
    EXPECT_EQ(DefaultTopEdge(QRect(0, 0, 300, 100), 115), 0);
    // Docked below a window at y 200 with a height of 115: 200 + 115 = 315, with x unchanged.
    EXPECT_EQ(DockedBelow(QPoint(40, 200)), QPoint(40, 315));
}

int StoredInt(const char* name) {
    return ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, name, -12345);
}

TEST_F(MainFormTest, FirstShowUsesTheDefaultPositionAndCreatesTheKey) {
    Create();
    Form->show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // With no stored position, the window sits at the left edge, at the default top edge of the
    // available area.
    EXPECT_EQ(Form->pos(), QPoint(0, DefaultTopEdge(area, 115)));
    TRegistry reg;
    // Showing the window creates the settings key.
    EXPECT_TRUE(reg.KeyExists(SettingsKey));
    EXPECT_EQ(Form->size(), QSize(367, 115));
}

TEST_F(MainFormTest, StoredPositionIsUsedUnchanged) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 200);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 50);
    Create();
    Form->show();
    EXPECT_EQ(Form->pos(), QPoint(50, 200)); // XPos is the top edge, YPos the left
    Form->hide();
    // Positions far off any screen are used as stored on the next show, without clamping.
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 5000);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, -3000);
    Form->show();
    EXPECT_EQ(Form->pos(), QPoint(-3000, 5000));
}

// A position stored as text (another registry type): the default edge, one line, and the stored
// value left as it is.
TEST_F(MainFormTest, PositionOfAnotherTypeGivesTheDefaultWithOneLine) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, "200");
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 50);
    Create();
    // Stderr is captured only around show, where the position is read.
    testing::internal::CaptureStderr();
    Form->show();
    const std::string err = testing::internal::GetCapturedStderr();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The text XPos gives way to the default top edge, while the integer YPos still sets the left
    // edge at 50.
    EXPECT_EQ(Form->pos(), QPoint(50, DefaultTopEdge(area, 115)));
    EXPECT_NE(err.find("sonmira: Invalid data type for 'XPos'"), std::string::npos) << err;
    // The stored text is left in place.
    EXPECT_EQ(ReadSettingText(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\XPos"), "200");
}

TEST_F(MainFormTest, DragMovesTheWindowAndStoresItOnEveryMove) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 100);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 40);
    Create();
    Form->show();
    // The mouse at a screen point, as Display reports it (in its own coordinates).
    auto local = [&](QPoint screen) { return screen - Form->Display->mapToGlobal(QPoint(0, 0)); };
    QPoint mouse = Form->Display->mapToGlobal(QPoint(5, 5));
    // A right press does not start a drag.
    Form->NotifyMouseDown(Form->Display, Qt::RightButton, {}, local(mouse));
    EXPECT_FALSE(Form->Dragging);
    Form->NotifyMouseDown(Form->Display, Qt::LeftButton, {}, local(mouse));
    EXPECT_TRUE(Form->Dragging);
    auto moveBy = [&](QPoint step) {
        mouse += step;
        Form->NotifyMouseMove(Form->Display, Qt::NoButton, {}, local(mouse));
    };
    // Moves from (40, 100) by (10, 20) to (50, 120); XPos stores the top edge and YPos the left
    // edge.
    moveBy({10, 20});
    EXPECT_EQ(Form->pos(), QPoint(50, 120));
    EXPECT_EQ(StoredInt(XPosName), 120);
    EXPECT_EQ(StoredInt(YPosName), 50);
    // Past the left edge: one step beyond it, which is stored as it is...
    moveBy({-60, 0});
    EXPECT_EQ(Form->pos(), QPoint(-10, 120));
    EXPECT_EQ(StoredInt(YPosName), -10);
    // ...and the next step starts from the edge again.
    moveBy({-10, 0});
    EXPECT_EQ(Form->pos(), QPoint(-10, 120));
    // -10 clamps to 0, then 0 + 3 = 3.
    moveBy({3, 0});
    EXPECT_EQ(Form->pos(), QPoint(3, 120));
    Form->NotifyMouseUp(Form->Display, Qt::LeftButton, {}, local(mouse));
    EXPECT_FALSE(Form->Dragging);
    // After the release, moves no longer drag, and the last stored left edge, 3, stays.
    moveBy({100, 100});
    EXPECT_EQ(Form->pos(), QPoint(3, 120));
    EXPECT_EQ(StoredInt(YPosName), 3);
}

// ---- Start-up, show, hide, close -----------------------------------------------------------

TEST_F(MainFormTest, ShowRunsTheStopCommandAndResetsThePanels) {
    CreateReady();
    Form->show();
    // Plays 30 s into track 3 and ticks the readout, so it shows non-zero values before the hide.
    PlayAt(3, 0, 30);
    Form->TimeTimerTimer();
    Form->hide();
    Form->CoolTrayIcon1DblClick(); // restores: FormShow stops the disc
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Mode(), mpStopped);
    // The stop command puts the position back at track 1.
    EXPECT_EQ(PosTrack(), 1);
    EXPECT_EQ(Form->dMin->Value(), 0);
    EXPECT_EQ(Form->dSec->Value(), 0);
    EXPECT_EQ(Form->dTrack->Value(), 1); // the track Play starts
    // The total track readout shows the disc's six tracks.
    EXPECT_EQ(Form->lTotal->Value(), 6);
    // Already visible: nothing happens, the disc keeps playing.
    Form->btnPlayClick();
    // On a visible window, the double click does not stop the disc, so playback goes on.
    Form->CoolTrayIcon1DblClick();
    EXPECT_EQ(Mode(), mpPlaying);
}

// The first picture is the disc's: no "No Disc" in between, and a Play right away plays.
TEST_F(MainFormTest, TheFirstPictureShowsTheDiscAndPlayWorksAtOnce) {
    Create();
    Form->show();
    // Showing the window already identified the disc, without a monitor tick.
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->lTotal->Value(), 6);
    for (int tick = 0; tick < 3; ++tick) {
        // Grabs the window each round and compares the Display's area with an LED line painted
        // directly with the disc text at the display's 22-character width.
        const QImage shot = Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage line(Form->Display->size(), QImage::Format_RGB32);
        PaintLedText(line, "New Artist/New Title", 22, Form->Display->Style());
        EXPECT_EQ(shot.copy(Form->Display->geometry()), line)
            << Form->Display->Caption().toStdString();
        // Three readout ticks must keep the same picture.
        Form->TimeTimerTimer();
    }
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 1);
}

// Without a disc the first picture says so, and a disc that comes later is found by the monitor.
TEST_F(MainFormTest, TheFirstShowWithoutADiscShowsNoDisc) {
    auto state = std::make_shared<TFakeCdDrive::TState>();
    state->TrayOpen = true;
    // Three tracks, as lTotal shows later, in a tray that starts open.
    state->Toc = MakeToc({150, 1000, 2000}, 3000);
    Create([state] { return std::make_unique<TFakeCdDrive>(state); });
    Form->show();
    Form->TimeTimerTimer();
    EXPECT_FALSE(Form->DiscPresent);
    EXPECT_EQ(Form->Display->Caption(), "No Disc");
    // Closing the tray lets the next monitor tick find the disc.
    state->TrayOpen = false;
    Tick();
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->lTotal->Value(), 3);
}

// A drive that takes a moment for its first look at the disc (a device node): the line keeps
// "Scanning ..." until the drive knows, then shows the disc; never "No Disc" in between.
TEST_F(MainFormTest, ADriveStillLookingAtItsDiscKeepsScanning) {
    auto state = std::make_shared<TFakeCdDrive::TState>();
    // The drive has not yet decided whether a disc is in.
    state->DiscKnown = false;
    state->Toc = MakeToc({150, 1000, 2000}, 3000);
    Create([state] { return std::make_unique<TFakeCdDrive>(state); });
    Form->show();
    // Three rounds of both ticks while the drive still does not know.
    for (int tick = 0; tick < 3; ++tick) {
        Form->TimeTimerTimer();
        Tick();
    }
    EXPECT_FALSE(Form->DiscPresent);
    EXPECT_EQ(Form->Display->Caption(), "Scanning ...");
    EXPECT_EQ(Form->windowTitle(), ApplicationTitle);
    // Once the drive knows, one monitor tick and one readout tick show the disc.
    state->DiscKnown = true;
    Tick();
    Form->TimeTimerTimer();
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->Display->Caption(), "New Artist/New Title");
}

TEST_F(MainFormTest, MinHidesIntoTheTrayOrMinimises) {
    CreateReady();
    Form->show();
    Form->btnPlayClick();
    Form->MinimizeBtn->Click();
    // Where a tray exists, Min hides the window; otherwise it minimises, which is accepted from
    // either check.
    if (TTrayIcon::SystemTrayAvailable())
        EXPECT_FALSE(Form->isVisible());
    else
        EXPECT_TRUE(Form->isMinimized() || Form->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(Mode(), mpPlaying); // playing goes on
}

// Counts the paint events of every widget of the program.
class TPaintCounter : public QObject {
public:
    // Installed on the application, so the events of every object pass through it while the
    // counter lives.
    TPaintCounter() { qApp->installEventFilter(this); }
    ~TPaintCounter() override { qApp->removeEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++Paints;
        // Returning false lets every event go on to its widget; the filter only counts.
        return false;
    }
};

TEST_F(MainFormTest, StoppedAndHiddenInTheTrayItPaintsNothing) {
    CreateReady();
    Form->show();
    // A disc text too long for the display scrolls while the window is shown.
    Form->CdInfo->SetArtist("An artist whose name is long");
    Form->CdInfo->SetTitle("and a title");
    Form->TimeTimerTimer();
    ASSERT_TRUE(Form->Display->Scrolling());
    // Delivers the paints still pending from showing the window, before the counter exists.
    QCoreApplication::processEvents();

    // Hidden into the tray (what Min does where there is a tray): the readout's ticks and the
    // disc monitor go on, and nothing is painted and no scroll timer runs.
    Form->hide();
    // Also delivers the hide before counting starts.
    QCoreApplication::processEvents();
    TPaintCounter counter;
    for (int i = 0; i < 20; ++i) {
        Tick();
        Form->TimeTimerTimer();
        // Scroll steps called by hand must neither paint nor restart the scrolling while the
        // window is hidden.
        Form->Display->Step();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(Form->Display->Scrolling());
    EXPECT_EQ(counter.Paints, 0);

    // Shown again, it scrolls and paints.
    Form->show();
    EXPECT_TRUE(Form->Display->Scrolling());
    // Paints come through the event loop, so this waits until one arrives.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return counter.Paints > 0;
    }));
}

struct CloseCase {
    // The StopOnExit setting as stored text; of these cases, only "1" keeps the disc playing after
    // the exit.
    const char* stopOnExit;
    TMPModes after;
};

class CloseTest : public MainFormTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ClosingStopsTheDiscUnlessTheSettingsSayOtherwise) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, StopOnExitName, GetParam().stopOnExit);
    CreateReady();
    Form->show();
    Form->btnPlayClick();
    bool closed = false;
    Form->OnClosed = [&] { closed = true; };
    // Cleared so that the calls checked are only those of the close.
    Backend.Calls.clear();
    Form->Exit1->Click();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Mode(), GetParam().after);
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    ASSERT_FALSE(Backend.Calls.empty());
    // The first backend request of the close restores CD playback on mixer 0.
    EXPECT_EQ(Backend.Calls.front(), "restore 0");
    // OnClosed may run after Click returns, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return closed; }));
}

INSTANTIATE_TEST_SUITE_P(Close, CloseTest,
                         ::testing::Values(CloseCase{"0", mpStopped}, CloseCase{"1", mpPlaying},
                                           CloseCase{"yes", mpStopped}));

TEST_F(MainFormTest, ClosingEndsTheProgramEvenWhenTheChainCannotStop) {
    CreateReady();
    Form->show();
    Form->btnPlayClick();
    ASSERT_TRUE(Form->Chain.MonitorRunning());
    Backend.FailStop = true; // e.g. a USB sound card pulled out while playing
    bool closed = false;
    Form->OnClosed = [&] { closed = true; };
    Form->Exit1->Click();
    EXPECT_FALSE(Form->isVisible());
    // The disc is stopped even though the chain's stop threw.
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_TRUE(WaitFor([&] { return closed; }));
    // The thrown message is shown once, as an error.
    ASSERT_EQ(Messages.Entries().size(), 1u);
    EXPECT_EQ(Messages.Entries()[0].Type, TMessageType::Error);
    EXPECT_EQ(Messages.Entries()[0].Text, "the sound card has gone");
}

TEST_F(MainFormTest, CreationConfiguresTheChainFromTheSettings) {
    // Stored as text; the sample-rate setting 2 gives 22050 Hz, as the check below shows.
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, PlaybackDevName, "2");
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, RecordDevName, "1");
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, SampleRateName, "2");
    Create();
    EXPECT_EQ(Form->Chain.WaveOut.DeviceID(), 2);
    EXPECT_EQ(Form->Chain.WaveIn.DeviceID(), 1);
    EXPECT_EQ(Form->Chain.WaveIn.SampleRate(), 22050);
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    // Creation makes exactly one backend request, routing with mixer 1.
    EXPECT_EQ(Backend.Calls, std::vector<std::string>{"route 1"});
    EXPECT_TRUE(Form->MonitorOn);
    EXPECT_TRUE(Form->DeviceOpen);
}

TEST_F(MainFormTest, MixerFailureIsReportedAndCreationGoesOn) {
    Backend.FailMixer = true;
    Create();
    ASSERT_EQ(Messages.Entries().size(), 1u);
    // The failure is reported as information, not as an error.
    EXPECT_EQ(Messages.Entries()[0].Type, TMessageType::Information);
    EXPECT_EQ(Messages.Entries()[0].Text,
              "Cannot set the mixer options ! Please consult the documentation and see how this "
              "problem can be fixed !");
    // The indicator shows that the steps after the mixer still ran.
    EXPECT_EQ(Form->Indicator(), "IND_STOP");
}

TEST_F(MainFormTest, EqPresetGoesIntoTheEqualizer) {
    const uint8_t preset[10] = {0xEC, 0xFB, 0x00, 0x07, 0x14, 0, 0, 0, 0, 0};
    // Ten bytes, one per band; the expected gains show each byte taken as a signed value.
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, preset, 10);
    Create();
    const float expected[10] = {-20, -5, 0, 7, 20, 0, 0, 0, 0, 0};
    ASSERT_EQ(Form->Chain.Equalizer.Filters().Count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Form->Chain.Equalizer.Filters()[i]->Gain(), expected[i]) << i;
}

// A preset of the wrong type: the equalizer starts flat, one line says why, and the rest of the
// window is set up as usual (track menus, devices, indicator).
TEST_F(MainFormTest, BadEqPresetStartsFlatWithOneLine) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "not bytes");
    testing::internal::CaptureStderr();
    Create();
    const std::string err = testing::internal::GetCapturedStderr();
    // One line of ours (the offscreen platform may add its own notices).
    size_t ours = 0;
    // Counts every occurrence of the prefix, starting each search one past the last hit.
    for (size_t at = err.find("sonmira: "); at != std::string::npos;
         at = err.find("sonmira: ", at + 1))
        ++ours;
    EXPECT_EQ(ours, 1u) << err;
    EXPECT_NE(err.find("sonmira: Invalid data type for 'EqPreset'"), std::string::npos) << err;
    EXPECT_TRUE(Messages.Entries().empty());
    EXPECT_EQ(Form->Indicator(), "IND_STOP"); // the steps after the preset ran
    ASSERT_EQ(Form->Chain.Equalizer.Filters().Count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Form->Chain.Equalizer.Filters()[i]->Gain(), 0.0f) << i;
    EXPECT_EQ(ReadSettingText(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\EqPreset"),
              "not bytes"); // nothing stored is destroyed
    // The disc monitor still identifies the disc afterwards.
    Tick();
    EXPECT_TRUE(Form->DiscPresent);
}

TEST_F(MainFormTest, ControlsSitWhereTheWindowPutsThem) {
    Create();
    // Rectangles in pixels inside the window, as x, y, width and height.
    EXPECT_EQ(Form->Display->geometry(), QRect(7, 10, 352, 20));
    EXPECT_EQ(Form->dMin->geometry(), QRect(26, 52, 23, 21));
    EXPECT_EQ(Form->lTotal->geometry(), QRect(145, 52, 23, 21));
    EXPECT_EQ(Form->Image1->geometry(), QRect(174, 62, 6, 11));
    EXPECT_EQ(Form->Tracks[8]->geometry(), QRect(239, 65, 10, 10));
    EXPECT_EQ(Form->EqBtn->geometry(), QRect(326, 59, 32, 17));
    EXPECT_EQ(Form->btnNext->geometry(), QRect(308, 83, 50, 25));
    EXPECT_EQ(Form->btnStop->geometry(), QRect(8, 83, 50, 25));
    EXPECT_EQ(Form->MinimizeBtn->toolTip(), "Minimizes Application");
    // The window has no system frame.
    EXPECT_TRUE(Form->windowFlags() & Qt::FramelessWindowHint);
}

} // namespace

namespace {

TEST_F(MainFormTest, CddbWithoutADiscDoesNothing) {
    Create();
    // Set beforehand to show that the button clears it even without a disc.
    Form->CddbUpdated = true;
    Form->CddbBtn->Click();
    EXPECT_FALSE(Form->CddbUpdated);
    EXPECT_TRUE(Messages.Entries().empty());
    EXPECT_EQ(Form->NoDisc1->Caption(), "No Disc");
}

TEST_F(MainFormTest, ExitWhileHiddenInTheTrayClosesWithTheClosingSteps) {
    CreateReady();
    Form->show();
    Form->btnPlayClick();
    // Hidden while playing, as Min does where a tray exists.
    Form->hide();
    bool closed = false;
    Form->OnClosed = [&] { closed = true; };
    Form->Exit1->Click();
    // Exit still stops the disc and leaves the chain idle.
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    EXPECT_TRUE(WaitFor([&] { return closed; }));
}

} // namespace

namespace {

// A later start hands the running player a disc: it comes forward and plays that disc; a disc
// that cannot be opened leaves it with "Device Unavailable" and says why.
TEST_F(MainFormTest, ADiscHandedOnByALaterStartIsPlayed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A second source of three tracks, unlike the six of the test disc.
    const std::string rip = WriteTestRip(dir.path().toStdString(), {300, 450, 600});
    CreateReady();
    Form->show();
    Form->btnPlayClick();
    ASSERT_EQ(Form->MediaPlayer->Tracks(), static_cast<int>(kDiscSeconds.size()));

    // Handing on the path switches the player to it and plays from track 1, without a message.
    Form->OpenSourceRequest(rip);
    EXPECT_TRUE(Messages.Entries().empty());
    EXPECT_EQ(Form->MediaPlayer->Source().Path, rip);
    EXPECT_TRUE(Form->DeviceOpen);
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->MediaPlayer->Tracks(), 3);
    EXPECT_EQ(Form->CurrentTrack, 1);
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 1);

    // A rip with the name dat at 48000 Hz, which the player does not open.
    const std::string refused = WriteTestRip(dir.path().toStdString(), {300}, "dat", 48000);
    Form->OpenSourceRequest(refused);
    // The refusal closes the device and stops playing, and the single error message names the file
    // and its rate.
    EXPECT_FALSE(Form->DeviceOpen);
    EXPECT_NE(Mode(), mpPlaying);
    ASSERT_EQ(Messages.Entries().size(), 1u);
    EXPECT_EQ(Messages.Entries()[0].Type, TMessageType::Error);
    EXPECT_TRUE(Messages.Entries()[0].Text.contains("dat.wav"))
        << Messages.Entries()[0].Text.toStdString();
    EXPECT_TRUE(Messages.Entries()[0].Text.contains("48000 Hz"));
}

} // namespace
