// The recording and playback devices on a scripted sound card and on the internal CD line.
#include "equalizer/AudioMonitorBackend.h"
#include "platform/audio/WaveDevices.h"
#include "tests/platform/audio/SineFit.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

// A sound card whose streams the test scripts: what is played is kept, what is captured comes
// from a list, and either side can fail after a number of transfers as an unplugged card does.
struct TFakeCard {
    // Every fake stream transfer and OpenFake take this lock, so the device threads and the test
    // thread never see Played, CapturePos or FailAfter half-updated.
    std::mutex Lock;
    std::vector<int16_t> Played;
    std::vector<int16_t> Capture;
    // Counted in samples, not frames: Read moves it on by frames times Channels.
    size_t CapturePos = 0;
    // Step counts it down once per transfer; with 3, three transfers pass and the fourth throws.
    int FailAfter = -1; // transfers before the stream fails; -1 never
    // OpenFake throws before it records a name, so a failed open leaves Opened unchanged.
    bool OpenFails = false;
    std::vector<std::string> Opened;
};
// Set by SetUp and cleared by TearDown; TFakePcm and OpenFake dereference it, so they may only run
// inside a FakeCardTest.
TFakeCard* Card = nullptr;

class TFakePcm final : public TPcm {
public:
    TFakePcm(TPcmDirection direction, const TPcmConfig& config)
        : FDirection(direction), FConfig(config) {}
    // Hands out what is left of Capture, whole frames only; with 10 samples left in stereo it
    // returns 5 frames, and then 0 once the list is used up.
    size_t Read(int16_t* samples, size_t frames, int) override {
        std::lock_guard lock(Card->Lock);
        Step();
        const size_t n =
            std::min(frames, (Card->Capture.size() - Card->CapturePos) / FConfig.Channels);
        std::memcpy(samples, Card->Capture.data() + Card->CapturePos,
                    n * FConfig.Channels * sizeof(int16_t));
        Card->CapturePos += n * FConfig.Channels;
        return n;
    }
    // Takes every frame at once and never waits, so playback through it runs as fast as the chain
    // pulls.
    size_t Write(const int16_t* samples, size_t frames, int) override {
        std::lock_guard lock(Card->Lock);
        Step();
        Card->Played.insert(Card->Played.end(), samples, samples + frames * FConfig.Channels);
        return frames;
    }
    void Kick() override {}
    void Drain(int) override {}
    void Drop() override {}
    // Reports nothing queued, so a drain or stop has no card delay to wait out.
    long Delay() override { return 0; }
    uint64_t Xruns() const override { return 0; }
    const TPcmConfig& Config() const override { return FConfig; }

private:
    // The check comes before the count-down, so the transfer that finds 0 throws and moves no
    // data; the text carries "No such device" for the unplugged-card test.
    void Step() {
        if (Card->FailAfter == 0)
            throw EPcmError("Sound device \"fake\": stream failed: No such device");
        if (Card->FailAfter > 0)
            --Card->FailAfter;
    }
    TPcmDirection FDirection;
    TPcmConfig FConfig;
};

// Ignores the direction: capture and playback streams both open on the same card.
std::unique_ptr<TPcm> OpenFake(const std::string& name, TPcmDirection direction,
                               const TPcmConfig& config) {
    std::lock_guard lock(Card->Lock);
    if (Card->OpenFails)
        throw EPcmError("Sound device \"" + name + "\": cannot open: Device or resource busy");
    Card->Opened.push_back(name);
    return std::make_unique<TFakePcm>(direction, config);
}

class FakeCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Card = &FCard;
        // Installed before any device opens, so every stream the test opens goes to the fake card.
        SetPcmOpener(OpenFake);
        Stereo44 = TWaveFormat{WAVE_FORMAT_PCM, 2, 44100, 16};
    }
    void TearDown() override {
        // Removes the opener before Card is cleared, so no later open reaches a dangling card.
        SetPcmOpener(nullptr);
        Card = nullptr;
    }
    TFakeCard FCard;
    TWaveFormat Stereo44{};
};

