// The whole player while it plays, against mpv in the same run: what each costs per second of
// sound in CPU, wake-ups and memory.
//
// A long generated disc (ten one-minute tracks of tones whose levels and spectrum move slowly,
// with a little noise, so that level meters move) is played by fresh processes, in turn:
//   sonmira               the real program, offscreen, equalizer window closed;
//   sonmira --equalizer   the same with the equalizer window open;
//   mpv                   the same audio (the disc's BIN file read as raw PCM) through an
//                         equalizer filter to its null output, which plays by the clock.
// Sonmira plays onto the paced sink (libasound_module_pcm_sonmira_paced.so, built beside this
// program), a sound card that takes the audio at the stream's rate and makes its writer sleep
// until there is room, as mpv's null output does; --device names another ALSA device instead.
// Each player runs in its own settings, data, cache and runtime folders, on a private D-Bus
// session bus; sonmira is started with the MPRIS Play call.
//
// After a warm-up, over a window of time, per process (the sum over its threads):
//   CPU ms/s     run time (/proc/PID/task/*/schedstat) per second of sound, which plays in real
//                time, so per second of the window;
//   wake-ups/s   voluntary and involuntary context switches (/proc/PID/task/*/status) per second;
//   RSS MB       VmRSS at the window's end, and the largest seen when sampled once a second.
// Prints each round's figures, the medians over the rounds, sonmira's ratios to mpv, and once
// the cost of sonmira standing stopped with its window shown. With --threads also sonmira's
// figures by thread name. Only the ratios within one run mean anything: the figures themselves
// depend on the machine and on what else it does.
//
// Usage: program_bench [--rounds N] [--seconds S] [--warmup S] [--threads]
//                      [--device ALSA_PCM_DEFINITION]
#include "tools/demodisc/DiscImage.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace {

using TClock = std::chrono::steady_clock;

class EBenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int kTracks = 10;
constexpr int kTrackSeconds = 60;
constexpr double kIdleSeconds = 5;
// How long a player may take to come up before the run gives up on it (a hang, not a speed).
constexpr double kStartLimitSeconds = 30;

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.sonmira");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

std::atomic<bool> GInterrupted{false};

void OnSignal(int) {
    GInterrupted = true;
}

void CheckInterrupted() {
    if (GInterrupted)
        throw EBenchError("interrupted");
}

// Sleeps in short steps, so that Ctrl+C ends the run (and its players) at once.
void Sleep(double seconds) {
    const auto until = TClock::now() + std::chrono::duration_cast<TClock::duration>(
                                           std::chrono::duration<double>(std::max(seconds, 0.0)));
    while (TClock::now() < until) {
        CheckInterrupted();
        std::this_thread::sleep_for(
            std::min<TClock::duration>(until - TClock::now(), std::chrono::milliseconds(50)));
    }
}

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- The disc ------------------------------------------------------------------------------

// One track: four tones on a chord of the track's own, each gliding slowly in pitch and swelling
// and fading at its own pace, over a quiet noise floor. Sounds enough like music for level meters
// and an equalizer to have something to do.
TImageTrack MusicTrack(int index, std::mt19937& random) {
    constexpr double kRate = 44100;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double roots[] = {110, 130.8, 146.8, 98, 164.8, 123.5, 174.6, 87.3, 196, 116.5};
    const double root = roots[index % 10];
    struct TVoice {
        double Hz, GlideHz, GlideRate, SwellRate, SwellPhase, Level, Pan, Phase;
    };
    std::vector<TVoice> voices;
    const double ratios[] = {1, 1.5, 2.52, 4.01};
    std::uniform_real_distribution<double> unit(0, 1);
    for (size_t v = 0; v < 4; ++v)
        voices.push_back({root * ratios[v], root * ratios[v] * 0.03, 0.05 + 0.1 * unit(random),
                          0.07 + 0.25 * unit(random), kTwoPi * unit(random),
                          5200 / (1 + 0.6 * static_cast<double>(v)), 0.2 + 0.6 * unit(random), 0});
    std::normal_distribution<double> noise(0, 120);

    TImageTrack t;
    const size_t frames = static_cast<size_t>(kTrackSeconds * kRate);
    t.Samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double time = static_cast<double>(i) / kRate;
        double left = noise(random), right = noise(random);
        for (TVoice& v : voices) {
            const double hz = v.Hz + v.GlideHz * std::sin(kTwoPi * v.GlideRate * time);
            v.Phase = std::fmod(v.Phase + kTwoPi * hz / kRate, kTwoPi);
            const double swell = 0.55 + 0.45 * std::sin(kTwoPi * v.SwellRate * time + v.SwellPhase);
            const double s = v.Level * swell * std::sin(v.Phase);
            left += s * (1 - v.Pan);
            right += s * v.Pan;
        }
        t.Samples[2 * i] = static_cast<int16_t>(std::clamp(std::lround(left), -32768L, 32767L));
        t.Samples[2 * i + 1] =
            static_cast<int16_t>(std::clamp(std::lround(right), -32768L, 32767L));
    }
    return t;
}

