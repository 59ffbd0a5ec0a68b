// The disc monitor: its tick, the door events, the rescan rule, and its settings.
#include "tests/discinfo/DiscInfoFixture.h"

#include "platform/Paths.h"

#include <QTimer>

#include <filesystem>

namespace {

using Events = std::vector<std::string>;

class DiscMonitor : public DiscInfoFixture {};

TEST_F(DiscMonitor, ADiscInTheDriveAtStartIsReadyAtTheFirstTickAfterOpen) {
    InsertDisc({150, 16520}, 31736);
    Info->Poll(); // the device is not open yet: only the tick
    EXPECT_EQ(TakeEvents(true), Events{"timer"});
    EXPECT_EQ(Info->DiscKey, "No Disc");
    OpenPlayer();
    Info->Poll();
    EXPECT_EQ(TakeEvents(true), (Events{"ready", "timer"}));
    EXPECT_EQ(Info->DiscKey, "3A575");
    EXPECT_EQ(Info->NumTracks(), 2);
    Info->Poll();
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{}); // once per identification
}

TEST_F(DiscMonitor, ADataDiscNeverBecomesReady) {
    InsertDisc({150, 5000}, 9000, {false, true});
    OpenPlayer();
    for (int i = 0; i < 3; ++i)
        Info->Poll();
    EXPECT_EQ(TakeEvents(true), (Events{"timer", "timer", "timer"}));
    EXPECT_EQ(Info->DiscKey, "No Disc");
    EXPECT_FALSE(Info->AudioDiscPresent());
}

TEST_F(DiscMonitor, TrayOpenedAndClosedWithoutADisc) {
    OpenPlayer();
    Info->Poll();
    State->TrayOpen = true;
    Info->Poll();
    State->TrayOpen = false;
    Info->Poll();
    Info->Poll();
    EXPECT_EQ(TakeEvents(true), (Events{"timer", "open", "timer", "close", "timer", "timer"}));
    EXPECT_EQ(Info->DiscKey, "No Disc");
}

TEST_F(DiscMonitor, TheSameDiscTakenOutAndPutBackIsReadyAgain) {
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"ready"});
    State->TrayOpen = true; // the tick that sees the tray open forgets the disc
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"open"});
    EXPECT_EQ(Info->DiscKey, "No Disc");
    State->TrayOpen = false; // the same disc back in: door closed and ready in one tick
    Info->Poll();
    EXPECT_EQ(TakeEvents(), (Events{"close", "ready"}));
    EXPECT_EQ(Info->DiscKey, "3A575");
}

TEST_F(DiscMonitor, ADiscSwappedWithoutTheTraySeenOpenIsNotIdentifiedAgain) {
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Info->Poll();
    InsertDisc({150, 18783, 36005}, 51796);
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"ready"});
    EXPECT_EQ(Info->DiscKey, "3A575");
}

TEST_F(DiscMonitor, ClosedDeviceLeavesTheEntryAlone) {
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Info->Poll();
    Player->Close();
    State->Toc = nullptr;
    Info->Poll();
    EXPECT_EQ(Info->DiscKey, "3A575");
    EXPECT_EQ(Info->Artist(), "New Artist");
}

// A drive that disappears and comes back (its device reopened by the window's retry) may hold
// another disc: it is identified anew, without any tray event.
TEST_F(DiscMonitor, ADeviceThatComesBackIsIdentifiedAgain) {
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"ready"});
    Player->Close();
    Info->Poll();
    InsertDisc({150, 18783, 36005}, 51796);
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{});
    OpenPlayer();
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"ready"});
    EXPECT_EQ(Info->NumTracks(), 3);
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{}); // still once per identification
}

// Reopening the device within one tick (the window does so at the end of the play list) is not
// a drive coming back: no second identification.
TEST_F(DiscMonitor, AReopenBetweenTwoTicksDoesNotIdentifyAgain) {
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Info->Poll();
    OpenPlayer();
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"ready"});
}

