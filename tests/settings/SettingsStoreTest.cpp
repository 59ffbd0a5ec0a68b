/*
 * Tests the settings store, which keeps named values under a settings key in a registry-style text
 * file inside a temporary home, and the getters that turn those values into checked settings. Each
 * test starts from a fresh home, so the store file is absent until something writes or creates a
 * key; tests read the file back with ReadRaw and compare it byte for byte. Parameterised suites
 * feed stored text, or a value of the wrong type, into each getter and check the result, the
 * stderr line and that the file is unchanged. Further tests cover the shared read and write
 * operations, how combined paths are split, and faults: a blocked config folder, a damaged file,
 * and a failing file replace injected through SetReplaceFileHook.
 */
#include "settings/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "tests/platform/TempHome.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so File is computed only after the temporary home
    // is in place.
    TTempHome Home;
    fs::path File = RegistryFilePath();

    // Clears any failing replace hook a test installed, even when that test stopped early on a
    // failed assertion, so later tests can write normally.
    void TearDown() override { SetReplaceFileHook(nullptr); }

    // Writes through the text overload, so the value is stored as a quoted string, the form every
    // getter expects.
    static void Store(const char* name, const std::string& text) {
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, name, text);
    }
};

// The exact file for a settings key with no values: the header, a blank line and the key's section
// line. Tests append the expected value lines to it.
const std::string EmptyKeyFile =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n";