// Writes the disc as cuePath and its BIN file beside it; returns the BIN file's path.
std::string WriteDisc(const std::string& cuePath) {
    std::mt19937 random(20260101);
    std::vector<TImageTrack> tracks;
    for (int i = 0; i < kTracks; ++i)
        tracks.push_back(MusicTrack(i, random));
    std::string error;
    if (!WriteCueBin(cuePath, tracks, error))
        throw EBenchError("cannot write the disc image: " + error);
    return std::filesystem::path(cuePath).replace_extension(".bin").string();
}

// ---- What /proc says of a process ----------------------------------------------------------

struct TThreadCounts {
    std::string Name;
    uint64_t RunNs = 0;
    uint64_t Switches = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "key:" in a /proc status file; 0 when it is not there.
uint64_t StatusField(const std::string& status, const std::string& key) {
    const size_t at = status.find("\n" + key + ":");
    if (at == std::string::npos)
        return 0;
    return std::strtoull(status.c_str() + at + key.size() + 2, nullptr, 10);
}

// Every thread of pid now, by thread id. Threads that end between the directory listing and
// the reads are left out.
std::map<int, TThreadCounts> ReadThreads(qint64 pid) {
    std::map<int, TThreadCounts> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string task = entry.path().string();
        const std::string sched = ReadFile(task + "/schedstat");
        const std::string status = "\n" + ReadFile(task + "/status");
        if (sched.empty() || status.size() < 2)
            continue;
        TThreadCounts t;
        t.Name = ReadFile(task + "/comm");
        while (!t.Name.empty() && t.Name.back() == '\n')
            t.Name.pop_back();
        t.RunNs = std::strtoull(sched.c_str(), nullptr, 10);
        t.Switches = StatusField(status, "voluntary_ctxt_switches") +
                     StatusField(status, "nonvoluntary_ctxt_switches");
        threads[std::stoi(entry.path().filename().string())] = t;
    }
    if (threads.empty())
        throw EBenchError("process " + std::to_string(pid) + " has gone");
    return threads;
}

// Whether the process has the paced sink loaded (ALSA loads it on opening the device).
bool MapsPacedSink(qint64 pid) {
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    return maps.find(std::filesystem::path(SONMIRA_PACED_PCM).filename().string()) !=
           std::string::npos;
}

double ResidentMb(qint64 pid) {
    const std::string status = "\n" + ReadFile("/proc/" + std::to_string(pid) + "/status");
    return static_cast<double>(StatusField(status, "VmRSS")) / 1024;
}

struct TThreadCost {
    int Count = 0; // 1; 0 for a round the thread was not there in
    double CpuMsPerS = 0;
    double WakeupsPerS = 0;
};

struct TFigures {
    double CpuMsPerS = 0;
    double WakeupsPerS = 0;
    double RssMb = 0;
    double MaxRssMb = 0;
    std::optional<double> PlayedS; // seconds of the disc played over the window, when known
    std::map<std::string, TThreadCost> Threads; // by thread (see Measure)
};

