/*
 * Exercises TProfileFile on cdplayer.ini in the windows directory of a temporary home. It covers
 * how reads find sections and keys, strip blanks and quotes, cut long values and convert integers.
 * It covers how writes and erases change only the lines they concern while keeping the file's line
 * endings, mode and symbolic link. It also covers how missing, damaged and unreadable files
 * behave. SetReplaceFileHook lets a test inspect or stop a write after the new contents are
 * complete but before they replace the file.
 */
#include "platform/ProfileFile.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "tests/platform/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so Home is set up before Ini asks WindowsDirectory
    // for its path.
    TTempHome Home;
    fs::path Ini = fs::path(WindowsDirectory()) / "cdplayer.ini";
    TProfileFile File{Ini.string()};

    // Clears the hook so that one test's hook cannot act on the writes of later tests.
    void TearDown() override { SetReplaceFileHook(nullptr); }
};

// ---- reading ----

struct ReadCase {
    const char* Name;
    const char* Contents;
    const char* Section;
    const char* Key;
    const char* Expected; // with default "DEF"
};

class ProfileReadTest : public ProfileFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileReadTest, ReadsAsTheProfileFunctionsDo) {
    const ReadCase& c = GetParam();
    WriteRaw(Ini, c.Contents);
    EXPECT_EQ(File.ReadString(c.Section, c.Key, "DEF"), c.Expected);
}

// Matching ignores case and surrounding blanks, and the first match wins: in
// FirstSectionOfTwoCounts, "[A]" and "[a]" are one section and its first copy answers. Quotes are
// dropped only when the same mark opens and closes the value, so "Band' and "Weird Al" Yankovic
// keep theirs.
const ReadCase ReadCases[] = {
    {"Plain", "[3A575]\nartist=Band\n", "3A575", "artist", "Band"},
    {"SectionAndKeyIgnoreCase", "[c0c26]\nARTIST=Band\n", "C0C26", "Artist", "Band"},
    {"MissingKey", "[3A575]\nartist=Band\n", "3A575", "title", "DEF"},
    {"MissingSection", "[3A575]\nartist=Band\n", "C0C26", "artist", "DEF"},
    {"KeyOfAnotherSection", "[A]\ntitle=x\n[B]\nartist=y\n", "A", "artist", "DEF"},
    {"Crlf", "[A]\r\nartist=Band\r\ntitle=Album\r\n", "A", "artist", "Band"},
    {"BlanksAroundNameAndValue", "[ A ]\n  artist \t=  Band Name  \n", "A", "artist", "Band Name"},
    {"EmptyValueIsNotTheDefault", "[A]\nartist=\n", "A", "artist", ""},
    {"DoubleQuotesDropped", "[A]\nartist=\"Band\"\n", "A", "artist", "Band"},
    {"SingleQuotesDropped", "[A]\nartist='Band'\n", "A", "artist", "Band"},
    {"UnmatchedQuotesKept", "[A]\nartist=\"Band'\n", "A", "artist", "\"Band'"},
    {"InnerQuotesKept", "[A]\nartist=\"Weird Al\" Yankovic\n", "A", "artist",
     "\"Weird Al\" Yankovic"},
    {"EqualsInValue", "[A]\ntitle=1+1=2\n", "A", "title", "1+1=2"},
    {"FirstKeyOfTwoCounts", "[A]\nartist=one\nartist=two\n", "A", "artist", "one"},
    {"FirstSectionOfTwoCounts", "[A]\nartist=one\n[a]\nartist=two\n", "A", "artist", "one"},
    {"CommentIsNoKey", "[A]\n;artist=hidden\n", "A", "artist", "DEF"},
    {"LastLineUnterminated", "[A]\nartist=Band", "A", "artist", "Band"},
    {"ByteOrderMark", "\xEF\xBB\xBF[A]\nartist=Band\n", "A", "artist", "Band"},
    {"DamagedLinesSkipped", "[A]\n\x01\x02garbage\n[broken\nartist=Band\n", "A", "artist", "Band"},
    {"KeysBeforeAnySectionIgnored", "artist=loose\n[A]\n", "A", "artist", "DEF"},
    {"Utf8Value", "[A]\ntitle=Sigur R\xC3\xB3s\n", "A", "title", "Sigur R\xC3\xB3s"},
    {"EmptyFile", "", "A", "artist", "DEF"},
};