TEST_F(SettingsTest, FirstStartGivesTheDefaultsAndLeavesAnEmptySettingsKey) {
    EXPECT_FALSE(GetStopOnExit());
    EXPECT_EQ(GetPlaybackDevice(2), 0);
    EXPECT_EQ(GetRecordDevice(3), 0);
    EXPECT_EQ(GetSampleRate(), 44100);
    EXPECT_EQ(GetCddbIndex(), 0);
    EXPECT_EQ(ReadCddbServerIndex(), 0);
    EXPECT_EQ(ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 0), 0);
    // None of the reads above, including the raw read with a default, may create the file.
    EXPECT_FALSE(fs::exists(File)) << "reading created the store";

    // The window's first show asks for "XPos", which brings the key into being.
    EXPECT_FALSE(SettingValueExists(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\XPos"));
    // Only the key's section appears, with no value lines under it.
    EXPECT_EQ(ReadRaw(File), EmptyKeyFile);
}

// ---- the getters' rules ----

enum class Getter {
    StopOnExit,
    Playback,
    Record,
    CddbIndex,
    // Reads the same setting as CddbIndex through ReadCddbServerIndex, which accepts fewer values
    // (see the Cddb cases).
    CddbClient,
    SampleRate,
    ReadSpeed,
    MusicBrainz
};

struct GetterCase {
    Getter Which;
    const char* Stored; // nullptr: no value
    // The getter's result as an int; bool getters give 1 or 0.
    int Expected;
};

class GetterRuleTest : public SettingsTest, public ::testing::WithParamInterface<GetterCase> {};

// Maps each case to its real getter and turns bools into 1 or 0, so a single int comparison covers
// every getter. The value after the switch is reached only for an out-of-range enum.
int CallGetter(Getter which) {
    switch (which) {
    case Getter::StopOnExit:
        return GetStopOnExit() ? 1 : 0;
    case Getter::Playback:
        // With a count of 2, a stored "1" is kept, while "2" or "7" falls back to 0.
        return GetPlaybackDevice(2); // two playback devices
    case Getter::Record:
        return GetRecordDevice(3); // three recording devices
    case Getter::CddbIndex:
        return GetCddbIndex();
    case Getter::CddbClient:
        return ReadCddbServerIndex();
    case Getter::SampleRate:
        return GetSampleRate();
    case Getter::ReadSpeed:
        return GetReadSpeed();
    case Getter::MusicBrainz:
        return GetMusicBrainz() ? 1 : 0;
    }
    return -999;
}

// Gives the stored name each getter reads. CddbIndex and CddbClient share one name.
const char* NameOf(Getter which) {
    switch (which) {
    case Getter::StopOnExit:
        return StopOnExitName;
    case Getter::Playback:
        return PlaybackDevName;
    case Getter::Record:
        return RecordDevName;
    case Getter::CddbIndex:
    case Getter::CddbClient:
        return CddbServerName;
    case Getter::SampleRate:
        return SampleRateName;
    case Getter::ReadSpeed:
        return ReadSpeedName;
    case Getter::MusicBrainz:
        return MusicBrainzName;
    }
    return "";
}

TEST_P(GetterRuleTest, TurnsStoredTextIntoAValidatedValue) {
    const GetterCase& c = GetParam();
    // A null Stored leaves the value absent, so the getter meets a missing value rather than empty
    // text.
    if (c.Stored)
        Store(NameOf(c.Which), c.Stored);
    // On failure, the message shows the setting name and the text that was stored.
    EXPECT_EQ(CallGetter(c.Which), c.Expected)
        << NameOf(c.Which) << " = " << (c.Stored ? c.Stored : "(none)");
}

using G = Getter;
// Only the exact text "1" is true. "01", " 1", "+1" and "true" all read as false.
INSTANTIATE_TEST_SUITE_P(
    StopOnExit, GetterRuleTest,
    ::testing::Values(GetterCase{G::StopOnExit, "1", 1}, GetterCase{G::StopOnExit, "0", 0},
                      GetterCase{G::StopOnExit, "true", 0}, GetterCase{G::StopOnExit, "01", 0},
                      GetterCase{G::StopOnExit, " 1", 0}, GetterCase{G::StopOnExit, "+1", 0},
                      GetterCase{G::StopOnExit, "", 0}, GetterCase{G::StopOnExit, nullptr, 0}));
// Device text must be an optional sign followed by decimal digits that fit an int: "+1" gives 1
// and "-2147483648" gives INT_MIN, while "2147483648", "1.0", " 1", "0x1", "-" and "" give 0. A
// parsed value is kept when it is below the device count, negatives included, so "-1" stays -1.
INSTANTIATE_TEST_SUITE_P(
    Devices, GetterRuleTest,
    ::testing::Values(GetterCase{G::Playback, "1", 1}, GetterCase{G::Playback, "7", 0},
                      GetterCase{G::Playback, "2", 0}, GetterCase{G::Playback, "-1", -1},
                      GetterCase{G::Playback, "-2147483648", INT_MIN},
                      GetterCase{G::Playback, "+1", 1}, GetterCase{G::Playback, "abc", 0},
                      GetterCase{G::Playback, "1.0", 0}, GetterCase{G::Playback, " 1", 0},
                      GetterCase{G::Playback, "0x1", 0}, GetterCase{G::Playback, "-", 0},
                      GetterCase{G::Playback, "2147483648", 0}, GetterCase{G::Playback, "", 0},
                      GetterCase{G::Playback, nullptr, 0}, GetterCase{G::Record, "2", 2},
                      GetterCase{G::Record, "3", 0}, GetterCase{G::Record, "-5", -5},
                      GetterCase{G::Record, "x", 0}));
// GetCddbIndex keeps values up to 10 as well as negatives ("-3" gives -3), and "11" gives 0.
// ReadCddbServerIndex keeps "4" and "10" but gives 0 for "-3", "11", "abc" and empty text.
INSTANTIATE_TEST_SUITE_P(
    Cddb, GetterRuleTest,
    ::testing::Values(GetterCase{G::CddbIndex, "10", 10}, GetterCase{G::CddbIndex, "11", 0},
                      GetterCase{G::CddbIndex, "-3", -3}, GetterCase{G::CddbIndex, "abc", 0},
                      GetterCase{G::CddbIndex, nullptr, 0}, GetterCase{G::CddbClient, "10", 10},
                      GetterCase{G::CddbClient, "4", 4}, GetterCase{G::CddbClient, "11", 0},
                      GetterCase{G::CddbClient, "-3", 0}, GetterCase{G::CddbClient, "-0", 0},
                      GetterCase{G::CddbClient, "abc", 0}, GetterCase{G::CddbClient, "", 0},
                      GetterCase{G::CddbClient, nullptr, 0}));
// Stored indices 0 to 3 map to 8000, 11025, 22050 and 44100. Any other index ("5", "-1"), or text
// that is not a number, gives 44100.
INSTANTIATE_TEST_SUITE_P(
    SampleRate, GetterRuleTest,
    ::testing::Values(GetterCase{G::SampleRate, "0", 8000}, GetterCase{G::SampleRate, "1", 11025},
                      GetterCase{G::SampleRate, "2", 22050}, GetterCase{G::SampleRate, "3", 44100},
                      GetterCase{G::SampleRate, "5", 44100}, GetterCase{G::SampleRate, "-1", 44100},
                      GetterCase{G::SampleRate, "abc", 44100}, GetterCase{G::SampleRate, "", 44100},
                      GetterCase{G::SampleRate, nullptr, 44100}));
// Speeds from 0 to 100 are kept. "101", "-1", "4x", empty text and an absent value all give 4.
INSTANTIATE_TEST_SUITE_P(
    ReadSpeed, GetterRuleTest,
    ::testing::Values(GetterCase{G::ReadSpeed, nullptr, 4}, GetterCase{G::ReadSpeed, "", 4},
                      GetterCase{G::ReadSpeed, "0", 0}, GetterCase{G::ReadSpeed, "1", 1},
                      GetterCase{G::ReadSpeed, "8", 8}, GetterCase{G::ReadSpeed, "100", 100},
                      GetterCase{G::ReadSpeed, "101", 4}, GetterCase{G::ReadSpeed, "-1", 4},
                      GetterCase{G::ReadSpeed, "4x", 4}));
// MusicBrainz is asked first unless the setting says exactly "0".
INSTANTIATE_TEST_SUITE_P(
    MusicBrainz, GetterRuleTest,
    ::testing::Values(GetterCase{G::MusicBrainz, nullptr, 1}, GetterCase{G::MusicBrainz, "", 1},
                      GetterCase{G::MusicBrainz, "1", 1}, GetterCase{G::MusicBrainz, "0", 0},
                      GetterCase{G::MusicBrainz, "00", 1}, GetterCase{G::MusicBrainz, "no", 1}));

struct TServerCase {
    const char* Stored; // nullptr: absent
    // The results expected from both server getters when the same text is stored under each name.
    std::string MusicBrainz, CoverArt;
};

class ServerSettingTest : public SettingsTest, public ::testing::WithParamInterface<TServerCase> {};

TEST_P(ServerSettingTest, GivesTheStoredAddressOrThePublicService) {
    if (GetParam().Stored) {
        Store(MusicBrainzServerName, GetParam().Stored);
        Store(CoverArtServerName, GetParam().Stored);
    }
    EXPECT_EQ(GetMusicBrainzServer(), GetParam().MusicBrainz);
    EXPECT_EQ(GetCoverArtServer(), GetParam().CoverArt);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerSettingTest,
    ::testing::Values(
        TServerCase{nullptr, "https://musicbrainz.org", "https://coverartarchive.org"},
        TServerCase{"", "https://musicbrainz.org", "https://coverartarchive.org"},
        TServerCase{"/", "https://musicbrainz.org", "https://coverartarchive.org"},
        TServerCase{"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        TServerCase{"https://mb.example//", "https://mb.example", "https://mb.example"}));

// With no devices, "0" is not below the count of 0 and falls back to 0. "-1" is below it and is
// kept.
TEST_F(SettingsTest, DeviceBoundWithNoDevicesAtAll) {
    Store(PlaybackDevName, "0");
    EXPECT_EQ(GetPlaybackDevice(0), 0);
    Store(PlaybackDevName, "-1");
    EXPECT_EQ(GetPlaybackDevice(0), -1);
}

// The second read sees the new value, so a getter holds no cached copy between calls.
TEST_F(SettingsTest, AGetterReadsTheStoreAnewEachTime) {
    Store(SampleRateName, "1");
    EXPECT_EQ(GetSampleRate(), 11025);
    Store(SampleRateName, "0");
    EXPECT_EQ(GetSampleRate(), 8000);
}

// ---- type mismatches ----

TEST_F(SettingsTest, AGetterMeetingAnotherTypeGivesItsDefaultWithOneLine) {
    // An integer and a binary value stand where text belongs.
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, PlaybackDevName, 1);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, SampleRateName, 1);
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, CddbServerName, "\x04", 1);
    // Kept so the end of the test can show that the reads left the file untouched.
    const std::string before = ReadRaw(File);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetPlaybackDevice(2), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The first mismatch prints exactly this one line, naming the setting and saying the default
    // is used.
    EXPECT_EQ(err, "sonmira: Invalid data type for 'PlaybackDev'; using the default\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetSampleRate(), 44100);
    EXPECT_EQ(GetCddbIndex(), 0);
    EXPECT_EQ(ReadCddbServerIndex(), 0);
    err = testing::internal::GetCapturedStderr();
    // Three reads give three lines. Both Cddb getters read the same binary value, and each read
    // reports it again.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    EXPECT_EQ(ReadRaw(File), before) << "a read changed the store";
}

// Every reader of a text setting, meeting a value of another type whose content would have
// given another result: the default, one line on stderr, and the store as it was.
struct MismatchCase {
    Getter Which;
    // Either way, the content is 1, which read as text would not give the default.
    bool AsBinary; // else a 32-bit integer
    // The getter's default, which the mismatch must produce.
    int Expected;
};

class GetterMismatchTest : public SettingsTest,
                           public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(GetterMismatchTest, GivesTheDefaultWithOneLine) {
    const MismatchCase& c = GetParam();
    if (c.AsBinary)
        WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, NameOf(c.Which), "1", 1);
    else
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, NameOf(c.Which), 1);
    const std::string before = ReadRaw(File);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CallGetter(c.Which), c.Expected);
    const std::string err = testing::internal::GetCapturedStderr();
    // Exactly one line per mismatched read, and that line names the setting.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(std::string("Invalid data type for '") + NameOf(c.Which) + "'"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadRaw(File), before);
}

