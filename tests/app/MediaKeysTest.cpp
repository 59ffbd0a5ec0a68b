// The player window on the desktop's media controls, on a private session bus: each D-Bus method
// runs the window's own command (the window shows what the bus reports), the window's own
// buttons and a CDDB lookup reach the bus, jumps are announced, and calls that cannot be carried
// out are answered without harm.
#include "app/MediaKeys.h"
#include "tests/app/MainFormFixture.h"
#include "tests/cddb/FakeCddbServer.h"
#include "tests/cddb/FakeHttpServer.h"
#include "tests/cddb/MusicBrainzJson.h"
#include "tests/cddb/StartTimerDriver.h"
#include "tests/platform/PrivateBus.h"

#include "cddb/DiscToc.h"
#include "cddb/MusicBrainzDiscId.h"
#include "platform/Paths.h"
#include "platform/PopupMenu.h"
#include "platform/ProfileFile.h"
#include "platform/widgets/LedControls.h"
#include "platform/widgets/SkinButtons.h"
#include "settings/SettingsStore.h"

#include <QDBusObjectPath>
#include <QUrl>

namespace {

const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

class MediaKeysTest : public MainFormTest {
protected:
    void SetUp() override {
        if (PrivateBusAddress().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        MainFormTest::SetUp();
        // These tests are about CDDB: the MusicBrainz lookup before it stays off.
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "0");
    }
    void TearDown() override {
        Recorder.reset();
        Keys.reset();
    }

    // Offers the window (made before) on the bus and listens to what it announces.
    void Offer() {
        Keys = std::make_unique<TMediaKeys>(*Form);
        QString error, note;
        ASSERT_TRUE(Keys->Start(error, note)) << error.toStdString();
        EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        Service = Keys->Controls()->BusName();
        Client = std::make_unique<QDBusConnection>(TestClientBus());
        Recorder = std::make_unique<TSignalRecorder>(*Client);
    }
    // The disc's CDDB id, as a lookup asks for it.
    std::string DiscId() const {
        const std::string args = BuildQueryArgs(*Form->MediaPlayer);
        return args.substr(0, args.find(' '));
    }
    // Looks the disc up through the window's Cddb button on a loopback server answering with
    // script, and gives the metadata the desktop is told next.
    void LookUp(const TCddbScript& script, QVariantMap& metadata) {
        TFakeCddbServer server;
        UseScript(server, script);
        CddbServerOverride = {"127.0.0.1", server.Port()};
        TStartTimerDriver driver;
        const size_t before = Recorder->Changes().size();
        Form->CddbBtn->Click(); // returns when the dialog has closed
        CddbServerOverride = {};
        ASSERT_TRUE(Form->CddbUpdated);

        Form->TimeTimer->start();
        ASSERT_TRUE(Recorder->WaitForChange("Metadata", {}, before));
        metadata = ToMap(Recorder->Changes().back().value("Metadata"));
    }
    QDBusMessage Call(const char* member, const QList<QVariant>& args = {}) {
        return CallMethod(*Client, Service, QString::fromLatin1(member), args);
    }
    // Calls a method that must succeed.
    void Do(const char* member, const QList<QVariant>& args = {}) {
        const QDBusMessage reply = Call(member, args);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << member << ": " << reply.errorMessage().toStdString();
    }
    QVariant Get(const char* name) {
        return GetProperty(*Client, Service, kPlayer, QString::fromLatin1(name));
    }
    QVariantMap Metadata() { return ToMap(Get("Metadata")); }
    int MetadataTrack() {
        const QString id = Metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
        return TMediaControls::TrackOfId(id);
    }
    static QVariant Micros(qlonglong us) { return QVariant::fromValue(us); }
    static QVariant Track(int n) {
        return QVariant::fromValue(QDBusObjectPath(TMediaControls::TrackId(n)));
    }

