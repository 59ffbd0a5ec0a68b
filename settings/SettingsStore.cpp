/*
 * Implements the settings store on top of the registry wrapper. Each operation builds a TKeyAccess
 * that opens one key for that call only and releases it in its destructor, so no key stays open
 * between calls, even when a read or write throws. The getters read text through ReadSettingsText,
 * which turns an ERegistryError into empty text plus one stderr line. The numeric getters then
 * pass through ReadNumber, which parses with SettingTextToInt and applies each getter's own range
 * lambda. Writers throw when the key cannot be opened or created; readers fall back to their
 * default.
 */
#include "settings/SettingsStore.h"

#include "platform/TextRules.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// A registry opened on one key for the length of one operation; closed again on every way out.
class TKeyAccess {
public:
    // FOpen only records whether OpenKey succeeded. The destructor calls CloseKey either way, so
    // every return path and every exception after construction pairs the open with one CloseKey.
    TKeyAccess(TRegistryRoot root, const std::string& key, bool canCreate) : FRegistry(root) {
        FOpen = FRegistry.OpenKey(key, canCreate);
    }
    ~TKeyAccess() { FRegistry.CloseKey(); }
    // The class cannot be copied, so each open key has exactly one owner that releases it.
    TKeyAccess(const TKeyAccess&) = delete;
    TKeyAccess& operator=(const TKeyAccess&) = delete;

    bool Open() const { return FOpen; }
    TRegistry* operator->() { return &FRegistry; }

private:
    TRegistry FRegistry;
    bool FOpen = false;
};

// "key\name" split at the last backslash; the key part keeps that backslash.
std::pair<std::string, std::string> SplitValuePath(const std::string& path) {
    // Example: "A\B\XPos" gives {"A\B\", "XPos"}. A path without a backslash gives an empty key
    // and the whole text as the name.
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A getter's text. A value stored with another type is not the getter's to fix: it reads as
// absent, so the getter gives its default, and one line on stderr says so. The value itself is
// left as it is until the user changes that setting.
std::string ReadSettingsText(const char* name) {
    try {
        return ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, name, "");
    } catch (const ERegistryError& e) {
        std::fprintf(stderr, "sonmira: %s; using the default\n", e.what());
        return {};
    }
}

// Reading a number, as every getter does: empty or non-numeric text gives `def`, a number goes
// through the getter's range rule.
template <typename TRule> int ReadNumber(const char* name, int def, TRule rule) {
    std::string text = ReadSettingsText(name);
    if (text.empty())
        return def;
    // A non-numeric text such as "abc" or " 3" gives no number, so the rule is skipped and def is
    // returned.
    std::optional<int> n = SettingTextToInt(text);
    return n ? rule(*n) : def;
}

} // namespace

std::string ReadSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                             const std::string& def) {
    TKeyAccess reg(root, key, false);
    // ValueExists is checked first, so a missing value returns def without calling ReadString.
    if (!reg.Open() || !reg->ValueExists(name))
        return def;
    return reg->ReadString(name);
}

std::string ReadSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                             const char* def) {
    // A null def is treated as an empty string.
    return ReadSettingValue(root, key, name, std::string(def ? def : ""));
}

int ReadSettingValue(TRegistryRoot root, const std::string& key, const std::string& name, int def) {
    TKeyAccess reg(root, key, false);
    if (!reg.Open() || !reg->ValueExists(name))
        return def;
    return reg->ReadInteger(name);
}

void WriteSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                       const std::string& value) {
    TKeyAccess reg(root, key, true);
    // A key that cannot be opened or created throws here, before anything is written.
    if (!reg.Open())
        throw ERegistryError("Failed to set data for '" + name + "'");
    reg->WriteString(name, value);
}

void WriteSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                       const char* value) {
    WriteSettingValue(root, key, name, std::string(value ? value : ""));
}

void WriteSettingValue(TRegistryRoot root, const std::string& key, const std::string& name,
                       int value) {
    TKeyAccess reg(root, key, true);
    if (!reg.Open())
        throw ERegistryError("Failed to set data for '" + name + "'");
    reg->WriteInteger(name, value);
}

int ReadSettingBytes(TRegistryRoot root, const std::string& key, const std::string& name,
                     void* buffer, int length) {
    TKeyAccess reg(root, key, false);
    if (!reg.Open() || !reg->ValueExists(name))
        return 0;
    return reg->ReadBinaryData(name, buffer, length);
}

