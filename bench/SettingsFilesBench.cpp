// The files the program keeps: what a settings write costs (a window drag stores the position
// at every mouse move), what a getter's read costs, and what reading one disc's entry from a
// large disc database costs. Real files in a temporary folder on the disc /tmp lives on.
#include "platform/ProfileFile.h"
#include "settings/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TScratch {
    fs::path Root = fs::temp_directory_path() / ("sonmira-bench-" + std::to_string(::getpid()));
    TScratch() {
        fs::remove_all(Root);
        fs::create_directories(Root);
        setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    }
    ~TScratch() { fs::remove_all(Root); }
};

// What NotifyMouseMove stores: both coordinates, one atomic file replacement each.
void BM_WindowPositionWrite(benchmark::State& state) {
    TScratch scratch;
    int i = 0;
    for (auto _ : state) {
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, i);
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, i++);
    }
}
BENCHMARK(BM_WindowPositionWrite)->Unit(benchmark::kMillisecond);

void BM_GetterRead(benchmark::State& state) {
    TScratch scratch;
    for (const char* name : {StopOnExitName, PlaybackDevName, RecordDevName, CddbServerName})
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, name, "1");
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, SampleRateName, "2");
    for (auto _ : state)
        benchmark::DoNotOptimize(GetSampleRate());
}
BENCHMARK(BM_GetterRead)->Unit(benchmark::kMicrosecond);

// LoadDiscInfo's reads for a 12-track disc (5 + 12 titles + order) from a database of
// state.range(0) discs of 12 titles each; the disc read is the last one in the file.
void BM_DiscEntryRead(benchmark::State& state) {
    TScratch scratch;
    fs::path ini = scratch.Root / "cdplayer.ini";
    {
        std::ofstream out(ini);
        for (int disc = 0; disc < state.range(0); ++disc) {
            out << '[' << std::hex << std::uppercase << 0x10000 + disc << std::dec << "]\n"
                << "EntryType=1\nartist=Some Artist\ntitle=Some Title\nnumtracks=12\n";
            for (int t = 0; t < 12; ++t)
                out << t << "=Track title number " << t + 1 << '\n';
            out << "order=0 1 2 3 4 5 6 7 8 9 10 11 \nnumplay=12\n";
        }
    }
    TProfileFile file(ini.string());
    char key[16];
    std::snprintf(key, sizeof key, "%X", 0x10000 + static_cast<int>(state.range(0)) - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.ReadInteger(key, "EntryType", 0));
        benchmark::DoNotOptimize(file.ReadString(key, "artist", ""));
        benchmark::DoNotOptimize(file.ReadString(key, "title", ""));
        benchmark::DoNotOptimize(file.ReadInteger(key, "numtracks", 0));
        for (int t = 0; t < 12; ++t)
            benchmark::DoNotOptimize(file.ReadString(key, std::to_string(t), ""));
        benchmark::DoNotOptimize(file.ReadInteger(key, "numplay", 0));
        benchmark::DoNotOptimize(file.ReadString(key, "order", ""));
    }
}
BENCHMARK(BM_DiscEntryRead)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A disc database of 20,000 discs (about 7 MB): 19,999 discs of 12 tracks, then the disc that is
// identified, with 99 tracks, as the last entry (its reading has to pass every other disc).
struct TLargeDatabase {
    static constexpr int kDiscs = 20000;
    static constexpr int kTracks = 99;
    fs::path Path;
    std::string Key;

    explicit TLargeDatabase(const fs::path& path) : Path(path) {
        std::ofstream out(path);
        char key[16];
        for (int disc = 0; disc < kDiscs; ++disc) {
            const int tracks = disc == kDiscs - 1 ? kTracks : 12;
            std::snprintf(key, sizeof key, "%X", 0x100000 + disc * 7919);
            out << '[' << key << "]\nEntryType=1\nartist=Some Artist of disc " << disc
                << "\ntitle=Some Title of disc " << disc << "\nnumtracks=" << tracks << '\n';
            for (int t = 0; t < tracks; ++t)
                out << t << "=Track title number " << t + 1 << '\n';
            out << "order=";
            for (int t = 0; t < tracks; ++t)
                out << t << ' ';
            out << "\nnumplay=" << tracks << '\n';
        }
        Key = key;
    }
};

// LoadDiscInfo's reads for the 99-track disc (EntryType, artist, title, numtracks, 99 titles,
// numplay, order), through reader, which answers (key, default) like the file or the section.
template <typename TReader> void ReadEntry(const TReader& reader) {
    benchmark::DoNotOptimize(reader.ReadInteger("EntryType", 0));
    benchmark::DoNotOptimize(reader.ReadString("artist", "New Artist"));
    benchmark::DoNotOptimize(reader.ReadString("title", "New Title"));
    const int tracks = reader.ReadInteger("numtracks", 0);
    for (int t = 0; t < tracks; ++t)
        benchmark::DoNotOptimize(reader.ReadString(std::to_string(t), "Track"));
    benchmark::DoNotOptimize(reader.ReadInteger("numplay", 0));
    benchmark::DoNotOptimize(reader.ReadString("order", ""));
}

// Identifying the disc with one parse of the file per value read.
void BM_IdentifyLargeDatabasePerValue(benchmark::State& state) {
    TScratch scratch;
    TLargeDatabase database(scratch.Root / "cdplayer.ini");
    TProfileFile file(database.Path.string());
    struct TPerValue {
        const TProfileFile& File;
        const std::string& Section;
        std::string ReadString(const std::string& key, const std::string& def) const {
            return File.ReadString(Section, key, def);
        }
        int ReadInteger(const std::string& key, int def) const {
            return File.ReadInteger(Section, key, def);
        }
    };
    for (auto _ : state)
        ReadEntry(TPerValue{file, database.Key});
}
BENCHMARK(BM_IdentifyLargeDatabasePerValue)->Unit(benchmark::kMillisecond);

// Identifying the disc as LoadDiscInfo does it: one parse of the file for the whole entry.
void BM_IdentifyLargeDatabaseSection(benchmark::State& state) {
    TScratch scratch;
    TLargeDatabase database(scratch.Root / "cdplayer.ini");
    TProfileFile file(database.Path.string());
    for (auto _ : state)
        ReadEntry(file.ReadSection(database.Key));
}
BENCHMARK(BM_IdentifyLargeDatabaseSection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