// A stage that answers pulls from a list of buffers, then with nothing.
struct TSource : TMMStage {
    std::mutex Lock;
    std::vector<std::vector<int16_t>> Buffers;
    size_t Next = 0;
    // BytesRecorded is cleared first, so once the list runs out every pull answers with an empty
    // buffer; 4096 samples give 8192 bytes.
    void PullBuffer(TWaveHeader& h) override {
        std::lock_guard lock(Lock);
        h.BytesRecorded = 0;
        if (Next < Buffers.size()) {
            const auto& b = Buffers[Next++];
            std::memcpy(h.Data, b.data(), b.size() * 2);
            h.BytesRecorded = static_cast<uint32_t>(b.size() * 2);
        }
    }
};

// A stage that keeps every buffer pushed into it.
struct TSink : TMMStage {
    std::mutex Lock;
    std::vector<int16_t> Samples;
    std::vector<uint32_t> Lengths;
    // Keeps the samples and, separately, each buffer's byte count, so tests can check how the
    // stream was cut into buffers.
    void PushBuffer(TWaveHeader& h) override {
        std::lock_guard lock(Lock);
        auto* s = reinterpret_cast<const int16_t*>(h.Data);
        Samples.insert(Samples.end(), s, s + h.BytesRecorded / 2);
        Lengths.push_back(h.BytesRecorded);
    }
};

// Consecutive values that wrap at 30000 to stay within int16; any lost, repeated or reordered
// sample breaks the sequence.
std::vector<int16_t> Ramp(size_t samples, int start) {
    std::vector<int16_t> v(samples);
    for (size_t i = 0; i < samples; ++i)
        v[i] = static_cast<int16_t>((start + static_cast<int>(i)) % 30000);
    return v;
}

TEST_F(FakeCardTest, PlaybackPlaysExactlyWhatItPullsAndHandsItOn) {
    TSource source;
    // Two buffers of 2048 stereo frames and a 50-frame tail, which should come out as 8192, 8192
    // and 200 bytes.
    source.Buffers = {Ramp(2048 * 2, 0), Ramp(2048 * 2, 4096), Ramp(100, 8192)};
    TSink sink;
    TMMWaveOut out;
    out.Input = &source;
    out.Output = &sink;
    out.Open(-1, Stereo44);
    out.Start();
    out.Stop(); // plays what is queued upstream, then ends
    std::vector<int16_t> expected;
    for (const auto& b : source.Buffers)
        expected.insert(expected.end(), b.begin(), b.end());
    // Nothing padded, nothing repeated, even though the source went dry.
    EXPECT_EQ(FCard.Played, expected);
    EXPECT_EQ(sink.Samples, expected);
    EXPECT_EQ(sink.Lengths, (std::vector<uint32_t>{8192, 8192, 200}));
    EXPECT_EQ(FCard.Opened, std::vector<std::string>{"default"});
    out.Close();
}

TEST_F(FakeCardTest, AnUnpluggedPlaybackCardEndsTheStreamAndSaysWhyOnce) {
    TSource source;
    for (int i = 0; i < 50; ++i)
        source.Buffers.push_back(Ramp(2048 * 2, i));
    // Three writes of 2048 frames go through, so Played should hold 3 × 2048 × 2 samples when the
    // fourth write fails.
    FCard.FailAfter = 3;
    TMMWaveOut out;
    out.Input = &source;
    std::atomic<int> lost{0};
    out.OnLost = [&] { ++lost; };
    out.Open(-1, Stereo44);
    out.Start();
    ASSERT_TRUE(WaitFor([&] { return out.Lost(); }));
    out.Close(); // no hang: the thread has ended
    // The loss is reported once, even though the source still had 47 buffers to give.
    EXPECT_EQ(lost.load(), 1);
    EXPECT_NE(out.LostReason().find("No such device"), std::string::npos);
    EXPECT_EQ(FCard.Played.size(), 3u * 2048 * 2);
}

TEST_F(FakeCardTest, ACaptureDeviceRecordsWholeBuffersAndAPartialLastOneOnStop) {
    // Two whole 2048-frame buffers and 5 frames more; Taken counts frames, so the wait at 446 is
    // for all 4101 of them.
    FCard.Capture = Ramp(2048 * 2 * 2 + 10, 7);
    TSink sink;
    TMMWaveIn in;
    in.Output = &sink;
    in.Open(1, Stereo44);
    in.Start();
    ASSERT_TRUE(WaitFor([&] { return in.Taken() == 2048 * 2 + 5; }));
    in.Stop();
    EXPECT_EQ(sink.Samples, FCard.Capture);
    // The last buffer holds only the 10 samples (5 frames) left when Stop came.
    EXPECT_EQ(sink.Lengths, (std::vector<uint32_t>{8192, 8192, 20}));
    in.Close();
}

