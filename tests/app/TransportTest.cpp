// The transport of the player window on the image drive: the jumps of Prev, fast forward and
// rewind, the play/pause/stop states, track following to the end of the play list, the tray,
// and clicks in every state.
#include "tests/app/MainFormFixture.h"

#include "platform/PopupMenu.h"
#include "platform/widgets/LedControls.h"
#include "platform/widgets/Skin.h"

namespace {

// ---- Jumps while playing -------------------------------------------------------------------

struct JumpCase {
    // Case name, turned into the test name by the generator lambda of the INSTANTIATE call.
    const char* name;
    // Starting point handed to PlayAt: track counted from 1, then minute and second within that
    // track.
    int track, minute, second; // where the disc plays
    // Transport button sent through ClickMediaPlayer once the disc plays there.
    TMPBtnType command;
    int current;              // CurrentTrack afterwards
    // Expected position, read through PosTrack and PosSeconds; the seconds count from the track's
    // start, so 235 is 3:55.
    int posTrack, posSeconds; // where the disc plays afterwards
};

// Runs each JumpCase on a fresh form from the MainFormTest fixture.
class JumpTest : public MainFormTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpTest, MovesThePlayingPoint) {
    const JumpCase& c = GetParam();
    CreateReady();
    PlayAt(c.track, c.minute, c.second);
    Form->ClickMediaPlayer(c.command);
    // A jump to the very end of a track ends its play request at once; the end notice then
    // starts the next track.
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentTrack == c.current && Mode() == mpPlaying; }));
    // Checked only after WaitFor has seen the expected track playing, so a jump that ends a
    // request and lets the next track follow has settled first.
    EXPECT_EQ(PosTrack(), c.posTrack);
    EXPECT_EQ(PosSeconds(), c.posSeconds);
    EXPECT_EQ(Form->Indicator(), "IND_PLAY");
    // After every jump the chain's monitor must still be running.
    EXPECT_TRUE(Form->Chain.MonitorRunning());
}

