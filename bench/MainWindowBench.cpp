// What a user of the player window feels: the time from creating the window to its first
// painted show, the CPU the window uses for each second of playing (ten readout ticks, ten
// scroll steps of a long title, two disc monitor ticks and the repaints they cause), and the
// memory the window adds. Runs offscreen on a generated disc image with a manual clock, in
// private XDG directories.
#include "app/MainUnit.h"
#include "platform/Application.h"
#include "platform/audio/CdLine.h"
#include "platform/cdaudio/CdClock.h"
#include "platform/widgets/LedControls.h"
#include "tools/demodisc/DiscImage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

struct TBenchEnv {
    QTemporaryDir Dir;
    std::string Disc;
    TBenchEnv() {
        setenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", Dir.filePath("data").toUtf8().constData(), 1);
        std::vector<TImageTrack> tracks;
        for (int i = 0; i < 12; ++i)
            tracks.push_back(ToneTrack(5 * 75, 440.0 + 20 * i));
        Disc = Dir.filePath("bench.cue").toStdString();
        std::string error;
        if (!WriteCueBin(Disc, tracks, error))
            std::fprintf(stderr, "bench disc: %s\n", error.c_str());
    }
};

TBenchEnv& Env() {
    static TBenchEnv env;
    return env;
}

std::unique_ptr<TMainForm> MakeForm(std::shared_ptr<TManualCdClock> clock, TCdLine& line) {
    TMainFormSetup setup;
    setup.DriveFactory = [clock, &line, path = Env().Disc] {
        return CreateCdDrive({path, false}, clock, &line);
    };
    auto form = std::make_unique<TMainForm>(setup);
    form->TimeTimer->stop();
    form->CdInfo->SetEnabled(false);
    return form;
}

long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs first, so that the figure is the first window's (later ones reuse freed memory).
void BM_WindowMemory(benchmark::State& state) {
    auto clock = std::make_shared<TManualCdClock>();
    TCdLine line;
    long added = 0;
    for (auto _ : state) {
        const long before = ResidentKb();
        auto form = MakeForm(clock, line);
        form->show();
        form->CdInfo->Poll();
        QCoreApplication::processEvents();
        added = ResidentKb() - before;
        state.PauseTiming();
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["resident_kb_total"] = static_cast<double>(ResidentKb());
    state.counters["window_kb"] = static_cast<double>(added);
}
BENCHMARK(BM_WindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowCreateToShown(benchmark::State& state) {
    auto clock = std::make_shared<TManualCdClock>();
    TCdLine line;
    for (auto _ : state) {
        auto form = MakeForm(clock, line);
        form->show();
        QCoreApplication::processEvents(); // the first paint
        benchmark::DoNotOptimize(form.get());
        state.PauseTiming();
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowCreateToShown)->Unit(benchmark::kMillisecond);

// One second of playing as the window's timers see it: the time per iteration over one second
// is the share of one core the window's own work takes while a disc plays (10 us = 0.001 %).
// The drive's reading thread is measured by cd_drive_bench.
void BM_OneSecondOfPlaying(benchmark::State& state) {
    auto clock = std::make_shared<TManualCdClock>();
    TCdLine line;
    auto form = MakeForm(clock, line);
    form->show();
    form->CdInfo->Poll();
    form->CdInfo->SetTrackTitles(
        std::vector<std::string>(12, "A title long enough to scroll through the display line"));
    form->btnPlayClick();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int tick = 0; tick < 10; ++tick) {
            clock->Advance(100000);
            form->TimeTimerTimer();
            form->Display->Step();
            if (tick % 5 == 0)
                form->CdInfo->Poll();
            QCoreApplication::processEvents(); // the repaints the tick asked for
        }
        if (form->MediaPlayer->Mode() != mpPlaying)
            form->btnPlayClick();
    }
}
BENCHMARK(BM_OneSecondOfPlaying)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Env();
    TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
