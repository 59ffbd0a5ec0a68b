/*
 * Exercises TRegistry, a per-user store kept as one REGEDIT4-style text file, through its public
 * calls: opening and creating keys, writing and reading strings, integers and binary data, type
 * checks, escaping, and keeping lines it does not understand. Each test gets a fresh TTempHome, so
 * RegistryFilePath() points into a private folder, and files are set up and checked byte for byte
 * with WriteRaw and ReadRaw. SetReplaceFileHook intercepts the step that puts a finished temporary
 * file in place of the store, letting a test fail a write or detect an unwanted one. A damaged
 * file is expected to be moved to a ".broken" name with one line on standard error, then treated
 * as if there were no file.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "tests/platform/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The key under HKEY_CURRENT_USER that most tests open; its segments hold spaces and dots, so the
// section header written for it is not a plain identifier.
const char* const Key = "Software\\Orvane Inc.\\SMR\\Std 1.0";

class RegistryTest : public ::testing::Test {
protected:
    // Declared before File: members initialize in declaration order, so the XDG variables already
    // point at the private root when RegistryFilePath() runs for the next member.
    TTempHome Home;
    fs::path File = RegistryFilePath();

    // The hook is global to the registry code, so it is cleared after every test, including one
    // that fails before clearing it itself.
    void TearDown() override { SetReplaceFileHook(nullptr); }

    // A failed open is only a non-fatal expectation; the object is still returned, so the caller's
    // next step reports its own error.
    TRegistry Opened(const std::string& key = Key, bool create = true) {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(key, create));
        return reg;
    }
};

// Masking with 07777 drops the file-type bits of st_mode, so a regular file created with 0600
// compares equal to 0600u; a failed stat leaves st zeroed and gives 0.
unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST_F(RegistryTest, StoreFileLivesInTheConfigDirectory) {
    // Root/config is what TTempHome put into XDG_CONFIG_HOME.
    EXPECT_EQ(File, Home.Root / "config" / "sonmira" / "registry.reg");
}

TEST_F(RegistryTest, WritesTheRegedit4FormWithMode0600) {
    TRegistry reg = Opened();
    reg.WriteString("StopOnExit", "1");
    reg.WriteInteger("XPos", 200);
    const unsigned char preset[] = {0xec, 0xfb, 0x00, 0x07, 0x14, 0, 0, 0, 0, 0};
    reg.WriteBinaryData("EqPreset", preset, sizeof preset);
    // Integer 200 is written as eight lowercase hex digits, 000000c8; binary data as
    // comma-separated two-digit lowercase bytes; every line ends in a bare \n.
    EXPECT_EQ(ReadRaw(File), "REGEDIT4\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n"
                             "\"StopOnExit\"=\"1\"\n"
                             "\"XPos\"=dword:000000c8\n"
                             "\"EqPreset\"=hex:ec,fb,00,07,14,00,00,00,00,00\n");
    // The store is private to the user: 0600 for the file, 0700 for its folder.
    EXPECT_EQ(ModeOf(File), 0600u);
    EXPECT_EQ(ModeOf(File.parent_path()), 0700u);
}

TEST_F(RegistryTest, ReadsAFileWrittenByHand) {
    // The reader must accept what a person might type: CRLF line ends, uppercase hex, spaces
    // around '=', a short dword, hex data continued with a trailing backslash and indented next
    // line, and '@' for the default value.
    WriteRaw(File, "REGEDIT4\r\n"
                   "\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\r\n"
                   "\"StopOnExit\"=\"1\"\r\n"
                   "\"XPos\"=dword:FFFFFFFF\r\n"
                   "\"YPos\" = dword:c8\r\n"
                   "\"EqPreset\"=hex:ec,fb,00,07,14,\\\r\n"
                   "  00,00,00,00,01\r\n"
                   "@=\"default value\"\r\n");
    TRegistry reg = Opened(Key, false);
    EXPECT_EQ(reg.ReadString("StopOnExit"), "1");
    // FFFFFFFF is taken as a 32-bit two's-complement value and reads back as -1.
    EXPECT_EQ(reg.ReadInteger("XPos"), -1);
    EXPECT_EQ(reg.ReadInteger("YPos"), 200);
    unsigned char buffer[10] = {};
    ASSERT_EQ(reg.ReadBinaryData("EqPreset", buffer, 10), 10);
    EXPECT_EQ(buffer[0], 0xec);
    EXPECT_EQ(buffer[9], 0x01);
    // The empty name addresses the value written as '@'.
    EXPECT_EQ(reg.ReadString(""), "default value");
    EXPECT_EQ(reg.GetDataType("XPos"), TRegDataType::rdInteger);
    // The size of the string "1" is 2: the count includes a terminating zero.
    EXPECT_EQ(reg.GetDataSize("StopOnExit"), 2);
}

// ---- keys ----

TEST_F(RegistryTest, OpenWithoutCreatingFindsNothingAndWritesNothing) {
    TRegistry reg;
    // With no file and create=false, the key is absent, and a later write throws instead of making
    // the file.
    EXPECT_FALSE(reg.OpenKey(Key, false));
    EXPECT_FALSE(reg.HasOpenKey());
    EXPECT_FALSE(fs::exists(File));
    EXPECT_THROW(reg.WriteString("StopOnExit", "1"), ERegistryError);
    EXPECT_FALSE(fs::exists(File));
}

TEST_F(RegistryTest, OpenWithCreatingMakesTheKeyAndItsParentsExist) {
    TRegistry reg;
    // The trailing backslash is dropped: the section header has none, and only the deepest key
    // gets a section while KeyExists still reports each parent.
    ASSERT_TRUE(reg.OpenKey(std::string(Key) + "\\", true));
    EXPECT_EQ(ReadRaw(File),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n");
    EXPECT_TRUE(reg.KeyExists("Software"));
    EXPECT_TRUE(reg.KeyExists("Software\\Orvane Inc."));
    // Keys match by whole segments, so a prefix of a segment name is no key.
    EXPECT_FALSE(reg.KeyExists("Software\\Orvane"));
    EXPECT_FALSE(reg.ValueExists("XPos"));
    // Opening an existing key does not write.
    SetReplaceFileHook([](const std::string&) {
        ADD_FAILURE() << "the file was rewritten";
        return true;
    });
    EXPECT_TRUE(TRegistry().OpenKey(Key, true));
}

TEST_F(RegistryTest, AKeyNameWithALineBreakIsNotCreated) {
    TRegistry reg;
    // The name would end one section header and start another; it is refused before anything is
    // written.
    EXPECT_FALSE(reg.OpenKey("Software\\A]\n[HKEY_CURRENT_USER\\B", true));
    EXPECT_FALSE(fs::exists(File));
}

// The file cannot hold a zero byte (it would make the whole store unreadable), and the registry
// ends every name at one: such names are refused and the store stays as it was.
TEST_F(RegistryTest, NamesWithAZeroCharacterAreRefused) {
    TRegistry reg = Opened();
    reg.WriteString("StopOnExit", "1");
    const std::string before = ReadRaw(File);
    try {
        // The length 9 keeps the zero byte inside the name; the error message shows the name cut
        // at that zero.
        reg.WriteString(std::string("Stop\0Exit", 9), "0");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Stop'");
    }
    EXPECT_THROW(reg.WriteInteger(std::string("X\0", 2), 1), ERegistryError);
    // Length 12 keeps the zero byte between A and B in the key path.
    EXPECT_FALSE(TRegistry().OpenKey(std::string("Software\\A\0B", 12), true));
    // After all three refusals the file is byte-identical to what the first write left.
    EXPECT_EQ(ReadRaw(File), before);
    EXPECT_EQ(Opened(Key, false).ReadString("StopOnExit"), "1");
}

// One spelling of the key path and one of the value name, each meant to reach the value written as
// StopOnExit.
struct CaseCase {
    const char* KeyPath;
    const char* ValueName;
};

class RegistryCaseTest : public RegistryTest, public ::testing::WithParamInterface<CaseCase> {};

TEST_P(RegistryCaseTest, KeyPathsAndValueNamesIgnoreCase) {
    Opened().WriteString("StopOnExit", "1");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(GetParam().KeyPath, false));
    EXPECT_TRUE(reg.ValueExists(GetParam().ValueName));
    EXPECT_EQ(reg.ReadString(GetParam().ValueName), "1");
    // Writing through another spelling replaces the value in place under its first spelling rather
    // than adding a second line.
    reg.WriteString(GetParam().ValueName, "0");
    // One value, under its first spelling, in one key.
    EXPECT_EQ(ReadRaw(File),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n"
              "\"StopOnExit\"=\"0\"\n");
}

// Besides case changes, a trailing backslash, a leading one and a doubled separator all reach the
// same key, so empty path segments are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryCaseTest,
    ::testing::Values(CaseCase{"Software\\Orvane Inc.\\SMR\\Std 1.0", "StopOnExit"},
                      CaseCase{"SOFTWARE\\Orvane Inc.\\SMR\\Std 1.0", "stoponexit"},
                      CaseCase{"software\\ORVANE INC.\\smr\\STD 1.0\\", "STOPONEXIT"},
                      CaseCase{"\\Software\\\\Orvane Inc.\\SMR\\Std 1.0", "StopOnExit"}));

// ---- types ----

enum class Kind { String, Integer, Binary };

// Stored is placed after "Val"= in a hand-written file; ReadAs picks the reader called; Fails says
// whether that read must throw.
struct TypeCase {
    const char* Stored; // the data part of the value line
    Kind ReadAs;
    bool Fails;
};

class RegistryTypeTest : public RegistryTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(RegistryTypeTest, ReadingAnotherTypeFailsWithTheRegistryError) {
    const TypeCase& c = GetParam();
    // The value comes from the loader, not from a write call, so each data form in the cases is
    // parsed as it stands.
    WriteRaw(File, std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\") + Key +
                       "]\n\"Val\"=" + c.Stored + "\n");
    TRegistry reg = Opened(Key, false);
    // Filled with known bytes so a failed binary read that touched the buffer shows up at the end.
    unsigned char buffer[4] = {1, 2, 3, 4};
    auto read = [&] {
        switch (c.ReadAs) {
        case Kind::String:
            reg.ReadString("Val");
            break;
        case Kind::Integer:
            reg.ReadInteger("Val");
            break;
        case Kind::Binary:
            reg.ReadBinaryData("Val", buffer, sizeof buffer);
            break;
        }
    };
    if (!c.Fails) {
        EXPECT_NO_THROW(read());
        return;
    }
    try {
        read();
        FAIL() << "no error for " << c.Stored;
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Val'");
    }
    // A failed read must leave the caller's buffer as it was.
    EXPECT_EQ(buffer[0], 1) << "buffer changed by a failed read";
}

// hex(2) is not a string, four hex bytes are not an integer, and five bytes into a four-byte
// buffer fail with the same type error; a one-digit dword and an empty hex list still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryTypeTest,
    ::testing::Values(
        TypeCase{"dword:00000001", Kind::String, true}, TypeCase{"hex:31,00", Kind::String, true},
        TypeCase{"hex(2):31,00", Kind::String, true}, TypeCase{"\"1\"", Kind::Integer, true},
        TypeCase{"hex:01,00,00,00", Kind::Integer, true}, TypeCase{"\"1\"", Kind::Binary, true},
        TypeCase{"dword:00000001", Kind::Binary, true},
        TypeCase{"hex:01,02,03,04,05", Kind::Binary, true}, // longer than the buffer
        TypeCase{"dword:zz", Kind::Integer, true},          // kept, but unreadable
        TypeCase{"\"1\"", Kind::String, false}, TypeCase{"dword:1", Kind::Integer, false},
        TypeCase{"hex:01,02,03,04", Kind::Binary, false}, TypeCase{"hex:", Kind::Binary, false}));

// A write under any case of the name replaces the value whatever its old type, so the old type's
// reader then throws.
TEST_F(RegistryTest, AWriteReplacesAValueOfAnyType) {
    TRegistry reg = Opened();
    reg.WriteInteger("Val", 5);
    reg.WriteString("VAL", "five");
    EXPECT_EQ(reg.ReadString("val"), "five");
    EXPECT_THROW(reg.ReadInteger("Val"), ERegistryError);
    reg.WriteBinaryData("Val", "\x05", 1);
    EXPECT_EQ(reg.GetDataType("Val"), TRegDataType::rdBinary);
}

// A missing value gives an empty string, -1 from GetDataSize and ReadBinaryData, an exception from
// ReadInteger and false from DeleteValue; DeleteValue matches the name regardless of case.
TEST_F(RegistryTest, MissingValues) {
    TRegistry reg = Opened();
    EXPECT_EQ(reg.ReadString("Nothing"), "");
    EXPECT_EQ(reg.GetDataSize("Nothing"), -1);
    EXPECT_EQ(reg.ReadBinaryData("Nothing", nullptr, 0), -1);
    try {
        reg.ReadInteger("Nothing");
        FAIL();
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "Failed to get data for 'Nothing'");
    }
    EXPECT_FALSE(reg.DeleteValue("Nothing"));
    reg.WriteInteger("Some", 1);
    EXPECT_TRUE(reg.DeleteValue("SOME"));
    EXPECT_FALSE(reg.ValueExists("Some"));
}

// ---- escapes and round trips ----

struct EscapeCase {
    // Text is written both as the value name and as its data; Stored is its quoted, escaped form
    // in the file.
    std::string Text;
    std::string Stored; // how it stands in the file, quotes included
};

class RegistryEscapeTest : public RegistryTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(RegistryEscapeTest, StringsAndNamesRoundTripThroughTheEscapes) {
    const EscapeCase& c = GetParam();
    TRegistry reg = Opened();
    // An empty name would address the default value, so the empty case writes under "Val" and
    // skips the line check.
    reg.WriteString(c.Text.empty() ? "Val" : c.Text, c.Text);
    std::string raw = ReadRaw(File);
    if (!c.Text.empty()) {
        // Names and data share one escaping, so the whole line reads Stored=Stored.
        EXPECT_NE(raw.find(c.Stored + "=" + c.Stored + "\n"), std::string::npos) << raw;
    }
    TRegistry again = Opened(Key, false);
    EXPECT_EQ(again.ReadString(c.Text.empty() ? "Val" : c.Text), c.Text);
}

// Backslash and quote gain a leading backslash, newline and carriage return become \n and \r,
// UTF-8 bytes pass unchanged, and brackets or '=' inside quotes need no escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryEscapeTest,
    ::testing::Values(EscapeCase{"plain", "\"plain\""}, EscapeCase{"", "\"\""},
                      EscapeCase{"C:\\WINDOWS\\cdplayer.ini", "\"C:\\\\WINDOWS\\\\cdplayer.ini\""},
                      EscapeCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                      EscapeCase{"\\\"", "\"\\\\\\\"\""}, EscapeCase{"end\\", "\"end\\\\\""},
                      EscapeCase{"two\nlines\r", "\"two\\nlines\\r\""},
                      EscapeCase{"Bj\xC3\xB6rk \xE2\x99\xAA", "\"Bj\xC3\xB6rk \xE2\x99\xAA\""},
                      EscapeCase{"[not a key]", "\"[not a key]\""},
                      EscapeCase{"a=\"b\"", "\"a=\\\"b\\\"\""}));

TEST_F(RegistryTest, IntegersAndBinaryRoundTrip) {
    TRegistry reg = Opened();
    // Covers both ends of the 32-bit range; each value is read from a fresh object, so it goes
    // through the file.
    for (int v : {0, 1, -1, 200, 2147483647, -2147483647 - 1}) {
        reg.WriteInteger("XPos", v);
        EXPECT_EQ(Opened(Key, false).ReadInteger("XPos"), v);
    }
    std::string bytes;
    // All 256 byte values, zero and high-bit bytes included.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    reg.WriteBinaryData("Blob", bytes.data(), static_cast<int>(bytes.size()));
    std::string back(256, '\0');
    EXPECT_EQ(Opened(Key, false).ReadBinaryData("Blob", back.data(), 256), 256);
    EXPECT_EQ(back, bytes);
    // The 12 bytes hold a zero after "before"; the string is kept only up to that zero.
    reg.WriteString("Cut", std::string("before\0after", 12));
    EXPECT_EQ(reg.ReadString("Cut"), "before");
}

TEST_F(RegistryTest, WhatItDoesNotUnderstandIsKept) {
    // Another hive, ';' and '#' comment lines, continued hex(2), hex(7), a "=-" line and an
    // out-of-range dword must all survive a write byte for byte.
    const std::string foreign = "REGEDIT4\n"
                                "; exported by hand\n"
                                "\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                                "\"Path\"=hex(2):25,00,50,00,\\\n"
                                "  41,00,00,00\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n"
                                "# a comment Wine would write\n"
                                "\"Multi\"=hex(7):61,00,00,00\n"
                                "\"Gone\"=-\n"
                                "\"Odd\"=dword:123456789\n"
                                "\"StopOnExit\"=\"0\"\n";
    WriteRaw(File, foreign);
    Opened().WriteString("StopOnExit", "1");
    std::string expected = foreign;
    // 16 is the length of "StopOnExit"="0": 10 name characters, four quotes, '=' and the digit.
    expected.replace(expected.find("\"StopOnExit\"=\"0\""), 16, "\"StopOnExit\"=\"1\"");
    EXPECT_EQ(ReadRaw(File), expected);
    // hex(7) data is kept but typed rdUnknown.
    EXPECT_EQ(Opened(Key, false).GetDataType("Multi"), TRegDataType::rdUnknown);
}

// Found by fuzzing: hex data whose last line still asks for a continuation at the end of the
// file swallowed the first value written after it.
TEST_F(RegistryTest, HexDataContinuedPastTheEndDoesNotSwallowTheNextWrite) {
    // Both files end in hex data whose last line asks for a continuation; the inline one ends on
    // backslash and CRLF with nothing after.
    for (const std::string& file :
         {ReadRaw(fs::path(SONMIRA_TEST_DATA) / "continued-past-the-end.reg"),
          std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n"
                      "\"EqPreset\"=hex:ec,fb,\\\r\n")}) {
        WriteRaw(File, file);
        TRegistry reg = Opened();
        reg.WriteString("After", "written");
        reg.WriteInteger("Then", 7);
        EXPECT_EQ(reg.ReadString("After"), "written");
        EXPECT_EQ(reg.ReadInteger("Then"), 7);
        EXPECT_EQ(reg.ReadString("CddbServer"),
                  file.find("CddbServer") != std::string::npos ? "3" : "");
        // A dangling continuation counts as an understood file, not a damaged one.
        EXPECT_FALSE(fs::exists(File.string() + ".broken"));
    }
    // Well-formed data up to the dangling backslash is read as it stands.
    unsigned char bytes[4] = {};
    // The store now holds the inline file plus two writes; the return value 2 is the count of
    // bytes read, smaller than the buffer.
    EXPECT_EQ(Opened(Key, false).ReadBinaryData("EqPreset", bytes, 4), 2);
    EXPECT_EQ(bytes[0], 0xec);
    EXPECT_EQ(bytes[1], 0xfb);
}

TEST_F(RegistryTest, RepeatedKeysAndValuesMergeLaterWins) {
    // Two headers differing only in case form one key, and the later "V" overrides "v"; a rewrite
    // merges them into one section with the first spellings and the first position of each value.
    WriteRaw(File, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"1\"\n\"w\"=\"x\"\n"
                   "[hkey_current_user\\software\\a]\n\"V\"=\"2\"\n");
    TRegistry reg = Opened("Software\\A", false);
    EXPECT_EQ(reg.ReadString("v"), "2");
    reg.WriteString("w", "y");
    EXPECT_EQ(ReadRaw(File),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"2\"\n\"w\"=\"y\"\n");
}

TEST_F(RegistryTest, AnEmptyFileIsAnEmptyRegistry) {
    // Only blank lines and no REGEDIT4 header: read as empty without a message or a move.
    WriteRaw(File, "\n\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TRegistry().KeyExists("Software"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(File.string() + ".broken"));
}

// ---- damaged files and failed writes ----

class RegistryBrokenTest : public RegistryTest,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(RegistryBrokenTest, IsKeptAsideAndNeverOverwritten) {
    const std::string& broken = GetParam();
    WriteRaw(File, broken);
    testing::internal::CaptureStderr();
    TRegistry reg;
    // The file is moved aside during loading, so the open fails exactly as with no file at all.
    EXPECT_FALSE(reg.OpenKey(Key, false)); // as if there were no file
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("registry.reg.broken"), std::string::npos) << err;
    // One line on standard error, however many steps touch the damaged file.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadRaw(File.string() + ".broken"), broken);
    EXPECT_FALSE(fs::exists(File));

    // A later write creates a fresh store and leaves the kept copy as it was.
    Opened().WriteString("StopOnExit", "1");
    EXPECT_EQ(ReadRaw(File.string() + ".broken"), broken);
    EXPECT_EQ(Opened(Key, false).ReadString("StopOnExit"), "1");
}

// No header, header missing, unclosed bracket, value before any key, a line that is not a value,
// unterminated quoted name, missing '=', a zero byte in a string, and arbitrary binary bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryBrokenTest,
    ::testing::Values("just some text\n", "[HKEY_CURRENT_USER\\Software]\n\"v\"=\"1\"\n",
                      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\n",
                      "REGEDIT4\n\"v\"=\"before any key\"\n",
                      "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\nnot a value\n",
                      "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"unterminated=\"1\n",
                      "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"v\" \"1\"\n",
                      std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"v\"=\"\0\"\n", 46),
                      std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)));

// Files made of random pieces of REGEDIT4 syntax: after a write, either the file was understood
// and the write went into it, or it was kept aside byte for byte. Nothing else happens to it.
TEST_F(RegistryTest, RandomFilesAreEitherUnderstoodOrKeptAsTheyWere) {
    // Whole lines mixed with stray brackets, quotes, backslashes, '=', '-' and spaces, so some
    // files parse and some do not.
    const std::string pieces[] = {"REGEDIT4\n", "[HKEY_CURRENT_USER\\Software\\A]\n",
                                  "[",          "]",
                                  "\"v\"=",     "\"x\"",
                                  "dword:1",    "hex:01,\\\n",
                                  "hex(2):00",  "@=",
                                  "\n",         "\r\n",
                                  ";c\n",       "\\",
                                  "\"",         "=",
                                  "-",          " "};
    // A fixed seed builds the same 40 files on every run, so a failing round number can be
    // replayed.
    std::mt19937 random(20261213);
    int understood = 0, keptAside = 0;
    for (int round = 0; round < 40; ++round) {
        // Odd rounds start with the header, making both outcomes likely; the checks after the loop
        // require at least one of each.
        std::string junk = round % 2 ? "REGEDIT4\n" : "";
        for (int n = static_cast<int>(random() % 12); n > 0; --n)
            junk += pieces[random() % std::size(pieces)];
        // Each round starts from only the junk file; an earlier ".broken" would push the kept copy
        // to another name.
        fs::remove_all(File.parent_path());
        WriteRaw(File, junk);
        testing::internal::CaptureStderr();
        {
            TRegistry reg;
            // A key the pieces never name, so the write cannot collide with junk content.
            ASSERT_TRUE(reg.OpenKey("Software\\Z", true));
            reg.WriteString("Z", "1");
        }
        std::string err = testing::internal::GetCapturedStderr();
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Z", false)) << "round " << round;
        ASSERT_EQ(reg.ReadString("Z"), "1") << "round " << round;
        if (fs::exists(File.string() + ".broken")) {
            ++keptAside;
            ASSERT_EQ(ReadRaw(File.string() + ".broken"), junk) << "round " << round;
            ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            ++understood;
            ASSERT_EQ(err, "") << "round " << round;
        }
    }
    EXPECT_GT(understood, 0);
    EXPECT_GT(keptAside, 0);
}

// A second damaged file goes to ".broken.1" instead of replacing the first kept copy.
TEST_F(RegistryTest, ASecondBrokenFileDoesNotReplaceTheFirst) {
    WriteRaw(File, "first broken\n");
    testing::internal::CaptureStderr();
    TRegistry().KeyExists("x");
    WriteRaw(File, "second broken\n");
    TRegistry().KeyExists("x");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadRaw(File.string() + ".broken"), "first broken\n");
    EXPECT_EQ(ReadRaw(File.string() + ".broken.1"), "second broken\n");
}

TEST_F(RegistryTest, AnUnreadableFileIsKeptAside) {
    // A directory at the store's path exists but cannot be read as a file; it is moved aside
    // whole, contents included.
    fs::create_directories(File / "inside"); // exists, but cannot be read as a file
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TRegistry().OpenKey(Key, false));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(File.string() + ".broken/inside"));
    Opened().WriteInteger("XPos", 3);
    EXPECT_EQ(Opened(Key, false).ReadInteger("XPos"), 3);
}

TEST_F(RegistryTest, AnInterruptedWriteLeavesTheOldFileWhole) {
    TRegistry reg = Opened();
    reg.WriteString("StopOnExit", "0");
    reg.WriteInteger("XPos", 10);
    const std::string before = ReadRaw(File);
    std::string pending;
    // Runs after the temporary file is complete; it records that file's text and mode, then
    // returning false makes the replacement fail.
    SetReplaceFileHook([&](const std::string& temp) {
        pending = ReadRaw(temp);
        EXPECT_EQ(ModeOf(temp), 0600u);
        return false; // stop between the complete temporary file and the rename
    });
    try {
        reg.WriteString("StopOnExit", "1");
        FAIL() << "no error";
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'StopOnExit'");
    }
    EXPECT_NE(pending.find("\"StopOnExit\"=\"1\""), std::string::npos);
    EXPECT_EQ(ReadRaw(File), before);
    // The folder holds only the old store: the failed write removed its temporary file.
    EXPECT_EQ(CountEntries(File.parent_path()), 1) << "temporary file left behind";
    SetReplaceFileHook(nullptr);
    // The failed write is not visible through the same object either.
    EXPECT_EQ(reg.ReadString("StopOnExit"), "0");
}

TEST_F(RegistryTest, AConfigFolderThatCannotBeMadeFailsWritesWithOneLine) {
    // A regular file stands where the config folder must be made, so creating the key fails each
    // time yet says so once.
    WriteRaw(Home.Root / "config", "a file where the folder should be");
    testing::internal::CaptureStderr();
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(Key, true));
    EXPECT_FALSE(reg.OpenKey(Key, true)); // said once
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A broken file that cannot be moved aside (here: every name it could be kept under is taken;
// in real life, a read-only config folder) stays as it is, and the program says so once.
TEST_F(RegistryTest, ABrokenFileThatCannotBeMovedIsLeftAloneWithOneLine) {
    // ".broken" and ".broken.1" through ".broken.999" are all taken, leaving no name to move the
    // damaged file to.
    WriteRaw(File, "broken\n");
    WriteRaw(File.string() + ".broken", "");
    for (int n = 1; n < 1000; ++n)
        WriteRaw(File.string() + ".broken." + std::to_string(n), "");
    testing::internal::CaptureStderr();
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(Key, true));
    EXPECT_FALSE(reg.OpenKey(Key, true));
    EXPECT_THROW(TRegistry().WriteString("StopOnExit", "1"), ERegistryError);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadRaw(File), "broken\n");
}

TEST_F(RegistryTest, AReadOnlyConfigFolderKeepsTheStoredValues) {
    // Permission bits do not stop root, so the test would not reach its failing write.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    Opened().WriteString("StopOnExit", "1");
    const std::string before = ReadRaw(File);
    // Read and search only: the store stays readable, but no temporary file can be created next to
    // it.
    fs::permissions(File.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    TRegistry reg = Opened(Key, false);
    EXPECT_THROW(reg.WriteString("StopOnExit", "0"), ERegistryError);
    EXPECT_EQ(reg.ReadString("StopOnExit"), "1");
    // Restores write permission so the folder can be removed afterwards; TTempHome's destructor
    // widens only Root itself.
    fs::permissions(File.parent_path(), fs::perms::owner_all);
    EXPECT_EQ(ReadRaw(File), before);
}

} // namespace