// Worked jumps: fast forward from 3:50 lands on 3:55 (235 s) and rewind from 0:10 on 0:05, so each
// jump is 5 s. Rewind from 0:03 crosses into the previous track and lands 5 s before its 4:00 end,
// except into the short track 5, where it lands at its start. Prev goes back a track only within
// the first second; otherwise it restarts the current track, and on track 1 it always restarts.
INSTANTIATE_TEST_SUITE_P(
    Transport, JumpTest,
    ::testing::Values(JumpCase{"PrevInFirstSecondGoesBack", 3, 0, 0, btPrev, 2, 2, 0},
                      JumpCase{"PrevLaterRestartsTrack", 3, 0, 10, btPrev, 3, 3, 0},
                      JumpCase{"PrevOnTrackOneRestartsIt", 1, 0, 0, btPrev, 1, 1, 0},
                      JumpCase{"FastForwardPastEndPlaysNextTrack", 3, 3, 57, btStep, 4, 4, 0},
                      // The target 4:00 equals the length and is used: the point right at the
                      // track's end, where the request ends at once and the next track follows.
                      JumpCase{"FastForwardToExactLengthIsUsed", 3, 3, 55, btStep, 4, 4, 0},
                      JumpCase{"FastForwardWithinTrack", 3, 3, 50, btStep, 3, 3, 235},
                      JumpCase{"RewindIntoPreviousTrack", 4, 0, 3, btBack, 3, 3, 235},
                      JumpCase{"RewindOnTrackOneGoesToItsStart", 1, 0, 3, btBack, 1, 1, 0},
                      JumpCase{"RewindIntoShortTrackGoesToItsStart", 6, 0, 3, btBack, 5, 5, 0},
                      JumpCase{"RewindWithinTrack", 4, 0, 10, btBack, 4, 4, 5},
                      JumpCase{"NextPlaysNextTrack", 2, 0, 3, btNext, 3, 3, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Play, pause, stop ---------------------------------------------------------------------

TEST_F(MainFormTest, PlayPauseResumeStop) {
    CreateReady();
    Form->btnPauseClick(); // before any Play: nothing
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_FALSE(Form->PlayStarted);

    // The first Play starts at track 1, makes the readout live and brings the chain to Running.
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 1);
    EXPECT_TRUE(Form->PlayStarted);
    EXPECT_TRUE(Form->ReadoutLive);
    EXPECT_EQ(Form->Indicator(), "IND_PLAY");
    EXPECT_EQ(Form->Chain.State(), TChainState::Running);

    // Two seconds of play, so the pause holds a position other than the start.
    Advance(2);
    Form->btnPauseClick();
    EXPECT_EQ(Mode(), mpPaused);
    EXPECT_TRUE(Form->Paused);
    EXPECT_EQ(Form->Indicator(), "IND_PAUSE");
    EXPECT_TRUE(Form->Chain.MonitorRunning()); // pause keeps the chain
    // Kept to check that resuming continues from here rather than from the track start.
    const int pausedAt = PosSeconds();

    Form->btnPlayClick(); // the chain runs: nothing
    EXPECT_EQ(Mode(), mpPaused);

    // Pause works as a toggle: the second press resumes at pausedAt.
    Form->btnPauseClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_FALSE(Form->Paused);
    EXPECT_EQ(PosSeconds(), pausedAt);
    EXPECT_EQ(Form->Indicator(), "IND_PLAY");

    // Stop rewinds to track 1 at 0:00, clears PlayStarted and ReadoutLive, and returns the chain
    // to Idle.
    Form->btnStopClick();
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(PosTrack(), 1);
    EXPECT_EQ(PosSeconds(), 0);
    EXPECT_EQ(Form->CurrentTrack, 1);
    EXPECT_FALSE(Form->PlayStarted);
    EXPECT_FALSE(Form->ReadoutLive);
    EXPECT_EQ(Form->Indicator(), "IND_STOP");
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    // None of these steps may show a message.
    EXPECT_TRUE(Messages.Entries().empty());
}

TEST_F(MainFormTest, PlayAfterPauseAndStopStartsTheChainAgain) {
    CreateReady();
    Form->btnPlayClick();
    Form->btnPauseClick();
    Form->btnStopClick();
    // Stop leaves the Paused flag set; the following Play must clear it and start the chain anew
    // instead of treating the press as a resume.
    ASSERT_TRUE(Form->Paused);
    ASSERT_EQ(Form->Chain.State(), TChainState::Idle);
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 1);
    EXPECT_FALSE(Form->Paused);
    EXPECT_TRUE(Form->Chain.MonitorRunning());
}

TEST_F(MainFormTest, NextAndPrevWhileStoppedMoveTheStartPoint) {
    CreateReady();
    // Next while stopped moves only the start point: the disc stays stopped and the readout stays
    // not live.
    Form->btnNextClick();
    Form->btnNextClick();
    EXPECT_EQ(Form->CurrentTrack, 3);
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(PosTrack(), 3);
    EXPECT_FALSE(Form->ReadoutLive);
    Form->btnPrevClick(); // within the first second of track 3
    EXPECT_EQ(Form->CurrentTrack, 2);
    EXPECT_EQ(Mode(), mpStopped);
    // Play then starts from the moved point, track 2.
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 2);
}

TEST_F(MainFormTest, NextOnTheLastEntryStopsAtTrackOne) {
    CreateReady();
    PlayAt(6, 0, 2);
    // Next from the last track wraps to track 1 and stops rather than playing on.
    Form->btnNextClick();
    EXPECT_EQ(Form->CurrentTrack, 1);
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(PosTrack(), 1);
    EXPECT_EQ(PosSeconds(), 0);
}

// Next on the last entry leaves the player where Play plays, whether the chain ran (playing or
// paused) or not.
enum class Before { Playing, Paused, Stopped };

class NextOnTheLastEntryTest : public MainFormTest, public ::testing::WithParamInterface<Before> {};