    std::unique_ptr<TMediaKeys> Keys;
    QString Service;
    std::unique_ptr<QDBusConnection> Client;
    std::unique_ptr<TSignalRecorder> Recorder;
};

TEST_F(MediaKeysTest, TransportFromTheBusIsTheWindowsOwn) {
    CreateReady();
    Offer();
    EXPECT_EQ(Get("PlaybackStatus"), "Stopped");
    EXPECT_EQ(Get("CanPlay"), true);
    EXPECT_EQ(Get("CanPause"), false); // as the window's Pause: nothing before a play
    EXPECT_EQ(Get("CanSeek"), false);

    Do("Play");
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(Form->Indicator(), "IND_PLAY");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Playing"));
    EXPECT_EQ(Get("CanSeek"), true);
    QVariantMap m = Metadata();
    EXPECT_EQ(MetadataTrack(), 1);
    EXPECT_EQ(m.value("xesam:title"), "Track 1");
    EXPECT_EQ(m.value("xesam:album"), "New Title");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"New Artist"});
    EXPECT_EQ(m.value("mpris:length").toLongLong(), 8 * 1000000LL);

    Do("Pause");
    EXPECT_EQ(Mode(), mpPaused);
    EXPECT_EQ(Form->Indicator(), "IND_PAUSE");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Paused"));
    Do("Pause"); // already paused: stays paused (the window's Pause would resume)
    EXPECT_EQ(Mode(), mpPaused);
    Do("Play"); // the window resumes with Pause; Play from the bus does the same
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(Get("PlaybackStatus"), "Playing");
    Do("PlayPause");
    EXPECT_EQ(Mode(), mpPaused);
    Do("PlayPause");
    EXPECT_EQ(Mode(), mpPlaying);

    const size_t before = Recorder->Changes().size();
    Do("Next");
    EXPECT_EQ(Form->CurrentTrack, 2);
    EXPECT_EQ(PosTrack(), 2);
    ASSERT_TRUE(Recorder->WaitForChange("Metadata", {}, before));
    EXPECT_EQ(MetadataTrack(), 2);
    EXPECT_EQ(Metadata().value("mpris:length").toLongLong(), 6 * 1000000LL);

    Do("Previous"); // within the first second of track 2: back to track 1
    EXPECT_EQ(Form->CurrentTrack, 1);
    EXPECT_EQ(MetadataTrack(), 1);

    Do("Stop");
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(Form->Indicator(), "IND_STOP");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Stopped"));
    EXPECT_EQ(Get("CanPause"), false);
    EXPECT_TRUE(Messages.Entries().empty());
}

// Seek is relative to the playing point; SetPosition names the point. Both jump as fast forward
// and rewind do; a point past the track's end goes on as Next does, one before its start is its
// start. The position reported by Seeked and Position is where the window's readout is.
struct TSeekCase {
    qlonglong OffsetUs;
    int Track;
    qlonglong PositionUs;
};

class MediaKeysSeekTest : public MediaKeysTest, public ::testing::WithParamInterface<TSeekCase> {};

TEST_P(MediaKeysSeekTest, SeekMovesThePlayingPoint) {
    CreateReady();
    Offer();
    PlayAt(3, 1, 15);
    const TSeekCase& c = GetParam();
    Do("Seek", {Micros(c.OffsetUs)});
    EXPECT_EQ(Mode(), mpPlaying);
    EXPECT_EQ(PosTrack(), c.Track);
    EXPECT_EQ(Form->CurrentTrack, c.Track);
    EXPECT_EQ(Get("Position").toLongLong(), c.PositionUs);
    // (Starting the track at 1:15 was a jump too.)
    EXPECT_TRUE(Recorder->WaitForSeekTo(c.PositionUs));
    EXPECT_EQ(MetadataTrack(), c.Track);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, MediaKeysSeekTest,
    ::testing::Values(TSeekCase{10000000, 3, 85000000},   // 1:15 + 10 s
                      TSeekCase{-30000000, 3, 45000000},  // back within the track
                      TSeekCase{500000, 3, 75493333},     // to the frame (75 to the second)
                      TSeekCase{-100000000, 3, 0},        // before the start: the start
                      TSeekCase{164999999, 3, 239986666}, // the track's last frame
                      TSeekCase{165000000, 4, 0},         // its end: the next track
                      TSeekCase{9000000000000LL, 4, 0})); // far past it: the next track

TEST_F(MediaKeysTest, ATrackThatFollowsByItselfIsPublishedWithoutWaitingForTheReadout) {
    CreateReady();
    Offer();
    Do("Play");
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Playing"));
    EXPECT_EQ(MetadataTrack(), 1);
    // Track 1 (8 s) ends and track 2 follows it; the readout's timer does not run here.
    const size_t before = Recorder->Changes().size();
    Advance(9);
    ASSERT_TRUE(WaitFor([&] { return Form->CurrentTrack == 2; }));
    ASSERT_TRUE(Recorder->WaitForChange("Metadata", {}, before));
    EXPECT_EQ(MetadataTrack(), 2);
    EXPECT_EQ(Metadata().value("mpris:length").toLongLong(), 6 * 1000000LL);
}

