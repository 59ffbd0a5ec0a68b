// The drive and the sound card keep one clock: a card whose crystal runs 0.1 % fast or slow
// against the drive's plays a whole disc through the chain without running dry, without losing,
// repeating or dropping a frame, and with the latency it started with. The scripted card plays by
// the drive's manual clock; the disc is a long sparse image whose frames a reader makes up,
// numbered, so that the card can tell a frame out of place.
#include "equalizer/AudioMonitorBackend.h"
#include "platform/cdaudio/CdSource.h"
#include "tests/platform/audio/ScriptedCard.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

constexpr int32_t kFirstFrame = 150; // track 1 of an image starts at 00:02:00
constexpr int kSamplesPerFrame = 588;
constexpr int kBufferFrames = 2048; // the chain's buffers: 8192 bytes of 16-bit stereo
#ifdef SONMIRA_SANITIZED
constexpr int kDiscMinutes = 12; // the sanitizers slow every hand-over down many times
#else
constexpr int kDiscMinutes = 74;
#endif

// Stereo sample n of the disc (counted from its first one): left and right carry n's halves.
class TNumberedReader final : public TCdFrameReader {
public:
    void Read(int32_t first, int count, int16_t* out, bool* bad) override {
        for (int f = 0; f < count; ++f) {
            bad[f] = false;
            const auto base = static_cast<uint32_t>(first - kFirstFrame + f) * kSamplesPerFrame;
            for (int i = 0; i < kSamplesPerFrame; ++i) {
                const uint32_t n = base + static_cast<uint32_t>(i);
                *out++ = static_cast<int16_t>(n & 0xFFFF);
                *out++ = static_cast<int16_t>(n >> 16);
            }
        }
    }
    bool SetSpeed(int, std::string&) override { return true; }
};

// A one-track disc of the given length whose data file holds nothing (sparse): the reader above
// makes its frames.
std::string WriteLongImage(const QTemporaryDir& dir, int frames) {
    const std::string bin = dir.filePath("long.bin").toStdString();
    const std::string cue = dir.filePath("long.cue").toStdString();
    std::ofstream(bin, std::ios::binary).close();
    std::filesystem::resize_file(bin, static_cast<uintmax_t>(frames) * 2352);
    std::ofstream(cue) << "FILE \"long.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    return cue;
}

// Spins (yielding) until done() holds; false after 20 s of real time (a hang).
bool Eventually(const std::function<bool()>& done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        std::this_thread::yield();
    }
    return true;
}

struct TDrift {
    const char* Name;
    double Drift;
};

class CardPacing : public ::testing::TestWithParam<TDrift> {};