TEST_P(NextOnTheLastEntryTest, ThenPlayPlaysTrackOne) {
    CreateReady();
    if (GetParam() == Before::Stopped) {
        // Five Next presses from track 1 reach track 6 without playing anything.
        for (int k = 1; k < 6; ++k)
            Form->btnNextClick();
        ASSERT_EQ(Form->CurrentTrack, 6);
    } else {
        PlayAt(6, 0, 2);
        if (GetParam() == Before::Paused)
            Form->btnPauseClick();
    }
    // However track 6 was reached, Next must leave the chain Idle so the following Play starts it
    // fresh.
    Form->btnNextClick();
    EXPECT_EQ(Form->CurrentTrack, 1);
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);

    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 1);
    EXPECT_EQ(PosSeconds(), 0);
    EXPECT_TRUE(Form->Chain.MonitorRunning());
    EXPECT_EQ(Form->Indicator(), "IND_PLAY");
    EXPECT_TRUE(Messages.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Transport, NextOnTheLastEntryTest,
                         ::testing::Values(Before::Playing, Before::Paused, Before::Stopped),
                         [](const auto& p) {
                             // Names the three instances after the state reached before Next.
                             return std::string(p.param == Before::Playing  ? "Playing"
                                                : p.param == Before::Paused ? "Paused"
                                                                            : "Stopped");
                         });

TEST_F(MainFormTest, TrackLabelWhilePausedPlaysThatTrack) {
    CreateReady();
    Form->btnPlayClick();
    Form->btnPauseClick();
    // Tracks is indexed from 0, so Tracks[4] is track 5; clicking it while paused plays that track
    // from 0:00.
    Form->t1Click(Form->Tracks[4]);
    EXPECT_EQ(Form->CurrentTrack, 5);
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 5);
    EXPECT_EQ(PosSeconds(), 0);
}

TEST_F(MainFormTest, PlayFollowsTracksToTheEndOfThePlayList) {
    CreateReady();
    PlayAt(5, 0, 0);
    Advance(4); // track 5 (3 s) ends: track 6 follows
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentTrack == 6 && PosTrack() == 6; }));
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_TRUE(Form->ReadoutLive);
    EXPECT_TRUE(Form->Chain.MonitorRunning());

    Advance(8); // the last track ends: stopped at track 1, device reopened
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentTrack == 1; }));
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(PosTrack(), 1);
    EXPECT_EQ(PosSeconds(), 0);
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    EXPECT_EQ(Form->Indicator(), "IND_STOP"); // nothing plays any more
    // Unlike after Stop, PlayStarted and ReadoutLive stay set once the list has run out.
    EXPECT_TRUE(Form->PlayStarted);
    EXPECT_TRUE(Form->ReadoutLive);
    // Play after the end starts at track 1.
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), 1);
}

TEST_F(MainFormTest, ShortPlayListEndsEarly) {
    CreateReady();
    // SetNumPlay(2) shortens the play list to two entries, so the end of track 2 already ends the
    // list.
    Form->CdInfo->SetNumPlay(2);
    PlayAt(2, 0, 0);
    Advance(7);
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentTrack == 1 && Mode() == mpStopped; }));
    EXPECT_EQ(PosTrack(), 1);
}

TEST_F(MainFormTest, PlayListLongerThanTheDiscStopsAtTheLastTrack) {
    CreateReady();
    Form->CdInfo->SetNumPlay(20);
    // PlayCount clamps the requested 20 entries to the 6 tracks on the disc.
    EXPECT_EQ(Form->PlayCount(), 6);
    PlayAt(6, 0, 0);
    // Both Next and the natural end of track 6 must treat track 6 as the last entry.
    Form->btnNextClick();
    EXPECT_EQ(Form->CurrentTrack, 1);
    EXPECT_EQ(Mode(), mpStopped);
    PlayAt(6, 0, 0);
    Advance(8);
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentTrack == 1 && Mode() == mpStopped; }));
    EXPECT_EQ(PosTrack(), 1);
}

TEST_F(MainFormTest, FewerTitlesThanTracksUseTheDefaultTitle) {
    CreateReady();
    // Two titles for six tracks; entries past them fall back to "Track n".
    Form->CdInfo->SetTrackTitles({"Intro", "Song"});
    Form->CddbUpdated = true;
    Form->BuildTracksMenu();
    ASSERT_EQ(Form->TracksMenu->Count(), 6);
    // Menu items count from 0: Item(1) is track 2 with its title, Item(4) is track 5 with the
    // fallback.
    EXPECT_EQ(Form->TracksMenu->Item(1)->Caption(), "2 - Song");
    EXPECT_EQ(Form->TracksMenu->Item(4)->Caption(), "5 - Track 5");
    Form->t1Click(Form->Tracks[4]);
    // The display shows the same fallback title once the track is chosen.
    EXPECT_EQ(Form->Display->Caption(), "Track 5");
}