// The expected values are the defaults: 0 for the booleans, devices and Cddb getters, 44100 for
// the sample rate and 4 for the read speed.
INSTANTIATE_TEST_SUITE_P(
    AllReaders, GetterMismatchTest,
    ::testing::Values(MismatchCase{G::StopOnExit, false, 0}, MismatchCase{G::StopOnExit, true, 0},
                      MismatchCase{G::Playback, false, 0}, MismatchCase{G::Playback, true, 0},
                      MismatchCase{G::Record, false, 0}, MismatchCase{G::Record, true, 0},
                      MismatchCase{G::CddbIndex, false, 0}, MismatchCase{G::CddbIndex, true, 0},
                      MismatchCase{G::CddbClient, false, 0}, MismatchCase{G::CddbClient, true, 0},
                      MismatchCase{G::SampleRate, false, 44100},
                      MismatchCase{G::SampleRate, true, 44100},
                      MismatchCase{G::ReadSpeed, false, 4}, MismatchCase{G::ReadSpeed, true, 4}));

// Unlike the getters, the shared read operations throw ERegistryError on a type mismatch instead
// of falling back to a default.
TEST_F(SettingsTest, TheSharedOperationsRaiseTheRegistryErrorOnAnotherType) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName,
                      "100"); // text where a number belongs
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, StopOnExitName, 1);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "not binary");
    // Returns what() from the error, or "no error" if nothing was thrown, so a failed expectation
    // shows which case did not throw.
    auto message = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const ERegistryError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(message([] { ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 0); }),
              "Invalid data type for 'XPos'");
    EXPECT_EQ(message([] { ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, StopOnExitName, ""); }),
              "Invalid data type for 'StopOnExit'");
    // Reading through a combined key-and-value path applies the same type check.
    EXPECT_EQ(message([] {
                  ReadSettingText(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\StopOnExit");
              }),
              "Invalid data type for 'StopOnExit'");
    char buffer[10];
    EXPECT_EQ(message([&] {
                  ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, buffer, 10);
              }),
              "Invalid data type for 'EqPreset'");
}

