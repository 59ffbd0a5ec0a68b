// The player window with the real sound backend: Play makes the disc audible through the chain
// on ALSA's default device (a file here); the play list plays as one stream, through one open of
// the card, without a seam at a track change, a pause or the end; Stop and Eject close the chain.
// On a scripted card that plays by the drive's clock, the window follows what the card plays.
#include "equalizer/AudioMonitorBackend.h"
#include "platform/widgets/LedControls.h"
#include "tests/app/MainFormFixture.h"
#include "tests/app/ToneDisc.h"
#include "tests/platform/audio/AlsaFileSink.h"
#include "tests/platform/audio/ScriptedCard.h"
#include "tests/platform/audio/SineFit.h"

#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace {

class SoundTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        Audio = std::make_unique<TAudioMonitorBackend>(*Line);
        OwnBackend = Audio.get();
        CreateReady();
    }
    void TearDown() override { Form.reset(); }

    // Lets the disc play seconds, a drive step at a time, each time until the drive has put
    // that step on the line. A step that begins after the track's last frame puts nothing on it:
    // the end of the track's play, and the next track started from that moment, end its wait.
    void Hear(int seconds) {
        for (int step = 0; step < seconds * 75; step += 8) {
            const uint64_t before = Line->Written();
            const int track = Form->CurrentTrack;
            Clock->AdvanceFrames(8);
            ASSERT_TRUE(WaitFor([&] {
                return Line->Written() > before || !Form->Chain.MonitorRunning() ||
                       Form->CurrentTrack != track;
            }));
            DrainEvents();
        }
    }

    // The value most samples of the played file hold, once the device has played at least a
    // few buffers since it was opened (the chain runs on threads of its own and in real time).
    int16_t TypicalPlayed() {
        std::vector<int16_t> played;
        EXPECT_TRUE(WaitFor([&] {
            played = Sink.Played();
            return played.size() >= 4 * 4096;
        })) << "only "
            << played.size() << " samples were played";
        return played.empty() ? int16_t{0} : Typical(played);
    }
    static int16_t Typical(const std::vector<int16_t>& samples) {
        std::map<int16_t, size_t> counts;
        for (int16_t s : samples)
            ++counts[s];
        return std::max_element(counts.begin(), counts.end(),
                                [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    }

    TAlsaFileSink Sink; // before anything opens ALSA
    std::unique_ptr<TAudioMonitorBackend> Audio;
};

TEST_F(SoundTest, PlayIsHeardThroughTheEqualizerAndTheChainPlaysOnFromTrackToTrack) {
    // The start-up routing selected the CD line for recording at full level and muted its
    // direct path.
    EXPECT_EQ(InternalCard().RecordSource(), TInternalSource::CompactDisc);
    EXPECT_TRUE(InternalCard().CdPlaybackMuted());

    Form->btnPlayClick();
    ASSERT_TRUE(Form->Chain.MonitorRunning());
    EXPECT_TRUE(Audio->WaveIn().IsStarted());
    EXPECT_TRUE(Audio->WaveOut().IsStarted());
    Hear(3);
    // Track 1 holds the value 1000 on both channels; the flat equalizer scales it by 0.997.
    EXPECT_NEAR(TypicalPlayed(), 997, 1);

    // Track 1 (8 s) ends: the disc goes on into track 2 and the chain plays on, unbroken.
    Hear(6);
    ASSERT_TRUE(WaitFor([&] {
        DrainEvents();
        return Form->CurrentTrack == 2;
    }));
    ASSERT_TRUE(Form->Chain.MonitorRunning());
    EXPECT_EQ(Audio->WaveOut().Opens(), 1u);
    Hear(2);
    // What the card receives now is track 2 (the chain runs on threads of its own).
    int16_t last = 0;
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<int16_t> played = Sink.Played();
        last = played.size() >= 4096 ? Typical({played.end() - 4096, played.end()}) : 0;
        return std::abs(last - 1994) <= 1;
    })) << "the card last received "
        << last;

    Form->btnStopClick();
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    EXPECT_FALSE(Audio->WaveIn().IsOpen());
    EXPECT_FALSE(Audio->WaveOut().IsOpen());
}

