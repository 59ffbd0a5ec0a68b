// The desktop's media controls on a private session bus: what a desktop reads (properties,
// metadata with its D-Bus types), what it is told (PropertiesChanged with exactly what changed,
// Seeked), which command each call runs, and the answers to bad calls.
#include "platform/MediaControls.h"
#include "tests/platform/PrivateBus.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

namespace {

// The Properties, root and Player interface names that Call and Get address.
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A disc of 6 tracks playing track 3 with every control allowed; the track length 240000000 is in
// microseconds, the unit the error messages give.
TMediaState PlayingTrack3() {
    TMediaState s;
    s.Status = TPlaybackStatus::Playing;
    s.CanPlay = s.CanPause = s.CanGoNext = s.CanGoPrevious = s.CanSeek = true;
    s.TrackCount = 6;
    s.Track = TMediaTrack{3,
                          QStringLiteral("Bachelorette"),
                          QStringLiteral("Homogénic"),
                          QStringLiteral("Björk"),
                          240000000,
                          QString()};
    return s;
}

class MediaControlsTest : public ::testing::Test {
protected:
    // Without a private bus the test is skipped; otherwise every callback records its own name in
    // Calls, and OnPosition returns Position, so tests can see which command ran and choose the
    // position that is read.
    void SetUp() override {
        if (PrivateBusAddress().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        EnsureTestApp();
        Controls = std::make_unique<TMediaControls>(QStringLiteral("sonmiratest"),
                                                    QStringLiteral("Test Player"),
                                                    QStringLiteral("sonmira"));
        Controls->OnPosition = [this] { return Position; };
        // The factory returns a callback that captures a string literal, whose pointer stays valid
        // for the whole run.
        auto record = [this](const char* name) { return [this, name] { Calls.push_back(name); }; };
        Controls->OnPlay = record("Play");
        Controls->OnPause = record("Pause");
        Controls->OnPlayPause = record("PlayPause");
        Controls->OnStop = record("Stop");
        Controls->OnNext = record("Next");
        Controls->OnPrevious = record("Previous");
        Controls->OnRaise = record("Raise");
        Controls->OnQuit = record("Quit");
        Controls->OnSeek = [this](int64_t offset) {
            Calls.push_back("Seek " + std::to_string(offset));
        };
        Controls->OnSetPosition = [this](int track, int64_t position) {
            Calls.push_back("SetPosition " + std::to_string(track) + " " +
                            std::to_string(position));
        };
        QString error;
        // Start reports a failure through the error string, which the assertion prints.
        ASSERT_TRUE(Controls->Start(error)) << error.toStdString();
        // BusName is the name actually taken, which can differ from the requested one when another
        // program holds it.
        Service = Controls->BusName();
        Client = std::make_unique<QDBusConnection>(TestClientBus());
        ASSERT_TRUE(Client->isConnected());
        // The recorder listens on the client's connection for PropertiesChanged and Seeked
        // signals.
        Recorder = std::make_unique<TSignalRecorder>(*Client);
    }

    // Calls go to the Player interface unless another is given, such as kProps for Get, GetAll or
    // Set.
    QDBusMessage Call(const QString& member, const QList<QVariant>& args = {},
                      const QString& iface = kPlayer) {
        return CallMethod(*Client, Service, member, args, iface);
    }
    QVariant Get(const QString& iface, const QString& name) {
        return GetProperty(*Client, Service, iface, name);
    }
    // A Seeked signal sent after everything before it: once it is in, so is every signal the
    // steps before it sent.
    void Flush() {
        const size_t seen = Recorder->Seeks().size();
        // The position -1 only marks this Seeked signal; its value is never checked.
        Controls->Seeked(-1);
        ASSERT_TRUE(Recorder->WaitForSeek(seen + 1));
    }

    std::unique_ptr<TMediaControls> Controls;
    QString Service;
    std::unique_ptr<QDBusConnection> Client;
    std::unique_ptr<TSignalRecorder> Recorder;
    std::vector<std::string> Calls;
    // The position in microseconds, read through OnPosition each time a client asks.
    int64_t Position = 0;
};

TEST_F(MediaControlsTest, TakesTheNameAndDescribesThePlayer) {
    EXPECT_EQ(Service, "org.mpris.MediaPlayer2.sonmiratest");
    EXPECT_TRUE(Client->interface()->isServiceRegistered(Service));
    EXPECT_EQ(Get(kRoot, "Identity"), "Test Player");
    EXPECT_EQ(Get(kRoot, "DesktopEntry"), "sonmira");
    EXPECT_EQ(Get(kRoot, "CanQuit"), true);
    EXPECT_EQ(Get(kRoot, "CanRaise"), true);
    EXPECT_EQ(Get(kRoot, "HasTrackList"), false);
    EXPECT_EQ(Get(kPlayer, "CanControl"), true);
    // Rate, both rate limits and Volume always read as 1.0.
    for (const char* rate : {"Rate", "MinimumRate", "MaximumRate", "Volume"})
        EXPECT_EQ(Get(kPlayer, rate), 1.0) << rate;
    // Nothing published yet: stopped, nothing allowed, no track.
    EXPECT_EQ(Get(kPlayer, "PlaybackStatus"), "Stopped");
    EXPECT_EQ(Get(kPlayer, "CanPlay"), false);
    EXPECT_TRUE(ToMap(Get(kPlayer, "Metadata")).isEmpty());
}

// Position and mpris:length go out as 64-bit integers, trackid as an object path, trackNumber as a
// 32-bit integer, and the artist as a list of strings.
TEST_F(MediaControlsTest, MetadataCarriesTheTrackWithTheTypesMprisNames) {
    Controls->SetState(PlayingTrack3());
    Position = 75000000;
    // GetAll on the Properties interface returns every Player property in one map.
    QDBusMessage reply = Call(QStringLiteral("GetAll"), {kPlayer}, kProps);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap all = ToMap(reply.arguments().at(0));
    EXPECT_EQ(all.value("PlaybackStatus"), "Playing");
    EXPECT_EQ(all.value("Position").metaType().id(), QMetaType::LongLong);
    // Position is read at the moment of the call, so the value set after SetState is the one
    // reported.
    EXPECT_EQ(all.value("Position").toLongLong(), 75000000);
    for (const char* flag : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        EXPECT_EQ(all.value(flag), true) << flag;

    const QVariantMap m = ToMap(all.value("Metadata"));
    ASSERT_EQ(m.value("mpris:trackid").metaType(), QMetaType::fromType<QDBusObjectPath>());
    // A track's id is "/org/sonmira/track/" followed by its number, here 3.
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/sonmira/track/3");
    EXPECT_EQ(m.value("mpris:length").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(m.value("mpris:length").toLongLong(), 240000000);
    EXPECT_EQ(m.value("xesam:title"), "Bachelorette");
    EXPECT_EQ(m.value("xesam:album"), "Homogénic");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"Björk"});
    EXPECT_EQ(m.value("xesam:trackNumber").metaType().id(), QMetaType::Int);
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 3);
}

TEST_F(MediaControlsTest, PropertiesChangedNamesExactlyWhatChangedAndNothingWhenNothingDid) {
    TMediaState s = PlayingTrack3();
    Controls->SetState(s);
    // Waiting for the first change and then flushing starts the later count after every signal
    // that setup caused.
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Playing"));
    Flush();
    const size_t before = Recorder->Changes().size();

    Controls->SetState(s); // the same again: no signal
    s.Status = TPlaybackStatus::Paused;
    s.CanSeek = false;
    Controls->SetState(s);
    s.Track->Number = 4;
    s.Track->Title = QStringLiteral("Hunter");
    Controls->SetState(s);
    Flush();

    const std::vector<QVariantMap> changes = Recorder->Changes();
    // Exactly two signals are expected: the repeated state sends none, the status and CanSeek
    // change together in one, and the new track sends Metadata alone.
    ASSERT_EQ(changes.size(), before + 2);
    EXPECT_EQ(changes[before], (QVariantMap{{"PlaybackStatus", "Paused"}, {"CanSeek", false}}));
    ASSERT_EQ(changes[before + 1].keys(), QStringList{"Metadata"});
    const QVariantMap m = ToMap(changes[before + 1].value("Metadata"));
    EXPECT_EQ(m.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/sonmira/track/4");
    EXPECT_EQ(m.value("xesam:title"), "Hunter");
}

TEST_F(MediaControlsTest, SeekedCarriesThePosition) {
    // The argument, in microseconds, is the position the signal carries.
    Controls->Seeked(61000000);
    ASSERT_TRUE(Recorder->WaitForSeek(1));
    EXPECT_EQ(Recorder->Seeks().front(), 61000000);
}

// Each method reaches its own callback, and only it.
struct TCommandCase {
    // An empty Interface sends the call with no interface named.
    const char* Interface;
    const char* Member;
    QList<QVariant> Args;
    const char* Expected; // the recorded call; "" for none
};

class MediaControlsCommandTest : public MediaControlsTest,
                                 public ::testing::WithParamInterface<TCommandCase> {};

// The playing state makes track 3 the current track, so SetPosition on it is accepted.
TEST_P(MediaControlsCommandTest, RunsItsCommand) {
    Controls->SetState(PlayingTrack3());
    const TCommandCase& c = GetParam();
    const QDBusMessage reply =
        Call(QString::fromLatin1(c.Member), c.Args, QString::fromLatin1(c.Interface));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Quit's reply comes before its callback runs, so the test waits until the call is recorded.
    if (QLatin1String(c.Member) == QLatin1String("Quit")) {
        // Answered first, run once the answer is out.
        ASSERT_TRUE(WaitFor([&] { return !Calls.empty(); }));
    }
    // An empty Expected means no callback ran; otherwise exactly that one call was recorded.
    if (*c.Expected)
        EXPECT_EQ(Calls, std::vector<std::string>{c.Expected});
    else
        EXPECT_TRUE(Calls.empty());
}

const QDBusObjectPath kTrack3(QStringLiteral("/org/sonmira/track/3"));
const QDBusObjectPath kTrack5(QStringLiteral("/org/sonmira/track/5"));

// Seek passes its offset through unchanged, and SetPosition on track 3 turns into its number and
// position; the same call on track 5 while track 3 plays gets a normal reply and runs nothing.
INSTANTIATE_TEST_SUITE_P(
    Methods, MediaControlsCommandTest,
    ::testing::Values(
        TCommandCase{"org.mpris.MediaPlayer2.Player", "Play", {}, "Play"},
        TCommandCase{"org.mpris.MediaPlayer2.Player", "Pause", {}, "Pause"},
        TCommandCase{"org.mpris.MediaPlayer2.Player", "PlayPause", {}, "PlayPause"},
        TCommandCase{"org.mpris.MediaPlayer2.Player", "Stop", {}, "Stop"},
        TCommandCase{"org.mpris.MediaPlayer2.Player", "Next", {}, "Next"},
        TCommandCase{"org.mpris.MediaPlayer2.Player", "Previous", {}, "Previous"},
        TCommandCase{"org.mpris.MediaPlayer2", "Raise", {}, "Raise"},
        TCommandCase{"org.mpris.MediaPlayer2", "Quit", {}, "Quit"},
        TCommandCase{"org.mpris.MediaPlayer2.Player",
                     "Seek",
                     {QVariant::fromValue(qlonglong(-5000000))},
                     "Seek -5000000"},
        TCommandCase{"org.mpris.MediaPlayer2.Player",
                     "SetPosition",
                     {QVariant::fromValue(kTrack3), QVariant::fromValue(qlonglong(90000000))},
                     "SetPosition 3 90000000"},
        // Another track of the disc: stale, ignored.
        TCommandCase{"org.mpris.MediaPlayer2.Player",
                     "SetPosition",
                     {QVariant::fromValue(kTrack5), QVariant::fromValue(qlonglong(1000000))},
                     ""},
        // A method called without its interface is found all the same.
        TCommandCase{"", "Stop", {}, "Stop"}));

// Bad calls get an error that says what was wrong, and run nothing.
struct TErrorCase {
    const char* Interface;
    const char* Member;
    QList<QVariant> Args;
    // The exact D-Bus error name and message text the reply must carry.
    const char* ErrorName;
    const char* Message;
};

class MediaControlsErrorTest : public MediaControlsTest,
                               public ::testing::WithParamInterface<TErrorCase> {};

// Each bad call gets an error reply with the exact name and message, and no callback runs.
TEST_P(MediaControlsErrorTest, AnswersWithAClearError) {
    Controls->SetState(PlayingTrack3());
    const TErrorCase& c = GetParam();
    const QDBusMessage reply =
        Call(QString::fromLatin1(c.Member), c.Args, QString::fromLatin1(c.Interface));
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QLatin1String(c.ErrorName));
    EXPECT_EQ(reply.errorMessage(), QString::fromUtf8(c.Message));
    EXPECT_TRUE(Calls.empty());
}

// Path builds an object-path argument, Micros a 64-bit integer (type x), and Boxed wraps a value
// in a variant as Properties.Set takes it.
QVariant Path(const char* path) {
    return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(path)));
}
QVariant Micros(qlonglong us) {
    return QVariant::fromValue(us);
}
QVariant Boxed(const QVariant& v) {
    return QVariant::fromValue(QDBusVariant(v));
}

