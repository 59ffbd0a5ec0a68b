// CD-Text: the decoding of its fields and the TITLE and PERFORMER lines of cue sheets, read by
// the digital drive with the disc's table of contents.
#include "tests/platform/cdaudio/CdTestSupport.h"

#include "platform/cdaudio/CdToc.h"
#include "platform/cdaudio/CueSheet.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

struct TFieldCase {
    const char* Name;
    // The raw field bytes as read from a disc.
    std::string Bytes;
    // The expected UTF-8 result.
    std::string Text;
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TFieldCase& c, std::ostream* os) {
    *os << c.Name;
}

class CdTextField : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(CdTextField, ArrivesAsUtf8) {
    EXPECT_EQ(CdTextToUtf8(GetParam().Bytes), GetParam().Text);
}

// Each Name becomes the test's name through the generator below, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Fields, CdTextField,
    ::testing::Values(TFieldCase{"Ascii", "Blue Train", "Blue Train"},
                      TFieldCase{"Utf8", "Bj\xC3\xB6rk \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC",
                                 "Bj\xC3\xB6rk \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC"},
                      TFieldCase{"Latin1", "Bj\xF6rk Gu\xF0mundsd\xF3ttir",
                                 "Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir"},
                      // One byte that is not UTF-8 makes the whole field Latin-1.
                      TFieldCase{"MixedIsLatin1", "\xC3\xA9t\xE9", "\xC3\x83\xC2\xA9t\xC3\xA9"},
                      TFieldCase{"OverlongUtf8IsLatin1", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
                      TFieldCase{"ControlsBecomeSpacesAndEndsAreTrimmed",
                                 "  a\tb\x01\x7F"
                                 "c\r\n",
                                 "a b  c"},
                      TFieldCase{"Latin1C1ControlsBecomeSpaces",
                                 "a\x85"
                                 "b",
                                 "a b"},
                      TFieldCase{"Empty", "", ""}, TFieldCase{"OnlyBlanks", " \t ", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(CdTextField, OversizedFieldsAreCutByCharacters) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "\xC3\xA9"; // é
    // Each 2-byte character counts once, so the result is kMaxCdTextChars characters and twice as
    // many bytes. It starts with a whole character, so no character is split. This holds only
    // while kMaxCdTextChars is below 5000.
    const std::string text = CdTextToUtf8(bytes);
    EXPECT_EQ(text.size(), kMaxCdTextChars * 2);
    EXPECT_EQ(text.substr(0, 2), "\xC3\xA9");
    // With 1-byte characters the cap in bytes equals the cap in characters.
    EXPECT_EQ(CdTextToUtf8(std::string(100000, 'x')).size(), kMaxCdTextChars);
}

// --- Cue sheets ---

struct TSheetCase {
    const char* Name;
    std::string Disc;                // lines before FILE
    // May hold fewer than three entries. Tracks without one get no text lines.
    std::vector<std::string> Tracks; // lines inside each track
    std::string Performer, Title;
    // Must hold three entries, because the test reads indexes 0 to 2.
    std::vector<std::string> TrackTitles; // "" where the sheet gives none
};
void PrintTo(const TSheetCase& c, std::ostream* os) {
    *os << c.Name;
}

class CueCdText : public ::testing::TestWithParam<TSheetCase> {};

// The drive reads the sheet's text with the table of contents; the device hands it out.
TEST_P(CueCdText, ComesWithTheDisc) {
    QTemporaryDir dir;
    TTestDevice device;
    device.Open(WriteCdTextImage(dir.path().toStdString(), GetParam().Disc, GetParam().Tracks));
    // Stops the case before the track titles are read if the sheet did not yield three tracks.
    ASSERT_EQ(device.Audio.Tracks(), 3);
    const TCdText text = device.Audio.CdText();
    EXPECT_EQ(text.Performer, GetParam().Performer);
    EXPECT_EQ(text.Title, GetParam().Title);
    for (int t = 1; t <= 3; ++t)
        EXPECT_EQ(text.Track(t), GetParam().TrackTitles[static_cast<size_t>(t - 1)]) << t;
}

// The case lines use LF or CRLF while WriteCdTextImage adds CRLF lines of its own, so one sheet
// mixes both endings.
INSTANTIATE_TEST_SUITE_P(
    Sheets, CueCdText,
    ::testing::Values(
        TSheetCase{"DiscAndTracks",
                   "PERFORMER \"The Quiet Drives\"\r\nTITLE \"Slow Spin\"\r\n",
                   {"    TITLE \"Opening\"\r\n    PERFORMER \"Someone Else\"\r\n",
                    "    TITLE \"Middle\"\r\n", "    TITLE \"Closing\"\r\n"},
                   "The Quiet Drives",
                   "Slow Spin",
                   {"Opening", "Middle", "Closing"}},
        TSheetCase{
            "Utf8WithByteOrderMark",
            "\xEF\xBB\xBFPERFORMER \"Sigur R\xC3\xB3s\"\nTITLE \"\xC3\x81g\xC3\xA6tis byrjun\"\n",
            {"TITLE \"Sv\xC3\xA1"
             "fn-g\xC3\xA1lgan\"\n"},
            "Sigur R\xC3\xB3s",
            "\xC3\x81g\xC3\xA6tis byrjun",
            {"Sv\xC3\xA1"
             "fn-g\xC3\xA1lgan",
             "", ""}},
        TSheetCase{"Latin1",
                   "PERFORMER \"Mot\xF6rhead\"\nTITLE \"Caf\xE9\"\n",
                   {"", "TITLE \"Ni\xF1o\"\n"},
                   "Mot\xC3\xB6rhead",
                   "Caf\xC3\xA9",
                   {"", "Ni\xC3\xB1o", ""}},
        TSheetCase{
            "MissingFields", "TITLE \"Only A Title\"\n", {}, "", "Only A Title", {"", "", ""}},
        TSheetCase{"NoCdText", "REM GENRE Rock\n", {}, "", "", {"", "", ""}},
        TSheetCase{"UnquotedAndUnclosed",
                   "PERFORMER Plain Words\nTITLE \"Never closed\n",
                   {"TITLE x\n"},
                   "Plain Words",
                   "Never closed",
                   {"x", "", ""}}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// A sheet with a runaway TITLE line (a damaged file) still opens, and its text stays bounded.
TEST(CueCdTextBroken, OversizedLinesAreCutAndTheDiscPlays) {
    QTemporaryDir dir;
    const std::string huge(200000, 'A');
    TTestDevice device;
    // The disc line is quoted and the track line is not, so both ways of reading a value are cut.
    device.Open(WriteCdTextImage(dir.path().toStdString(), "TITLE \"" + huge + "\"\r\n",
                                 {"TITLE " + huge + "\r\n"}));
    ASSERT_EQ(device.Audio.Tracks(), 3);
    const TCdText text = device.Audio.CdText();
    EXPECT_EQ(text.Title, std::string(kMaxCdTextChars, 'A'));
    EXPECT_EQ(text.Track(1), std::string(kMaxCdTextChars, 'A'));
    // Track 2 got no lines, so its text is empty.
    EXPECT_FALSE(text.Track(2).size());
}

TEST(CueCdTextBroken, AMissingSheetHasNoText) {
    // A sheet that cannot be read gives empty text; nothing is thrown.
    EXPECT_TRUE(ReadCueCdText("/nonexistent/sheet.cue").Empty());
}

} // namespace
