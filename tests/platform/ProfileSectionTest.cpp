// Reading a whole section at once gives, key for key, what reading each value from the file
// gives: the same value, the same integer, the same warnings.
#include "platform/ProfileFile.h"

#include "platform/Paths.h"
#include "tests/platform/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 4242 is not a value in the fixture, so a case that returns it can only mean the default was
// used.
constexpr int kIntDefault = 4242;

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A disc database with the troubles a real one collects: a byte order mark, duplicate sections
// and keys in other cases, quoted values, values longer than the read buffer, hexadecimal
// numbers, damaged lines, comments and an unterminated last line. Written with "\n"; the CRLF
// variant replaces every line break.
std::string FixtureText() {
    // Values sit around the 1023-character limit. utf8edge is 1022 a's, an é and b, 1024
    // characters in all, so only b is cut. utf8cut is 1021 a's and three é's, so one é goes.
    // quotedlong comes back as 1023 x's, which shows the quotes are dropped before the cut;
    // otherwise the result would begin with a quote.
    return "\xEF\xBB\xBF[First]\n"
           "artist=behind a byte order mark\n"
           "[3A575]\n"
           "EntryType=1\n"
           "artist=Band\n"
           "ARTIST=second spelling of artist\n"
           "Title=\"Quoted Title\"\n"
           "single='Single'\n"
           "unmatched=\"Half'\n"
           "inner=\"Weird Al\" Yankovic\n"
           "  spaced \t=   blanks around \t \n"
           "empty=\n"
           "quotedempty=\"\"\n"
           "numtracks=0x0C\n"
           "hexupper=0XfF\n"
           "hexzeros=0x0000000010\n"
           "hextoolong=0x100000000\n"
           "hexminus=0xFFFFFFFF\n"
           "hexbare=0x\n"
           "hexjunk=0x1G\n"
           "negative=-17\n"
           "plus=+5\n"
           "blankint= 7 \n"
           "junkint=12abc\n"
           "overflow=2147483648\n"
           "long=" +
           Repeat("a", 1100) +
           "\n"
           "utf8edge=" +
           Repeat("a", 1022) +
           "\xC3\xA9"
           "b\n"
           "utf8cut=" +
           Repeat("a", 1021) +
           "\xC3\xA9\xC3\xA9\xC3\xA9\n"
           "quotedlong=\"" +
           Repeat("x", 1100) +
           "\"\n"
           "eq=1+1=2\n"
           "\x01 junk line\n"
           "[unclosed\n"
           "after=behind the damage\n"
           "; comment=not a key\n"
           "0=Track one\n"
           "0=Track one again\n"
           "[3a575]\n"
           "artist=duplicate section\n"
           "second=only in the duplicate\n"
           "[Other]\n"
           "Artist=Other artist\n"
           "[ Spaced ]\n"
           "artist=spaced header\n"
           "[]\n"
           "artist=section without a name\n"
           "[Last]\n"
           "artist=unterminated";
}

struct TSectionCase {
    std::string Section;
    std::string Key;
    std::string Text; // ReadString with default "DEF"
    int Integer;      // ReadInteger with default kIntDefault
};

// Only the first match counts. "artist" gives "Band", not the later ARTIST line, and "0" gives
// "Track one". "second" appears only in the duplicate [3a575], so it gives the default because the
// copies are not merged. "[unclosed" is no header, so "after" belongs to 3A575 and no section
// "unclosed" exists. "[]" is a section named "".
std::vector<TSectionCase> SectionCases() {
    const int d = kIntDefault;
    return {
        {"First", "artist", "behind a byte order mark", d},
        {"first", "ARTIST", "behind a byte order mark", d},
        {"3A575", "EntryType", "1", 1},
        {"3a575", "entrytype", "1", 1},
        {"3A575", "artist", "Band", d},
        {"3A575", "title", "Quoted Title", d},
        {"3A575", "single", "Single", d},
        {"3A575", "unmatched", "\"Half'", d},
        {"3A575", "inner", "\"Weird Al\" Yankovic", d},
        {"3A575", "spaced", "blanks around", d},
        {"3A575", "empty", "", d},
        {"3A575", "quotedempty", "", d},
        {"3A575", "numtracks", "0x0C", 12},
        {"3A575", "hexupper", "0XfF", 255},
        {"3A575", "hexzeros", "0x0000000010", 16},
        {"3A575", "hextoolong", "0x100000000", d},
        {"3A575", "hexminus", "0xFFFFFFFF", -1},
        {"3A575", "hexbare", "0x", d},
        {"3A575", "hexjunk", "0x1G", d},
        {"3A575", "negative", "-17", -17},
        {"3A575", "plus", "+5", 5},
        {"3A575", "blankint", "7", 7},
        {"3A575", "junkint", "12abc", d},
        {"3A575", "overflow", "2147483648", d},
        {"3A575", "long", Repeat("a", 1023), d},
        {"3A575", "utf8edge", Repeat("a", 1022) + "\xC3\xA9", d},
        {"3A575", "utf8cut", Repeat("a", 1021) + "\xC3\xA9\xC3\xA9", d},
        {"3A575", "quotedlong", Repeat("x", 1023), d},
        {"3A575", "eq", "1+1=2", d},
        {"3A575", "after", "behind the damage", d},
        {"3A575", "; comment", "DEF", d},
        {"3A575", "0", "Track one", d},
        {"3A575", "second", "DEF", d},
        {"3A575", "missing", "DEF", d},
        {"Other", "artist", "Other artist", d},
        {"Other", "EntryType", "DEF", d},
        {"Spaced", "artist", "spaced header", d},
        {"", "artist", "section without a name", d},
        {"Last", "artist", "unterminated", d},
        {"Nowhere", "artist", "DEF", d},
        {"unclosed", "after", "DEF", d},
    };
}