// Names each instance after its case; gtest needs these names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileReadTest, ::testing::ValuesIn(ReadCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// Reading does not create the file, so a missing file stays missing after any number of reads.
TEST_F(ProfileFileTest, MissingFileGivesDefaultsAndIsNotCreated) {
    EXPECT_EQ(File.ReadString("A", "artist", "New Artist"), "New Artist");
    EXPECT_EQ(File.ReadInteger("A", "EntryType", 0), 0);
    EXPECT_FALSE(fs::exists(Ini));
}

// 1023 characters is the most a read returns: the 2000 x's arrive cut to 1023, and a value of
// exactly 1023 arrives whole.
TEST_F(ProfileFileTest, AtMost1023CharactersArrive) {
    WriteRaw(Ini,
             "[A]\nlong=" + std::string(2000, 'x') + "\nexact=" + std::string(1023, 'y') + "\n");
    EXPECT_EQ(File.ReadString("A", "long", ""), std::string(1023, 'x'));
    EXPECT_EQ(File.ReadString("A", "exact", ""), std::string(1023, 'y'));
}

// The limit counts characters, not bytes: 1100 two-byte characters are cut to 1023 of them, which
// is 2046 bytes ending on a character boundary.
TEST_F(ProfileFileTest, BufferLimitCountsUtf8CharactersAndNeverSplitsOne) {
    std::string o = "\xC3\xB3"; // one character, two bytes
    std::string value;
    for (int i = 0; i < 1100; ++i)
        value += o;
    WriteRaw(Ini, "[A]\ntitle=" + value + "\n");
    std::string read = File.ReadString("A", "title", "");
    EXPECT_EQ(read.size(), 2u * 1023);
    EXPECT_EQ(read, value.substr(0, 2 * 1023));
}

// ---- integers ----

struct IntCase {
    const char* Text;
    int Expected; // with default 77
};

class ProfileIntegerTest : public ProfileFileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileIntegerTest, ConvertsWithTheHexRuleAndTheDefault) {
    WriteRaw(Ini, std::string("[A]\nn=") + GetParam().Text + "\n");
    // Streaming the text into the assertion makes a failure show which input was being converted.
    EXPECT_EQ(File.ReadInteger("A", "n", 77), GetParam().Expected) << GetParam().Text;
}

// Some cases worth tracing: "0xFFFFFFFF" wraps to -1, and "0x123456789" needs more than 32 bits
// and gives the default. "0x00000000FF" is 255 despite its length, and "2147483648" overflows to
// the default. "1 2" and "12abc" are not whole numbers, and "5" in quotes loses its quotes before
// conversion.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileIntegerTest,
    ::testing::Values(IntCase{"12", 12}, IntCase{"-5", -5}, IntCase{"+7", 7}, IntCase{"007", 7},
                      IntCase{"  42  ", 42}, IntCase{"0x1F", 31}, IntCase{"0X1f", 31},
                      IntCase{"0xFFFFFFFF", -1}, IntCase{"0x", 77}, IntCase{"0xG1", 77},
                      IntCase{"0x123456789", 77}, IntCase{"0x00000000FF", 255},
                      IntCase{"12abc", 77}, IntCase{"", 77}, IntCase{"-", 77}, IntCase{"1 2", 77},
                      IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", -2147483647 - 1},
                      IntCase{"2147483648", 77}, IntCase{"\"5\"", 5}));

// A missing key and a missing section both give the caller's default, whatever its sign.
TEST_F(ProfileFileTest, MissingIntegerGivesTheDefault) {
    WriteRaw(Ini, "[A]\nother=1\n");
    EXPECT_EQ(File.ReadInteger("A", "numtracks", 12), 12);
    EXPECT_EQ(File.ReadInteger("B", "numtracks", -4), -4);
}

