// The real program on the desktop's media controls: started offscreen on a generated disc image
// with a private session bus, driven by D-Bus calls as the desktop would drive it; without a bus;
// and beside another program that holds its bus name.
#include "platform/MediaControls.h"
#include "tests/app/MainFormFixture.h"
#include "tests/app/ProgramEnvironment.h"
#include "tests/app/ToneDisc.h"
#include "tests/platform/PrivateBus.h"
#include "tests/platform/audio/SineFit.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <signal.h>

namespace {

const QString kName = QStringLiteral("org.mpris.MediaPlayer2.sonmira");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

class MprisProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (PrivateBusAddress().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        GuiApp();
        ASSERT_TRUE(Dir.isValid());
        Env = ProgramEnvironment(Dir, PrivateBusAddress());
        // The sound goes nowhere: ALSA's null device, on machines with or without a sound card.
        const QString alsa = Dir.filePath("asound.conf");
        std::ofstream(alsa.toStdString()) << "</usr/share/alsa/alsa.conf>\n"
                                             "pcm.!default { type null }\n";
        Env.insert("ALSA_CONFIG_PATH", alsa);
        Client = std::make_unique<QDBusConnection>(TestClientBus());
        ASSERT_TRUE(Client->isConnected());
        Recorder = std::make_unique<TSignalRecorder>(*Client);
    }
    void TearDown() override {
        if (Player && Player->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(Player->processId()), SIGTERM);
            Player->waitForFinished(20000);
        }
    }

    void Start(const std::string& disc = TestDiscPath()) {
        Player = std::make_unique<QProcess>();
        Player->setProcessEnvironment(Env);
        Player->start(QStringLiteral(SONMIRA_BINARY_DIR "/app/sonmira"),
                      {"--drive", QString::fromStdString(disc)});
        ASSERT_TRUE(Player->waitForStarted(10000));
    }
    // Everything the program has written on stderr so far.
    std::string Errors() {
        Err += Player->readAllStandardError().toStdString();
        return Err;
    }
    bool WaitForError(const std::string& text) {
        return WaitFor([&] {
                   return Errors().find(text) != std::string::npos ||
                          Player->state() == QProcess::NotRunning;
               }) &&
               Errors().find(text) != std::string::npos;
    }

    QDBusMessage Call(const char* member, const QList<QVariant>& args = {},
                      const QString& iface = kPlayer) {
        return CallMethod(*Client, Service, QString::fromLatin1(member), args, iface);
    }
    void Do(const char* member, const QList<QVariant>& args = {}) {
        const QDBusMessage reply = Call(member, args);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << member << ": " << reply.errorMessage().toStdString();
    }
    QVariant Get(const char* name, const QString& iface = kPlayer) {
        return GetProperty(*Client, Service, iface, QString::fromLatin1(name));
    }
    // Waits for a PropertiesChanged that puts the current track at n.
    bool WaitForTrack(int n) {
        return WaitFor([&] {
            const std::vector<QVariantMap> changes = Recorder->Changes();
            for (auto it = changes.rbegin(); it != changes.rend(); ++it)
                if (it->contains("Metadata"))
                    return ToMap(it->value("Metadata"))
                               .value("mpris:trackid")
                               .value<QDBusObjectPath>()
                               .path() == TMediaControls::TrackId(n);
            return false;
        });
    }
    static QVariant Micros(qlonglong us) { return QVariant::fromValue(us); }

    QTemporaryDir Dir;
    QProcessEnvironment Env;
    std::unique_ptr<QProcess> Player;
    std::string Err;
    QString Service = kName;
    std::unique_ptr<QDBusConnection> Client;
    std::unique_ptr<TSignalRecorder> Recorder;
};