// Measures pid over seconds. A thread that exists only within the window counts from zero; one
// that ends inside the window is missed (its counts go with it).
TFigures Measure(qint64 pid, double seconds, const std::function<void()>& checkAlive) {
    TFigures f;
    const std::map<int, TThreadCounts> before = ReadThreads(pid);
    const auto start = TClock::now();
    f.MaxRssMb = ResidentMb(pid);
    for (int second = 1; second < seconds; ++second) {
        Sleep(second - SecondsSince(start));
        checkAlive();
        f.MaxRssMb = std::max(f.MaxRssMb, ResidentMb(pid));
    }
    Sleep(seconds - SecondsSince(start));
    checkAlive();
    const std::map<int, TThreadCounts> after = ReadThreads(pid);
    const double elapsed = SecondsSince(start);
    f.RssMb = ResidentMb(pid);
    f.MaxRssMb = std::max(f.MaxRssMb, f.RssMb);
    // Threads are known by name; the main thread, and threads that share a name, are told apart
    // (the latter by the order they were made in, which their ids follow).
    std::map<std::string, int> sameName;
    for (const auto& [tid, now] : after)
        ++sameName[now.Name];
    std::map<std::string, int> seen;
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        const TThreadCounts zero;
        const TThreadCounts& then = was != before.end() ? was->second : zero;
        const double cpu = static_cast<double>(now.RunNs - then.RunNs) / 1e6 / elapsed;
        const double wakeups = static_cast<double>(now.Switches - then.Switches) / elapsed;
        f.CpuMsPerS += cpu;
        f.WakeupsPerS += wakeups;
        std::string label = now.Name;
        if (tid == pid)
            label += " (main)";
        else if (sameName[now.Name] > 1)
            label += " #" + std::to_string(++seen[now.Name]);
        TThreadCost& t = f.Threads[label];
        ++t.Count;
        t.CpuMsPerS += cpu;
        t.WakeupsPerS += wakeups;
    }
    return f;
}

// ---- The players ---------------------------------------------------------------------------

// A process of the run: ended (SIGTERM, then SIGKILL) when the object goes.
class TChild {
public:
    TChild(const QString& program, const QStringList& args, const QProcessEnvironment& env,
           const QString& logPath)
        : FLogPath(logPath) {
        FProcess.setProcessEnvironment(env);
        FProcess.setStandardInputFile(QProcess::nullDevice());
        FProcess.setStandardOutputFile(logPath);
        FProcess.setStandardErrorFile(logPath, QIODevice::Append);
        FProcess.start(program, args);
        if (!FProcess.waitForStarted(10000))
            throw EBenchError("cannot start " + program.toStdString() + ": " +
                              FProcess.errorString().toStdString());
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { End(); }

    qint64 Pid() const { return FProcess.processId(); }
    bool Running() { return FProcess.state() == QProcess::Running && !FProcess.waitForFinished(0); }
    // What it has written on its standard output and error.
    std::string Log() const { return ReadFile(FLogPath.toStdString()); }

    void End() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGTERM);
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

private:
    QProcess FProcess;
    QString FLogPath;
};

struct TContender {
    std::string Label;
    bool Mpv = false;
    bool Equalizer = false;
};

struct TOptions {
    int Rounds = 5;
    double Seconds = 20;
    double Warmup = 3;
    bool Threads = false;
    std::string Device; // an ALSA PCM definition; empty: the paced sink
};

