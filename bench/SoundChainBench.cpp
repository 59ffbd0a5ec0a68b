// What the sound costs and how late it is, measured on the whole program's parts in real time:
// the player window (offscreen) with the real sound backend plays a generated disc through the
// chain and the equalizer, with the equalizer window open, onto a sound card. On a machine
// without one the card is simulated: it plays at the stream's rate by the steady clock, starts
// once two buffers are queued, and runs dry (counted) when it needs a frame that was not written,
// as a real card does (ALSA's file and null devices take audio as fast as it comes and would show
// no delay at all). An ALSA device named on the command line is used instead. Prints
//   - the CPU of the whole process per second of playing, as a share of one core;
//   - underruns and dropped buffers over the run (there must be none);
//   - the delay from Play to the first sample heard, from Next (while playing) to the new
//     track's first sample heard, and from a slider move to the first sound that carries it.
// Usage: sound_chain_bench [SECONDS [ALSA_DEVICE]]   (default 20 s on the simulated card; with
// BENCH_NO_EQ=1 in the environment the equalizer window stays closed)
#include "app/MainUnit.h"
#include "equalizer/AudioMonitorBackend.h"
#include "platform/Application.h"
#include "platform/audio/Devices.h"
#include "tools/demodisc/DiscImage.h"

#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using TClock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A stage after the connector: notes when the first quiet buffer after a slider move passes the
// playback device.
struct TProbe : TMMStage {
    std::atomic<bool> WatchQuiet{false};
    std::atomic<int64_t> QuietAt{0};
    std::atomic<long> QueuedAtQuiet{0};
    TMMWaveOut* Out = nullptr;
    uint32_t Rate = 44100;

    void PushBuffer(TWaveHeader& h) override {
        const auto now = TClock::now().time_since_epoch().count();
        const auto* s = reinterpret_cast<const int16_t*>(h.Data);
        const size_t frames = h.BytesRecorded / 4;
        if (WatchQuiet) {
            int peak = 0;
            for (size_t i = 0; i < frames * 2; ++i)
                peak = std::max(peak, std::abs(static_cast<int>(s[i])));
            if (peak < 2000) {
                // The buffer has just been written to the card: its first frame is heard once
                // what was queued before it has played.
                QuietAt = now;
                QueuedAtQuiet = (Out ? Out->QueuedFrames() : 0) - static_cast<long>(frames);
                WatchQuiet = false;
            }
        }
        TMMStage::PushBuffer(h);
    }
};

// One track: a quiet tone with a click at the start of every second.
TImageTrack ClickTrack(int seconds) {
    TImageTrack t;
    const size_t frames = static_cast<size_t>(seconds) * 44100;
    t.Samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        double v = 6000 * std::sin(2 * std::numbers::pi * 330 * static_cast<double>(i) / 44100);
        if (i % 44100 < 8)
            v = 30000;
        t.Samples[2 * i] = t.Samples[2 * i + 1] = static_cast<int16_t>(std::lround(v));
    }
    return t;
}

// The simulated card: a playback stream that plays by the steady clock. Notes when each stream
// it opened began to play, and the underruns.
class TClockedCard final : public TPcm {
public:
    explicit TClockedCard(const TPcmConfig& config) : FConfig(config) {
        if (FConfig.StartFrames == 0)
            FConfig.StartFrames = FConfig.PeriodFrames;
        if (FConfig.QueueFrames == 0)
            FConfig.QueueFrames = FConfig.PeriodFrames * FConfig.Periods;
        LastStart = 0;
    }
    static std::unique_ptr<TPcm> Open(const std::string&, TPcmDirection direction,
                                      const TPcmConfig& config) {
        if (direction != TPcmDirection::Playback)
            throw EPcmError("The simulated card has no capture device");
        return std::make_unique<TClockedCard>(config);
    }

    // ns on TClock at which the stream opened last began to play (0: not yet), and underruns.
    static inline std::atomic<int64_t> LastStart{0};
    static inline std::atomic<uint64_t> Underruns{0};