TEST_F(SoundTest, EjectWhilePlayingClosesTheChain) {
    Form->btnPlayClick();
    Hear(1);
    Form->btnEjectClick();
    EXPECT_EQ(Form->Chain.State(), TChainState::Idle);
    EXPECT_FALSE(Audio->WaveOut().IsOpen());
}

// ---- On a card that plays by the drive's clock ------------------------------------------------

class SoundCardTest : public SoundTest {
protected:
    void SetUp() override {
        Card.Install(); // before the backend opens a stream
        SoundTest::SetUp();
    }
    TScriptedCard Card{Clock, 0.0};
};

TEST_F(SoundCardTest, TheWindowChangesTrackWhenTheCardPlaysTheNewTracksFirstFrame) {
    int changedAt = -1;
    uint64_t playedAtChange = 0;
    Form->OnMoved = [&] {
        changedAt = Form->CurrentTrack;
        playedAtChange = Card.Played();
    };
    Form->btnPlayClick();
    ASSERT_TRUE(Form->Chain.MonitorRunning());
    // Track 1 is 8 seconds long: its last frame is the boundary the card must reach.
    const uint64_t boundary = uint64_t{8} * 44100;
    const int64_t step = int64_t{2048} * 1000000 / 44100;
    while (changedAt < 0 && Card.Played() < boundary + 44100) {
        ASSERT_TRUE(Card.WaitSettled());
        // Once the drive says the card plays track 2, its report is on its way: the window
        // takes it before the card plays on.
        if (TMSFTrack(Form->MediaPlayer->Position()) >= 2) {
            ASSERT_TRUE(WaitFor([&] { return changedAt >= 0; }));
        }
        DrainEvents();
        if (changedAt < 0) {
            EXPECT_EQ(Form->CurrentTrack, 1);
            Card.Advance(step);
        }
        DrainEvents();
    }
    ASSERT_EQ(changedAt, 2);
    // Heard within a buffer of the boundary, not when the drive wrote it (a few buffers before).
    EXPECT_GE(playedAtChange + 2048, boundary);
    EXPECT_LE(playedAtChange, boundary + 2048);
    // The chain was not restarted: the card's stream goes on.
    EXPECT_TRUE(Form->Chain.MonitorRunning());
    EXPECT_EQ(Audio->WaveOut().Opens(), 1u);
    EXPECT_EQ(Card.Underruns(), 0u);
    // The readout names the new track from now on.
    Form->TimeTimerTimer();
    EXPECT_EQ(Form->dTrack->Value(), 2);
    EXPECT_EQ(Form->windowTitle(), TitlePrefix + Form->TrackTitle(2));
}

// ---- A tone across tracks, played through to the end of the play list ----------------------

constexpr int kToneHz = 1000;
constexpr int kToneAmplitude = 10000;
constexpr int kToneTrackFrames = 3 * 75; // three 3-second tracks
constexpr int kToneTracks = 3;
constexpr int kFilterDelay = 128; // the equalizer's block filter: N/4 of its 512 points
constexpr int kClockStep = 8;     // CD frames the tests move the drive's clock at a time

struct TToneCase {
    const char* Name;
    int Rate;
    bool Pause;
};

class SoundToneTest : public SoundTest, public ::testing::WithParamInterface<TToneCase> {
protected:
    void SetUp() override {
        GuiApp();
        const std::string cue = Dir.filePath("tone.cue").toStdString();
        std::string error;
        ASSERT_TRUE(
            WriteToneDisc(cue, kToneTracks, kToneTrackFrames, kToneHz, kToneAmplitude, error))
            << error;
        Audio = std::make_unique<TAudioMonitorBackend>(*Line);
        OwnBackend = Audio.get();
        Create([clock = Clock, line = Line.get(), cue] {
            return CreateCdDrive({cue, false}, clock, line);
        });
        Tick();
        ASSERT_TRUE(Form->DiscPresent);
        Form->Chain.SetMonitorSampleRate(GetParam().Rate);
    }

