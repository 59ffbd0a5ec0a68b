// The whole sound path on a generated disc image: the drive plays onto the CD line, the chain
// records it, queues it, equalizes it and plays it on ALSA's default device, which a test-only
// configuration turns into a file. The file must hold the disc's audio, as the equalizer shapes
// it, with no gap, repeat or garbled buffer.
#include "equalizer/AudioMonitorBackend.h"
#include "tests/equalizer/Reference.h"
#include "tests/platform/audio/AlsaFileSink.h"
#include "tests/platform/audio/SineFit.h"
#include "tests/platform/cdaudio/CdTestSupport.h"
#include "tools/demodisc/DiscImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr int kTrackFrames = 150; // two seconds of CD frames per track
constexpr size_t kSamplesPerCdFrame = 588 * 2;

std::vector<int16_t> Noise(size_t samples, int amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-amplitude, amplitude);
    std::vector<int16_t> v(samples);
    for (int16_t& s : v)
        s = static_cast<int16_t>(value(random));
    return v;
}

class ChainSound : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        Card.SetRecordSource(TInternalSource::CompactDisc);
        Card.SetCdVolume(0, TInternalCard::kMaxVolume);
        Card.SetCdVolume(1, TInternalCard::kMaxVolume);
        Chain.SetBackend(&Backend);
        Chain.WaveIn.OnStop = [](TWaveDevice& d) { d.Close(); };
        Chain.WaveOut.OnStop = [](TWaveDevice& d) { d.Close(); };
        Chain.WaveIn.SetDeviceID(kCdLineDeviceID);
        Chain.WaveOut.SetDeviceID(-1);
        // The disc went on into the next track: queue the one after it.
        Device.OnOutcome = [this] {
            if (Device.Continued.back()) {
                ++FTrack;
                CueNext();
            }
        };
    }

    // A disc of the given tracks (interleaved samples, whole CD frames each).
    void MakeDisc(const std::vector<std::vector<int16_t>>& tracks) {
        std::vector<TImageTrack> image;
        for (const auto& t : tracks)
            image.push_back(TImageTrack{t, false});
        const std::string cue = Dir.filePath(QStringLiteral("disc.cue")).toStdString();
        std::string error;
        ASSERT_TRUE(WriteCueBin(cue, image, error)) << error;
        Device.Open(cue);
        ASSERT_EQ(Device.Audio.Tracks(), static_cast<int>(tracks.size()));
    }

    // Plays from track as the player window does: the disc first, then the chain; and, as the
    // window queues each next entry, every following track is queued to go on without a seam.
    void PlayFrom(int track) {
        Device.Audio.SetStartPos(MakeTMSF(track, 0, 0, 0));
        if (track < Device.Audio.Tracks())
            Device.Audio.SetEndPos(MakeTMSF(track + 1, 0, 0, 0));
        Device.Audio.Play();
        Chain.StartMonitor();
        ASSERT_TRUE(Chain.MonitorRunning());
        FTrack = track;
        CueNext();
    }
    void CueNext() {
        const int tracks = Device.Audio.Tracks();
        if (FTrack >= tracks)
            return;
        if (FTrack + 1 < tracks)
            Device.Audio.Cue(MakeTMSF(FTrack + 2, 0, 0, 0));
        else
            Device.Audio.CueToEnd();
    }

    // Lets the drive's clock run frames CD frames, a drive step at a time, each time until the
    // recording device has taken everything the drive put on the line.
    void Run(int frames, const std::function<void()>& eachStep = {}) {
        for (int done = 0; done < frames; done += 8) {
            Device.Clock->AdvanceFrames(std::min(8, frames - done));
            ASSERT_TRUE(WaitFor([&] {
                return Backend.WaveIn().Taken() + Device.Line.StreamStart() >=
                       Device.Line.Written();
            })) << "the recording side fell behind at frame "
                << done;
            if (eachStep)
                eachStep();
        }
    }

    // The drive reports the end of the last play once it has been heard (the clock runs on
    // meanwhile); the chain then stops as the window's handler stops it, playing out what it
    // holds, and closes.
    void FinishPlay(size_t outcomes) {
        ASSERT_TRUE(WaitFor([&] {
            Device.Clock->AdvanceFrames(1);
            return Device.Outcomes.size() >= outcomes;
        }));
        EXPECT_EQ(Device.Outcomes.back(), nvSuccessful);
        Chain.StopMonitor();
        EXPECT_EQ(Chain.State(), TChainState::Idle);
        Sink.Collect();
    }

    TAlsaFileSink Sink; // before anything opens ALSA
    QTemporaryDir Dir;
    TTestDevice Device;
    TInternalCard Card;
    TAudioMonitorBackend Backend{Device.Line, Card};
    TMonitorChain Chain;

