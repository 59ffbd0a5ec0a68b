// What the sound costs and how late it is, measured on the whole program's parts in real time:
// the player window (offscreen) with the real sound backend plays a generated disc at the
// drive's real pace through the chain and the equalizer, with the equalizer window open, onto
// ALSA's default device turned into a file sink (or another ALSA device named on the command
// line). Prints
//   - the CPU of the whole process per second of playing, as a share of one core;
//   - underruns and dropped buffers over the run (there must be none);
//   - the latency from the drive playing a click to the sound card holding it (the chain's own
//     part) and to the listener hearing it (plus what waits on the card);
//   - the latency from a slider move to the first sound that carries it.
// Usage: sound_chain_bench [SECONDS [ALSA_DEVICE]]   (default 20 s on a file sink; with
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

// A stage after the connector: notes when buffers carrying a click, or the first quiet buffer
// after a slider move, pass the playback device.
struct TProbe : TMMStage {
    std::atomic<bool> WatchClick{false};
    std::atomic<bool> WatchQuiet{false};
    std::atomic<int64_t> ClickAt{0}; // ns on TClock, corrected to the click's frame
    std::atomic<int64_t> QuietAt{0};
    std::atomic<long> QueuedAtClick{0};
    TMMWaveOut* Out = nullptr;
    uint32_t Rate = 44100;

    void PushBuffer(TWaveHeader& h) override {
        const auto now = TClock::now().time_since_epoch().count();
        const auto* s = reinterpret_cast<const int16_t*>(h.Data);
        const size_t frames = h.BytesRecorded / 4;
        if (WatchClick) {
            for (size_t i = 0; i < frames; ++i) {
                if (std::abs(s[2 * i]) > 20000) {
                    // The buffer was written to the card just now; frame i of it sits
                    // (frames - i) frames before its end.
                    const auto back = static_cast<int64_t>((frames - i) * 1e9 / Rate);
                    ClickAt = now - back;
                    QueuedAtClick = Out ? Out->QueuedFrames() : 0;
                    WatchClick = false;
                    break;
                }
            }
        }
        if (WatchQuiet) {
            int peak = 0;
            for (size_t i = 0; i < frames * 2; ++i)
                peak = std::max(peak, std::abs(static_cast<int>(s[i])));
            if (peak < 2000) {
                QuietAt = now; // the buffer reaches the card now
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
        const std::string config = dir.filePath("asound.conf").toStdString();
        std::ofstream(config) << "</usr/share/alsa/alsa.conf>\n"
                                 "pcm.!default { type file slave.pcm \"null\" file \"/dev/null\""
                                 " format \"raw\" }\n";
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // A disc long enough for the run, in tracks of up to five minutes.
    std::vector<TImageTrack> tracks;
    for (int left = seconds + 5; left > 0; left -= 300)
        tracks.push_back(ClickTrack(std::min(left, 300)));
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

    std::vector<double> chainMs, heardMs, sliderMs;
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
        // Clicks: each second's click, at disc time `second` (the first track).
        if (probe.ClickAt && second > 2) {
            const double clickSecond =
                std::round(std::chrono::duration<double>(
                               TClock::time_point(TClock::duration(probe.ClickAt)) - playAt)
                               .count());
            const double played =
                std::chrono::duration<double>(playAt.time_since_epoch()).count() + clickSecond;
            const double atCard = static_cast<double>(probe.ClickAt) / 1e9;
            chainMs.push_back((atCard - played) * 1000);
            heardMs.push_back((atCard - played) * 1000 + probe.QueuedAtClick * 1000.0 / probe.Rate);
        }
        probe.ClickAt = 0;
        probe.WatchClick = true;
        // A slider move every fifth second: every band down to -20 dB, then back.
        if (second % 5 == 3) {
            for (int b = 0; b < 10; ++b)
                form.Chain.Equalizer.Filters()[b]->SetGain(-20);
            probe.QuietAt = 0;
            const auto movedAt = TClock::now();
            probe.WatchQuiet = true;
            QTimer::singleShot(1500, [&, movedAt] {
                if (probe.QuietAt) {
                    const double ms = (static_cast<double>(probe.QuietAt) -
                                       static_cast<double>(movedAt.time_since_epoch().count())) /
                                          1e6 +
                                      audio.WaveOut().QueuedFrames() * 1000.0 / probe.Rate;
                    sliderMs.push_back(ms);
                }
                for (int b = 0; b < 10; ++b)
                    form.Chain.Equalizer.Filters()[b]->SetGain(0);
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
    std::printf("drive to card (median of %zu clicks): %.0f ms; to the listener: %.0f ms\n",
                chainMs.size(), Median(chainMs), Median(heardMs));
    std::printf("slider move to the sound (median of %zu moves): %.0f ms\n", sliderMs.size(),
                Median(sliderMs));
    form.Exit1Click();
    return 0;
}