// A "\r" goes before each "\n". The fixture has no "\r" of its own, so every line ends in CRLF,
// and the unterminated last line stays unterminated.
std::string WithCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The tuple runs each case twice, once on the LF file and once on the CRLF one.
class ProfileSectionTest
    : public ::testing::TestWithParam<std::tuple<TSectionCase, bool /* crlf */>> {
protected:
    TTempHome Home;
    fs::path Ini = fs::path(WindowsDirectory()) / "cdplayer.ini";
    TProfileFile File{Ini.string()};
};

TEST_P(ProfileSectionTest, SectionReadsAsEachValueRead) {
    const auto& [c, crlf] = GetParam();
    WriteRaw(Ini, crlf ? WithCrlf(FixtureText()) : FixtureText());
    // The fixture's damage is reported once per file and process; the warnings have tests of
    // their own below.
    testing::internal::CaptureStderr();
    // The section and the single-value reads both see the same bytes, so any difference between
    // their results lies in the reading alone.
    const TProfileSection section = File.ReadSection(c.Section);
    EXPECT_EQ(File.ReadString(c.Section, c.Key, "DEF"), c.Text);
    EXPECT_EQ(section.ReadString(c.Key, "DEF"), c.Text);
    EXPECT_EQ(File.ReadInteger(c.Section, c.Key, kIntDefault), c.Integer);
    EXPECT_EQ(section.ReadInteger(c.Key, kIntDefault), c.Integer);
    // The captured text is dropped; this call ends the capture started above.
    testing::internal::GetCapturedStderr();
}

// Combine pairs each of the 41 cases with crlf false and true, giving 82 tests in all.
INSTANTIATE_TEST_SUITE_P(Keys, ProfileSectionTest,
                         ::testing::Combine(::testing::ValuesIn(SectionCases()),
                                            ::testing::Bool()));

// ---- warnings ----

// Each read gets a file of its own: a warning is given once per file.
class ProfileSectionWarningTest : public ::testing::Test {
protected:
    TTempHome Home;
    // Numbers the files discs0.ini, discs1.ini and so on, so each read starts on a file that has
    // not yet been warned about.
    int Files = 0;

    fs::path FreshFile(const std::string& contents) {
        fs::path path = Home.Root / ("discs" + std::to_string(Files++) + ".ini");
        WriteRaw(path, contents);
        return path;
    }

    // The stderr of reading key through the file and through a section, each from its own copy
    // of contents, with the copy's path replaced by "<file>".
    std::pair<std::string, std::string>
    Warnings(const std::string& contents, const std::string& section, const std::string& key) {
        // Every occurrence of the path is replaced, so the outputs for two differently named files
        // can be compared.
        auto anonymous = [](std::string text, const std::string& path) {
            for (size_t at; (at = text.find(path)) != std::string::npos;)
                text.replace(at, path.size(), "<file>");
            return text;
        };
        fs::path one = FreshFile(contents);
        testing::internal::CaptureStderr();
        // Each read uses a temporary TProfileFile on its own copy of the contents, so the warning
        // from the value read cannot silence the section's.
        std::string byValue = TProfileFile(one.string()).ReadString(section, key, "DEF");
        std::string valueErr = anonymous(testing::internal::GetCapturedStderr(), one.string());
        fs::path two = FreshFile(contents);
        // ReadSection runs outside the capture, so any warning in sectionErr comes from the
        // section's own ReadString. A section therefore reports damage at lookup time, and only
        // when the lookup passes the damaged line.
        TProfileSection read = TProfileFile(two.string()).ReadSection(section);
        testing::internal::CaptureStderr();
        std::string bySection = read.ReadString(key, "DEF");
        std::string sectionErr = anonymous(testing::internal::GetCapturedStderr(), two.string());
        EXPECT_EQ(byValue, bySection);
        return {valueErr, sectionErr};
    }
};