TEST_F(MainFormTest, TrayOpenedWhilePlaying) {
    CreateReady();
    Form->btnPlayClick();
    // Eject while playing stops the chain at once, before any monitor tick.
    Form->btnEjectClick();
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    EXPECT_EQ(Mode(), mpOpen);
    Tick(); // the monitor sees the tray out
    EXPECT_FALSE(Form->DiscPresent);
    EXPECT_TRUE(Form->DeviceOpen); // reopened in the same tick
    EXPECT_EQ(Form->Display->Caption(), "No Disc");
    // Title, panels and menus all fall back to their no-disc state.
    EXPECT_EQ(Form->windowTitle(), "Sonmira Std. - No Disc");
    EXPECT_EQ(Form->lTotal->Value(), 0);
    EXPECT_EQ(Form->TracksMenu->Count(), 0);
    EXPECT_EQ(Form->NoDisc1->Caption(), "No Disc");
    EXPECT_EQ(Form->NoDisc1->AttachedMenu(), nullptr);
    EXPECT_FALSE(Form->ReadoutLive);

    // Eject with the tray out pulls it in; the disc becomes ready at track 1, stopped. (The
    // image drive made by the reopening starts with its simulated tray in already.)
    if (Mode() == mpOpen)
        Form->btnEjectClick();
    // The monitor sees the tray in and reads the disc again: six tracks, current track 1.
    Tick();
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->CurrentTrack, 1);
    EXPECT_EQ(Form->lTotal->Value(), 6);
    EXPECT_EQ(Form->TracksMenu->Count(), 6);
}

TEST_F(MainFormTest, PlayWorksAgainAfterTheTrayWasOpenedByTheDrivesOwnButton) {
    CreateReady();
    Form->btnPlayClick();
    ASSERT_TRUE(Form->Chain.MonitorRunning());
    // The drive's own button, not "Eject": the window only learns of it from the disc monitor.
    Form->MediaPlayer->SetDoor(true);
    Tick();
    EXPECT_FALSE(Form->DiscPresent);
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle); // nothing left to record
    // The door is closed again only if the window still reports it open.
    if (Mode() == mpOpen)
        Form->MediaPlayer->SetDoor(false);
    Tick();
    ASSERT_TRUE(Form->DiscPresent);
    // Play must work normally after the drive's own button opened and closed the tray.
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_TRUE(Form->Chain.MonitorRunning());
}

TEST_F(MainFormTest, MonitorStartFailureStopsTheDiscAndSaysSo) {
    CreateReady();
    // FailStart makes the backend refuse to start, so Play must undo the disc playback it began.
    Backend.FailStart = true;
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    ASSERT_EQ(Messages.Entries().size(), 1u);
    EXPECT_EQ(Messages.Entries()[0].Type, TMessageType::Error);
    EXPECT_EQ(Messages.Entries()[0].Text,
              "There was an error starting the wave recording device !");
    // PlayStarted stays true although nothing plays.
    EXPECT_TRUE(Form->PlayStarted);
    EXPECT_EQ(Form->Indicator(), "IND_STOP"); // the disc was stopped again
}

TEST_F(MainFormTest, FullDuplexRefusedShowsTheMessageAndPlaysNothing) {
    CreateReady();
    // With full duplex refused and the same index for record and playback, Play probes the format
    // first, and the probe fails.
    Backend.FullDuplex = false;
    Form->Chain.SetRecordDevice(1);
    Form->Chain.SetPlaybackDevice(1);
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpStopped);
    ASSERT_EQ(Messages.Entries().size(), 1u);
    // Plain type here, unlike the Error shown for a failed start.
    EXPECT_EQ(Messages.Entries()[0].Type, TMessageType::Plain);
    EXPECT_EQ(Messages.Entries()[0].Text,
              QStringLiteral("Your WaveDevice cannot handle the current Wave Format in Full Duplex "
                             "Mode !\rConsult the documentation about this problem !"));
    // Different devices: no test is made.
    Form->Chain.SetPlaybackDevice(2);
    // Cleared so that only the second Play's backend calls are inspected.
    Backend.Calls.clear();
    Form->btnPlayClick();
    EXPECT_EQ(Mode(), mpPlaying);
    // rfind with position 0 matches only at the start, so each call is checked for not beginning
    // with "probe".
    for (const auto& call : Backend.Calls)
        EXPECT_EQ(call.rfind("probe", 0), std::string::npos);
}

