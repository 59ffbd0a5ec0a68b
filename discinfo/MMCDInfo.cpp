#include "discinfo/MMCDInfo.h"

#include "platform/Paths.h"

#include <QTimer>

#include <charconv>
#include <cstdio>

namespace {

constexpr const char* kNewArtist = "New Artist";
constexpr const char* kNewTitle = "New Title";
constexpr const char* kTrack = "Track";

// The first max characters of text; UTF-8 sequences count as one character and are not split.
// A byte that is not part of a sequence (a text in a Windows code page) is a character of its
// own, so that a lead byte never swallows more continuation bytes than its sequence holds.
std::string CutText(const std::string& text, size_t max) {
    size_t chars = 0, i = 0;
    while (i < text.size() && chars < max) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t end = i + length;
        ++i;
        while (i < text.size() && i < end && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++chars;
    }
    return text.substr(0, i);
}

// A decimal integer as a play order token: optional sign, then digits only, within int.
bool ParseDecimal(const std::string& token, int& value) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    auto [stop, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && stop == end;
}

} // namespace

TMMCDInfo::TMMCDInfo(QObject* owner) : QObject(owner) {
    std::string directory = WindowsDirectory();
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    SetIniFile(directory + "cdplayer.ini");
    FPollTimer = new QTimer(this);
    connect(FPollTimer, &QTimer::timeout, this, &TMMCDInfo::Poll);
    FPollTimer->start(FInterval);
}

TMMCDInfo::~TMMCDInfo() = default;

void TMMCDInfo::SetInterval(int milliseconds) {
    if (milliseconds == FInterval)
        return;
    FInterval = milliseconds;
    UpdateTimer();
}

void TMMCDInfo::SetEnabled(bool enabled) {
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    UpdateTimer();
}

// The timer runs while enabled with a period above zero. A period of zero would fire at every
// turn of the event loop and keep the UI thread busy polling the drive, so, like a window timer
// without a period, it does not run at all.
void TMMCDInfo::UpdateTimer() {
    if (FEnabled && FInterval > 0)
        FPollTimer->start(FInterval);
    else
        FPollTimer->stop();
}

void TMMCDInfo::SetIniFile(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (path == FIniFile || name.empty())
        return;
    if (directory.empty()) {
        directory = WindowsDirectory();
        if (directory.empty() || directory.back() != '/')
            directory += '/';
    }
    FIniFile = directory + name;
    FIni = TProfileFile(FIniFile);
}

void TMMCDInfo::SetArtist(const std::string& text) {
    FArtist = CutText(text, kMaxTextLength);
}

void TMMCDInfo::SetTitle(const std::string& text) {
    FTitle = CutText(text, kMaxTextLength);
}

void TMMCDInfo::SetTrackTitles(const std::vector<std::string>& titles) {
    if (&titles != &FTrackTitles)
        FTrackTitles = titles;
}

void TMMCDInfo::SetNumPlay(uint8_t count) {
    if (count == FPlayOrder.size())
        return;
    FPlayOrder.assign(count, 0);
}

void TMMCDInfo::SetPlayOrder(int index, uint8_t track) {
    if (index >= 0 && static_cast<size_t>(index) < FPlayOrder.size())
        FPlayOrder[static_cast<size_t>(index)] = track;
}

std::string TMMCDInfo::DefaultTrackTitle(int index) {
    return std::string(kTrack) + " " + std::to_string(index + 1);
}

void TMMCDInfo::Poll() {
    if (!FPlayer || FPlayer->DeviceID() == 0) {
        // The drive went away (or never came): whatever is in it when it comes back has to be
        // identified anew, as after the tray was open.
        FDeviceLost = true;
    } else {
        if (FDeviceLost) {
            FDeviceLost = false;
            FRescanPending = true;
        }
        TMPModes mode = FPlayer->Mode();
        if (mode == mpOpen && !FDoorIsOpen)
            DoDoorOpen();
        else if (mode != mpOpen && FDoorIsOpen)
            DoDoorClose();
        if (FRescanPending) {
            if (AudioDiscPresent()) {
                ComputeDiscKey();
                LoadDiscInfo();
                DoReady();
            } else {
                DiscKey = kNoDisc;
            }
        }
    }
    if (OnTimer)
        OnTimer(this);
}

void TMMCDInfo::DoDoorOpen() {
    FDoorIsOpen = true;
    FRescanPending = true;
    if (OnDoorOpen)
        OnDoorOpen(this);
}

void TMMCDInfo::DoDoorClose() {
    FDoorIsOpen = false;
    if (OnDoorClose)
        OnDoorClose(this);
}

void TMMCDInfo::DoReady() {
    FRescanPending = false;
    if (OnReady)
        OnReady(this);
}

bool TMMCDInfo::AudioDiscPresent() const {
    if (!FPlayer || FPlayer->DeviceID() == 0)
        return false;
    if (!FPlayer->MediaPresent())
        return false;
    return FPlayer->TrackType(1) == ttAudio;
}