    // One step of the drive's clock (8 CD frames: on a sink that takes everything, the clock lets
    // the drive go on a step of its own at a time), and the wait until the drive has written what
    // that step lets it write (or has nothing more to write).
    void Step() {
        const uint64_t before = Line->Written();
        const uint64_t total = uint64_t{kToneTracks} * kToneTrackFrames * 588;
        const int track = Form->CurrentTrack;
        Clock->AdvanceFrames(kClockStep);
        ASSERT_TRUE(WaitFor([&] {
            return Line->Written() > before || Line->Written() - Line->StreamStart() >= total ||
                   Form->Paused || Form->CurrentTrack != track;
        }));
        DrainEvents();
    }

    // Lets the disc play on until the window stands at track 1 again (the end of the play
    // list): step by step while the drive writes, then a frame at a time (the drive looks at
    // its clock between) until the end has been heard.
    bool PlayToTheEnd() {
        const uint64_t total = uint64_t{kToneTracks} * kToneTrackFrames * 588;
        auto atTheEnd = [&] {
            return Form->CurrentTrack == 1 && Form->MediaPlayer->Mode() == mpStopped &&
                   !Form->Chain.MonitorRunning();
        };
        for (int step = 0; step < 20 * 75 && Line->Written() - Line->StreamStart() < total;
             step += kClockStep)
            Step();
        return WaitFor([&] {
            Clock->AdvanceFrames(1);
            return atTheEnd();
        });
    }

    QTemporaryDir Dir;
};

TEST_P(SoundToneTest, TheCardReceivesTheDiscsToneUnbrokenAndWhole) {
    const TToneCase c = GetParam();
    std::vector<int> tracksSeen;
    Form->OnMoved = [&] { tracksSeen.push_back(Form->CurrentTrack); };
    Form->btnPlayClick();
    ASSERT_TRUE(Form->Chain.MonitorRunning());
    if (c.Pause) {
        // In the middle of track 2.
        for (int step = 0; step < 75 * 9 / 2; step += kClockStep)
            Step();
        ASSERT_EQ(Form->CurrentTrack, 2);
        Form->btnPauseClick();
        ASSERT_TRUE(Form->Paused);
        for (int step = 0; step < 75; step += kClockStep)
            Step();
        Form->btnPauseClick();
        ASSERT_FALSE(Form->Paused);
    }
    ASSERT_TRUE(PlayToTheEnd()) << "track " << Form->CurrentTrack << " mode "
                                << Form->MediaPlayer->Mode() << " chain "
                                << Form->Chain.MonitorRunning() << " seen " << tracksSeen.size()
                                << " pos " << Form->MediaPlayer->Position();
    // The window changed track as each one was heard, and stands at track 1 at the end.
    EXPECT_EQ(tracksSeen, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(Audio->WaveOut().Opens(), 1u) << "one open of the card for the whole run";

    // The filter's delay first, then the disc's tone at the chain's rate, to its last sample.
    const std::vector<int16_t> played = Sink.Played();
    const size_t frames = played.size() / 2;
    const double discFrames =
        static_cast<double>(kToneTracks * kToneTrackFrames * 588) * c.Rate / 44100.0;
    if (c.Rate == 44100)
        EXPECT_EQ(frames, static_cast<size_t>(discFrames) + kFilterDelay);
    else
        EXPECT_NEAR(static_cast<double>(frames), discFrames + kFilterDelay, 2);

    // One sine of constant phase fits all of it: a sample lost, repeated or put in anywhere
    // would turn its phase.
    const TSineFit fit = FitSine(played, 2, kToneHz, c.Rate, kFilterDelay + 64, frames - 8);
    EXPECT_NEAR(fit.Amplitude, kToneAmplitude * 0.997, 150);
    EXPECT_LT(fit.Worst, 200) << "at frame " << fit.WorstAt << " of " << frames;
}

INSTANTIATE_TEST_SUITE_P(Runs, SoundToneTest,
                         ::testing::Values(TToneCase{"At44100", 44100, false},
                                           TToneCase{"At44100Paused", 44100, true},
                                           TToneCase{"At22050", 22050, false},
                                           TToneCase{"At22050Paused", 22050, true}),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
