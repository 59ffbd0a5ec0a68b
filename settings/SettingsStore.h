// The settings store: the settings key of the current user, its values, the six registry
// operations the whole program shares and the getters that turn stored text into validated
// values with fixed defaults.
//
// There is no copy of the settings in memory: every reader goes to the registry when it needs a
// value and every writer writes at once. Absent, empty or non-numeric values give the defaults
// without a message; a value stored with another type than the one read raises ERegistryError
// to the caller, as does a failed write.
//
// Threads: the user-interface thread only.
#pragma once

#include "platform/Registry.h"
#include "platform/cdaudio/CdSource.h"

#include <optional>
#include <string>
#include <string_view>

// ---- the settings key and its values ----

inline constexpr const char* SettingsKey = "Software\\Orvane Inc.\\SMR\\Std 1.0";

inline constexpr const char* StopOnExitName = "StopOnExit";   // string "1" / "0"
inline constexpr const char* PlaybackDevName = "PlaybackDev"; // string, decimal device index
inline constexpr const char* RecordDevName = "RecordDev";     // string, decimal device index
inline constexpr const char* CddbServerName = "CddbServer";   // string, decimal index 0..10
inline constexpr const char* SampleRateName = "SampleRate";   // string, decimal index 0..3
inline constexpr const char* XPosName = "XPos";               // dword: the window's TOP edge
inline constexpr const char* YPosName = "YPos";               // dword: the window's LEFT edge
inline constexpr const char* EqPresetName = "EqPreset";       // binary, 10 bytes
// Our own, beside the values above: the CD source chosen in the CD drive dialog (a device node
// or a disc image), used from the next start on; empty or absent: the first CD drive found,
// else the demo disc. The command line's --drive wins for its run.
inline constexpr const char* CdSourceName = "CdSource"; // string
// Our own: the read speed a CD drive is held to while the digital drive plays, as a multiple of
// real time (a quiet drive); 0 leaves the drive at its own speed.
inline constexpr const char* ReadSpeedName = "ReadSpeed"; // string, decimal 0..MaxReadSpeed
inline constexpr int MaxReadSpeed = 100;
// Our own: user and host for the CDDB hello, "user@host" (gnudb wants a real e-mail address
// there); empty or absent: the fixed hello.
inline constexpr const char* CddbHelloName = "CddbHello"; // string
// Our own: the MusicBrainz lookup that runs before CDDB's. "MusicBrainz": "0" turns it off (any
// other text, or none, leaves it on); the two servers as base URLs (http or https), empty or
// absent: the public services.
inline constexpr const char* MusicBrainzName = "MusicBrainz";             // string "1" / "0"
inline constexpr const char* MusicBrainzServerName = "MusicBrainzServer"; // string, URL
inline constexpr const char* CoverArtServerName = "CoverArtServer";       // string, URL
inline constexpr const char* DefaultMusicBrainzServer = "https://musicbrainz.org";
inline constexpr const char* DefaultCoverArtServer = "https://coverartarchive.org";

// The highest CDDB server index (the server list holds eleven).
inline constexpr int MaxCddbIndex = 10;
// The sample rates by their stored index; any other index means the last one.
inline constexpr int SampleRates[] = {8000, 11025, 22050, 44100};
inline constexpr int DefaultSampleRate = 44100;

// ---- the shared registry operations ----
// Each opens its key for its own use and closes it before returning.

// The value `name` of `key`, read in the kind of `def` (text: a string value, integer: a 32-bit
// integer value). The key is not created. A missing key or value gives def; a value of another
// type raises "Invalid data type for '<name>'".
std::string ReadSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                             const std::string& def);
std::string ReadSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                             const char* def);
int ReadSettingValue(TRegistryRoot root, const std::string& key, const std::string& name, int def);

// Writes `value` in its own kind (text: string value, integer: 32-bit integer value), creating
// every missing part of the key and replacing a value of the same name whatever its type.
// Failure: "Failed to set data for '<name>'".
void WriteSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                       const std::string& value);
void WriteSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                       const char* value);
void WriteSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                       int value);

// Reads a binary value into buffer and returns its size; 0 when the key or the value is missing.
// The key is not created. A value that is not binary, or longer than `length`, raises
// "Invalid data type for '<name>'" and leaves the buffer untouched.
int ReadSettingBytes(TRegistryRoot root, const std::string& key, const std::string& name,
                     void* buffer, int length);

// Writes `length` bytes as a binary value, creating the key. A length of 0 or less does nothing.
void WriteSettingBytes(TRegistryRoot root, const std::string& key, const std::string& name,
                       const void* buffer, int length);

// `path` is the key path and the value name in one string ("Software\...\Std 1.0\XPos"), split
// at its last backslash. The key is created when missing (so the first start brings the settings
// key into being); if it cannot be created the test still answers from what is stored, and one
// line goes to stderr. Returns whether the value exists.
bool SettingValueExists(TRegistryRoot root, const std::string& path);

// The string value named by `path` (split as for SettingValueExists), without creating the key.
// A missing key or value gives "". A value of another type raises "Invalid data type".
std::string ReadSettingText(TRegistryRoot root, const std::string& path);

// ---- reading numbers ----

// The conversion of stored text to a number: an optional sign and decimal digits that fit a
// 32-bit integer. Anything else (including blanks, an empty text or hexadecimal) is no number.
std::optional<int> SettingTextToInt(std::string_view text);

// ---- the getters of the main window ----
// Each reads its value from the settings key under HKEY_CURRENT_USER as text ("" by default).
// A value stored with another type than string gives the getter's default and one line on
// stderr (the program starts with its defaults rather than failing half-way).
// The main window forwards its methods of the same names to these, passing the device counts
// of the device lists.

// True only when "StopOnExit" is exactly "1": the disc keeps playing after the program exits.
bool GetStopOnExit();
// "PlaybackDev": n when it is below playbackDeviceCount (negative numbers come back unchanged),
// else 0; 0 for an empty or non-numeric text.
int GetPlaybackDevice(int playbackDeviceCount);
// "RecordDev", bounded like GetPlaybackDevice by the number of recording devices.
int GetRecordDevice(int recordDeviceCount);
// "CddbServer": n when n <= 10 (no lower bound), else 0; 0 for an empty or non-numeric text.
int GetCddbIndex();
// "SampleRate" in Hz: 0 -> 8000, 1 -> 11025, 2 -> 22050, anything else (and empty or
// non-numeric text) -> 44100.
int GetSampleRate();

// "CdSource": the CD source the CD drive dialog stored, as stored; "" when there is none (also
// for a value of another type, with one line on stderr).
std::string GetCdSource();

// "ReadSpeed": n when 0 <= n <= MaxReadSpeed, else (also for an empty or non-numeric text, and a
// value of another type, with one line on stderr) kDefaultReadSpeed.
int GetReadSpeed();
// "CddbHello" as stored; "" when there is none (also for a value of another type, with one line
// on stderr). CddbHelloLine (cddb/functii.h) checks its form.
std::string GetCddbHello();

// "MusicBrainz": false only when it is exactly "0" (also true for a value of another type, with
// one line on stderr).
bool GetMusicBrainz();
// "MusicBrainzServer" / "CoverArtServer" as stored, without trailing slashes; the default for an
// empty or absent value, or one of another type (with one line on stderr).
std::string GetMusicBrainzServer();
std::string GetCoverArtServer();

// The CDDB client's own reading of "CddbServer" (through ReadSettingText): the index when it is
// a number from 0 to 10, else 0 (also for a value of another type, with one line on stderr).
int ReadCddbServerIndex();