TEST_F(MediaKeysTest, SetPositionJumpsWithinTheCurrentTrackOnly) {
    CreateReady();
    Offer();
    PlayAt(3, 1, 15);
    Do("SetPosition", {Track(3), Micros(200000000)});
    EXPECT_EQ(PosTrack(), 3);
    EXPECT_EQ(PosSeconds(), 200);
    EXPECT_TRUE(Recorder->WaitForSeekTo(200000000));

    Do("SetPosition", {Track(2), Micros(1000000)}); // stale: another track
    EXPECT_EQ(PosTrack(), 3);
    EXPECT_EQ(PosSeconds(), 200);

    const QDBusMessage reply = Call("SetPosition", {Track(3), Micros(240000001)});
    EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(PosSeconds(), 200);
}

// Fast forward and rewind jump only while playing; so do Seek and SetPosition.
TEST_F(MediaKeysTest, SeekWhileStoppedOrPausedChangesNothing) {
    CreateReady();
    Offer();
    Do("Seek", {Micros(5000000)});
    EXPECT_EQ(Mode(), mpStopped);
    EXPECT_EQ(PosSeconds(), 0);
    PlayAt(3, 1, 15);
    Form->btnPauseClick();
    Keys->Refresh();
    Do("Seek", {Micros(5000000)});
    Do("SetPosition", {Track(3), Micros(5000000)});
    EXPECT_EQ(Mode(), mpPaused);
    EXPECT_EQ(PosSeconds(), 75);
}

// What the window's own buttons do reaches the bus with the readout's next tick.
TEST_F(MediaKeysTest, TheWindowsButtonsReachTheBus) {
    CreateReady();
    Offer();
    Form->TimeTimer->start();
    Form->btnPlay->Click();
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Playing"));
    Advance(1);
    Form->btnFF->Click(); // 0:01 + 5 s
    EXPECT_TRUE(Recorder->WaitForSeekTo(6000000));
    EXPECT_EQ(PosTrack(), 1);
    Form->Tracks[4]->Click(); // track 5
    ASSERT_TRUE(Recorder->WaitForChange("Metadata"));
    ASSERT_TRUE(WaitFor([&] { return MetadataTrack() == 5; }));
    Form->btnStop->Click();
    ASSERT_TRUE(Recorder->WaitForChange("PlaybackStatus", "Stopped"));
}

// After a lookup the desktop shows the server's titles.
TEST_F(MediaKeysTest, MetadataFollowsACddbLookup) {
    CreateReady();
    Offer();
    Do("Play");
    const std::string id = DiscId();
    TCddbScript script;
    script.QueryReply = {"200 rock " + id + " Bj\xF6rk / Homog\xE9nic"};
    script.ReadReplies["cddb read rock " + id] = {"210 rock " + id + " entry follows",
                                                  "TTITLE0=J\xF3ga",
                                                  "TTITLE1=Unravel",
                                                  "TTITLE2=Bachelorette",
                                                  "TTITLE3=Hunter",
                                                  "TTITLE4=All Neon Like",
                                                  "TTITLE5=5 Years",
                                                  "."};
    QVariantMap m;
    ASSERT_NO_FATAL_FAILURE(LookUp(script, m));
    EXPECT_EQ(m.value("xesam:title"), "J\u00F3ga");
    EXPECT_EQ(m.value("xesam:album"), "Homog\u00E9nic");
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{"Bj\u00F6rk"});
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 1);
    Do("Next");
    EXPECT_EQ(Metadata().value("xesam:title"), "Unravel");
}

// A Japanese entry from a server at protocol level 6 reaches the desktop whole.
TEST_F(MediaKeysTest, MetadataCarriesAJapaneseEntryFromALevel6Server) {
    CreateReady();
    Offer();
    Do("Play");
    const std::string id = DiscId();
    TCddbScript script;
    script.ProtoReply = TCddbScript::kProtoAgreed;
    script.QueryReply = {"200 misc " + id + " \u5BBF\u6728\u30CF\u30EB / \u6D77\u306E\u5149"};
    script.ReadReplies["cddb read misc " + id] = {"210 misc " + id + " entry follows",
                                                  "TTITLE0=\u6625\u306E\u6D77",
                                                  "TTITLE1=\u591C",
                                                  "TTITLE2=\u96E8",
                                                  "TTITLE3=\u661F",
                                                  "TTITLE4=\u98A8",
                                                  "TTITLE5=\u7D42",
                                                  "."};
    QVariantMap m;
    ASSERT_NO_FATAL_FAILURE(LookUp(script, m));
    EXPECT_EQ(m.value("xesam:title"), QString::fromUtf8("\u6625\u306E\u6D77"));
    EXPECT_EQ(m.value("xesam:album"), QString::fromUtf8("\u6D77\u306E\u5149"));
    EXPECT_EQ(m.value("xesam:artist").toStringList(),
              QStringList{QString::fromUtf8("\u5BBF\u6728\u30CF\u30EB")});
    Do("Next");
    EXPECT_EQ(Metadata().value("xesam:title"), QString::fromUtf8("\u591C"));
}