TEST_F(FakeCardTest, ADeviceThatCannotOpenReportsTheCardsReason) {
    FCard.OpenFails = true;
    TMMWaveIn in;
    EXPECT_THROW(
        {
            try {
                in.Open(1, Stereo44);
            } catch (const EPcmError& e) {
                EXPECT_NE(std::string(e.what()).find("busy"), std::string::npos);
                throw;
            }
        },
        EPcmError);
    // After the failed open the device must not count as open.
    EXPECT_FALSE(in.IsOpen());
    TMMWaveOut out;
    EXPECT_THROW(out.Open(-1, TWaveFormat{WAVE_FORMAT_PCM, 2, 44100, 8}), EPcmError);
}

TEST_F(FakeCardTest, TheChainStopsWhenItsPlaybackCardGoesAndStartsAgainLater) {
    EnsureTestApp();
    TCdLine line;
    TInternalCard card;
    TAudioMonitorBackend backend(line, card);
    TMonitorChain chain;
    chain.SetBackend(&backend);
    chain.WaveIn.OnStop = [](TWaveDevice& d) { d.Close(); };
    chain.WaveOut.OnStop = [](TWaveDevice& d) { d.Close(); };
    chain.WaveIn.SetDeviceID(kCdLineDeviceID);
    chain.WaveOut.SetDeviceID(-1);
    FCard.FailAfter = 0; // the very first write finds the card gone
    chain.StartMonitor();
    const std::vector<int16_t> audio = Ramp(2048 * 2 * 3, 0);
    // Line.Write takes a frame count: 12288 samples are 6144 stereo frames.
    line.Write(audio.data(), audio.size() / 2);
    // Stderr is captured only while the chain winds down, so the report of the lost card is all
    // that is counted at 490.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(WaitFor([&] { return chain.State() == TChainState::Idle; }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("playback device stopped"), std::string::npos) << said;
    // One newline: the lost playback card is reported in exactly one line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    // The next start tries again and streams.
    FCard.FailAfter = -1;
    chain.StartMonitor();
    EXPECT_TRUE(chain.MonitorRunning());
    chain.CloseMonitor();
    EXPECT_EQ(chain.State(), TChainState::Idle);
}

TEST_F(FakeCardTest, AFailedOpenLeavesTheChainClosedWithTheReason) {
    TCdLine line;
    TInternalCard card;
    TAudioMonitorBackend backend(line, card);
    TMonitorChain chain;
    chain.SetBackend(&backend);
    chain.WaveIn.SetDeviceID(kCdLineDeviceID);
    // StartMonitor turns the card's open error into an EMonitorError and keeps its text, which
    // still contains "busy".
    FCard.OpenFails = true;
    try {
        chain.StartMonitor();
        FAIL() << "started";
    } catch (const EMonitorError& e) {
        EXPECT_NE(std::string(e.what()).find("busy"), std::string::npos);
    }
    EXPECT_EQ(chain.State(), TChainState::Idle);
    // The failed start must leave the chain's buffer closed as well as the chain idle.
    EXPECT_FALSE(chain.Buffer.IsOpen());
}

// ---- The internal card's CD line ----------------------------------------------------------

struct TLineRecording {
    TCdLine Line;
    TInternalCard Card;
    TSink Sink;
    // Declared after Line and Card, so both exist when In is built and outlive it.
    TMMWaveIn In{Line, Card};
    explicit TLineRecording(uint32_t rate) {
        Card.SetRecordSource(TInternalSource::CompactDisc);
        Card.SetCdVolume(0, TInternalCard::kMaxVolume);
        Card.SetCdVolume(1, TInternalCard::kMaxVolume);
        In.Output = &Sink;
        In.Open(kCdLineDeviceID, TWaveFormat{WAVE_FORMAT_PCM, 2, rate, 16});
        In.Start();
    }
    // Puts samples on the line in drive-sized pieces and waits until all were recorded.
    void Play(const std::vector<int16_t>& samples) {
        const uint64_t before = In.Taken();
        // Pieces of 4704 frames (9408 samples); the first has at 0 and n 9408, so the wait is for
        // Taken to grow by 4704.
        for (size_t at = 0; at < samples.size(); at += 4704 * 2) {
            const size_t n = std::min<size_t>(4704 * 2, samples.size() - at);
            Line.Write(samples.data() + at, n / 2);
            ASSERT_TRUE(WaitFor([&] { return In.Taken() == before + (at + n) / 2; }));
        }
    }
    std::vector<int16_t> Stop() {
        In.Stop();
        In.Close();
        return Sink.Samples;
    }
};

