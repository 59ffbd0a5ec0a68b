/*
 * Tests ParseCommandLine against tables of argument lists. Each accepted list is checked field by
 * field against a GoodLine, with the parser's error text printed if it refuses one. Each refused
 * list must give no result and a non-empty reason. A separate test covers --musicbrainz-discid
 * with a drive and checks that UsageText names the newer options.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

// The fields follow the parsed line's members. Equalizer alone has a default, so cases written
// with eight values expect it off; only the last two cases give a ninth.
struct GoodLine {
    std::vector<std::string> args;
    std::string drive;
    std::string host;
    uint16_t port;
    bool analog, discid, help, version;
    bool equalizer = false;
};

class CommandLineGood : public testing::TestWithParam<GoodLine> {};

TEST_P(CommandLineGood, Parses) {
    const GoodLine& c = GetParam();
    std::string error;
    auto line = ParseCommandLine(c.args, error);
    // ASSERT rather than EXPECT: a refused good line has no result to read, and the message shows
    // why it was refused.
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Drive, c.drive);
    EXPECT_EQ(line->CddbHost, c.host);
    EXPECT_EQ(line->CddbPort, c.port);
    EXPECT_EQ(line->Analog, c.analog);
    EXPECT_EQ(line->DiscId, c.discid);
    EXPECT_EQ(line->Help, c.help);
    EXPECT_EQ(line->Version, c.version);
    EXPECT_EQ(line->Equalizer, c.equalizer);
}

// Every case that names no port expects 8880. "[::1]:9000" shows that brackets let an IPv6 host
// carry a port, while bare "::1" is taken whole as the host. "--" ends the options, so a name
// starting with a dash is still the drive.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineGood,
    testing::Values(
        GoodLine{{}, "", "", 8880, false, false, false, false},
        GoodLine{{"--help"}, "", "", 8880, false, false, true, false},
        GoodLine{{"--version"}, "", "", 8880, false, false, false, true},
        GoodLine{
            {"--drive", "/dev/sr0", "--analog"}, "/dev/sr0", "", 8880, true, false, false, false},
        GoodLine{{"--drive=disc.cue", "--discid"}, "disc.cue", "", 8880, false, true, false, false},
        // A bare path is the source, as a file manager passes a cue sheet.
        GoodLine{{"/music/album.cue"}, "/music/album.cue", "", 8880, false, false, false, false},
        GoodLine{{"--discid", "album.cue"}, "album.cue", "", 8880, false, true, false, false},
        GoodLine{{"--", "-odd name.cue"}, "-odd name.cue", "", 8880, false, false, false, false},
        GoodLine{{"--cddb-server", "gnudb.gnudb.org"},
                 "",
                 "gnudb.gnudb.org",
                 8880,
                 false,
                 false,
                 false,
                 false},
        GoodLine{
            {"--cddb-server=127.0.0.1:4321"}, "", "127.0.0.1", 4321, false, false, false, false},
        GoodLine{{"--cddb-server", "[::1]:9000"}, "", "::1", 9000, false, false, false, false},
        GoodLine{{"--cddb-server", "::1"}, "", "::1", 8880, false, false, false, false},
        GoodLine{{"--equalizer"}, "", "", 8880, false, false, false, false, true},
        GoodLine{{"disc.cue", "--equalizer", "--analog"},
                 "disc.cue",
                 "",
                 8880,
                 true,
                 false,
                 false,
                 false,
                 true}));

class CommandLineBad : public testing::TestWithParam<std::vector<std::string>> {};

// Both parts are checked: a refusal must come with its reason.
TEST_P(CommandLineBad, IsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(ParseCommandLine(GetParam(), error));
    EXPECT_FALSE(error.empty());
}

// Refused are: two sources given either way, an empty argument or --drive value, a value on a
// plain flag, a bad host or port (empty, above 65535, unclosed bracket), and --discid or
// --musicbrainz-discid combined with the other options listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineBad,
    testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"a.cue", "b.cue"},
                    std::vector<std::string>{"--drive", "/dev/sr0", "a.cue"},
                    std::vector<std::string>{"a.cue", "--drive=b.cue"},
                    std::vector<std::string>{""}, std::vector<std::string>{"--drive"},
                    std::vector<std::string>{"--drive="}, std::vector<std::string>{"--help=yes"},
                    std::vector<std::string>{"--cddb-server", "host:"},
                    std::vector<std::string>{"--cddb-server", "host:70000"},
                    std::vector<std::string>{"--cddb-server", ":80"},
                    std::vector<std::string>{"--cddb-server", "[::1"},
                    std::vector<std::string>{"--discid", "--analog"},
                    std::vector<std::string>{"--discid", "--equalizer"},
                    std::vector<std::string>{"--equalizer=yes"},
                    std::vector<std::string>{"--equalizer", "--musicbrainz-discid"},
                    std::vector<std::string>{"--musicbrainz-discid=1"},
                    std::vector<std::string>{"--musicbrainz-discid", "--discid"},
                    std::vector<std::string>{"--musicbrainz-discid", "--cddb-server", "h"}));

// --musicbrainz-discid does not set DiscId, and it still accepts --drive, unlike the combinations
// refused above.
TEST(CommandLine, MusicBrainzDiscIdTakesADrive) {
    std::string error;
    const auto line = ParseCommandLine({"--musicbrainz-discid", "--drive", "disc.cue"}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_TRUE(line->MusicBrainzDiscId);
    EXPECT_FALSE(line->DiscId);
    EXPECT_EQ(line->Drive, "disc.cue");
    EXPECT_NE(UsageText().find("--musicbrainz-discid"), std::string::npos);
    EXPECT_NE(UsageText().find("--equalizer"), std::string::npos);
}
