// The whole sound path on a generated disc image: the drive plays onto the CD line, the chain
// records it, queues it, equalizes it and plays it on ALSA's default device, which a test-only
// configuration turns into a file. The file must hold the disc's audio, as the equalizer shapes
// it, with no gap, repeat or garbled buffer.
#include "equalizer/AudioMonitorBackend.h"
#include "tests/equalizer/Reference.h"
#include "tests/platform/audio/AlsaFileSink.h"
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

    // Plays track as the player window does: the disc first, then the chain.
    void PlayTrack(int track) {
        Device.Audio.SetStartPos(MakeTMSF(track, 0, 0, 0));
        if (track < Device.Audio.Tracks())
            Device.Audio.SetEndPos(MakeTMSF(track + 1, 0, 0, 0));
        Device.Audio.Play();
        Chain.StartMonitor();
        ASSERT_TRUE(Chain.MonitorRunning());
    }

    // Lets the drive play frames CD frames, a drive step at a time, each time until the
    // recording device has taken everything the drive put on the line.
    void Run(int frames, const std::function<void()>& eachStep = {}) {
        for (int done = 0; done < frames; done += 8) {
            const uint64_t before = Device.Line.Written();
            Device.Clock->AdvanceFrames(std::min(8, frames - done));
            const uint64_t wanted =
                before + static_cast<uint64_t>(std::min(8, frames - done)) * 588;
            ASSERT_TRUE(WaitFor([&] {
                return Device.Line.Written() >= wanted &&
                       Backend.WaveIn().Taken() + LineAtOpen() >= Device.Line.Written();
            })) << "the recording side fell behind at frame "
                << done;
            if (eachStep)
                eachStep();
        }
    }
    uint64_t LineAtOpen() const { return FLineAtOpen; }
    void NoteOpen() { FLineAtOpen = Device.Line.Written(); }

    // The drive reports the end of the track: the chain stops as the window's handler stops it.
    void FinishTrack(size_t outcomes) {
        ASSERT_TRUE(Device.WaitOutcomes(outcomes));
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
    uint64_t FLineAtOpen = 0;
};

TEST_F(ChainSound, BypassedTheFileHoldsTheDiscSampleForSampleAcrossATrackChange) {
    const auto one = Noise(kTrackFrames * kSamplesPerCdFrame, 20000, 1);
    const auto two = Noise(kTrackFrames * kSamplesPerCdFrame, 20000, 2);
    MakeDisc({one, two});
    Chain.Equalizer.SetEnabled(false);

    NoteOpen();
    PlayTrack(1);
    Run(kTrackFrames);
    FinishTrack(1);
    // The next track restarts the chain, which starts recording afresh.
    NoteOpen();
    PlayTrack(2);
    Run(kTrackFrames);
    FinishTrack(2);

    std::vector<int16_t> expected = one;
    expected.insert(expected.end(), two.begin(), two.end());
    const std::vector<int16_t> played = Sink.Played();
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], expected[i]) << "sample " << i;
    EXPECT_EQ(Backend.WaveOut().Xruns(), 0u);
}

TEST_F(ChainSound, EqualizedTheFileHoldsTheDiscThroughTheBandsGainsAndDelay) {
    const auto noise = Noise(kTrackFrames * kSamplesPerCdFrame, 8000, 3);
    MakeDisc({noise});
    // Band 5 (2000-4500 Hz) up 6 dB, band 8 (9000-13000 Hz) down 9 dB.
    Chain.Equalizer.Filters()[5]->SetGain(6);
    Chain.Equalizer.Filters()[7]->SetGain(-9);

    NoteOpen();
    PlayTrack(1);
    Run(kTrackFrames);
    FinishTrack(1);

    // At 44100 Hz and 512 points the ten bands cover bins 0-1, 1-2, 2-5, 5-9, 9-23, 23-52,
    // 52-104, 104-150, 150-209, 209-256; the later band owns a shared bin, so the flat
    // neighbours above take bins 52 and 150 back.
    const auto bins = reference::BinGains(512, {{23, 51, 6}, {104, 149, -9}});
    const auto h = reference::Kernel(512, bins, reference::Window::Hamming);
    const std::vector<int16_t> played = Sink.Played();
    ASSERT_EQ(played.size(), noise.size());
    // The track's last buffer is partial; the block filter keeps a part block back (it plays
    // as silence), so the comparison covers the whole buffers.
    const size_t whole = played.size() / 2 / 2048 * 2048;
    for (int ch = 0; ch < 2; ++ch) {
        const auto want = reference::Filter(reference::Channel(noise, 2, ch), h);
        const auto got = reference::Channel(played, 2, ch);
        int worst = 0;
        for (size_t i = 0; i < whole; ++i)
            worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LE(worst, 1) << "channel " << ch;
    }
}