    size_t Read(int16_t*, size_t, int) override { return 0; }
    size_t Write(const int16_t*, size_t frames, int timeoutMs) override {
        const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Update();
            const uint64_t queued = FWritten - FPlayed;
            if (queued < FConfig.QueueFrames) {
                const size_t n = std::min<size_t>(frames, FConfig.QueueFrames - queued);
                FWritten += n;
                if (!FRunning && FWritten - FPlayed >= FConfig.StartFrames)
                    Start();
                return n;
            }
            if (TClock::now() >= deadline || FInterrupted.exchange(false))
                return 0;
            // Room for the next period comes when the card has played it.
            std::this_thread::sleep_for(std::chrono::microseconds(
                static_cast<int64_t>(FConfig.PeriodFrames * 1e6 / FConfig.Rate / 4)));
        }
    }
    bool WaitRoom(size_t frames, int timeoutMs) override {
        const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Update();
            if (!FRunning || FWritten - FPlayed + frames <= FConfig.QueueFrames)
                return true;
            if (TClock::now() >= deadline || FInterrupted.exchange(false))
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(
                static_cast<int64_t>(FConfig.PeriodFrames * 1e6 / FConfig.Rate / 4)));
        }
    }
    // As ALSA's stream: a wait in progress ends at once.
    void Interrupt() override { FInterrupted = true; }
    void Kick() override {
        if (!FRunning && FWritten > FPlayed)
            Start();
    }
    void Drain(int) override { Kick(); }
    void Drop() override {}
    long Delay() override {
        Update();
        return static_cast<long>(FWritten - FPlayed);
    }
    uint64_t Xruns() const override { return FXruns; }
    const TPcmConfig& Config() const override { return FConfig; }