class TBench {
public:
    explicit TBench(const TOptions& options) : FOptions(options) {
        if (!FDir.isValid())
            throw EBenchError("cannot make a temporary folder");
        FMpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        std::string missing;
        if (FMpv.isEmpty())
            missing += " mpv";
        if (daemon.isEmpty())
            missing += " dbus-daemon";
        if (!missing.empty())
            throw EBenchError("not installed:" + missing +
                              "; install them with: scripts/setup.sh bench build (or: sudo "
                              "apt-get install" +
                              missing + ")");
        if (!std::filesystem::exists(SONMIRA_PROGRAM))
            throw EBenchError(std::string("the player is not built: ") + SONMIRA_PROGRAM);
        if (FOptions.Device.empty() && !std::filesystem::exists(SONMIRA_PACED_PCM))
            throw EBenchError(std::string("the paced sink is not built: ") + SONMIRA_PACED_PCM);

        std::printf("Writing the disc (%d tracks of %d s)...\n", kTracks, kTrackSeconds);
        std::fflush(stdout);
        FCue = FDir.filePath("disc.cue").toStdString();
        FBin = WriteDisc(FCue);
        WriteAlsaConfig();
        StartBus(daemon);
    }
    TBench(const TBench&) = delete;
    TBench& operator=(const TBench&) = delete;
    ~TBench() {
        // Off the bus before the bus goes (the members go after this, the daemon among them).
        FConnection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("program_bench"));
    }

    void Run() {
        const std::vector<TContender> contenders = {
            {"sonmira", false, false}, {"sonmira --equalizer", false, true}, {"mpv", true, false}};
        PrintHeader();
        std::vector<std::vector<TFigures>> results(contenders.size());
        for (int round = 1; round <= FOptions.Rounds; ++round) {
            std::printf("\nRound %d of %d\n", round, FOptions.Rounds);
            PrintColumns();
            for (size_t c = 0; c < contenders.size(); ++c) {
                const TFigures f = contenders[c].Mpv
                                       ? RunMpv()
                                       : RunSonmira(contenders[c].Equalizer, round == 1 && c == 0);
                PrintRow(contenders[c].Label, f);
                results[c].push_back(f);
            }
        }
        PrintSummary(contenders, results);
    }