TEST_F(DiscMonitor, APlayerThatGoesAwayIsForgottenAndTheTickGoesOn) {
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Player.reset();
    EXPECT_EQ(Info->Player(), nullptr);
    Info->Poll();
    EXPECT_EQ(TakeEvents(true), Events{"timer"});
}

// A database that cannot be read (here: a folder in its place) still lets the disc be identified,
// with the default entry.
TEST_F(DiscMonitor, AnUnreadableDatabaseGivesTheDefaultsAndStillReady) {
    std::string folder = Home.path().toStdString() + "/cdplayer.ini";
    std::filesystem::create_directories(folder);
    Info->SetIniFile(folder);
    InsertDisc({150, 16520}, 31736);
    OpenPlayer();
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"ready"});
    EXPECT_EQ(Info->Artist(), "New Artist");
    EXPECT_EQ(Info->TrackTitles(), (std::vector<std::string>{"Track 1", "Track 2"}));
}

TEST_F(DiscMonitor, IdentificationCompletesOnARealImage) {
    QTemporaryDir dir;
    TTestDevice device;
    device.Open(WriteTestImage(dir.path().toStdString(), {300, 450}));
    Info->SetPlayer(&device.Audio);
    Info->Poll();
    EXPECT_EQ(TakeEvents(), Events{"ready"});
    // 512 + 00:06:00 (6 x 256) + the length of 749 frames
    EXPECT_EQ(Info->DiscKey, "AED");
    EXPECT_EQ(device.Audio.TimeFormat(), tfTMSF);
    device.Audio.SetDoor(true);
    Info->Poll();
    device.Audio.SetDoor(false);
    Info->Poll();
    EXPECT_EQ(TakeEvents(), (Events{"open", "close", "ready"}));
}

TEST_F(DiscMonitor, TheTimerTicksByItself) {
    int ticks = 0;
    Info->OnTimer = [&](QObject* sender) {
        EXPECT_EQ(sender, Info.get());
        ++ticks;
    };
    Info->SetInterval(1);
    Info->SetEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 2; }));
}

TEST_F(DiscMonitor, IntervalAndEnabledReachTheTimer) {
    EXPECT_EQ(Info->Interval(), 500);
    EXPECT_FALSE(Info->PollTimer()->isActive());
    Info->SetEnabled(true);
    EXPECT_TRUE(Info->PollTimer()->isActive());
    EXPECT_EQ(Info->PollTimer()->interval(), 500);
    Info->SetInterval(120);
    EXPECT_EQ(Info->PollTimer()->interval(), 120);
    EXPECT_TRUE(Info->PollTimer()->isActive());
    Info->SetEnabled(false);
    EXPECT_FALSE(Info->PollTimer()->isActive());
}

// A period of zero or less would make the timer fire at every turn of the event loop and keep
// the UI thread busy: like a window timer without a period, it does not run.
TEST_F(DiscMonitor, AnIntervalOfZeroOrLessStopsTheTicks) {
    Info->SetEnabled(true);
    Info->SetInterval(0);
    EXPECT_FALSE(Info->PollTimer()->isActive());
    Info->SetInterval(-5);
    EXPECT_FALSE(Info->PollTimer()->isActive());
    EXPECT_EQ(Info->Interval(), -5);
    Info->SetEnabled(false);
    Info->SetEnabled(true);
    EXPECT_FALSE(Info->PollTimer()->isActive());
    Info->SetInterval(40);
    EXPECT_TRUE(Info->PollTimer()->isActive());
    EXPECT_EQ(Info->PollTimer()->interval(), 40);
}

TEST_F(DiscMonitor, StartsEmpty) {
    TMMCDInfo fresh;
    EXPECT_EQ(fresh.DiscKey, "No Disc");
    EXPECT_EQ(fresh.EntryType, 0);
    EXPECT_EQ(fresh.Artist(), "");
    EXPECT_EQ(fresh.NumTracks(), 0);
    EXPECT_EQ(fresh.NumPlay(), 0);
    EXPECT_TRUE(fresh.TrackTitles().empty());
    EXPECT_TRUE(fresh.Enabled());
    EXPECT_TRUE(fresh.PollTimer()->isActive());
    EXPECT_EQ(fresh.IniFile(), WindowsDirectory() + "/cdplayer.ini");
}