void TMMCDInfo::ComputeDiscKey() {
    if (!FPlayer || FPlayer->DeviceID() == 0)
        return;
    TCDAudio& player = *FPlayer;
    uint32_t sum = 0;
    {
        TTimeFormatScope msf(player, tfMSF);
        int tracks = player.Tracks();
        for (int i = 1; i <= tracks; ++i) {
            uint32_t start = player.TrackPosition(i);
            sum += MSFMinute(start) * 65536 + MSFSecond(start) * 256 + MSFFrame(start);
        }
        if (player.Tracks() < 3)
            sum += static_cast<uint32_t>(MSFFrames(player.Length()));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(sum));
    DiscKey = text;
}

void TMMCDInfo::ResetDiscInfo() {
    ReleaseId.clear();
    if (!FPlayer || FPlayer->DeviceID() == 0)
        return;
    // A disc with CD-Text names itself: its texts stand in for the defaults (in memory only; the
    // database gets them when a lookup stores the entry).
    const TCdText text = FPlayer->CdText();
    EntryType = 1;
    FArtist = text.Performer.empty() ? kNewArtist : CutText(text.Performer, kMaxTextLength);
    FTitle = text.Title.empty() ? kNewTitle : CutText(text.Title, kMaxTextLength);
    FNumTracks = static_cast<uint8_t>(FPlayer->Tracks() % 256);
    SetNumPlay(FNumTracks);
    FTrackTitles.clear();
    for (int i = 0; i < FNumTracks; ++i) {
        const std::string& title = text.Track(i + 1);
        FTrackTitles.push_back(title.empty() ? DefaultTrackTitle(i) : title);
        FPlayOrder[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
}

void TMMCDInfo::LoadDiscInfo() {
    ResetDiscInfo();
    if (DiscKey == kNoDisc)
        return;
    // The whole entry comes from one reading of the database file, which may hold thousands of
    // discs; the keys are then looked up in the order and by the rules of single reads.
    const TProfileSection entry = FIni.ReadSection(DiscKey);
    if (entry.ReadInteger("EntryType", 0) != 1)
        return;
    EntryType = 1;
    SetArtist(entry.ReadString("artist", FArtist));
    SetTitle(entry.ReadString("title", FTitle));
    ReleaseId = entry.ReadString("MusicBrainzRelease", "");
    FNumTracks = static_cast<uint8_t>(entry.ReadInteger("numtracks", FNumTracks));
    // The stored track count may exceed the drive's: those tracks get their default titles, so
    // the list always has a title for every track of the entry.
    while (FTrackTitles.size() < FNumTracks)
        FTrackTitles.push_back(DefaultTrackTitle(static_cast<int>(FTrackTitles.size())));
    for (int i = 0; i < FNumTracks; ++i) {
        std::string& title = FTrackTitles[static_cast<size_t>(i)];
        title = entry.ReadString(std::to_string(i), title);
    }
    SetNumPlay(static_cast<uint8_t>(entry.ReadInteger("numplay", NumPlay())));
    std::string order = entry.ReadString("order", "");
    if (order.empty())
        return;
    order += ' ';
    for (size_t i = 0; i < FPlayOrder.size(); ++i) {
        std::string token = order.substr(0, order.find(' '));
        int value = 0;
        if (ParseDecimal(token, value)) {
            FPlayOrder[i] = static_cast<uint8_t>(value);
            order.erase(0, token.size() + 1);
        } else {
            FPlayOrder[i] = static_cast<uint8_t>(i);
        }
        if (FPlayOrder[i] >= FNumTracks)
            FPlayOrder[i] = static_cast<uint8_t>(i);
    }
}

void TMMCDInfo::SaveDiscInfo() {
    if (DiscKey == kNoDisc)
        return;
    std::vector<std::pair<std::string, std::string>> keys;
    keys.emplace_back("EntryType", std::to_string(EntryType));
    keys.emplace_back("artist", FArtist);
    keys.emplace_back("title", FTitle);
    keys.emplace_back("numtracks", std::to_string(FNumTracks));
    // A title list shorter than the entry (a lookup that brought fewer titles) stands in with the
    // default titles for the missing tracks.
    auto title = [&](int i) {
        return static_cast<size_t>(i) < FTrackTitles.size() ? FTrackTitles[static_cast<size_t>(i)]
                                                            : DefaultTrackTitle(i);
    };
    bool differs = false;
    for (int i = 0; i < FNumTracks && !differs; ++i)
        differs = title(i) != DefaultTrackTitle(i);
    if (differs)
        for (int i = 0; i < FNumTracks; ++i)
            keys.emplace_back(std::to_string(i), title(i));
    std::string order;
    for (uint8_t track : FPlayOrder)
        order += std::to_string(track) + " ";
    keys.emplace_back("order", order);
    keys.emplace_back("numplay", std::to_string(NumPlay()));
    if (!ReleaseId.empty())
        keys.emplace_back("MusicBrainzRelease", ReleaseId);
    FIni.WriteSection(DiscKey, keys);
}