private:
    void Start() {
        FRunning = true;
        FStart = TClock::now();
        FStartPlayed = FPlayed;
        if (LastStart == 0)
            LastStart = FStart.time_since_epoch().count();
    }
    void Update() {
        if (!FRunning)
            return;
        const double seconds = std::chrono::duration<double>(TClock::now() - FStart).count();
        const auto since = static_cast<uint64_t>(seconds * FConfig.Rate);
        if (FStartPlayed + since > FWritten) {
            ++FXruns;
            ++Underruns;
            FPlayed = FWritten;
            FRunning = false;
            return;
        }
        FPlayed = FStartPlayed + since;
    }

    TPcmConfig FConfig;
    bool FRunning = false;
    TClock::time_point FStart;
    uint64_t FStartPlayed = 0, FPlayed = 0, FWritten = 0, FXruns = 0;
    std::atomic<bool> FInterrupted{false};
};

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const std::string device = argc > 2 ? argv[2] : "";

    QTemporaryDir dir;
    setenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", dir.filePath("data").toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().toUtf8().constData(), 1);
    if (device.empty()) {
        // No card named: the simulated one (and ALSA's null device for anything else).
        const std::string config = dir.filePath("asound.conf").toStdString();
        std::ofstream(config) << "</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n";
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        SetPcmOpener(&TClockedCard::Open);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // A disc long enough for the run, in tracks of ten seconds (Next skips one every seventh
    // second).
    std::vector<TImageTrack> tracks;
    for (int left = 2 * seconds + 20; left > 0; left -= 10)
        tracks.push_back(ClickTrack(10));
    const std::string disc = dir.filePath("bench.cue").toStdString();
    std::string error;
    if (!WriteCueBin(disc, tracks, error)) {
        std::fprintf(stderr, "bench disc: %s\n", error.c_str());
        return 1;
    }

    TApplication app(argc, argv);
    TAudioMonitorBackend audio;
    TMainFormSetup setup;
    setup.Source = TCdSource{disc, false};
    setup.MonitorBackend = &audio;
    TMainForm form(setup);
    if (!device.empty()) {
        // The playback device by its ALSA name: the first in the list that matches, else
        // "default".
        const auto names = PlaybackDevices();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].PcmName == device)
                form.Chain.SetPlaybackDevice(static_cast<int>(i));
    }
    form.show();
    TProbe probe;
    probe.Out = &audio.WaveOut();
    probe.Rate = static_cast<uint32_t>(form.Chain.WaveIn.SampleRate());
    LinkStages(&form.Chain.Connector, &probe);

    // Wait for the disc, open the equalizer window, play.
    QTimer::singleShot(0, [&] { form.CdInfo->Poll(); });
    while (!form.DiscPresent)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!std::getenv("BENCH_NO_EQ"))
        form.EqBtnClick();
    const auto playAt = TClock::now();
    form.btnPlayClick();
    if (!form.Chain.MonitorRunning()) {
        std::fprintf(stderr, "the chain did not start\n");
        return 1;
    }

    // Play to the first sample heard: when the card began to play (looked at a second later).
    double playMs = -1;
    QTimer::singleShot(1000, [&] {
        if (TClockedCard::LastStart != 0)
            playMs =
                static_cast<double>(TClockedCard::LastStart - playAt.time_since_epoch().count()) /
                1e6;
    });

    std::vector<double> sliderMs, nextMs;
    double cpuStart = 0;
    auto steadyFrom = TClock::now();
    int second = 0;
    QTimer everySecond;
    everySecond.setInterval(1000);
    QObject::connect(&everySecond, &QTimer::timeout, [&] {
        ++second;
        if (second == 2) { // after the start-up
            cpuStart = CpuSeconds();
            steadyFrom = TClock::now();
        }
        // A slider move every fifth second: every band down to -20 dB, then back.
        if (second % 5 == 3) {
            for (int b = 0; b < 10; ++b)
                form.Chain.Equalizer.Filters()[b]->SetGain(-20);
            probe.QuietAt = 0;
            const auto movedAt = TClock::now();
            probe.WatchQuiet = true;
            QTimer::singleShot(1500, [&, movedAt] {
                if (probe.QuietAt) {
                    const double ms =
                        (static_cast<double>(probe.QuietAt) -
                         static_cast<double>(movedAt.time_since_epoch().count())) /
                            1e6 +
                        static_cast<double>(probe.QueuedAtQuiet) * 1000.0 / probe.Rate;
                    sliderMs.push_back(ms);
                }
                for (int b = 0; b < 10; ++b)
                    form.Chain.Equalizer.Filters()[b]->SetGain(0);
            });
        }
        // Next while playing, every seventh second, half a second after the click: the new
        // track's first sample (a stream of its own) is heard when the card begins to play it.
        if (second % 7 == 4 && device.empty()) {
            QTimer::singleShot(500, [&] {
                TClockedCard::LastStart = 0;
                const auto nextAt = TClock::now();
                form.btnNextClick();
                QTimer::singleShot(1000, [&, nextAt] {
                    if (TClockedCard::LastStart != 0)
                        nextMs.push_back(static_cast<double>(TClockedCard::LastStart -
                                                             nextAt.time_since_epoch().count()) /
                                         1e6);
                });
            });
        }
        if (second >= seconds)
            QCoreApplication::quit();
    });
    everySecond.start();
    app.exec();

    const double wall = std::chrono::duration<double>(TClock::now() - steadyFrom).count();
    const double cpu = CpuSeconds() - cpuStart;
    std::printf("played %d s through the chain (%s)\n", seconds,
                device.empty() ? "file sink" : device.c_str());
    std::printf("CPU of the whole process: %.2f %% of one core\n", 100.0 * cpu / wall);
    std::printf("underruns on the card: %llu, buffers dropped by the ring: %llu, "
                "empty pulls: %llu\n",
                static_cast<unsigned long long>(audio.WaveOut().Xruns()),
                static_cast<unsigned long long>(form.Chain.Buffer.Overruns()),
                static_cast<unsigned long long>(form.Chain.Buffer.Underruns()));
    if (device.empty()) {
        std::printf("underruns of the simulated card: %llu\n",
                    static_cast<unsigned long long>(TClockedCard::Underruns.load()));
        std::printf("Play to the first sample heard: %.0f ms\n", playMs);
        std::printf("Next (while playing) to the new track's first sample heard (median of %zu): "
                    "%.0f ms\n",
                    nextMs.size(), Median(nextMs));
    }
    std::printf("slider move to the sound heard (median of %zu moves): %.0f ms\n", sliderMs.size(),
                Median(sliderMs));
    form.Exit1Click();
    return 0;
}