// ---- What the indicator and the track panel show -------------------------------------------

enum class Scene {
    Playing,
    Paused,
    Stop,
    // Track 6 played to its end, so the play list runs out.
    EndOfThePlayList,
    EjectWhilePlaying,
    TrayOpenedByTheDrive,
    NextWhileStopped,
    PrevWhileStopped,
    NextOnTheLastEntry,
    NextWhilePaused,
    MonitorCannotStart,
};

struct PictureCase {
    const char* name;
    Scene scene;
    // Bitmap resource name the indicator must carry, checked both by name and by pixels.
    const char* indicator;
    int track; // what the track panel shows; -1: not this test's concern
};

class PictureTest : public MainFormTest, public ::testing::WithParamInterface<PictureCase> {
protected:
    // Builds each scene on a ready, stopped form. Several scenes tick the readout before the
    // command, so the panel holds the old track, and the test sees whether the command itself
    // updates it.
    void Run(Scene scene) {
        switch (scene) {
        case Scene::Playing:
            PlayAt(3, 0, 10);
            break;
        case Scene::Paused:
            PlayAt(2, 0, 4);
            Form->btnPauseClick();
            break;
        case Scene::Stop:
            PlayAt(3, 0, 10);
            Form->TimeTimerTimer(); // the panel shows track 3
            Form->btnStopClick();
            break;
        case Scene::EndOfThePlayList:
            PlayAt(6, 0, 0);
            Form->TimeTimerTimer();
            // Eight seconds reach the end of track 6; WaitFor lets the end notice stop the disc at
            // track 1.
            Advance(8);
            ASSERT_TRUE(WaitFor([&] { return Form->CurrentTrack == 1 && Mode() == mpStopped; }));
            break;
        case Scene::EjectWhilePlaying:
            PlayAt(3, 0, 10);
            Form->TimeTimerTimer();
            Form->btnEjectClick();
            break;
        case Scene::TrayOpenedByTheDrive:
            PlayAt(3, 0, 10);
            Form->TimeTimerTimer();
            // The door opens without the window's knowledge; only the monitor tick tells it.
            Form->MediaPlayer->SetDoor(true);
            Tick();
            break;
        case Scene::NextWhileStopped:
            // The panel shows track 1 before two Next presses move the start point to 3.
            Form->TimeTimerTimer();
            Form->btnNextClick();
            Form->btnNextClick();
            break;
        case Scene::PrevWhileStopped:
            for (int k = 0; k < 3; ++k)
                Form->btnNextClick();
            Form->TimeTimerTimer();
            Form->btnPrevClick(); // within the first second of track 4
            break;
        case Scene::NextOnTheLastEntry:
            PlayAt(6, 0, 2);
            Form->TimeTimerTimer();
            Form->btnNextClick();
            break;
        case Scene::NextWhilePaused:
            PlayAt(2, 0, 4);
            Form->btnPauseClick();
            Form->TimeTimerTimer();
            Form->btnNextClick();
            break;
        case Scene::MonitorCannotStart:
            // The backend refuses to start, so the indicator must remain at stop.
            Backend.FailStart = true;
            Form->btnPlayClick();
            break;
        }
    }
};

TEST_P(PictureTest, IndicatorAndTrackPanelTellTheTruth) {
    const PictureCase& c = GetParam();
    CreateReady();
    Run(c.scene);
    // Both images go through Format_RGB32 so that == compares pixels rather than images of
    // differing formats.
    const QImage indicator = LoadBitmapResource(c.indicator).convertToFormat(QImage::Format_RGB32);
    // The indicator right after the command; both after the readout's next tick (a live readout
    // follows the disc from then on).
    QImage shot = Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(Form->Indicator(), c.indicator);
    // The area of Image1 in the grabbed window must hold exactly the resource bitmap.
    EXPECT_TRUE(shot.copy(Form->Image1->geometry()) == indicator)
        << Form->Indicator().toStdString();
    // The readout's next tick may repaint; the indicator must survive it unchanged.
    Form->TimeTimerTimer();
    shot = Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shot.copy(Form->Image1->geometry()) == indicator)
        << Form->Indicator().toStdString();
    // A track of -1 skips the panel check.
    if (c.track >= 0) {
        QImage panel(Form->dTrack->size(), QImage::Format_RGB32);
        // Paints the expected two digits in the panel's own LED style onto an image of the panel's
        // size, for a pixel-for-pixel comparison.
        PaintLedDigits(panel, c.track, 2, Form->dTrack->Style());
        EXPECT_TRUE(shot.copy(Form->dTrack->geometry()) == panel)
            << "the panel holds " << Form->dTrack->Value();
    }
}