TEST_F(ChainSound, At22050HzTheFileHoldsTheResampledToneWithoutGapOrRepeat) {
    std::vector<int16_t> tone(kTrackFrames * kSamplesPerCdFrame);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(
            std::lround(10000 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0)));
    MakeDisc({tone});
    Chain.Equalizer.SetEnabled(false);
    Chain.SetMonitorSampleRate(22050);

    NoteOpen();
    PlayTrack(1);
    Run(kTrackFrames);
    FinishTrack(1);

    const std::vector<int16_t> played = Sink.Played();
    const size_t frames = played.size() / 2;
    const size_t expected = tone.size() / 2 / 2;
    EXPECT_LE(frames, expected);
    EXPECT_GE(frames + 256, expected);
    // One sine of constant phase fits the whole file after the resampler's start-up.
    const size_t from = 2205;
    const size_t count = frames - from - 64;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    auto at = [](size_t i) { return 2 * std::numbers::pi * 1000 * static_cast<double>(i) / 22050; };
    for (size_t i = from; i < from + count; ++i) {
        const double s = std::sin(at(i)), c = std::cos(at(i)), y = played[2 * i];
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    EXPECT_NEAR(std::hypot(a, b), 10000, 150);
    double worst = 0;
    for (size_t i = from; i < from + count; ++i)
        worst =
            std::max(worst, std::abs(played[2 * i] - (a * std::sin(at(i)) + b * std::cos(at(i)))));
    EXPECT_LT(worst, 200);
}

TEST_F(ChainSound, ThreadedSliderMovesWhileStreamingKeepTheStreamWhole) {
    const auto noise = Noise(kTrackFrames * kSamplesPerCdFrame, 8000, 4);
    MakeDisc({noise});
    NoteOpen();
    PlayTrack(1);
    int step = 0;
    Run(kTrackFrames, [&] {
        // What a user dragging the sliders does, from the user-interface thread.
        for (int band = 0; band < 10; ++band)
            Chain.Equalizer.Filters()[band]->SetGain(static_cast<float>((step + band) % 41 - 20));
        Chain.Equalizer.SetEnabled(step % 5 != 4);
        ++step;
    });
    FinishTrack(1);
    EXPECT_EQ(Sink.Played().size(), noise.size());
}

TEST_F(ChainSound, StopAndEjectCloseTheChainAndTheNextPlayStreamsAgain) {
    const auto noise = Noise(kTrackFrames * kSamplesPerCdFrame, 8000, 5);
    MakeDisc({noise});
    Chain.Equalizer.SetEnabled(false);
    NoteOpen();
    PlayTrack(1);
    Run(16);
    // Stop: the disc stops and the chain closes at once.
    Device.Audio.Stop();
    Chain.CloseMonitor();
    Sink.Collect();
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    EXPECT_FALSE(Backend.WaveIn().IsOpen());
    EXPECT_FALSE(Backend.WaveOut().IsOpen());
    // Play again from the start.
    NoteOpen();
    PlayTrack(1);
    EXPECT_TRUE(Backend.WaveIn().IsStarted());
    Run(kTrackFrames);
    FinishTrack(2);
    // What was played after the restart is the whole track from its start.
    const std::vector<int16_t> played = Sink.Played();
    ASSERT_GE(played.size(), noise.size());
    const std::vector<int16_t> tail(played.end() - static_cast<long>(noise.size()), played.end());
    EXPECT_EQ(tail, noise);
}

} // namespace