// Track 7 lies beyond the six tracks; "03" is unknown, since ids must match the text exactly;
// positions from 0 to 240000000 inclusive are valid, so 240000001 and -1 fail; wrong arguments are
// described by their type letters.
INSTANTIATE_TEST_SUITE_P(
    BadCalls, MediaControlsErrorTest,
    ::testing::Values(
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "SetPosition",
                   {Path("/org/sonmira/track/7"), Micros(0)},
                   "org.freedesktop.DBus.Error.InvalidArgs",
                   "The disc has no track 7 (it has 6 tracks)"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "SetPosition",
                   {Path("/org/mpris/MediaPlayer2/TrackList/NoTrack"), Micros(0)},
                   "org.freedesktop.DBus.Error.InvalidArgs",
                   "Unknown track id /org/mpris/MediaPlayer2/TrackList/NoTrack"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "SetPosition",
                   {Path("/org/sonmira/track/03"), Micros(0)},
                   "org.freedesktop.DBus.Error.InvalidArgs",
                   "Unknown track id /org/sonmira/track/03"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "SetPosition",
                   {Path("/org/sonmira/track/3"), Micros(240000001)},
                   "org.freedesktop.DBus.Error.InvalidArgs",
                   "Position 240000001 µs lies outside track 3 (0 to 240000000 µs)"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "SetPosition",
                   {Path("/org/sonmira/track/3"), Micros(-1)},
                   "org.freedesktop.DBus.Error.InvalidArgs",
                   "Position -1 µs lies outside track 3 (0 to 240000000 µs)"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "Seek",
                   {QStringLiteral("10")},
                   "org.freedesktop.DBus.Error.InvalidArgs",
                   "Seek takes one argument of type x (an offset in microseconds), not the "
                   "arguments (s)"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "Play",
                   {42},
                   "org.freedesktop.DBus.Error.InvalidArgs",
                   "Play takes no arguments, not the arguments (i)"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "OpenUri",
                   {QStringLiteral("file:///a.mp3")},
                   "org.freedesktop.DBus.Error.NotSupported",
                   "Sonmira plays the disc in its drive; it opens no URIs"},
        TErrorCase{"org.mpris.MediaPlayer2.Player",
                   "Shuffle",
                   {},
                   "org.freedesktop.DBus.Error.UnknownMethod",
                   "No method Shuffle in org.mpris.MediaPlayer2.Player"},
        TErrorCase{"org.example.Other",
                   "Play",
                   {},
                   "org.freedesktop.DBus.Error.UnknownInterface",
                   "No interface org.example.Other on /org/mpris/MediaPlayer2"},
        TErrorCase{
            "org.freedesktop.DBus.Properties",
            "Set",
            {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume"), Boxed(0.5)},
            "org.freedesktop.DBus.Error.NotSupported",
            "Sonmira has no volume of its own; the sound system's mixer sets the volume"},
        TErrorCase{
            "org.freedesktop.DBus.Properties",
            "Set",
            {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Rate"), Boxed(2.0)},
            "org.freedesktop.DBus.Error.InvalidArgs",
            "A disc plays at rate 1.0 only"},
        TErrorCase{"org.freedesktop.DBus.Properties",
                   "Set",
                   {QStringLiteral("org.mpris.MediaPlayer2.Player"),
                    QStringLiteral("PlaybackStatus"), Boxed(QStringLiteral("Playing"))},
                   "org.freedesktop.DBus.Error.PropertyReadOnly",
                   "The property PlaybackStatus is read-only"},
        TErrorCase{"org.freedesktop.DBus.Properties",
                   "Get",
                   {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Loudness")},
                   "org.freedesktop.DBus.Error.UnknownProperty",
                   "No property Loudness in org.mpris.MediaPlayer2.Player"}));

// Setting Rate to 1.0, the only rate accepted, gets a normal reply.
TEST_F(MediaControlsTest, RateOneIsAccepted) {
    const QDBusMessage reply =
        Call(QStringLiteral("Set"), {kPlayer, QStringLiteral("Rate"), Boxed(1.0)}, kProps);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// While the player cannot seek (not playing), Seek and SetPosition change nothing; without a
// disc SetPosition names the reason.
TEST_F(MediaControlsTest, SeekingNeedsAPlayingDisc) {
    // Paused with CanSeek false: Seek and SetPosition get normal replies but reach no callback.
    TMediaState paused = PlayingTrack3();
    paused.Status = TPlaybackStatus::Paused;
    paused.CanSeek = false;
    Controls->SetState(paused);
    EXPECT_EQ(Call(QStringLiteral("Seek"), {Micros(1000000)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Call(QStringLiteral("SetPosition"), {Path("/org/sonmira/track/3"), Micros(0)}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(Calls.empty());

    // An empty state stands for no disc, so SetPosition answers with an error.
    Controls->SetState(TMediaState{});
    const QDBusMessage reply =
        Call(QStringLiteral("SetPosition"), {Path("/org/sonmira/track/1"), Micros(0)});
    EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(reply.errorMessage(), "No disc in the drive");
}

// A command that fails answers with its reason, and the controls go on.
TEST_F(MediaControlsTest, AFailingCommandAnswersWithItsReason) {
    // The exception's message becomes the text of a Failed error, and the next command still runs.
    Controls->OnStop = [] { throw std::runtime_error("No MCI device open"); };
    const QDBusMessage reply = Call(QStringLiteral("Stop"));
    EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(reply.errorMessage(), "No MCI device open");
    EXPECT_EQ(Call(QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Calls, std::vector<std::string>{"Next"});
}

// Another program holds the name: this one answers under its per-instance name.
TEST(MediaControlsNameTest, ATakenNameGivesThePerInstanceName) {
    if (PrivateBusAddress().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    EnsureTestApp();
    QDBusConnection other = TestClientBus();
    // Another connection takes the well-known name first, so Start falls back to that name
    // followed by ".instance" and the process id.
    ASSERT_TRUE(other.registerService(QStringLiteral("org.mpris.MediaPlayer2.takenplayer")));
    TMediaControls controls(QStringLiteral("takenplayer"), QStringLiteral("Taken"),
                            QStringLiteral("sonmira"));
    QString error;
    ASSERT_TRUE(controls.Start(error)) << error.toStdString();
    EXPECT_EQ(controls.BusName(), QStringLiteral("org.mpris.MediaPlayer2.takenplayer.instance") +
                                      QString::number(::getpid()));
    // The root interface answers under the fallback name as well.
    EXPECT_EQ(GetProperty(other, controls.BusName(), kRoot, QStringLiteral("Identity")), "Taken");
    // Releasing the name leaves the bus as the test found it.
    other.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.takenplayer"));
}

} // namespace