// ---- the shared operations ----

TEST_F(SettingsTest, ValuesAreWrittenInTheirOwnKind) {
    // Each overload writes its own kind, and lines appear in the order written. Text is quoted,
    // integers are eight-digit two's-complement hex (200 is 000000c8, -5 is fffffffb), and bytes
    // are a hex list (-20 is ec, 20 is 14).
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, StopOnExitName, "1");
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 200);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, -5);
    const signed char gains[10] = {-20, -5, 0, 7, 20, 0, 0, 0, 0, 0};
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, gains, 10);
    EXPECT_EQ(ReadRaw(File), EmptyKeyFile + "\"StopOnExit\"=\"1\"\n"
                                            "\"XPos\"=dword:000000c8\n"
                                            "\"YPos\"=dword:fffffffb\n"
                                            "\"EqPreset\"=hex:ec,fb,00,07,14,00,00,00,00,00\n");
    EXPECT_EQ(ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 0), 200);
    EXPECT_EQ(ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 0), -5);
    signed char back[10] = {};
    // The read returns the number of bytes copied, and the bytes round-trip unchanged.
    EXPECT_EQ(ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, back, 10), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 10),
              std::string(reinterpret_cast<const char*>(gains), 10));
}

// The buffer is filled with a marker so the test can see whether a failed read wrote into it.
TEST_F(SettingsTest, ReadingBytes) {
    char buffer[10] = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd', '!'};
    // An absent value returns 0.
    EXPECT_EQ(ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, buffer, 10), 0);
    // Eleven bytes do not fit the ten-byte buffer, so the read throws and the buffer keeps its
    // marker.
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "12345678901", 11);
    EXPECT_THROW(ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, buffer, 10),
                 ERegistryError);
    EXPECT_EQ(std::string(buffer, 10), "untouched!");
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "abc", 3);
    // A shorter value returns its own length, 3, and fills only that many bytes.
    EXPECT_EQ(ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

// A length of zero or below writes nothing, so the file is never created.
TEST_F(SettingsTest, WritingNoBytesDoesNothing) {
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "abc", 0);
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "abc", -1);
    EXPECT_FALSE(fs::exists(File));
}

