// The disc's identifier from the CD device, `sonmira --discid`, and the store step of a lookup
// into the disc monitor and cdplayer.ini (in a private XDG_DATA_HOME).
#include "cddb/CddbStore.h"
#include "../platform/TempHome.h"
#include "../platform/cdaudio/CdTestSupport.h"
#include "FakeCddbServer.h"
#include "StartTimerDriver.h"
#include "cddb/DiscToc.h"
#include "discinfo/MMCDInfo.h"
#include "platform/Paths.h"
#include "platform/ProfileFile.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The worked example's disc on a fake drive: tracks at 00:02:00, 04:10:33, 08:00:05, lead-out
// one frame after a last track of 03:30:40.
std::shared_ptr<TFakeCdDrive::TState> WorkedExampleDrive() {
    // Track starts are absolute frames at 75 per second: 150, 18783 and 36005 fall in seconds 2,
    // 250 and 480, and the lead-out 51796 falls in second 690.
    auto state = std::make_shared<TFakeCdDrive::TState>();
    state->Toc = MakeToc({150, 18783, 36005}, 36005 + 15790 + 1);
    return state;
}

// Reads the whole file as raw bytes, so comparisons see line endings and spaces exactly; a file
// that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(DiscToc, ReadsTheDeviceAndRestoresItsTimeFormat) {
    TCDAudio player;
    auto state = WorkedExampleDrive();
    player.SetDriveFactory([state] { return std::make_unique<TFakeCdDrive>(state); });
    player.Open();
    ASSERT_EQ(player.TimeFormat(), tfTMSF);
    // The identifier follows from the TOC. The digit sums of start seconds 2, 250 and 480 are 2 +
    // 7 + 12 = 21 = 0x15. The play length is 690 - 2 = 688 = 0x02b0, and the 3 tracks give 03.
    EXPECT_EQ(BuildQueryArgs(player), "1502b003 3 150 18783 36005 690");
    EXPECT_EQ(player.TimeFormat(), tfTMSF);
    std::vector<std::string> list;
    int discSeconds = 0;
    // Starting from a format other than the default shows that the call restores the earlier
    // format rather than just resetting to TMSF.
    player.SetTimeFormat(tfMSF);
    EXPECT_EQ(CddbDiscId(player, list, discSeconds), "1502b003");
    EXPECT_EQ(player.TimeFormat(), tfMSF);
    EXPECT_EQ(discSeconds, 690);
}

TEST(DiscToc, ClosedDeviceThrowsAndKeepsItsTimeFormat) {
    TCDAudio player;
    // A device that was never opened has no TOC to read; the failure surfaces as EMCIDeviceError
    // and the time format stays at its default.
    EXPECT_THROW(ReadDiscToc(player), EMCIDeviceError);
    EXPECT_EQ(player.TimeFormat(), tfTMSF);
}

// One disc image per case: TrackFrames are the lengths of its tracks in frames, DataTracks the
// tracks WriteTestImage marks as data, and Status the command's expected exit code.
struct TImageCase {
    const char* Name;
    std::vector<int> TrackFrames;
    std::vector<int> DataTracks;
    int Status;
    const char* Out; // expected standard output
};

class DiscIdCommand : public ::testing::TestWithParam<TImageCase> {};