// Without a disc the transport does what the window's does (nothing), and the desktop sees no
// track; without a device the window's command fails, and so does the call, with its reason.
TEST_F(MediaKeysTest, NoDiscAndNoDevice) {
    CreateReady();
    Offer();
    Form->btnEjectClick();
    Tick();
    ASSERT_FALSE(Form->DiscPresent);
    Keys->Refresh();
    EXPECT_EQ(Get("PlaybackStatus"), "Stopped");
    EXPECT_TRUE(Metadata().isEmpty());
    EXPECT_EQ(Get("CanPlay"), false);
    Do("Play");
    Do("PlayPause");
    EXPECT_NE(Mode(), mpPlaying);
    const QDBusMessage reply = Call("SetPosition", {Track(1), Micros(0)});
    EXPECT_EQ(reply.errorMessage(), "No disc in the drive");
    EXPECT_TRUE(Messages.Entries().empty());
}

TEST_F(MediaKeysTest, WithoutADeviceACommandFailsWithItsReason) {
    auto state = std::make_shared<TFakeCdDrive::TState>();
    state->OpenFails = true;
    Create([state] { return std::make_unique<TFakeCdDrive>(state); });
    Offer();
    const QDBusMessage reply = Call("Stop");
    EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(reply.errorMessage(), "No MCI device open");
    EXPECT_TRUE(Messages.Entries().empty()); // no error box for a call from the bus
    EXPECT_EQ(Get("PlaybackStatus"), "Stopped");
}

TEST_F(MediaKeysTest, RaiseShowsTheWindowAndQuitClosesIt) {
    CreateReady();
    Offer();
    Form->show();
    Form->MinimizeBtnClick();
    ASSERT_TRUE(Form->isHidden() || Form->isMinimized());
    const QDBusMessage raised = CallMethod(*Client, Service, QStringLiteral("Raise"), {},
                                           QStringLiteral("org.mpris.MediaPlayer2"));
    EXPECT_EQ(raised.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Form->isMinimized());

    bool closed = false;
    Form->OnClosed = [&] { closed = true; };
    const QDBusMessage reply = CallMethod(*Client, Service, QStringLiteral("Quit"), {},
                                          QStringLiteral("org.mpris.MediaPlayer2"));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([&] { return closed; }));
    EXPECT_FALSE(Form->isVisible());
}