TEST(CdLineRecording, At44100HzTheLineIsRecordedSampleForSample) {
    TLineRecording r(44100);
    // 88200 samples: one second of stereo at 44100 Hz.
    const std::vector<int16_t> audio = Ramp(44100 * 2, 3);
    r.Play(audio);
    EXPECT_EQ(r.Stop(), audio);
}

struct TScaleCase {
    TInternalSource Source;
    uint16_t Volume;
    int16_t In, Out;
};
class CdLineScale : public ::testing::TestWithParam<TScaleCase> {};

TEST_P(CdLineScale, TheCardsMuxAndVolumeShapeWhatIsRecorded) {
    TLineRecording r(44100);
    r.Card.SetRecordSource(GetParam().Source);
    r.Card.SetCdVolume(0, GetParam().Volume);
    r.Card.SetCdVolume(1, GetParam().Volume);
    // 4096 samples, 2048 frames, all of one value; the first and last recorded samples show the
    // gain applied throughout.
    r.Play(std::vector<int16_t>(4096, GetParam().In));
    const std::vector<int16_t> got = r.Stop();
    ASSERT_EQ(got.size(), 4096u);
    EXPECT_EQ(got.front(), GetParam().Out);
    EXPECT_EQ(got.back(), GetParam().Out);
}

// Full volume passes the CD line unchanged, 32768 halves it (10000 becomes 5000), 0 silences it,
// and the Line and Microphone sources record nothing from the CD line.
INSTANTIATE_TEST_SUITE_P(
    Table, CdLineScale,
    ::testing::Values(TScaleCase{TInternalSource::CompactDisc, 65535, -12345, -12345},
                      TScaleCase{TInternalSource::CompactDisc, 32768, 10000, 5000},
                      TScaleCase{TInternalSource::CompactDisc, 0, 10000, 0},
                      TScaleCase{TInternalSource::Line, 65535, 10000, 0},
                      TScaleCase{TInternalSource::Microphone, 65535, 10000, 0}));

// The residual of samples (one channel) against the best sine of hz at rate over a window.
double SineResidual(const std::vector<int16_t>& mono, size_t from, size_t count, double hz,
                    double rate) {
    // With one channel, the left samples stand alone and Worst is the largest distance from the
    // fitted sine.
    return FitSine(mono, 1, hz, rate, from, from + count).Worst;
}

std::vector<int16_t> Sine(size_t frames, double hz, double rate, double amplitude) {
    std::vector<int16_t> v(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double s =
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        // Both channels get the same rounded value, and the phase follows the frame index, so
        // every frame lies on one continuous sine.
        v[2 * i] = v[2 * i + 1] = static_cast<int16_t>(std::lround(s));
    }
    return v;
}

class CdLineResampling : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CdLineResampling, ASineKeepsItsPitchAndPhaseWithoutGapOrRepeat) {
    const uint32_t rate = GetParam();
    TLineRecording r(rate);
    const size_t frames = 44100 * 3;
    r.Play(Sine(frames, 440, 44100, 12000));
    const std::vector<int16_t> got = r.Stop();
    const size_t outFrames = got.size() / 2;
    // The resampler keeps back a few dozen frames of its filter's length.
    const size_t expected = frames * rate / 44100;
    EXPECT_LE(outFrames, expected);
    // Up to 256 frames short is allowed for what the filter holds back.
    EXPECT_GE(outFrames + 256, expected);
    std::vector<int16_t> left(outFrames);
    for (size_t i = 0; i < outFrames; ++i)
        left[i] = got[2 * i];
    // After the filter's start-up, one sine of constant phase fits every window: a dropped or
    // repeated piece would shift the phase and leave a residual of thousands.
    const size_t window = rate / 10;
    for (size_t from = rate / 20; from + window <= outFrames - 64; from += window)
        ASSERT_LT(SineResidual(left, from, window, 440, rate), 200.0) << "at frame " << from;
}

INSTANTIATE_TEST_SUITE_P(Rates, CdLineResampling, ::testing::Values(8000u, 11025u, 22050u));

} // namespace