private:
    void WriteAlsaConfig() {
        FAlsaConfig = FDir.filePath("asound.conf").toStdString();
        std::ofstream out(FAlsaConfig);
        out << "</usr/share/alsa/alsa.conf>\n";
        if (FOptions.Device.empty()) {
            // Capture (which the player does not use for a disc read digitally) goes nowhere.
            out << "pcm_type.sonmira_paced { lib \"" << SONMIRA_PACED_PCM << "\" }\n"
                << "pcm.!default { type asym playback.pcm { type sonmira_paced } capture.pcm "
                   "\"null\" }\n";
        } else {
            const std::string& d = FOptions.Device;
            const bool bare = d.front() != '{' && d.front() != '"';
            out << "pcm.!default " << (bare ? "\"" + d + "\"" : d) << "\n";
        }
        if (!out)
            throw EBenchError("cannot write " + FAlsaConfig);
    }

    void StartBus(const QString& daemon) {
        const QString socket = FDir.filePath("bus");
        FBusAddress = QStringLiteral("unix:path=") + socket;
        FBus = std::make_unique<TChild>(
            daemon,
            QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--address=") + FBusAddress},
            QProcessEnvironment::systemEnvironment(), FDir.filePath("dbus-daemon.log"));
        const auto start = TClock::now();
        while (!std::filesystem::exists(socket.toStdString())) {
            if (!FBus->Running() || SecondsSince(start) > kStartLimitSeconds)
                throw EBenchError("the private D-Bus session bus did not start: " + FBus->Log());
            Sleep(0.02);
        }
        FConnection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(FBusAddress, QStringLiteral("program_bench")));
        if (!FConnection->isConnected())
            throw EBenchError("cannot connect to the private session bus: " +
                              FConnection->lastError().message().toStdString());
    }

    // ---- sonmira over MPRIS ----

    QVariant Property(const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << kPlayer << name;
        const QDBusMessage reply = FConnection->call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // Where the disc stands, in seconds from its start (track and the position in it).
    std::optional<double> DiscPosition() {
        const QVariant metadata = Property(QStringLiteral("Metadata"));
        const QVariant position = Property(QStringLiteral("Position"));
        if (!metadata.isValid() || !position.isValid())
            return std::nullopt;
        QVariantMap map;
        metadata.value<QDBusArgument>() >> map;
        const QString id =
            map.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
        bool ok = false;
        const int track = id.section(QLatin1Char('/'), -1).toInt(&ok);
        if (!ok || track < 1)
            return std::nullopt;
        return (track - 1) * kTrackSeconds + static_cast<double>(position.toLongLong()) / 1e6;
    }

    // Waits until ready() holds, checking that the player still runs.
    void WaitUntil(TChild& player, const std::string& what, const std::function<bool()>& ready) {
        const auto start = TClock::now();
        while (!ready()) {
            if (!player.Running())
                throw EBenchError("sonmira ended before " + what + "; its messages:\n" +
                                  player.Log());
            if (SecondsSince(start) > kStartLimitSeconds)
                throw EBenchError("sonmira did not come to " + what + " in " +
                                  std::to_string(static_cast<int>(kStartLimitSeconds)) +
                                  " s; its messages:\n" + player.Log());
            Sleep(0.05);
        }
    }

    TFigures RunSonmira(bool equalizer, bool measureIdle) {
        // A fresh process in folders of its own: no settings, no disc database, no cache.
        const QString home = FDir.filePath(QStringLiteral("sonmira-%1").arg(++FRuns));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = home + "/" + QString::fromLatin1(name).toLower();
            std::filesystem::create_directories(dir.toStdString());
            std::filesystem::permissions(dir.toStdString(), std::filesystem::perms::owner_all);
            env.insert(QString::fromLatin1(name), dir);
        }
        env.insert("DBUS_SESSION_BUS_ADDRESS", FBusAddress);
        env.insert("ALSA_CONFIG_PATH", QString::fromStdString(FAlsaConfig));
        QStringList args = {QStringLiteral("--drive"), QString::fromStdString(FCue)};
        if (equalizer)
            args << QStringLiteral("--equalizer");
        TChild player(QStringLiteral(SONMIRA_PROGRAM), args, env, home + "/messages.txt");

        WaitUntil(player, "the session bus",
                  [&] { return FConnection->interface()->isServiceRegistered(kService).value(); });
        WaitUntil(player, "a playable disc",
                  [&] { return Property(QStringLiteral("CanPlay")).toBool(); });
        const auto alive = [&] {
            if (!player.Running())
                throw EBenchError("sonmira ended while measured; its messages:\n" + player.Log());
        };
        if (measureIdle) {
            Sleep(1);
            FIdle = Measure(player.Pid(), kIdleSeconds, alive);
            FIdleMeasured = true;
        }

        QDBusMessage play =
            QDBusMessage::createMethodCall(kService, kPath, kPlayer, QStringLiteral("Play"));
        const QDBusMessage reply = FConnection->call(play, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw EBenchError("sonmira did not take Play (" + reply.errorMessage().toStdString() +
                              "); its messages:\n" + player.Log());
        WaitUntil(player, "play", [&] {
            return Property(QStringLiteral("PlaybackStatus")).toString() ==
                   QStringLiteral("Playing");
        });
        Sleep(FOptions.Warmup);
        if (FOptions.Device.empty() && !MapsPacedSink(player.Pid()))
            throw EBenchError("sonmira plays but not onto the paced sink; its messages:\n" +
                              player.Log());
        const std::optional<double> from = DiscPosition();
        TFigures f = Measure(player.Pid(), FOptions.Seconds, alive);
        const std::optional<double> to = DiscPosition();
        if (from && to)
            f.PlayedS = *to - *from;
        if (Property(QStringLiteral("PlaybackStatus")).toString() != QStringLiteral("Playing"))
            throw EBenchError("sonmira stopped playing while measured; its messages:\n" +
                              player.Log());
        player.End();
        return f;
    }

    // ---- mpv ----

    TFigures RunMpv() {
        const QString log = FDir.filePath(QStringLiteral("mpv-%1.txt").arg(++FRuns));
        const QStringList args = {QStringLiteral("--no-config"),
                                  QStringLiteral("--no-video"),
                                  QStringLiteral("--ao=null"),
                                  QStringLiteral("--af=lavfi=[superequalizer]"),
                                  QStringLiteral("--really-quiet"),
                                  QStringLiteral("--demuxer=rawaudio"),
                                  QStringLiteral("--demuxer-rawaudio-rate=44100"),
                                  QStringLiteral("--demuxer-rawaudio-channels=2"),
                                  QStringLiteral("--demuxer-rawaudio-format=s16le"),
                                  QString::fromStdString(FBin)};
        TChild player(FMpv, args, QProcessEnvironment::systemEnvironment(), log);
        const auto alive = [&] {
            if (!player.Running())
                throw EBenchError("mpv ended while measured; its messages:\n" + player.Log());
        };
        Sleep(FOptions.Warmup);
        alive();
        TFigures f = Measure(player.Pid(), FOptions.Seconds, alive);
        player.End();
        return f;
    }

    // ---- Printing ----

    void PrintHeader() {
        QProcess version;
        version.start(FMpv, {QStringLiteral("--version")});
        version.waitForFinished(10000);
        const QString mpvVersion =
            QString::fromLocal8Bit(version.readAllStandardOutput()).section(QLatin1Char(' '), 0, 1);
        std::printf("program_bench: %d rounds; each player measured for %g s after %g s of "
                    "warm-up\n",
                    FOptions.Rounds, FOptions.Seconds, FOptions.Warmup);
        std::printf("sonmira's sound card: %s\n", FOptions.Device.empty()
                                                      ? "the paced sink (plays by the clock)"
                                                      : FOptions.Device.c_str());
        std::printf("mpv: %s, --ao=null --af=lavfi=[superequalizer]\n",
                    qPrintable(mpvVersion.trimmed()));
        std::printf("%u cores\n", std::thread::hardware_concurrency());
        std::fflush(stdout);
    }

    static void PrintColumns() {
        std::printf("  %-22s %10s %12s %8s %12s %9s\n", "", "CPU ms/s", "wake-ups/s", "RSS MB",
                    "max RSS MB", "played s");
    }

    static void PrintRow(const std::string& label, const TFigures& f) {
        char played[32] = "-";
        if (f.PlayedS)
            std::snprintf(played, sizeof played, "%.1f", *f.PlayedS);
        std::printf("  %-22s %10.2f %12.1f %8.1f %12.1f %9s\n", label.c_str(), f.CpuMsPerS,
                    f.WakeupsPerS, f.RssMb, f.MaxRssMb, played);
        std::fflush(stdout);
    }

    void PrintSummary(const std::vector<TContender>& contenders,
                      const std::vector<std::vector<TFigures>>& results) {
        if (FIdleMeasured) {
            std::printf("\nsonmira stopped, window shown (%g s, once)\n", kIdleSeconds);
            PrintColumns();
            PrintRow("sonmira", FIdle);
        }
        std::printf("\nMedians over %d rounds\n", FOptions.Rounds);
        PrintColumns();
        std::vector<TFigures> medians;
        for (size_t c = 0; c < contenders.size(); ++c) {
            auto median = [&](const std::function<double(const TFigures&)>& of) {
                std::vector<double> values;
                for (const TFigures& f : results[c])
                    values.push_back(of(f));
                return Median(values);
            };
            TFigures m;
            m.CpuMsPerS = median([](const TFigures& f) { return f.CpuMsPerS; });
            m.WakeupsPerS = median([](const TFigures& f) { return f.WakeupsPerS; });
            m.RssMb = median([](const TFigures& f) { return f.RssMb; });
            m.MaxRssMb = median([](const TFigures& f) { return f.MaxRssMb; });
            if (!results[c].empty() && results[c].front().PlayedS)
                m.PlayedS = median([](const TFigures& f) { return f.PlayedS.value_or(0); });
            PrintRow(contenders[c].Label, m);
            medians.push_back(m);
        }

        const TFigures& mpv = medians.back();
        std::printf("\nRatios to mpv (of the medians)\n");
        std::printf("  %-22s %10s %12s %8s\n", "", "CPU", "wake-ups", "memory");
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        for (size_t c = 0; c + 1 < contenders.size(); ++c)
            std::printf("  %-22s %10.2f %12.2f %8.2f\n", contenders[c].Label.c_str(),
                        ratio(medians[c].CpuMsPerS, mpv.CpuMsPerS),
                        ratio(medians[c].WakeupsPerS, mpv.WakeupsPerS),
                        ratio(medians[c].RssMb, mpv.RssMb));

        if (FOptions.Threads)
            for (size_t c = 0; c < contenders.size(); ++c)
                if (!contenders[c].Mpv)
                    PrintThreads(contenders[c].Label, results[c]);
        std::fflush(stdout);
    }

    // Sonmira's threads: medians over the rounds (a round without the thread counts as zero for
    // it), the most costly first, with the number of rounds it was there in.
    static void PrintThreads(const std::string& label, const std::vector<TFigures>& rounds) {
        std::map<std::string, std::vector<TThreadCost>> byName;
        for (const TFigures& f : rounds)
            for (const auto& [name, cost] : f.Threads)
                byName[name];
        for (const TFigures& f : rounds)
            for (auto& [name, costs] : byName) {
                const auto it = f.Threads.find(name);
                costs.push_back(it != f.Threads.end() ? it->second : TThreadCost{});
            }
        struct TRow {
            std::string Name;
            int Rounds;
            double Cpu, Wakeups;
        };
        std::vector<TRow> rows;
        for (const auto& [name, costs] : byName) {
            int present = 0;
            std::vector<double> cpu, wakeups;
            for (const TThreadCost& c : costs) {
                present += c.Count > 0;
                cpu.push_back(c.CpuMsPerS);
                wakeups.push_back(c.WakeupsPerS);
            }
            rows.push_back({name, present, Median(cpu), Median(wakeups)});
        }
        std::sort(rows.begin(), rows.end(),
                  [](const TRow& a, const TRow& b) { return a.Cpu > b.Cpu; });
        std::printf("\nThreads of %s (medians over the rounds; threads of one name numbered in "
                    "the order they were made)\n",
                    label.c_str());
        std::printf("  %-26s %7s %10s %12s\n", "thread", "rounds", "CPU ms/s", "wake-ups/s");
        for (const TRow& r : rows)
            std::printf("  %-26s %7d %10.2f %12.1f\n", r.Name.c_str(), r.Rounds, r.Cpu, r.Wakeups);
    }

    TOptions FOptions;
    QTemporaryDir FDir;
    QString FMpv;
    std::string FCue, FBin, FAlsaConfig;
    QString FBusAddress;
    std::unique_ptr<TChild> FBus;
    std::unique_ptr<QDBusConnection> FConnection;
    int FRuns = 0;
    TFigures FIdle;
    bool FIdleMeasured = false;
};