// ---- writing ----

TEST_F(ProfileFileTest, WriteCreatesTheFileWithLfEndings) {
    // A new file gets "\n" endings, and the second key goes after the first one inside the section
    // that the first write created.
    File.WriteString("3A575", "EntryType", "1");
    File.WriteString("3A575", "artist", "Band");
    EXPECT_EQ(ReadRaw(Ini), "[3A575]\nEntryType=1\nartist=Band\n");
}

TEST_F(ProfileFileTest, WriteReplacesTheValueInPlaceAndKeepsEverythingElse) {
    const std::string before = "; my discs\n"
                               "[A]\n"
                               "Artist = Old\n"
                               "title=Keep  \n"
                               "\n"
                               "; about B\n"
                               "[B]\n"
                               "artist=Other\n";
    WriteRaw(Ini, before);
    // "a" and "ARTIST" match "[A]" and "Artist" regardless of case. The changed line keeps the
    // file's spelling of the key but loses the blanks around "=", while every other line, trailing
    // blanks included, stays byte for byte.
    File.WriteString("a", "ARTIST", "New");
    EXPECT_EQ(ReadRaw(Ini), "; my discs\n"
                            "[A]\n"
                            "Artist=New\n"
                            "title=Keep  \n"
                            "\n"
                            "; about B\n"
                            "[B]\n"
                            "artist=Other\n");
}

TEST_F(ProfileFileTest, NewKeyGoesAfterTheLastKeyOfItsSection) {
    WriteRaw(Ini, "[A]\nartist=x\n\n; about B\n[B]\nartist=y\n");
    // The new key goes right after artist=x, ahead of the blank line and the comment that lead
    // into [B].
    File.WriteString("A", "title", "t");
    EXPECT_EQ(ReadRaw(Ini), "[A]\nartist=x\ntitle=t\n\n; about B\n[B]\nartist=y\n");
}

TEST_F(ProfileFileTest, NewSectionGoesAtTheEndEvenAfterAnUnterminatedLine) {
    WriteRaw(Ini, "[A]\nartist=x");
    File.WriteString("B", "artist", "y");
    // The missing line ending after "artist=x" is added first; otherwise "[B]" would be joined
    // onto that line.
    EXPECT_EQ(ReadRaw(Ini), "[A]\nartist=x\n[B]\nartist=y\n");
}

TEST_F(ProfileFileTest, CrlfFileStaysCrlf) {
    // The line ending is taken from the existing file, so replaced values, added keys and a whole
    // new section all get "\r\n".
    WriteRaw(Ini, "[A]\r\nartist=x\r\n");
    File.WriteString("A", "artist", "y");
    File.WriteString("A", "title", "t");
    File.WriteSection("B", {{"EntryType", "1"}, {"artist", "z"}});
    EXPECT_EQ(ReadRaw(Ini), "[A]\r\nartist=y\r\ntitle=t\r\n[B]\r\nEntryType=1\r\nartist=z\r\n");
    // Reading back the appended section shows that no "\r" has crept into its value.
    EXPECT_EQ(File.ReadString("B", "artist", ""), "z");
}

class ProfileValueRoundTrip : public ProfileFileTest,
                              public ::testing::WithParamInterface<std::string> {};