void WriteSettingBytes(TRegistryRoot root, const std::string& key, const std::string& name,
                       const void* buffer, int length) {
    // This returns before the key is opened, so a zero length creates no key either.
    if (length <= 0)
        return;
    TKeyAccess reg(root, key, true);
    if (!reg.Open())
        throw ERegistryError("Failed to set data for '" + name + "'");
    reg->WriteBinaryData(name, buffer, length);
}

bool SettingValueExists(TRegistryRoot root, const std::string& path) {
    auto [key, name] = SplitValuePath(path);
    // canCreate is true here, so this existence test also brings a missing key into being.
    TKeyAccess reg(root, key, true);
    if (reg.Open())
        return reg->ValueExists(name);
    // The key could not be created (the registry said why on stderr). What is stored still
    // answers the question.
    TKeyAccess readOnly(root, key, false);
    return readOnly.Open() && readOnly->ValueExists(name);
}

std::string ReadSettingText(TRegistryRoot root, const std::string& path) {
    auto [key, name] = SplitValuePath(path);
    TKeyAccess reg(root, key, false);
    if (!reg.Open())
        return {};
    return reg->ReadString(name);
}

std::optional<int> SettingTextToInt(std::string_view text) {
    return ParseDecimalInt32(text);
}

bool GetStopOnExit() {
    // Any other text, such as "true" or " 1", reads as false.
    return ReadSettingsText(StopOnExitName) == "1";
}

int GetPlaybackDevice(int playbackDeviceCount) {
    // Example with 3 playback devices: "5" fails 5 < 3 and gives 0, while "-1" passes unchanged
    // because only the upper bound is checked.
    return ReadNumber(PlaybackDevName, 0, [&](int n) { return n < playbackDeviceCount ? n : 0; });
}

int GetRecordDevice(int recordDeviceCount) {
    return ReadNumber(RecordDevName, 0, [&](int n) { return n < recordDeviceCount ? n : 0; });
}

int GetCddbIndex() {
    return ReadNumber(CddbServerName, 0, [](int n) { return n <= MaxCddbIndex ? n : 0; });
}

int GetSampleRate() {
    // "2" gives 22050. "3" fails n < 3 and gives DefaultSampleRate, which equals SampleRates[3].
    // "7" also gives 44100.
    return ReadNumber(SampleRateName, DefaultSampleRate,
                      [](int n) { return n >= 0 && n < 3 ? SampleRates[n] : DefaultSampleRate; });
}

std::string GetCdSource() {
    return ReadSettingsText(CdSourceName);
}

int GetReadSpeed() {
    return ReadNumber(ReadSpeedName, kDefaultReadSpeed,
                      [](int n) { return n >= 0 && n <= MaxReadSpeed ? n : kDefaultReadSpeed; });
}

std::string GetCddbHello() {
    return ReadSettingsText(CddbHelloName);
}

bool GetMusicBrainz() {
    // The reverse of GetStopOnExit: empty or absent text leaves the lookup on.
    return ReadSettingsText(MusicBrainzName) != "0";
}

namespace {

std::string ServerSetting(const char* name, const char* def) {
    std::string text = ReadSettingsText(name);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text.empty() ? std::string(def) : text;
}

} // namespace

std::string GetMusicBrainzServer() {
    return ServerSetting(MusicBrainzServerName, DefaultMusicBrainzServer);
}

std::string GetCoverArtServer() {
    return ServerSetting(CoverArtServerName, DefaultCoverArtServer);
}

int ReadCddbServerIndex() {
    std::string text;
    try {
        // Joining with a backslash lets SplitValuePath recover SettingsKey plus the backslash as
        // the key and CddbServerName as the name.
        text = ReadSettingText(HKEY_CURRENT_USER, std::string(SettingsKey) + "\\" + CddbServerName);
    } catch (const ERegistryError& e) {
        std::fprintf(stderr, "sonmira: %s; using server 0\n", e.what());
        return 0;
    }
    if (text.empty())
        return 0;
    std::optional<int> n = SettingTextToInt(text);
    // Unlike GetCddbIndex, negative numbers are rejected too: "-2" gives 0 here but -2 from
    // GetCddbIndex.
    return n && *n >= 0 && *n <= MaxCddbIndex ? *n : 0;
}
