// What the CD drive costs: the UI thread's poll of the device (mode and position, as the disc
// monitor and the readout ask them several times a second), the disc monitor's tick, and the
// CPU the digital drive's worker uses while a disc plays and nobody reads the CD line.
#include "discinfo/MMCDInfo.h"
#include "platform/audio/CdLine.h"
#include "platform/cdaudio/CDAudio.h"
#include "platform/cdaudio/CdClock.h"
#include "tools/demodisc/DiscImage.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

// A two-track image of one minute, made once.
const std::string& BenchImage() {
    static QTemporaryDir dir;
    static std::string cue = [] {
        std::string path = dir.path().toStdString() + "/bench.cue";
        std::string error;
        if (!WriteCueBin(path, {ToneTrack(30 * 75, 440), ToneTrack(30 * 75, 660)}, error))
            throw std::runtime_error(error);
        return path;
    }();
    return cue;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The UI thread's poll while the disc plays in real time: one mode and one position request.
void BM_PollModeAndPosition(benchmark::State& state) {
    TCdLine line;
    TCDAudio audio;
    audio.SetDriveFactory([&] { return CreateCdDrive({BenchImage(), false}, nullptr, &line); });
    audio.Open();
    audio.Play();
    for (auto _ : state) {
        benchmark::DoNotOptimize(audio.Mode());
        benchmark::DoNotOptimize(audio.Position());
    }
    audio.Stop();
}
BENCHMARK(BM_PollModeAndPosition);

// The bench image open in a CD device, watched by a disc monitor whose database lives in a
// private XDG_DATA_HOME; the benchmark ticks the monitor itself.
struct TBenchMonitor {
    TBenchMonitor() {
        Audio.SetDriveFactory([this] {
            return CreateCdDrive({BenchImage(), false}, nullptr, &Line);
        });
        Audio.Open();
        Info.SetEnabled(false);
        Info.SetPlayer(&Audio);
    }
    QTemporaryDir Home;
    // The monitor finds its database at construction: the private folder must be set first.
    bool HomeSet = qputenv("XDG_DATA_HOME", Home.path().toUtf8());
    TCdLine Line;
    TCDAudio Audio;
    TMMCDInfo Info;
};

// One tick of the disc monitor once the disc is identified (what runs every 500 ms).
void BM_MonitorTick(benchmark::State& state) {
    TBenchMonitor bench;
    bench.Info.Poll(); // identifies the disc
    bench.Audio.Play();
    for (auto _ : state)
        bench.Info.Poll();
    bench.Audio.Stop();
}
BENCHMARK(BM_MonitorTick);

// The identification itself: disc key and cdplayer.ini lookup (after a tray closed).
void BM_IdentifyDisc(benchmark::State& state) {
    TBenchMonitor bench;
    for (auto _ : state) {
        bench.Info.ComputeDiscKey();
        bench.Info.LoadDiscInfo();
    }
}
BENCHMARK(BM_IdentifyDisc);

// The digital drive playing in real time for 3 seconds with nobody reading the line: CPU time
// of the whole process (the UI thread sleeps) as a share of one core.
void BM_DriveCpuWhilePlaying(benchmark::State& state) {
    for (auto _ : state) {
        TCdLine line;
        TCDAudio audio;
        audio.SetDriveFactory([&] { return CreateCdDrive({BenchImage(), false}, nullptr, &line); });
        audio.Open();
        double cpu0 = ProcessCpuSeconds();
        auto wall0 = std::chrono::steady_clock::now();
        audio.Play();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double cpu = ProcessCpuSeconds() - cpu0;
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        audio.Stop();
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["frames_on_line"] = static_cast<double>(line.Written());
    }
}
BENCHMARK(BM_DriveCpuWhilePlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