// Stop expects 1 though the panel showed 3 just before; EndOfThePlayList expects 1 after track 6;
// PrevWhileStopped expects 3 after reaching track 4.
INSTANTIATE_TEST_SUITE_P(
    Transport, PictureTest,
    ::testing::Values(PictureCase{"Playing", Scene::Playing, "IND_PLAY", 3},
                      PictureCase{"Paused", Scene::Paused, "IND_PAUSE", 2},
                      PictureCase{"Stop", Scene::Stop, "IND_STOP", 1},
                      PictureCase{"EndOfThePlayList", Scene::EndOfThePlayList, "IND_STOP", 1},
                      // The tray is out: the live readout reads 0 0 0.
                      PictureCase{"EjectWhilePlaying", Scene::EjectWhilePlaying, "IND_STOP", 0},
                      PictureCase{"TrayOpenedByTheDrive", Scene::TrayOpenedByTheDrive, "IND_STOP",
                                  -1},
                      PictureCase{"NextWhileStopped", Scene::NextWhileStopped, "IND_STOP", 3},
                      PictureCase{"PrevWhileStopped", Scene::PrevWhileStopped, "IND_STOP", 3},
                      PictureCase{"NextOnTheLastEntry", Scene::NextOnTheLastEntry, "IND_STOP", 1},
                      // Stopped at the next track's start with the pause still set: Pause
                      // starts it, so the pause indicator stays.
                      PictureCase{"NextWhilePaused", Scene::NextWhilePaused, "IND_PAUSE", 3},
                      PictureCase{"MonitorCannotStart", Scene::MonitorCannotStart, "IND_STOP", 1}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Clicks in every state -------------------------------------------------------------------

enum class State { NoDisc, Stopped, Playing, Paused, TrayOut };

// One of the five setup states paired with one command.
struct AnyStateCase {
    State state;
    TMPBtnType command;
};

class AnyStateTest : public MainFormTest, public ::testing::WithParamInterface<AnyStateCase> {};

TEST_P(AnyStateTest, CommandKeepsAConsistentState) {
    // Create, not CreateReady, starts without a disc; the first Tick makes the disc ready, which
    // every state but NoDisc needs.
    const auto [state, command] = GetParam();
    Create();
    if (state != State::NoDisc)
        Tick();
    if (state == State::Playing || state == State::Paused)
        Form->btnPlayClick();
    if (state == State::Paused)
        Form->btnPauseClick();
    // TrayOut: Eject, then a Tick so the monitor sees the tray out.
    if (state == State::TrayOut) {
        Form->btnEjectClick();
        Tick();
    }
    // Mode and position before the command, for the commands that must leave them alone.
    const TMPModes before = Mode();
    const int beforeSeconds = PosSeconds();
    // Play and Pause go through their button handlers; every other command goes through
    // ClickMediaPlayer.
    switch (command) {
    case btPlay:
        Form->btnPlayClick();
        break;
    case btPause:
        Form->btnPauseClick();
        break;
    default:
        Form->ClickMediaPlayer(command);
        break;
    }
    // One readout tick after the command, so its effect is shown before the checks.
    Form->TimeTimerTimer();
    EXPECT_TRUE(Messages.Entries().empty());
    // Commands listed here may change mode or position in any state; btStep, btBack and btRecord
    // are not among them.
    const bool stopsOrMoves = command == btStop || command == btNext || command == btPrev ||
                              command == btEject || command == btPause || command == btPlay;
    if (!stopsOrMoves) { // fast forward and rewind act only while playing
        if (before != mpPlaying) {
            EXPECT_EQ(Mode(), before);
            EXPECT_EQ(PosSeconds(), beforeSeconds);
        }
    }
    // Without a disc, or with the tray out, nothing may play and the chain stays Idle.
    if (state == State::NoDisc || state == State::TrayOut) {
        EXPECT_NE(Mode(), mpPlaying);
        EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    }
    // The chain runs exactly while the disc plays or pauses after a play.
    if (Form->Chain.MonitorRunning()) {
        // The Paused flag counts alongside the playing and paused modes.
        EXPECT_TRUE(Mode() == mpPlaying || Mode() == mpPaused || Form->Paused);
    }
}

// Five states times nine commands give 45 cases.
std::vector<AnyStateCase> AllStates() {
    std::vector<AnyStateCase> cases;
    for (State s : {State::NoDisc, State::Stopped, State::Playing, State::Paused, State::TrayOut})
        for (TMPBtnType c :
             {btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject})
            cases.push_back({s, c});
    return cases;
}

// No name generator is given, so the instances get gtest's numbered names.
INSTANTIATE_TEST_SUITE_P(Transport, AnyStateTest, ::testing::ValuesIn(AllStates()));

// ---- No drive, drive gone ------------------------------------------------------------------

TEST_F(MainFormTest, NoDriveShowsDeviceUnavailableAndRetries) {
    // The test keeps a handle on the fake drive's state so it can change the drive's behaviour
    // mid-test.
    auto state = std::make_shared<TFakeCdDrive::TState>();
    // Every open attempt fails from the start.
    state->OpenFails = true;
    // Three tracks starting at frames 150, 1000 and 2000, with the lead-out at 3000.
    state->Toc = MakeToc({150, 1000, 2000}, 3000);
    Create([state] { return std::make_unique<TFakeCdDrive>(state); });
    EXPECT_FALSE(Form->DeviceOpen);
    EXPECT_EQ(Form->Display->Caption(), "Device Unavailable");
    EXPECT_EQ(Form->windowTitle(), ApplicationTitle);
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->windowTitle(), ApplicationTitle);
    EXPECT_EQ(Form->NoDisc1->Caption(), "No Disc");
    // Every transport command except Play and Pause needs the device.
    Form->btnPlayClick();
    Form->btnPauseClick();
    // Stop without a device throws EMCIDeviceError instead of being ignored.
    EXPECT_THROW(Form->btnStopClick(), EMCIDeviceError);
    Form->btnEjectClick(); // the door request needs an open device: nothing
    Tick();
    EXPECT_FALSE(Form->DeviceOpen);

    state->OpenFails = false; // the drive comes back
    // The first Tick reopens the device; the second finds the disc and its three tracks.
    Tick();
    EXPECT_TRUE(Form->DeviceOpen);
    Tick();
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->lTotal->Value(), 3);
}