TEST_F(SettingsTest, ReadingNeverCreatesTheKey) {
    // Another key is written first, so the file exists and a read that added the settings key
    // would show up as a change.
    WriteSettingValue(HKEY_CURRENT_USER, "Software\\Other", "x", "1");
    const std::string before = ReadRaw(File);
    EXPECT_EQ(ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 7), 7);
    EXPECT_EQ(ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, StopOnExitName, "d"), "d");
    char buffer[1];
    EXPECT_EQ(ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, buffer, 1), 0);
    EXPECT_EQ(ReadSettingText(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\CddbServer"), "");
    // Missing values give the caller's defaults, zero bytes, or empty text, and the file stays
    // byte for byte the same.
    EXPECT_EQ(ReadRaw(File), before);
}

struct PathCase {
    const char* Path;
    bool Exists;
};

class ValuePathTest : public SettingsTest, public ::testing::WithParamInterface<PathCase> {};

// The path is split at its last backslash into key and value name, and both parts match without
// regard to case. A trailing backslash leaves an empty value name, and a path with no backslash at
// all finds nothing.
TEST_P(ValuePathTest, ACombinedPathSplitsAtItsLastBackslash) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 1);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, CddbServerName, "4");
    EXPECT_EQ(SettingValueExists(HKEY_CURRENT_USER, GetParam().Path), GetParam().Exists);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValuePathTest,
    ::testing::Values(PathCase{"Software\\Orvane Inc.\\SMR\\Std 1.0\\XPos", true},
                      PathCase{"SOFTWARE\\orvane inc.\\smr\\std 1.0\\xpos", true},
                      PathCase{"Software\\Orvane Inc.\\SMR\\Std 1.0\\CddbServer", true},
                      PathCase{"Software\\Orvane Inc.\\SMR\\Std 1.0\\YPos", false},
                      PathCase{"Software\\Orvane Inc.\\SMR\\XPos", false},
                      PathCase{"Software\\Orvane Inc.\\SMR\\Std 1.0\\", false},
                      PathCase{"XPos", false}));

