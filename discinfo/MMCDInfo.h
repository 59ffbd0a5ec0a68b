// The disc monitor and the disc's entry in the disc database (cdplayer.ini).
//
// TMMCDInfo polls the CD device (Player) on a timer, notices the tray opening and closing, and,
// once an audio disc is in the drive, computes the disc's database key, loads its entry from the
// database file over the default entry and announces the disc with OnReady. It holds the entry
// (artist, title, track titles, play order) for the rest of the program; the CDDB lookup
// replaces it and has it written back with SaveDiscInfo.
//
// Thread: everything runs on the Qt UI thread; the poll timer is a QTimer and every
// notification is called from its tick (or from Poll when a caller drives it).
#pragma once

#include "platform/ProfileFile.h"
#include "platform/cdaudio/CDAudio.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

class QTimer;

class TMMCDInfo : public QObject {
    Q_OBJECT
public:
    // The key of "no audio disc identified"; never a section name.
    static constexpr const char* kNoDisc = "No Disc";
    static constexpr int kMaxTextLength = 49;

    // Interval 500, Enabled, IniFile = WindowsDirectory() + "/cdplayer.ini", no Player, a rescan
    // pending. The poll timer starts at once.
    explicit TMMCDInfo(QObject* owner = nullptr);
    ~TMMCDInfo() override;

    // Period of the poll timer in milliseconds. An unchanged value is ignored; a new one takes
    // effect on the timer at once. With a period of 0 or less the timer does not run.
    int Interval() const { return FInterval; }
    void SetInterval(int milliseconds);
    // The poll timer runs.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);

    // Path of the disc database file. A bare file name goes into the Windows directory; a path
    // with an empty file name (ending in '/'), or the current path, changes nothing.
    const std::string& IniFile() const { return FIniFile; }
    void SetIniFile(const std::string& path);

    // The device that is polled, not owned. Becomes null by itself when the device is destroyed;
    // polling then goes on with only OnTimer.
    TCDAudio* Player() const { return FPlayer; }
    void SetPlayer(TCDAudio* player) { FPlayer = player; }

    // Notifications; each passes this component as the sender.
    TNotifyEvent OnTimer;     // every tick, after the door and disc checks
    TNotifyEvent OnDoorOpen;  // the tray was seen opening
    TNotifyEvent OnDoorClose; // the tray was seen closing
    TNotifyEvent OnReady;     // an audio disc was identified and its entry loaded

    // --- The disc's entry ---
    // Section name of the disc in the database file; kNoDisc while no audio disc is identified.
    std::string DiscKey = kNoDisc;
    // 1 for every entry the program builds or accepts; 0 after creation.
    uint8_t EntryType = 0;

    // At most 49 characters (UTF-8 code points); a longer text is cut when stored.
    const std::string& Artist() const { return FArtist; }
    void SetArtist(const std::string& text);
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& text);

    // The MusicBrainz release the entry was taken from (key "MusicBrainzRelease" of the disc's
    // section; written only when set), so that its cached cover is found again without asking
    // anyone; "" for an entry from anywhere else. Kept as stored: whoever builds a path from it
    // checks its form (ValidMbid).
    std::string ReleaseId;

    // Number of tracks of the entry.
    uint8_t NumTracks() const { return FNumTracks; }
    // Index i holds the title of track i + 1. After LoadDiscInfo the list has at least
    // NumTracks() entries (missing ones get their default "Track n").
    const std::vector<std::string>& TrackTitles() const { return FTrackTitles; }
    // Replaces the list's content with a copy of titles (passing the own list changes nothing).
    void SetTrackTitles(const std::vector<std::string>& titles);

    // Number of entries in PlayOrder. An unchanged value does nothing; a new one replaces the
    // block with a zero-filled block of that size (none for 0).
    uint8_t NumPlay() const { return static_cast<uint8_t>(FPlayOrder.size()); }
    void SetNumPlay(uint8_t count);
    // 0-based track indexes in playing order, NumPlay() of them.
    const std::vector<uint8_t>& PlayOrder() const { return FPlayOrder; }
    void SetPlayOrder(int index, uint8_t track); // ignored outside 0 ... NumPlay() - 1

    // --- Disc database (cdplayer.ini) ---
    // Sets DiscKey from the player's table of contents (the player's device must be open).
    void ComputeDiscKey();
    // Sets the default entry for the disc in the drive; nothing unless the player is open. The
    // disc's CD-Text, where it has any, gives the artist, title and track titles in place of
    // "New Artist", "New Title" and "Track n". Nothing is written to IniFile.
    void ResetDiscInfo();
    // ResetDiscInfo, then overlays the disc's section of IniFile.
    void LoadDiscInfo();
    // Replaces the disc's section with the entry in one atomic write; nothing for kNoDisc.
    // Throws EProfileError ("Unable to write to <path>") when the file cannot be written.
    void SaveDiscInfo();

    // The player is open, reports a disc, and its track 1 is an audio track.
    bool AudioDiscPresent() const;

    // The device now holds another disc without its tray having moved (it was opened on another
    // source): the next tick identifies the disc anew.
    void Rescan() { FRescanPending = true; }

    // One tick of the poll timer: door check, rescan, OnTimer. Public so that tests and
    // benchmarks can tick without waiting for the timer.
    void Poll();

    // The timer (for tests that check its period and state).
    const QTimer* PollTimer() const { return FPollTimer; }

protected:
    virtual void DoReady();
    virtual void DoDoorOpen();
    virtual void DoDoorClose();

private:
    static std::string DefaultTrackTitle(int index);
    void UpdateTimer();

    int FInterval = 500;
    bool FEnabled = true;
    bool FDoorIsOpen = false;
    bool FRescanPending = true;
    bool FDeviceLost = false; // a tick found the player's device closed
    std::string FIniFile;
    TProfileFile FIni{""};
    QPointer<TCDAudio> FPlayer;
    QTimer* FPollTimer = nullptr;
    std::string FArtist, FTitle;
    uint8_t FNumTracks = 0;
    std::vector<std::string> FTrackTitles;
    std::vector<uint8_t> FPlayOrder;
};