TEST_F(MainFormTest, DriveGoneAtTheEndOfThePlayList) {
    auto state = std::make_shared<TFakeCdDrive::TState>();
    state->Toc = MakeToc({150, 1000, 2000}, 3000);
    Create([state] { return std::make_unique<TFakeCdDrive>(state); });
    Tick();
    ASSERT_TRUE(Form->DiscPresent);
    // Tracks[2] is track 3, the last, so the end of its request ends the play list.
    Form->t1Click(Form->Tracks[2]);
    state->OpenFails = true;
    // Simulates the drive's end notice for the current request while every reopen fails.
    state->Ended(state->Request, true, 0);
    ASSERT_TRUE(WaitFor([&] { return !Form->DeviceOpen; }));
    EXPECT_FALSE(Form->DiscPresent);
    EXPECT_EQ(Form->Display->Caption(), "Device Unavailable");
    EXPECT_EQ(Form->TracksMenu->Count(), 0);
    // The readout tick must cope with the device being gone.
    EXPECT_NO_THROW(Form->TimeTimerTimer());
    // The drive comes back: the monitor reopens it; the disc is identified again once the tray
    // has been seen open.
    state->OpenFails = false;
    Tick();
    EXPECT_TRUE(Form->DeviceOpen);
    // Opening and then closing the tray across two ticks makes the monitor identify the disc anew.
    state->TrayOpen = true;
    Tick();
    state->TrayOpen = false;
    Tick();
    EXPECT_TRUE(Form->DiscPresent);
    EXPECT_EQ(Form->TracksMenu->Count(), 3);
}

} // namespace