// The same split and case-insensitive match apply here, and a missing value gives empty text.
TEST_F(SettingsTest, ReadSettingTextUsesTheSameSplit) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, CddbServerName, "4");
    EXPECT_EQ(ReadSettingText(HKEY_CURRENT_USER, "software\\orvane inc.\\smr\\std 1.0\\cddbserver"),
              "4");
    EXPECT_EQ(ReadSettingText(HKEY_CURRENT_USER, "Software\\Orvane Inc.\\SMR\\Std 1.0\\None"), "");
}

// ---- faults ----

TEST_F(SettingsTest, AMissingConfigFolderIsCreatedOnTheFirstWrite) {
    // The config folder does not exist yet, so this first write has to create it.
    ASSERT_FALSE(fs::exists(File.parent_path()));
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, StopOnExitName, "1");
    EXPECT_TRUE(GetStopOnExit());
}

TEST_F(SettingsTest, AConfigFolderThatCannotBeMadeGivesDefaultsAndWriteErrors) {
    // A plain file stands where the config folder should be, so the folder cannot be created.
    WriteRaw(Home.Root / "config", "a file where the folder should be");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SettingValueExists(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\XPos"));
    EXPECT_EQ(GetSampleRate(), 44100);
    std::string err = testing::internal::GetCapturedStderr();
    // The two reads give defaults and print one line between them.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    try {
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, StopOnExitName, "1");
        FAIL() << "no error";
    } catch (const ERegistryError& e) {
        // Writes cannot fall back to anything, so they throw, naming the value that could not be
        // set.
        EXPECT_STREQ(e.what(), "Failed to set data for 'StopOnExit'");
    }
    EXPECT_THROW(WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "a", 1),
                 ERegistryError);
}

TEST_F(SettingsTest, ABrokenStoreGivesDefaultsAndIsKept) {
    // The key's section line lacks its closing bracket, so the file cannot be parsed.
    const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0\n"
                               "\"SampleRate\"=\"1\"\n";
    WriteRaw(File, broken);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetSampleRate(), 44100);
    EXPECT_FALSE(SettingValueExists(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\XPos"));
    std::string err = testing::internal::GetCapturedStderr();
    // The failed parse is reported once, and the default sample rate is used rather than the "1"
    // in the damaged file.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The damaged file is kept beside the store with a ".broken" suffix.
    EXPECT_EQ(ReadRaw(File.string() + ".broken"), broken);
    // The store itself is replaced by an empty key, because the existence check creates the key.
    EXPECT_EQ(ReadRaw(File), EmptyKeyFile);
}

TEST_F(SettingsTest, AnInterruptedSettingWriteKeepsTheOldValue) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, SampleRateName, "1");
    // A hook that returns false makes replacing the store file fail, so the write throws.
    SetReplaceFileHook([](const std::string&) { return false; });
    EXPECT_THROW(WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, SampleRateName, "0"),
                 ERegistryError);
    SetReplaceFileHook(nullptr);
    // The failed write left the earlier "1" in place, which still maps to 11025.
    EXPECT_EQ(GetSampleRate(), 11025);
}

} // namespace