struct TWarningCase {
    const char* Name;
    const char* Section;
    const char* Key;
    bool Warns; // the damaged line lies in front of the key (or of where the search ended)
};

class ProfileSectionDamageTest : public ProfileSectionWarningTest,
                                 public ::testing::WithParamInterface<TWarningCase> {};

// Damage at line 4, inside [A]; [C] follows after [B].
const char* const DamagedText = "[A]\nbefore=1\nBefore=2\n\x01 junk\nafter=3\n[B]\nk=v\n[C]\nk=w\n";

TEST_P(ProfileSectionDamageTest, ReportsDamageInFrontOfTheKeyAsAValueReadDoes) {
    const TWarningCase& c = GetParam();
    auto [byValue, bySection] = Warnings(DamagedText, c.Section, c.Key);
    EXPECT_EQ(bySection, byValue);
    EXPECT_EQ(bySection, c.Warns ? "sonmira: <file>: damaged line(s), the first at line 4; "
                                   "ignored and kept as they are\n"
                                 : "");
}

INSTANTIATE_TEST_SUITE_P(Keys, ProfileSectionDamageTest,
                         ::testing::Values(TWarningCase{"KeyBeforeDamage", "A", "before", false},
                                           TWarningCase{"KeyAfterDamage", "A", "after", true},
                                           TWarningCase{"MissingKey", "A", "none", true},
                                           TWarningCase{"LaterSection", "B", "k", true},
                                           TWarningCase{"MissingSection", "Z", "k", true}),
                         [](const ::testing::TestParamInfo<TWarningCase>& c) {
                             return std::string(c.param.Name);
                         });

// The search for a missing key in A ends at "[B]", so neither path reaches the junk inside B.
TEST_F(ProfileSectionWarningTest, DamageBehindTheSectionIsNotSeen) {
    auto [byValue, bySection] = Warnings("[A]\nk=1\n[B]\n\x01 junk\n", "A", "none");
    EXPECT_EQ(byValue, "");
    EXPECT_EQ(bySection, "");
}

// The section's two lookups and a file read of B give one warning between them, so the
// once-per-file rule covers a section and its file together.
TEST_F(ProfileSectionWarningTest, DamageIsReportedOncePerFile) {
    fs::path path = FreshFile(DamagedText);
    TProfileFile file(path.string());
    testing::internal::CaptureStderr();
    TProfileSection section = file.ReadSection("A");
    EXPECT_EQ(section.ReadString("after", ""), "3");
    EXPECT_EQ(section.ReadString("after", ""), "3");
    EXPECT_EQ(file.ReadString("B", "k", ""), "v");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sonmira: " + path.string() +
                  ": damaged line(s), the first at line 4; ignored and kept as they are\n");
}

// An unreadable file gives one warning that includes the system's reason, here EISDIR for a
// folder, and every read through the section or the file gives its default.
TEST_F(ProfileSectionWarningTest, UnreadableFileGivesAnEmptySectionAndOneWarning) {
    fs::path folder = Home.Root / "folder.ini";
    fs::create_directories(folder); // exists, cannot be read as a file
    TProfileFile file(folder.string());
    testing::internal::CaptureStderr();
    TProfileSection section = file.ReadSection("A");
    EXPECT_EQ(section.ReadString("artist", "New Artist"), "New Artist");
    EXPECT_EQ(section.ReadInteger("EntryType", 0), 0);
    EXPECT_EQ(file.ReadString("A", "artist", "d"), "d");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sonmira: " + folder.string() + ": cannot be read (" + std::strerror(EISDIR) +
                  "); using defaults\n");
}

// A missing file or missing folder is no error: reads give their defaults without any warning.
TEST_F(ProfileSectionWarningTest, MissingFileGivesAnEmptySectionQuietly) {
    testing::internal::CaptureStderr();
    TProfileSection missing = TProfileFile((Home.Root / "none.ini").string()).ReadSection("A");
    TProfileSection inMissingFolder =
        TProfileFile((Home.Root / "none" / "x.ini").string()).ReadSection("A");
    EXPECT_EQ(missing.ReadString("artist", "d"), "d");
    EXPECT_EQ(inMissingFolder.ReadInteger("EntryType", 7), 7);
    // A default-made TProfileSection, tied to no file, answers like an empty section.
    EXPECT_EQ(TProfileSection().ReadString("artist", "d"), "d");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The section holds what the file held when it was read; later writes do not reach it.
TEST_F(ProfileSectionWarningTest, ASectionIsASnapshot) {
    fs::path path = FreshFile("[A]\nartist=old\n");
    TProfileFile file(path.string());
    // "a" finds "[A]", and a fresh ReadSection made after the write sees "new".
    TProfileSection section = file.ReadSection("a");
    file.WriteString("A", "artist", "new");
    EXPECT_EQ(section.ReadString("artist", ""), "old");
    EXPECT_EQ(file.ReadSection("A").ReadString("artist", ""), "new");
}

} // namespace