private:
    int FTrack = 0;
};

// A tone whose phase runs on from track to track, at the line's rate.
std::vector<std::vector<int16_t>> ContinuousTone(int tracks, double hz, int amplitude) {
    std::vector<std::vector<int16_t>> out;
    size_t n = 0;
    for (int t = 0; t < tracks; ++t) {
        std::vector<int16_t> track(kTrackFrames * kSamplesPerCdFrame);
        for (size_t i = 0; i < track.size() / 2; ++i, ++n)
            track[2 * i] = track[2 * i + 1] = static_cast<int16_t>(
                std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * n / 44100.0)));
        out.push_back(std::move(track));
    }
    return out;
}

TEST_F(ChainSound, BypassedTheFileHoldsTheDiscSampleForSampleAcrossTrackChangesThroughOneOpen) {
    const std::vector<std::vector<int16_t>> tracks = {
        Noise(kTrackFrames * kSamplesPerCdFrame, 20000, 1),
        Noise(kTrackFrames * kSamplesPerCdFrame, 20000, 2),
        Noise(kTrackFrames * kSamplesPerCdFrame, 20000, 6)};
    MakeDisc(tracks);
    Chain.Equalizer.SetEnabled(false);

    PlayFrom(1);
    Run(3 * kTrackFrames);
    FinishPlay(3);
    // Each track's end was heard and the next went on from it; the last ended the play.
    EXPECT_EQ(Device.Continued, (std::vector<bool>{true, true, false}));

    std::vector<int16_t> expected;
    for (const auto& t : tracks)
        expected.insert(expected.end(), t.begin(), t.end());
    const std::vector<int16_t> played = Sink.Played();
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], expected[i]) << "sample " << i;
    EXPECT_EQ(Backend.WaveOut().Opens(), 1u);
    EXPECT_EQ(Backend.WaveOut().Xruns(), 0u);
    EXPECT_EQ(Chain.Buffer.Overruns(), 0u);
}

TEST_F(ChainSound, PauseAndResumeLoseAndRepeatNothing) {
    const std::vector<std::vector<int16_t>> tracks = {
        Noise(kTrackFrames * kSamplesPerCdFrame, 20000, 7),
        Noise(kTrackFrames * kSamplesPerCdFrame, 20000, 8)};
    MakeDisc(tracks);
    Chain.Equalizer.SetEnabled(false);

    PlayFrom(1);
    Run(kTrackFrames / 2 + 3);
    Device.Audio.Pause(); // the request ends aborted; the chain keeps running
    Run(40);              // what was on its way plays out meanwhile
    const size_t during = Sink.Played().size();
    Run(40);
    EXPECT_EQ(Sink.Played().size(), during) << "paused, nothing more reaches the card";
    Device.Audio.Pause(); // toggles back: goes on to where the paused play was going
    Run(2 * kTrackFrames);
    FinishPlay(2);

    std::vector<int16_t> expected = tracks[0];
    expected.insert(expected.end(), tracks[1].begin(), tracks[1].end());
    const std::vector<int16_t> played = Sink.Played();
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], expected[i]) << "sample " << i;
    EXPECT_EQ(Backend.WaveOut().Opens(), 1u);
}