TEST_P(DiscIdCommand, PrintsTheQueryArgumentsOfADiscImage) {
    QTemporaryDir dir;
    const TImageCase& c = GetParam();
    // WriteTestImage returns the path of the cue sheet in the temporary directory, and that path
    // is what the command reads.
    const std::string cue =
        WriteTestImage(dir.path().toStdString(), c.TrackFrames, "disc", c.DataTracks);
    std::ostringstream out, err;
    EXPECT_EQ(RunDiscIdCommand(cue, out, err), c.Status);
    EXPECT_EQ(out.str(), c.Out);
    const std::string message = err.str();
    if (c.Status == 0) {
        EXPECT_EQ(message, "");
    } else {
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the program prefix; the newline count then pins it to a single line.
        EXPECT_EQ(message.rfind("sonmira: ", 0), 0u);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

// Expected texts worked out by hand: track 1 of an image starts at frame 150.
INSTANTIATE_TEST_SUITE_P(
    Images, DiscIdCommand,
    ::testing::Values(
        // 10 s: start second 2, lead-out 900 -> 12 s; 10 s played.
        TImageCase{"OneTrack", {750}, {}, 0, "02000a01 1 150 12\n"},
        // Starts 150, 900, 1308 (seconds 2, 12, 17: digit sums 13); lead-out 1408 -> 18 s.
        TImageCase{"ThreeTracks", {750, 408, 100}, {}, 0, "0d001003 3 150 900 1308 18\n"},
        // Starts at seconds 2 and 1 + 2 = 3 ... a data disc has no identifier to print.
        TImageCase{"DataDisc", {300, 300}, {1}, 1, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(DiscIdCommandErrors, MissingSourceIsOneLineOnStderr) {
    std::ostringstream out, err;
    // A cue path that does not exist fails with status 1, prints nothing to standard output and
    // gives the same one-line error as a data disc.
    EXPECT_EQ(RunDiscIdCommand("/nonexistent/disc.cue", out, err, 0), 1);
    EXPECT_EQ(out.str(), "");
    const std::string message = err.str();
    EXPECT_EQ(message.rfind("sonmira: ", 0), 0u);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST(SplitDiscTitle, SplitsAtTheFirstSlashWithoutTrimming) {
    struct TCase {
        const char* Text;
        const char* Artist;
        const char* Title;
    };
    // Only the first slash separates, and the spaces around it stay on both sides; with no slash
    // the whole text is the artist and the title is empty.
    for (const TCase& c : {TCase{"Some Artist / Some Title", "Some Artist ", " Some Title"},
                           TCase{"AC/DC / Back in Black", "AC", "DC / Back in Black"},
                           TCase{"No Slash Here", "No Slash Here", ""}, TCase{"", "", ""},
                           TCase{"/Only Title", "", "Only Title"}}) {
        // Both outputs start non-empty, so each case proves they are overwritten, even with an
        // empty string.
        std::string artist = "x", title = "y";
        SplitDiscTitle(c.Text, artist, title);
        EXPECT_EQ(artist, c.Artist) << c.Text;
        EXPECT_EQ(title, c.Title) << c.Text;
    }
}

// A complete result as a CDDB lookup brings it.
TCddbResult CddbResult(const std::string& discTitle,
                       const std::vector<std::optional<std::string>>& titles) {
    TCddbResult result;
    // Complete is set because StoreCddbResult refuses a result that is not complete, as
    // IncompleteResultChangesNothing shows.
    result.Complete = true;
    result.DiscTitle = discTitle;
    result.Titles = titles;
    return result;
}

// A disc monitor on the worked example's disc, identified, over a cdplayer.ini that already
// holds another disc's section.
class CddbStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests are about CDDB: the MusicBrainz lookup before it stays off.
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "0");
        // Home is a member, so it is in place before SetUp runs and this path resolves into the
        // private home.
        Ini = std::filesystem::path(WindowsDirectory()) / "cdplayer.ini";
        // A comment and another disc's section, which every store must leave byte for byte in
        // place.
        WriteRaw(Ini, "; kept\n[ABC]\nartist=Other\n");
        State = WorkedExampleDrive();
        // Every drive made shares State, so later changes to State->Toc or TrayOpen in a test
        // reach the device.
        Player.SetDriveFactory([this] { return std::make_unique<TFakeCdDrive>(State); });
        Player.Open();
        Info.SetEnabled(false);
        Info.SetIniFile(Ini.string());
        Info.SetPlayer(&Player);
        // Poll identifies the inserted disc and gives Info its DiscKey; the assertion stops the
        // test if no disc was found.
        Info.Poll();
        ASSERT_NE(Info.DiscKey, TMMCDInfo::kNoDisc);
        // Taken after Poll, so Before already holds whatever Poll wrote; the failure tests compare
        // the file against it.
        Before = ReadAll(Ini);
    }
    // Clears the server redirect so that no later test talks to a port whose fake server is gone.
    void TearDown() override { CddbServerOverride = {}; }

    // Reads one key of the current disc's section fresh from disk; an absent key reads as
    // "<missing>".
    std::string Value(const std::string& key) const {
        return TProfileFile(Ini.string()).ReadString(Info.DiscKey, key, "<missing>");
    }

    // Declared first, so it is constructed before and destroyed after the player and the monitor;
    // Info, declared after Player, is destroyed before the player it points at.
    TTempHome Home;
    std::filesystem::path Ini;
    std::shared_ptr<TFakeCdDrive::TState> State;
    TCDAudio Player;
    TMMCDInfo Info;
    std::string Before;
};

TEST_F(CddbStoreTest, CompleteResultIsWrittenToTheDiscsSection) {
    const TCddbResult result = CddbResult("Some Artist / Some Title", {"One", "Two", "Three"});
    EXPECT_TRUE(StoreCddbResult(result, Info));
    EXPECT_EQ(Info.Artist(), "Some Artist ");
    EXPECT_EQ(Info.Title(), " Some Title");
    EXPECT_EQ(Info.TrackTitles(), (std::vector<std::string>{"One", "Two", "Three"}));
    // Besides the titles, the section gets its bookkeeping keys: EntryType, the track count, and
    // numplay equal to that count.
    EXPECT_EQ(Value("EntryType"), "1");
    EXPECT_EQ(Value("numtracks"), "3");
    // Track keys count from 0, so the title of track 3 is under "2".
    EXPECT_EQ(Value("0"), "One");
    EXPECT_EQ(Value("2"), "Three");
    EXPECT_EQ(Value("numplay"), "3");
    const std::string text = ReadAll(Ini);
    // The raw text shows that the trailing space survives on disk, not only through the profile
    // reader.
    EXPECT_NE(text.find("artist=Some Artist \n"), std::string::npos); // the space is kept
    EXPECT_NE(text.find("title= Some Title\n"), std::string::npos);
    EXPECT_NE(text.find("; kept\n[ABC]\nartist=Other\n"), std::string::npos);
}

// A MusicBrainz result names artist and title apart: a "/" in the artist stays in it, both are
// stored in the form a CDDB disc title gives, and the release id goes with them; a later CDDB
// result takes the release id away again.
TEST_F(CddbStoreTest, MusicBrainzResultKeepsItsArtistWholeAndItsReleaseId) {
    TCddbResult result = CddbResult("AC/DC / Back in Black", {"Hells Bells", "Shoot to Thrill"});
    result.Artist = "AC/DC";
    result.Title = "Back in Black";
    result.ReleaseId = "0a1b2c3d-0000-4000-8000-00000000abcd";
    ASSERT_TRUE(StoreCddbResult(result, Info));
    // Artist and Title take precedence over the disc title and get the trailing and leading space
    // that a split of "Artist / Title" leaves.
    EXPECT_EQ(Info.Artist(), "AC/DC ");
    EXPECT_EQ(Info.Title(), " Back in Black");
    EXPECT_EQ(Value("MusicBrainzRelease"), result.ReleaseId);
    EXPECT_EQ(Value("1"), "Shoot to Thrill");
    EXPECT_NE(ReadAll(Ini).find("artist=AC/DC \n"), std::string::npos);

    // The next start finds the release again.
    Info.LoadDiscInfo();
    EXPECT_EQ(Info.ReleaseId, result.ReleaseId);

    // A CDDB result carries no release id, and storing it removes both the field and the key.
    ASSERT_TRUE(StoreCddbResult(CddbResult("Other / Disc", {"A"}), Info));
    EXPECT_EQ(Info.ReleaseId, "");
    EXPECT_EQ(Value("MusicBrainzRelease"), "<missing>");
}

TEST_F(CddbStoreTest, LongArtistIsCutAndMissingTitlesKeepTheirOwn) {
    const TCddbResult result =
        CddbResult(std::string(60, 'A') + "/T", {"One", std::nullopt, "Three"});
    EXPECT_TRUE(StoreCddbResult(result, Info));
    EXPECT_EQ(Info.Artist(), std::string(49, 'A'));
    // A nullopt title keeps the default name the monitor gave, which is numbered from 1.
    EXPECT_EQ(Info.TrackTitles()[1], "Track 2");
    EXPECT_EQ(Value("artist"), std::string(49, 'A'));
    EXPECT_EQ(Value("1"), "Track 2");
}

TEST_F(CddbStoreTest, DiscTitleWithoutSlashIsAllArtist) {
    EXPECT_TRUE(StoreCddbResult(CddbResult("Just A Name", {"a", "b", "c"}), Info));
    EXPECT_EQ(Value("artist"), "Just A Name");
    EXPECT_EQ(Value("title"), "");
}

TEST_F(CddbStoreTest, IncompleteResultChangesNothing) {
    const std::string artist = Info.Artist();
    TCddbResult incomplete = CddbResult("X / Y", {"1", "2"});
    incomplete.Complete = false;
    EXPECT_FALSE(StoreCddbResult(incomplete, Info));
    EXPECT_EQ(Info.Artist(), artist);
    // Track 1 is the default title the monitor gave the unknown disc.
    EXPECT_EQ(Info.TrackTitles()[0], "Track 1");
    EXPECT_EQ(ReadAll(Ini), Before);
}

TEST_F(CddbStoreTest, FailedWriteLeavesTheEntryAsItWas) {
    // A folder where the file should be: the write cannot replace it.
    std::filesystem::remove(Ini);
    std::filesystem::create_directory(Ini);
    EXPECT_THROW(StoreCddbResult(CddbResult("X / Y", {"1", "2", "3"}), Info), EProfileError);
    // After the throw, the artist, title and track titles are still the defaults Poll gave.
    EXPECT_EQ(Info.Artist(), "New Artist");
    EXPECT_EQ(Info.Title(), "New Title");
    EXPECT_EQ(Info.TrackTitles()[0], "Track 1");
    EXPECT_TRUE(std::filesystem::is_directory(Ini));
}

TEST_F(CddbStoreTest, LookupFromTheButtonStoresTheServersEntry) {
    TFakeCddbServer server;
    TCddbScript script;
    // The query reply carries the disc title as Latin-1 bytes, and the stored values are expected
    // in UTF-8.
    script.QueryReply = {"200 rock 1502b003 Bj\xF6rk / Homog\xE9nic"};
    // The read command must match this key exactly. The entry's DTITLE differs from the query's
    // title, and the test expects the query's title to be stored.
    script.ReadReplies["cddb read rock 1502b003"] = {"210 rock 1502b003 entry follows",
                                                     "DTITLE=ignored",
                                                     "TTITLE0=J\xF3ga",
                                                     "TTITLE1=Unravel",
                                                     "TTITLE2=Bachelorette",
                                                     "."};
    UseScript(server, script);
    // Points the lookup at the fake server's port on the local host.
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;
    // Runs with no parent widget; the call returns only after the lookup dialog has closed, as the
    // checks below expect.
    EXPECT_TRUE(RunCddbLookup(nullptr, Player, Info));
    EXPECT_TRUE(driver.SecondLookupRefused);
    EXPECT_FALSE(CddbDialogOpen());
    EXPECT_EQ(Info.Artist(), "Bj\u00F6rk ");
    EXPECT_EQ(Info.Title(), " Homog\u00E9nic");
    EXPECT_NE(ReadAll(Ini).find("title= Homog\u00E9nic\n"), std::string::npos);
    EXPECT_EQ(Value("0"), "J\u00F3ga");
    EXPECT_EQ(Value("2"), "Bachelorette");
}

TEST_F(CddbStoreTest, FailedLookupLeavesCdplayerIniAlone) {
    TFakeCddbServer server;
    TCddbScript script;
    // 202 is the CDDB reply for no match, so no entry is read.
    script.QueryReply = {"202 No match for disc ID 1502b003."};
    UseScript(server, script);
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;
    EXPECT_FALSE(RunCddbLookup(nullptr, Player, Info));
    EXPECT_EQ(ReadAll(Ini), Before);
}

TEST_F(CddbStoreTest, ServerClosingInTheMiddleOfTheEntryStoresNothing) {
    TFakeCddbServer server;
    TCddbScript script;
    script.QueryReply = {"200 rock 1502b003 A / B"};
    UseScript(server, script);
    // Keeps the scripted handler, so every line other than the read is still answered by the
    // script.
    auto line = server.OnClientLine;
    server.OnClientLine = [&server, line](const std::string& text) {
        if (text.rfind("cddb read", 0) != 0)
            return line(text);
        // Sends the header and one title, then closes before the terminating "." line, so the
        // entry never completes.
        server.SendLines({"210 rock 1502b003 entry follows", "TTITLE0=Half"});
        server.CloseClient();
    };
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;
    EXPECT_FALSE(RunCddbLookup(nullptr, Player, Info));
    EXPECT_EQ(ReadAll(Ini), Before);
    EXPECT_EQ(Info.TrackTitles()[0], "Track 1");
}

TEST_F(CddbStoreTest, DiscChangedDuringTheLookupGetsNothingOfTheOldDiscsEntry) {
    TFakeCddbServer server;
    TCddbScript script;
    script.QueryReply = {"200 rock 1502b003 Old Artist / Old Title"};
    script.ReadReplies["cddb read rock 1502b003"] = {
        "210 rock 1502b003 entry follows", "TTITLE0=One", "TTITLE1=Two", "TTITLE2=Three", "."};
    UseScript(server, script);
    // While the entry is on its way the user swaps the disc; the monitor identifies the new one.
    auto line = server.OnClientLine;
    // The swap happens before the scripted reply is sent, so the whole entry arrives for a disc
    // that is no longer in the drive.
    server.OnClientLine = [this, line](const std::string& text) {
        if (text.rfind("cddb read", 0) == 0) {
            // Two polls: the first with the tray open, the second after the TOC is replaced by a
            // two-track disc, which gets a new DiscKey.
            State->TrayOpen = true;
            Info.Poll();
            State->Toc = MakeToc({150, 9000}, 20000);
            State->TrayOpen = false;
            Info.Poll();
        }
        line(text);
    };
    const std::string oldKey = Info.DiscKey;
    CddbServerOverride = {"127.0.0.1", server.Port()};
    TStartTimerDriver driver;
    // The lookup reports failure and the new disc keeps its defaults; nothing of the old entry
    // reaches the file.
    EXPECT_FALSE(RunCddbLookup(nullptr, Player, Info));
    ASSERT_NE(Info.DiscKey, oldKey);
    ASSERT_NE(Info.DiscKey, TMMCDInfo::kNoDisc);
    EXPECT_EQ(Info.Artist(), "New Artist");
    EXPECT_EQ(Info.TrackTitles()[0], "Track 1");
    EXPECT_EQ(ReadAll(Ini), Before);
}