// Each value goes through both WriteString and WriteSection. The list holds values that the reader
// would otherwise change or mistake for structure: enclosing quotes, a lone quote, "=", a leading
// ";" and brackets. Each must come back unchanged.
TEST_P(ProfileValueRoundTrip, ValuesReadBackAsWritten) {
    File.WriteString("A", "title", GetParam());
    EXPECT_EQ(File.ReadString("A", "title", "DEF"), GetParam());
    File.WriteSection("B", {{"title", GetParam()}});
    EXPECT_EQ(File.ReadString("B", "title", "DEF"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileValueRoundTrip,
                         ::testing::Values("plain", "", "\"Heroes\"", "'quoted'", "\"", "' '",
                                           "a=b", "; not a comment", "[not a section]",
                                           "Bj\xC3\xB6rk"));

// Blanks are stored as given, but reading trims them, so "0 1 2 " comes back as "0 1 2".
TEST_F(ProfileFileTest, BlanksAroundAValueAreWrittenButNotRead) {
    File.WriteString("A", "order", "0 1 2 ");
    File.WriteString("A", "title", "  Intro");
    EXPECT_EQ(ReadRaw(Ini), "[A]\norder=0 1 2 \ntitle=  Intro\n");
    EXPECT_EQ(File.ReadString("A", "order", ""), "0 1 2");
    EXPECT_EQ(File.ReadString("A", "title", ""), "Intro");
}

TEST_F(ProfileFileTest, LineBreaksInAValueCannotStartNewLines) {
    // Each line break character becomes one blank, so "\n" gives one blank and "\r\n" gives two.
    // That keeps "[B]" inside the value, and no section B appears.
    File.WriteString("A", "title", "one\n[B]\r\nartist=injected");
    EXPECT_EQ(File.ReadString("A", "title", ""), "one [B]  artist=injected");
    EXPECT_EQ(File.ReadString("B", "artist", "none"), "none");
}

// Each name is refused before anything is written: one holding "=", an empty key, a section with a
// line break, and a key starting with ";". As a result no file comes to exist.
TEST_F(ProfileFileTest, NamesThatWouldChangeTheFileStructureAreRefused) {
    EXPECT_THROW(File.WriteString("A", "a=b", "x"), EProfileError);
    EXPECT_THROW(File.WriteString("A", "", "x"), EProfileError);
    EXPECT_THROW(File.WriteString("A\n[B]", "k", "x"), EProfileError);
    EXPECT_THROW(File.WriteSection("A", {{";k", "x"}}), EProfileError);
    EXPECT_FALSE(fs::exists(Ini));
}

// ---- erasing and whole sections ----

const std::string ThreeSections = "; disc database\r\n"
                                  "[A]\r\n"
                                  "artist=a\r\n"
                                  "\r\n"
                                  "[B]\r\n"
                                  "EntryType=2\r\n"
                                  "artist=b\r\n"
                                  "extra=kept?\r\n"
                                  "; comment after B\r\n"
                                  "[C]\r\n"
                                  "artist=c\r\n";

TEST_F(ProfileFileTest, EraseSectionRemovesOnlyThatSection) {
    WriteRaw(Ini, ThreeSections);
    // "b" matches "[B]". Its header and keys go, but the blank line before it and the comment
    // after its keys stay.
    File.EraseSection("b");
    EXPECT_EQ(ReadRaw(Ini), "; disc database\r\n"
                            "[A]\r\n"
                            "artist=a\r\n"
                            "\r\n"
                            "; comment after B\r\n"
                            "[C]\r\n"
                            "artist=c\r\n");
}

// "[a]" counts as a copy of "[A]", so both copies go together with their keys.
TEST_F(ProfileFileTest, EraseSectionRemovesEveryCopyOfADuplicatedSection) {
    WriteRaw(Ini, "[A]\nartist=1\n[B]\nartist=b\n[a]\nartist=2\n");
    File.EraseSection("A");
    EXPECT_EQ(ReadRaw(Ini), "[B]\nartist=b\n");
    EXPECT_EQ(File.ReadString("A", "artist", "gone"), "gone");
}

// The hook fails the test if any replacement is attempted, and the unchanged modification time
// confirms that nothing was written.
TEST_F(ProfileFileTest, EraseOfAMissingSectionOrFileWritesNothing) {
    File.EraseSection("A");
    EXPECT_FALSE(fs::exists(Ini));
    WriteRaw(Ini, ThreeSections);
    auto before = fs::last_write_time(Ini);
    SetReplaceFileHook([](const std::string&) {
        ADD_FAILURE() << "the file was rewritten";
        return true;
    });
    File.EraseSection("D");
    EXPECT_EQ(ReadRaw(Ini), ThreeSections);
    EXPECT_EQ(fs::last_write_time(Ini), before);
}

TEST_F(ProfileFileTest, WriteSectionReplacesTheSectionInPlace) {
    WriteRaw(Ini, ThreeSections);
    // B stays where it was and holds exactly the given keys. "extra", which is not in the new
    // list, is dropped, and the comment after B's keys keeps its place.
    File.WriteSection("B", {{"EntryType", "1"}, {"artist", "New"}, {"title", "T"}});
    EXPECT_EQ(ReadRaw(Ini), "; disc database\r\n"
                            "[A]\r\n"
                            "artist=a\r\n"
                            "\r\n"
                            "[B]\r\n"
                            "EntryType=1\r\n"
                            "artist=New\r\n"
                            "title=T\r\n"
                            "; comment after B\r\n"
                            "[C]\r\n"
                            "artist=c\r\n");
    EXPECT_EQ(File.ReadString("B", "extra", "lost"), "lost");
}

TEST_F(ProfileFileTest, WriteSectionAppendsANewSection) {
    WriteRaw(Ini, "[A]\nartist=a\n");
    // The section is appended at the end, and the value's trailing blank is written even though a
    // read returns "0 1 2".
    File.WriteSection("B", {{"EntryType", "1"}, {"order", "0 1 2 "}});
    EXPECT_EQ(ReadRaw(Ini), "[A]\nartist=a\n[B]\nEntryType=1\norder=0 1 2 \n");
    EXPECT_EQ(File.ReadString("B", "order", ""), "0 1 2");
}

TEST_F(ProfileFileTest, InterruptedWriteSectionLeavesTheOldFileWhole) {
    WriteRaw(Ini, ThreeSections);
    std::string seen;
    SetReplaceFileHook([&](const std::string& temp) {
        seen = ReadRaw(temp); // the complete new file was ready
        return false;         // ... and the write stops before the rename
    });
    // WriteSection reports the stopped write as EProfileError. The checks that follow show the old
    // file intact and the temporary file removed, leaving only cdplayer.ini in the folder.
    EXPECT_THROW(File.WriteSection("B", {{"EntryType", "1"}}), EProfileError);
    EXPECT_NE(seen.find("[B]\r\nEntryType=1\r\n; comment"), std::string::npos);
    EXPECT_EQ(ReadRaw(Ini), ThreeSections);
    EXPECT_EQ(CountEntries(Ini.parent_path()), 1) << "temporary file left behind";
}

TEST_F(ProfileFileTest, InterruptedWriteStringLeavesTheOldFileWhole) {
    WriteRaw(Ini, ThreeSections);
    SetReplaceFileHook([](const std::string&) { return false; });
    try {
        File.WriteString("A", "artist", "x");
        FAIL() << "no error";
    } catch (const EProfileError& e) {
        // The message names the file: "Unable to write to " followed by its full path.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + Ini.string());
    }
    EXPECT_EQ(ReadRaw(Ini), ThreeSections);
}

// ---- damaged and unusable files ----

TEST_F(ProfileFileTest, DamagedLinesAreKeptByWrites) {
    // Junk lines and "[unclosed" are skipped on reading and left untouched on writing. The new key
    // lands after B's last key, and erasing B keeps those lines because they lie inside A.
    const std::string damaged =
        "[A]\nartist=a\n\x01\xFF\xFE binary junk\n[unclosed\n[B]\nartist=b\n";
    WriteRaw(Ini, damaged);
    EXPECT_EQ(File.ReadString("B", "artist", ""), "b");
    File.WriteString("B", "title", "t");
    EXPECT_EQ(ReadRaw(Ini), damaged + "title=t\n");
    File.EraseSection("B");
    EXPECT_EQ(ReadRaw(Ini), "[A]\nartist=a\n\x01\xFF\xFE binary junk\n[unclosed\n");
}

// Files made of random pieces of profile syntax and junk: a section written and erased again
// leaves every byte of them as it was (but for one line ending added after an unterminated
// last line).
TEST_F(ProfileFileTest, RandomDamageNeverCostsOtherData) {
    // The pieces include a NUL byte, a lone "\r", stray brackets and a partial UTF-8 sequence, so
    // the junk can hold any mix of syntax and broken bytes.
    const std::string pieces[] = {
        "[",    "]",    "=",           ";",       "\r",  "\n", "\r\n",
        "a",    "B",    " ",           "\t",      "\"",  "'",  std::string(1, '\0'),
        "\xC3", "\xFF", "key=value\n", "[sec]\n", "[A]", "0x1"};
    // A fixed seed gives the same 50 files on every run, so a reported round number can be
    // reproduced.
    std::mt19937 random(20261213);
    for (int round = 0; round < 50; ++round) {
        std::string junk;
        // A round uses zero to 39 pieces, so it may start from an empty file.
        for (int n = static_cast<int>(random() % 40); n > 0; --n)
            junk += pieces[random() % std::size(pieces)];
        WriteRaw(Ini, junk);
        File.WriteSection("ZZ", {{"k", "v"}});
        std::string written = ReadRaw(Ini);
        // The new section is added after the junk, whose bytes must all remain as the prefix of
        // the file.
        ASSERT_EQ(written.substr(0, junk.size()), junk) << "round " << round;
        ASSERT_EQ(File.ReadString("zz", "K", ""), "v") << "round " << round;
        File.EraseSection("ZZ");
        std::string erased = ReadRaw(Ini);
        ASSERT_TRUE(erased == junk || erased == junk + "\n" || erased == junk + "\r\n")
            << "round " << round;
    }
}

TEST_F(ProfileFileTest, ADamagedFileIsReportedOnceInOneLine) {
    WriteRaw(Ini, "[A]\nartist=a\n\x01 junk\n[B]\nartist=b\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(File.ReadString("B", "artist", ""), "b");
    EXPECT_EQ(File.ReadString("B", "artist", ""), "b");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "sonmira: " + Ini.string() +
                       ": damaged line(s), the first at line 3; ignored and kept as they are\n");
}

TEST_F(ProfileFileTest, UnreadableFileGivesDefaultsAndIsNeverReplaced) {
    fs::create_directories(Ini); // a folder where the file should be: exists, cannot be read
    EXPECT_EQ(File.ReadString("A", "artist", "New Artist"), "New Artist");
    EXPECT_EQ(File.ReadInteger("A", "EntryType", 0), 0);
    // Writes throw rather than replace what they could not read, and the folder is still a folder
    // afterwards.
    EXPECT_THROW(File.WriteString("A", "artist", "x"), EProfileError);
    EXPECT_THROW(File.WriteSection("A", {{"artist", "x"}}), EProfileError);
    EXPECT_TRUE(fs::is_directory(Ini));
}

TEST_F(ProfileFileTest, FolderThatCannotBeCreatedIsAWriteError) {
    // A file sits where a parent folder is needed, so creating the folder fails; reads still
    // answer with the default.
    WriteRaw(Home.Root / "blocker", "a file, not a folder");
    TProfileFile file((Home.Root / "blocker" / "cdplayer.ini").string());
    EXPECT_EQ(file.ReadString("A", "artist", "d"), "d");
    EXPECT_THROW(file.WriteString("A", "artist", "x"), EProfileError);
}

TEST_F(ProfileFileTest, WriteKeepsTheFileModeAndASymbolicLink) {
    fs::path real = Home.Root / "elsewhere" / "discs.ini";
    WriteRaw(real, "[A]\nartist=a\n");
    ::chmod(real.c_str(), 0640);
    fs::create_directories(Ini.parent_path());
    fs::create_symlink(real, Ini);
    // The write goes through the link to its target: the link stays a link, and the target keeps
    // mode 0640.
    File.WriteString("A", "artist", "b");
    EXPECT_TRUE(fs::is_symlink(Ini));
    EXPECT_EQ(ReadRaw(real), "[A]\nartist=b\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