const char* const kUsage =
    "Usage: program_bench [--rounds N] [--seconds S] [--warmup S] [--threads]\n"
    "                     [--device ALSA_PCM_DEFINITION]\n"
    "Plays a generated disc with sonmira (equalizer window closed, then open) and with mpv,\n"
    "in turn for N rounds (5), and prints each one's CPU per second of sound, wake-ups per\n"
    "second and memory over S seconds (20) after S seconds of warm-up (3), and sonmira's\n"
    "ratios to mpv. --threads: also sonmira's figures by thread. --device: sonmira's sound\n"
    "card, as ALSA's configuration defines a PCM (\"hw:0\" or { type hw card 0 }), instead of\n"
    "the paced sink that plays by the clock.\n";

std::optional<TOptions> ParseOptions(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw EBenchError("option " + arg + " needs a value");
            return argv[++i];
        };
        auto number = [&](double min) {
            const std::string text = value();
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(v >= min))
                throw EBenchError("bad value '" + text + "' for " + arg);
            return v;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return std::nullopt;
        }
        if (arg == "--rounds")
            o.Rounds = static_cast<int>(number(1));
        else if (arg == "--seconds")
            o.Seconds = number(1);
        else if (arg == "--warmup")
            o.Warmup = number(0);
        else if (arg == "--threads")
            o.Threads = true;
        else if (arg == "--device") {
            o.Device = value();
            if (o.Device.empty())
                throw EBenchError("option --device needs an ALSA PCM definition");
        } else
            throw EBenchError("unknown option '" + arg + "'");
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::optional<TOptions> options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const EBenchError& e) {
        std::fprintf(stderr, "program_bench: %s\n%s", e.what(), kUsage);
        return 2;
    }
    if (!options)
        return 0;
    try {
        TBench bench(*options);
        bench.Run();
    } catch (const EBenchError& e) {
        // The players, the bus and the temporary folder are gone by now.
        std::fflush(stdout);
        std::fprintf(stderr, "program_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
