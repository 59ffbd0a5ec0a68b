#include "cddb/functii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Frames of an MSF address.
constexpr int32_t F(int m, int s, int f) {
    return m * 4500 + s * 75 + f;
}

// A table of contents of audio tracks.
TCdToc Toc(std::vector<int32_t> starts, int32_t leadOut) {
    TCdToc toc;
    toc.Audio.assign(starts.size(), true);
    toc.Start = std::move(starts);
    toc.LeadOut = leadOut;
    return toc;
}

// A socket that records what is written through it.
class TRecordingSocket : public TLineSocket {
public:
    int ErrorCode() const override { return 0; }
    void WriteLine(const std::string& text) override { Lines.push_back(text); }
    std::vector<std::string> Lines;
};

} // namespace

TEST(DigitSum, AddsDecimalDigits) {
    EXPECT_EQ(DigitSum(0), 0u);
    EXPECT_EQ(DigitSum(7), 7u);
    EXPECT_EQ(DigitSum(250), 7u);
    EXPECT_EQ(DigitSum(480), 12u);
    EXPECT_EQ(DigitSum(3599), 26u);
    EXPECT_EQ(DigitSum(4294967295u), 4u + 2 + 9 + 4 + 9 + 6 + 7 + 2 + 9 + 5);
}

TEST(CddbDiscId, WorkedExample) {
    // Tracks at 00:02:00, 04:10:33, 08:00:05; the last one 03:30:40 long as the drive reports
    // it, one frame short of the lead-out.
    const TCdToc toc = Toc({F(0, 2, 0), F(4, 10, 33), F(8, 0, 5)}, F(8, 0, 5) + F(3, 30, 40) + 1);
    std::vector<std::string> list{"left over"};
    int discSeconds = -1;
    EXPECT_EQ(CddbDiscId(toc, list, discSeconds), "1502b003");
    EXPECT_EQ(discSeconds, 690);
    EXPECT_EQ(list, (std::vector<std::string>{"150", "18783", "36005", "690"}));
    EXPECT_EQ(BuildQueryArgs(toc), "1502b003 3 150 18783 36005 690");
}

struct TTocCase {
    const char* Name;
    TCdToc Toc;
    const char* QueryArgs;
};

class CddbDiscIdTable : public ::testing::TestWithParam<TTocCase> {};

TEST_P(CddbDiscIdTable, GivesTheQueryArguments) {
    EXPECT_EQ(BuildQueryArgs(GetParam().Toc), GetParam().QueryArgs);
}