TEST_P(CardPacing, AWholeDiscPlaysWithoutDropoutAndWithTheLatencyItStartedWith) {
    EnsureTestApp();
    auto clock = std::make_shared<TManualCdClock>();
    TScriptedCard card(clock, GetParam().Drift);
    card.Install();
    TCdLine line;
    TInternalCard internal;
    internal.SetRecordSource(TInternalSource::CompactDisc);
    internal.SetCdVolume(0, TInternalCard::kMaxVolume);
    internal.SetCdVolume(1, TInternalCard::kMaxVolume);

    QTemporaryDir dir;
    const int discFrames = kDiscMinutes * 60 * 75;
    const std::string cue = WriteLongImage(dir, discFrames);
    TDigitalDriveOptions options;
    options.ReadSpeed = 0;
    options.Reader = [](const std::string&, std::string&) -> std::unique_ptr<TCdFrameReader> {
        return std::make_unique<TNumberedReader>();
    };
    TCDAudio audio;
    audio.SetDriveFactory([&] { return CreateDigitalDrive(cue, clock, line, options); });
    audio.Open();
    ASSERT_EQ(audio.Tracks(), 1);
    std::vector<TMPNotifyValues> outcomes;
    audio.OnNotify = [&](QObject*) { outcomes.push_back(audio.NotifyValue()); };

    TAudioMonitorBackend backend(line, internal);
    TMonitorChain chain;
    chain.SetBackend(&backend);
    chain.WaveIn.OnStop = [](TWaveDevice& d) { d.Close(); };
    chain.WaveOut.OnStop = [](TWaveDevice& d) { d.Close(); };
    chain.WaveIn.SetDeviceID(kCdLineDeviceID);
    chain.WaveOut.SetDeviceID(-1);
    chain.Equalizer.SetEnabled(false);

    // Every frame the card receives must be the one after the last.
    uint64_t next = 0, outOfPlace = 0;
    card.OnFrames = [&](const int16_t* s, size_t frames) {
        for (size_t i = 0; i < frames; ++i, ++next) {
            const uint32_t n = static_cast<uint16_t>(s[2 * i]) |
                               static_cast<uint32_t>(static_cast<uint16_t>(s[2 * i + 1])) << 16;
            if (n != next) {
                ++outOfPlace;
                next = n;
            }
        }
    };

    const uint64_t start = line.Written();
    audio.Play();
    chain.StartMonitor();
    ASSERT_TRUE(chain.MonitorRunning());

    // The card plays a buffer's time at a time; after each step the chain fills it again. The
    // latency is what the drive has written and the card not yet played.
    const int64_t step = int64_t{kBufferFrames} * 1000000 / 44100;
    const uint64_t total = static_cast<uint64_t>(discFrames) * kSamplesPerFrame;
    std::vector<int64_t> latencies;
    uint64_t steps = 0;
    while (card.Written() + 4 * kBufferFrames < total) {
        ASSERT_TRUE(card.WaitSettled())
            << "the chain did not fill the card after " << card.Played() / 44100 << " s";
        // And the drive has written what the card asked for (it works on a thread of its own).
        ASSERT_TRUE(Eventually(
            [&] { return line.Written() >= line.Demand() || line.Written() - start >= total; }));
        const int64_t latency =
            static_cast<int64_t>(line.Written() - start) - static_cast<int64_t>(card.Played());
        if (++steps > 20) // once the card has started and the chain is full
            latencies.push_back(latency);
        card.Advance(step);
    }
    const uint64_t underruns = card.Underruns();
    // The end: the drive reports it once the card has played it, and the chain plays out.
    ASSERT_TRUE(WaitFor([&] {
        card.Advance(step / 4);
        return !outcomes.empty();
    }));
    EXPECT_EQ(outcomes, (std::vector<TMPNotifyValues>{nvSuccessful}));
    chain.StopMonitor();

    EXPECT_EQ(underruns, 0u);
    EXPECT_EQ(outOfPlace, 0u);
    EXPECT_EQ(next, total) << "the card received the whole disc, once";
    EXPECT_EQ(chain.Buffer.Overruns(), 0u);
    EXPECT_EQ(card.Opens(), 1);
    // Bounded, and where it started: the card's drift (4.4 s over the disc) neither piled up
    // nor drained the queue. One step's latency varies by what the devices hold of a buffer
    // and by where the drive is in its own step, all within what the first minute saw.
    const size_t minute = 60 * 44100 / kBufferFrames;
    ASSERT_GT(latencies.size(), 2 * minute);
    const auto [lowest, highest] = std::minmax_element(latencies.begin(), latencies.end());
    const auto [firstLowest, firstHighest] =
        std::minmax_element(latencies.begin(), latencies.begin() + minute);
    EXPECT_LE(*highest, 44100 / 2);
    EXPECT_LE(*highest - *lowest, 3 * kBufferFrames);
    EXPECT_LE(*highest, *firstHighest + kBufferFrames / 2) << "the latency piled up";
    EXPECT_GE(*lowest, *firstLowest - kBufferFrames / 2) << "the queue drained";
}

INSTANTIATE_TEST_SUITE_P(Crystals, CardPacing,
                         ::testing::Values(TDrift{"Fast", 0.001}, TDrift{"Slow", -0.001}),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