TEST_F(MprisProgramTest, TheProgramPlaysAToneAcrossItsTracksOntoTheCardUnbroken) {
    // The card is ALSA's file plugin; the disc one 1 kHz sine across three 3-second tracks.
    const QString played = Dir.filePath("played.raw");
    const QString alsa = Dir.filePath("asound.conf");
    std::ofstream(alsa.toStdString())
        << "</usr/share/alsa/alsa.conf>\npcm.!default { type asym playback.pcm { type file "
           "slave.pcm \"null\" file \""
        << played.toStdString() << "\" format \"raw\" } capture.pcm \"null\" }\n";
    const std::string cue = Dir.filePath("tone.cue").toStdString();
    std::string error;
    ASSERT_TRUE(WriteToneDisc(cue, 3, 3 * 75, 1000, 10000, error)) << error;
    Start(cue);
    ASSERT_TRUE(WaitFor([&] { return Client->interface()->isServiceRegistered(kName).value(); }))
        << Errors();
    ASSERT_TRUE(WaitFor([&] { return Get("CanPlay") == true; }));

    Do("Play");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Playing")) << Errors();
    // The play list plays to its end in real time (9 s) and the window stands at track 1.
    ASSERT_TRUE(WaitForTrack(3)) << Errors();
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Stopped")) << Errors();
    EXPECT_EQ(ToMap(Get("Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path(),
              TMediaControls::TrackId(1));

    // The filter's 128 frames, then the disc's tone to its last sample, unbroken.
    std::ifstream in(played.toStdString(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const size_t frames = samples.size() / 2;
    EXPECT_EQ(frames, size_t{3} * 3 * 75 * 588 + 128);
    ASSERT_GT(frames, 1000u);
    const TSineFit fit = FitSine(samples, 2, 1000, 44100, 128 + 64, frames - 8);
    EXPECT_NEAR(fit.Amplitude, 10000 * 0.997, 150);
    EXPECT_LT(fit.Worst, 200) << "at frame " << fit.WorstAt << " of " << frames;
    EXPECT_EQ(Errors().find("error"), std::string::npos) << Errors();
}

TEST_F(MprisProgramTest, TheDesktopDrivesThePlayer) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Client->interface()->isServiceRegistered(kName).value(); }))
        << Errors();
    EXPECT_EQ(Get("Identity", kRoot), "Orvane's Sonmira Standard Edition");
    EXPECT_EQ(Get("DesktopEntry", kRoot), "sonmira");
    // The disc monitor has looked at the disc by the time the window shows.
    ASSERT_TRUE(WaitFor([&] { return Get("CanPlay") == true; }));
    EXPECT_EQ(Get("PlaybackStatus"), "Stopped");

    Do("Play");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Playing")) << Errors();
    const QVariantMap m = ToMap(Get("Metadata"));
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/sonmira/track/1");
    EXPECT_EQ(m.value("xesam:title"), "Track 1");
    EXPECT_EQ(m.value("mpris:length").toLongLong(), kDiscSeconds[0] * 1000000LL);

    Do("Next");
    ASSERT_TRUE(WaitForTrack(2));
    Do("Pause");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Paused"));
    EXPECT_EQ(Get("CanSeek"), false);
    Do("Play");
    ASSERT_TRUE(WaitFor([&] { return Get("PlaybackStatus") == "Playing"; }));
    Do("Next");
    ASSERT_TRUE(WaitForTrack(3)); // 4:00 long: time enough for what follows

    Do("SetPosition",
       {QVariant::fromValue(QDBusObjectPath(TMediaControls::TrackId(3))), Micros(60000000)});
    // The disc goes on playing in real time: the point is where the jump went, or just past it.
    EXPECT_TRUE(Recorder->WaitForSeekIn(60000000, 90000000));
    EXPECT_GE(Get("Position").toLongLong(), 60000000);

    Do("Seek", {Micros(30000000)});
    EXPECT_TRUE(Recorder->WaitForSeekIn(90000000, 240000000));

    Do("Seek", {Micros(1000000000)}); // past the end: on to the next track
    ASSERT_TRUE(WaitForTrack(4));
    EXPECT_EQ(Get("PlaybackStatus"), "Playing");

    Do("Stop");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Stopped"));
    ASSERT_TRUE(WaitForTrack(1));

    const QDBusMessage bad = Call("Seek", {QStringLiteral("far")});
    EXPECT_EQ(bad.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");

    const QDBusMessage quit = Call("Quit", {}, kRoot);
    EXPECT_EQ(quit.type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(Player->waitForFinished(20000));
    EXPECT_EQ(Player->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Player->exitCode(), 0);
}

// Without a session bus the player plays all the same and says so once.
TEST_F(MprisProgramTest, WithoutABusThePlayerRunsAndSaysSoOnce) {
    Env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Dir.filePath("no-bus-here"));
    Start();
    ASSERT_TRUE(WaitForError("the desktop's media controls are not available\n")) << Errors();
    EXPECT_EQ(Player->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(Player->processId()), SIGTERM);
    ASSERT_TRUE(Player->waitForFinished(20000));
    EXPECT_EQ(Player->exitCode(), 0);
    const std::string err = Errors();
    const std::string line = "sonmira: no D-Bus session bus";
    const size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("media controls are not available", err.find('\n', first)),
              std::string::npos)
        << err;
}

// Another program holds the name: the player answers under its per-instance name and says so.
TEST_F(MprisProgramTest, ATakenNameGivesThePerInstanceName) {
    ASSERT_TRUE(Client->registerService(kName));
    Start();
    Service = kName + ".instance" + QString::number(Player->processId());
    ASSERT_TRUE(WaitForError("answer as " + Service.toStdString() + "\n")) << Errors();
    EXPECT_EQ(Get("Identity", kRoot), "Orvane's Sonmira Standard Edition");
    Client->unregisterService(kName);
}

} // namespace