// A disc MusicBrainz knows: one press of "Cddb" fills the window, the tray menu, cdplayer.ini and
// the desktop's media widget, cover included, with Greek, Japanese and accented titles whole.
TEST_F(MediaKeysTest, AMusicBrainzLookupReachesTheWindowTheDatabaseAndTheDesktopWithItsCover) {
    CreateReady();
    Offer();
    Do("Play");
    EXPECT_FALSE(Metadata().contains("mpris:artUrl")); // no cover, no field

    TFakeHttpServer http;
    TReleaseJson release;
    release.DiscOfMedium = MusicBrainzDiscId(ReadDiscToc(*Form->MediaPlayer));
    release.Credit = R"([{"name":"Μίκης Θεοδωράκης","joinphrase":" & "},{"name":"宿木ハル"}])";
    release.Title = "Άξιον εστί 海の光 Café";
    release.Titles = {"Η Γένεσις", "春の海", "Délire", "夜", "Ñandú", "終"};
    const std::string cover = "\xFF\xD8\xFF cover \xFF\xD9";
    http.OnRequest = [&](const THttpRequest& request) -> THttpAnswer {
        if (request.Target.rfind("/ws/2/discid/", 0) == 0)
            return JsonAnswer(ReplyJson({release}));
        if (request.Target == "/release/" + kRelease1 + "/front-250")
            return RedirectAnswer(http.Url() + "/img/front.jpg", 302);
        THttpAnswer image;
        image.Body = cover;
        return image;
    };
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "1");
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzServerName, http.Url());
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, CoverArtServerName, http.Url() + "/");
    TFakeCddbServer cddb; // must not be asked
    CddbServerOverride = {"127.0.0.1", cddb.Port()};
    const size_t before = Recorder->Changes().size();
    Form->CddbBtn->Click(); // returns when the dialog has closed
    CddbServerOverride = {};
    ASSERT_TRUE(Form->CddbUpdated);
    EXPECT_EQ(cddb.Connections, 0);
    EXPECT_EQ(http.Requests.size(), 3u); // the lookup, the archive's redirect, the image

    // The window and the tray menu.
    const QString artist = QString::fromUtf8("Μίκης Θεοδωράκης & 宿木ハル");
    const QString title = QString::fromUtf8("Άξιον εστί 海の光 Café");
    EXPECT_EQ(Form->Display->Caption(), QString::fromUtf8("Η Γένεσις")); // the playing track
    EXPECT_EQ(Form->TrayPopup->Item(0)->Caption(), artist + " \\n " + title);
    EXPECT_EQ(Form->TracksMenu->Item(1)->Caption(), QString::fromUtf8("2 - 春の海"));
    // cdplayer.ini: the disc's section in UTF-8, in the form a CDDB entry has, with the release.
    const TProfileFile ini(Form->CdInfo->IniFile());
    const std::string key = Form->CdInfo->DiscKey;
    EXPECT_EQ(ini.ReadString(key, "artist", ""), "Μίκης Θεοδωράκης & 宿木ハル");
    EXPECT_EQ(ini.ReadString(key, "title", ""), "Άξιον εστί 海の光 Café");
    EXPECT_EQ(ini.ReadString(key, "0", ""), "Η Γένεσις");
    EXPECT_EQ(ini.ReadString(key, "4", ""), "Ñandú");
    EXPECT_EQ(ini.ReadString(key, "MusicBrainzRelease", ""), kRelease1);
    // The cover in the cache, and on the desktop.
    const std::string path = (Home.Root / "cache" / "sonmira" / "covers" / (kRelease1 + ".jpg"));
    EXPECT_EQ(ReadRaw(path), cover);
    Form->TimeTimer->start();
    ASSERT_TRUE(Recorder->WaitForChange("Metadata", {}, before));
    const QVariantMap m = Metadata();
    EXPECT_EQ(m.value("xesam:title"), QString::fromUtf8("Η Γένεσις"));
    EXPECT_EQ(m.value("xesam:album"), title);
    EXPECT_EQ(m.value("xesam:artist").toStringList(), QStringList{artist});
    EXPECT_EQ(m.value("mpris:artUrl"),
              QUrl::fromLocalFile(QString::fromStdString(path)).toString());
    EXPECT_TRUE(m.value("mpris:artUrl").toString().startsWith("file:///"));
}

// The cover comes back with the disc at the next start, from the cache alone; an entry whose
// release id is no UUID offers none.
TEST_F(MediaKeysTest, TheCachedCoverComesBackWithTheDiscWithoutARequest) {
    CreateReady();
    const std::string key = Form->CdInfo->DiscKey;
    const std::string covers = (Home.Root / "cache" / "sonmira" / "covers").string();
    WriteRaw(covers + "/" + kRelease1 + ".jpg", "cover");
    Form.reset();
    for (const auto& [release, offered] :
         std::vector<std::pair<std::string, bool>>{{kRelease1, true}, {"../../x", false}}) {
        TProfileFile(WindowsDirectory() + "/cdplayer.ini")
            .WriteSection(key, {{"EntryType", "1"},
                                {"artist", "A "},
                                {"title", " T"},
                                {"numtracks", "6"},
                                {"MusicBrainzRelease", release}});
        CreateReady();
        Offer();
        Do("Play");
        EXPECT_EQ(Metadata().value("xesam:album"), "T");
        EXPECT_EQ(Metadata().contains("mpris:artUrl"), offered) << release;
        if (offered) {
            EXPECT_EQ(Metadata().value("mpris:artUrl"),
                      QUrl::fromLocalFile(QString::fromStdString(covers + "/" + kRelease1 + ".jpg"))
                          .toString());
        }
        Recorder.reset();
        Keys.reset();
        Form.reset();
    }
}

} // namespace