TEST_F(ChainSound, EqualizedTheFileHoldsTheDiscThroughTheBandsGainsAndDelay) {
    const auto noise = Noise(kTrackFrames * kSamplesPerCdFrame, 8000, 3);
    MakeDisc({noise});
    // Band 5 (2000-4500 Hz) up 6 dB, band 8 (9000-13000 Hz) down 9 dB.
    Chain.Equalizer.Filters()[5]->SetGain(6);
    Chain.Equalizer.Filters()[7]->SetGain(-9);

    PlayFrom(1);
    Run(kTrackFrames);
    FinishPlay(1);

    // At 44100 Hz and 512 points the ten bands cover bins 0-1, 1-2, 2-5, 5-9, 9-23, 23-52,
    // 52-104, 104-150, 150-209, 209-256; the later band owns a shared bin, so the flat
    // neighbours above take bins 52 and 150 back.
    const auto bins = reference::BinGains(512, {{23, 51, 6}, {104, 149, -9}});
    const auto h = reference::Kernel(512, bins, reference::Window::Hamming);
    const std::vector<int16_t> played = Sink.Played();
    // The filter's delay (128 frames) comes first, and its end is played out after the disc's
    // last frame: the card receives the whole disc through the filter, nothing cut or inserted.
    const size_t delay = 128;
    ASSERT_EQ(played.size(), noise.size() + 2 * delay);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<int16_t> input = reference::Channel(noise, 2, ch);
        input.resize(input.size() + delay, 0);
        const auto want = reference::Filter(input, h);
        const auto got = reference::Channel(played, 2, ch);
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LE(worst, 1) << "channel " << ch;
    }
}

TEST_F(ChainSound, At22050HzAToneRunsOnAcrossTheTrackChangeWithoutGapOrRepeat) {
    const auto tracks = ContinuousTone(2, 1000, 10000);
    MakeDisc(tracks);
    Chain.Equalizer.SetEnabled(false);
    Chain.SetMonitorSampleRate(22050);

    PlayFrom(1);
    Run(2 * kTrackFrames);
    FinishPlay(2);
    EXPECT_EQ(Device.Continued, (std::vector<bool>{true, false}));
    EXPECT_EQ(Backend.WaveOut().Opens(), 1u);

    const std::vector<int16_t> played = Sink.Played();
    const size_t frames = played.size() / 2;
    // The resampler keeps its state across the change and hands on its last frames at the end:
    // the file is the disc's length at the new rate.
    const size_t expected = 2 * tracks[0].size() / 2 / 2;
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(expected), 2);
    // One sine of constant phase fits the whole file after the resampler's start-up.
    const TSineFit fit = FitSine(played, 2, 1000, 22050, 64, frames - 64);
    EXPECT_NEAR(fit.Amplitude, 10000, 150);
    EXPECT_LT(fit.Worst, 200) << "at frame " << fit.WorstAt;
}

TEST_F(ChainSound, ThreadedSliderMovesWhileStreamingKeepTheStreamWhole) {
    const auto noise = Noise(kTrackFrames * kSamplesPerCdFrame, 8000, 4);
    MakeDisc({noise});
    PlayFrom(1);
    int step = 0;
    Run(kTrackFrames, [&] {
        // What a user dragging the sliders does, from the user-interface thread.
        for (int band = 0; band < 10; ++band)
            Chain.Equalizer.Filters()[band]->SetGain(static_cast<float>((step + band) % 41 - 20));
        Chain.Equalizer.SetEnabled(step % 5 != 4);
        ++step;
    });
    Chain.Equalizer.SetEnabled(true);
    FinishPlay(1);
    // Every buffer came out whole, and the filter's delay at the end.
    EXPECT_EQ(Sink.Played().size(), noise.size() + 2 * 128);
}

TEST_F(ChainSound, StopAndEjectCloseTheChainAndTheNextPlayStreamsAgain) {
    const auto noise = Noise(kTrackFrames * kSamplesPerCdFrame, 8000, 5);
    MakeDisc({noise});
    Chain.Equalizer.SetEnabled(false);
    PlayFrom(1);
    Run(16);
    // Stop: the disc stops and the chain closes at once.
    Device.Audio.Stop();
    Chain.CloseMonitor();
    Sink.Collect();
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    EXPECT_FALSE(Backend.WaveIn().IsOpen());
    EXPECT_FALSE(Backend.WaveOut().IsOpen());
    // Play again from the start.
    PlayFrom(1);
    EXPECT_TRUE(Backend.WaveIn().IsStarted());
    Run(kTrackFrames);
    FinishPlay(2);
    // What was played after the restart is the whole track from its start.
    const std::vector<int16_t> played = Sink.Played();
    ASSERT_GE(played.size(), noise.size());
    const std::vector<int16_t> tail(played.end() - static_cast<long>(noise.size()), played.end());
    EXPECT_EQ(tail, noise);
}

} // namespace