struct TIniCase {
    const char* Name;
    std::string Set;      // "@" stands for the Windows directory
    std::string Expected; // likewise; "=" means unchanged
};
void PrintTo(const TIniCase& c, std::ostream* os) {
    *os << c.Name;
}

class IniFileSetter : public DiscInfoFixture, public ::testing::WithParamInterface<TIniCase> {};

TEST_P(IniFileSetter, PlacesTheFile) {
    auto expand = [](std::string s) {
        if (!s.empty() && s[0] == '@')
            s = WindowsDirectory() + s.substr(1);
        return s;
    };
    std::string before = Info->IniFile();
    Info->SetIniFile(expand(GetParam().Set));
    EXPECT_EQ(Info->IniFile(), GetParam().Expected == "=" ? before : expand(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Paths, IniFileSetter,
                         ::testing::Values(TIniCase{"BareName", "discs.ini", "@/discs.ini"},
                                           TIniCase{"FullPath", "/tmp/x/cd.ini", "/tmp/x/cd.ini"},
                                           TIniCase{"EndsInSeparator", "/tmp/x/", "="},
                                           TIniCase{"Empty", "", "="},
                                           TIniCase{"Current", "@/cdplayer.ini", "="}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(DiscEntry, ArtistAndTitleAreCutTo49Characters) {
    EnsureTestApp();
    TMMCDInfo info;
    info.SetArtist(std::string(60, 'a'));
    EXPECT_EQ(info.Artist(), std::string(49, 'a'));
    std::string accented;
    for (int i = 0; i < 60; ++i)
        accented += "\xC3\xA9"; // é: 49 characters kept, no sequence split
    info.SetTitle(accented);
    EXPECT_EQ(info.Title(), accented.substr(0, 98));
    info.SetTitle("short");
    EXPECT_EQ(info.Title(), "short");
}

// Texts from an old database in a Windows code page are not UTF-8: a byte that cannot start a
// character counts as one character of its own, so such a text is cut at 49 too.
TEST(DiscEntry, StrayBytesCountAsCharactersWhenCutting) {
    EnsureTestApp();
    TMMCDInfo info;
    info.SetArtist(std::string(60, '\x92')); // 60 right quotes in Windows-1252
    EXPECT_EQ(info.Artist(), std::string(49, '\x92'));
    // A lead byte takes the continuation bytes its sequence can hold (two here), no more.
    info.SetTitle("\xE9" + std::string(60, '\x85'));
    EXPECT_EQ(info.Title(), "\xE9" + std::string(50, '\x85'));
}

TEST(DiscEntry, NumPlayReplacesTheBlockOnlyWhenItChanges) {
    EnsureTestApp();
    TMMCDInfo info;
    info.SetNumPlay(3);
    info.SetPlayOrder(0, 2);
    info.SetPlayOrder(7, 9); // outside the block: ignored
    info.SetNumPlay(3);
    EXPECT_EQ(info.PlayOrder(), (std::vector<uint8_t>{2, 0, 0}));
    info.SetNumPlay(4);
    EXPECT_EQ(info.PlayOrder(), (std::vector<uint8_t>{0, 0, 0, 0}));
    info.SetNumPlay(0);
    EXPECT_TRUE(info.PlayOrder().empty());
}

TEST(DiscEntry, TrackTitlesAreCopied) {
    EnsureTestApp();
    TMMCDInfo info;
    std::vector<std::string> titles{"One", "Two"};
    info.SetTrackTitles(titles);
    titles[0] = "changed";
    EXPECT_EQ(info.TrackTitles(), (std::vector<std::string>{"One", "Two"}));
    info.SetTrackTitles(info.TrackTitles());
    EXPECT_EQ(info.TrackTitles(), (std::vector<std::string>{"One", "Two"}));
}

} // namespace