// Expected texts worked out by hand from the identifier's definition (digit sums of the start
// seconds mod 255 in the top byte, seconds from track 1 to the lead-out, track count).
INSTANTIATE_TEST_SUITE_P(
    Tocs, CddbDiscIdTable,
    ::testing::Values(
        // One track of 10 s: start second 2, lead-out second 12 -> 02 000a 01.
        TTocCase{"OneTrack", Toc({150}, 150 + 750), "02000a01 1 150 12"},
        // Start second 0 adds nothing: 0 + 1 (second 10) -> 01 001e 02.
        TTocCase{"StartSecondZero", Toc({0, 750}, 2250), "01001e02 2 0 750 30"},
        // A small top byte keeps its leading zeros: seconds 2 and 3 -> 05.
        TTocCase{"LeadingZeros", Toc({150, 225}, 300), "05000202 2 150 225 4"},
        // Start second 3599 (59:59) adds 26; disc ends at 3600 s: 1c (2 + 26) 0e0e (3598) 02.
        TTocCase{"Second3599", Toc({150, 3599 * 75}, 3600 * 75), "1c0e0e02 2 150 269925 3600"},
        // Frames below a second are dropped: seconds 2, 13 and lead-out 14 -> 06 000c 02.
        TTocCase{"FramesBelowASecondAreDropped", Toc({150 + 74, 1000}, 1000 + 74),
                 "06000c02 2 224 1000 14"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(CddbDiscId, DigitSumsWrapModulo255AndTheIdentifierIsEightDigits) {
    // 29 tracks starting at second 999 (digit sum 27) and one at 2: 29 * 27 + 2 = 785,
    // 785 mod 255 = 20 (0x14).
    TCdToc toc;
    toc.Start.push_back(150);
    for (int i = 0; i < 29; ++i)
        toc.Start.push_back(999 * 75);
    toc.LeadOut = 1000 * 75;
    std::vector<std::string> list;
    int discSeconds = 0;
    const std::string id = CddbDiscId(toc, list, discSeconds);
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.substr(0, 2), "14");
    EXPECT_EQ(id.substr(6), "1e"); // 30 tracks
    // Playing time 998 s (2 ... 1000) = 0x03e6.
    EXPECT_EQ(id.substr(2, 4), "03e6");
    EXPECT_EQ(list.size(), 31u);
}

TEST(CddbDiscId, LongDiscsAreNotMasked) {
    // A playing time of 70000 s (more than 16 bits) spills into the top byte, as the identifier
    // combines the fields without masking: (2 << 24) | (70000 << 8) | 1.
    const TCdToc toc = Toc({150}, (2 + 70000) * 75);
    EXPECT_EQ(BuildQueryArgs(toc), "03117001 1 150 70002");
}

TEST(SendReadCommand, ParsesAMatchLineAndSendsTheReadCommand) {
    struct TCase {
        const char* Line;
        bool HasCode;
    };
    for (const TCase& c : {TCase{"200 rock 0a0b0c0d Some Artist / Some Title", true},
                           TCase{"rock 0a0b0c0d Some Artist / Some Title", false}}) {
        SCOPED_TRACE(c.Line);
        ResetCddbSession();
        TRecordingSocket socket;
        CddbLookup.CddbSocket = &socket;
        SendReadCommand(c.Line, c.HasCode);
        EXPECT_EQ(CddbLookup.MatchCategory, "rock");
        EXPECT_EQ(CddbLookup.MatchDiscId, "0a0b0c0d");
        EXPECT_EQ(CddbLookup.MatchDiscTitle, "Some Artist / Some Title");
        EXPECT_EQ(socket.Lines, std::vector<std::string>{"cddb read rock 0a0b0c0d"});
    }
    ResetCddbSession();
}

TEST(SendReadCommand, MissingSpacesLeaveFieldsEmpty) {
    ResetCddbSession();
    TRecordingSocket socket;
    CddbLookup.CddbSocket = &socket;
    SendReadCommand("rock 0a0b0c0d", false); // no space after the identifier
    EXPECT_EQ(CddbLookup.MatchCategory, "rock");
    EXPECT_EQ(CddbLookup.MatchDiscId, "");
    EXPECT_EQ(CddbLookup.MatchDiscTitle, "0a0b0c0d");
    EXPECT_EQ(socket.Lines.back(), "cddb read rock ");
    ResetCddbSession();
}

TEST(ExtractTitles, FirstLineWithTheKeyCountsAndMissingTracksStayEmpty) {
    std::vector<std::string> lines = {
        "200 rock 0a0b0c0d A / B", "DTITLE=A / B",          "TTITLE0=First part",
        "TTITLE0= continued",      "TTITLE1=Second",        "TTITLE10=Eleventh",
        "TTITLE11=Twelfth",        "EXTD=TTITLE2=not this", "TTITLE2=Third",
    };
    auto titles = ExtractTitles(lines, 12);
    ASSERT_EQ(titles.size(), 12u);
    EXPECT_EQ(titles[0], "First part");
    EXPECT_EQ(titles[1], "Second");
    // The key is looked for anywhere in a line: the EXTD line comes first and is cut after
    // "TTITLE2=" worth of characters from its start.
    EXPECT_EQ(titles[2], "TLE2=not this");
    for (int i = 3; i < 10; ++i)
        EXPECT_FALSE(titles[i].has_value()) << i;
    EXPECT_EQ(titles[10], "Eleventh");
    EXPECT_EQ(titles[11], "Twelfth");
}

TEST(ExtractTitles, TrackTwoKeyMatchesTracksElevenToTwentyWhenTheyComeFirst) {
    // Out of xmcd order, the line of track 11 holds "TTITLE1" too and wins for track 2.
    auto titles = ExtractTitles({"TTITLE10=Eleventh", "TTITLE1=Second"}, 2);
    EXPECT_EQ(titles[1], "=Eleventh");
}

TEST(ExtractTitles, KeyWithNothingAfterItGivesAnEmptyTitle) {
    auto titles = ExtractTitles({"TTITLE0", "TTITLE1="}, 2);
    EXPECT_EQ(titles[0], "");
    EXPECT_EQ(titles[1], "");
}

TEST(CddbServers, DefaultAnswersTodayAndTheMirrorsAreSorted) {
    EXPECT_STREQ(CddbServers[0], "gnudb.gnudb.org");
    for (int i = 2; i < kCddbServerCount; ++i)
        EXPECT_LT(std::string(CddbServers[i - 1]), std::string(CddbServers[i]));
}

TEST(CddbHelloLine, NamesUserProgramAndVersion) {
    const std::string hello = CddbHelloLine();
    EXPECT_EQ(hello.rfind("cddb hello smruser ", 0), 0u);
    EXPECT_EQ(hello.substr(hello.size() - 9), " smr v1.0");
    EXPECT_EQ(std::count(hello.begin(), hello.end(), ' '), 5);
}

TEST(CddbHelloLine, TakesUserAndHostFromAValidSetting) {
    EXPECT_EQ(CddbHelloLine("me@example.org"), "cddb hello me example.org smr v1.0");
    EXPECT_EQ(CddbHelloLine(""), CddbHelloLine());
    for (const char* bad : {"me", "me@", "@host", "a@b@c", "m e@host", "me@ho\x01st", "me@h\x7Fst",
                            "me@h\xC3\xA9st"}) {
        EXPECT_FALSE(ValidCddbHello(bad)) << bad;
        EXPECT_EQ(CddbHelloLine(bad), CddbHelloLine()) << bad;
    }
}

TEST(DecodeServerText, ReadsLatin1AndNeutralisesControlCharacters) {
    EXPECT_EQ(DecodeServerText("Bj\xF6rk / Hom\xE9genic"), "Bj\u00F6rk / Hom\u00E9genic");
    EXPECT_EQ(DecodeServerText("caf\xE9 \x80 \x93"), "caf\u00E9 \u20AC \u201C");
    EXPECT_EQ(DecodeServerText(std::string("a\0b\rc\x7F"
                                           "d\te",
                                           9)),
              "a b c d\te");
    EXPECT_EQ(DecodeServerText("\x81"), " ");
    EXPECT_EQ(DecodeServerText("plain ASCII"), "plain ASCII");
}

// Lines at protocol level 6: well-formed UTF-8 stays as it is; a line with anything else in it
// is read as at level 1, as a whole.
struct TUtf8Case {
    const char* Name;
    std::string Bytes;
    std::string Text;
};

class DecodeUtf8Line : public ::testing::TestWithParam<TUtf8Case> {};

TEST_P(DecodeUtf8Line, KeepsWellFormedUtf8AndFallsBackToLatin1) {
    EXPECT_EQ(DecodeServerUtf8Text(GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DecodeUtf8Line,
    ::testing::Values(
        TUtf8Case{"Ascii", "TTITLE0=Hunter", "TTITLE0=Hunter"}, TUtf8Case{"Empty", "", ""},
        TUtf8Case{"Japanese", "DTITLE=\u5BBF\u6728\u30CF\u30EB / \u6D77\u306E\u5149",
                  "DTITLE=\u5BBF\u6728\u30CF\u30EB / \u6D77\u306E\u5149"},
        TUtf8Case{"GreekAndCyrillic",
                  "\u039F\u03C5\u03C1\u03B1\u03BD\u03CC\u03C2 \u041C\u0438\u0440",
                  "\u039F\u03C5\u03C1\u03B1\u03BD\u03CC\u03C2 \u041C\u0438\u0440"},
        TUtf8Case{"FourBytes", "A \U0001F3B5 B", "A \U0001F3B5 B"},
        TUtf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        TUtf8Case{"ControlCharacters",
                  std::string("a\0b\rc\x7F"
                              "d\te",
                              9),
                  "a b c d\te"},
        TUtf8Case{"C1ControlBecomesABlank",
                  "a\xC2\x85"
                  "b",
                  "a b"},
        TUtf8Case{"Latin1Line", "Bj\xF6rk / Homog\xE9nic", "Bj\u00F6rk / Homog\u00E9nic"},
        TUtf8Case{"Windows1252Line", "caf\xE9 \x80", "caf\u00E9 \u20AC"},
        // One bad sequence sends the whole line to level 1, the good one included.
        TUtf8Case{"MixedLine", "\xC3\xA9 \xE9", "\u00C3\u00A9 \u00E9"},
        TUtf8Case{"OverlongTwoBytes", "\xC0\xAF", "\u00C0\u00AF"},
        TUtf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", "\u00E0\u20AC\u00AF"},
        TUtf8Case{"OverlongFourBytes", "\xF0\x80\x80\xAF", "\u00F0\u20AC\u20AC\u00AF"},
        TUtf8Case{"Surrogate", "\xED\xA0\x80", "\u00ED\u00A0\u20AC"},
        TUtf8Case{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80", "\u00F4 \u20AC\u20AC"},
        TUtf8Case{"CutShortAtTheEnd", "ab\xE3\x81", "ab\u00E3 "},
        TUtf8Case{"LoneContinuationByte", "a\xA9", "a\u00A9"},
        TUtf8Case{"NotALeadByte", "\xFF\xFE", "\u00FF\u00FE"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });
