// The player window with the real sound backend: Play makes the disc audible through the chain
// on ALSA's default device (a file here), each track restarts the chain, Stop and Eject close it.
#include "equalizer/AudioMonitorBackend.h"
#include "tests/app/MainFormFixture.h"
#include "tests/platform/audio/AlsaFileSink.h"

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

TEST_F(SoundTest, PlayIsHeardThroughTheEqualizerAndEachTrackRestartsTheChain) {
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

    // Track 1 (8 s) ends: the chain stops, the next track starts it again, now with track 2.
    Hear(6);
    EXPECT_EQ(Form->CurrentTrack, 2);
    ASSERT_TRUE(Form->Chain.MonitorRunning());
    Hear(2);
    EXPECT_NEAR(TypicalPlayed(), 1994, 1);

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

} // namespace
