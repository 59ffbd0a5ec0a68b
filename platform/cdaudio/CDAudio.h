// The CD device: the media player control through which every part of the program commands the
// drive and asks it for its state and table of contents, with the behaviour of a Windows MCI
// CD-audio device. The drive itself is a backend (CdDrive.h): the digital drive (disc images and
// device nodes read digitally onto the internal CD line) or the analogue drive (a device node
// playing through its own analogue output).
//
// Thread: every operation runs on the thread that owns the object, the Qt UI thread, and returns
// without waiting on the disc. The end of a play request is reported later through OnNotify on
// the same thread (a queued call), never from inside the request.
//
// Addresses follow MCI: absolute frame addresses with track 1 of a disc image at 00:02:00, TMSF
// positions and start or end points in the normal time format (tfTMSF, set by Open), absolute
// MSF addresses in tfMSF, lengths always MSF, the last track's length one frame short of the
// lead-out, and the disc's length the sum of its track lengths (lead-out - first track - 1).
#pragma once

#include "platform/cdaudio/CdDrive.h"
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CdTime.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A failure of the device: "No MCI device open", or the backend's reason for an open that failed.
class EMCIDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Device modes, with the values of MCI_MODE_NOT_READY ... MCI_MODE_OPEN.
enum TMPModes { mpNotReady = 0, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

// Outcome of the play request whose end OnNotify reports.
enum TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

// The two time formats the CD device exchanges positions in (values as in the VCL control).
enum TMPTimeFormats { tfMSF = 2, tfTMSF = 10 };

// Track types (MCI_CDA_TRACK_AUDIO / MCI_CDA_TRACK_OTHER).
enum TCdTrackType { ttAudio, ttOther };

// Single-subscriber notification; sender is the object that raises it.
using TNotifyEvent = std::function<void(QObject* sender)>;

class TCDAudio : public QObject {
    Q_OBJECT
public:
    // The backend comes from a factory so that Open can make a fresh one each time.
    using TDriveFactory = std::function<std::unique_ptr<TCdDrive>()>;

    explicit TCDAudio(QObject* parent = nullptr);
    ~TCDAudio() override;

    // Where the next Open finds its drive. A source uses CreateCdDrive(source).
    void SetSource(const TCdSource& source);
    void SetDriveFactory(TDriveFactory factory);
    const TCdSource& Source() const { return FSource; }

    // Open: closes the device if it is open, makes and opens the drive, sets tfTMSF, forgets the
    // start and end points. Throws EMCIDeviceError with the backend's reason on failure (the
    // device is then closed); the reason also goes to stderr as one line, once until it changes
    // or an open succeeds.
    void Open();
    // Close: ends a play request (aborted) and releases the drive. Nothing when not open.
    void Close();

    // The device identifier: non-zero while open, 0 while not open.
    unsigned DeviceID() const { return FDeviceID; }

    // Current mode. mpNotReady while not open or when the drive has no disc; mpOpen while the
    // tray is out. Never throws.
    TMPModes Mode() const;

    // Current position in the time format: TMSF (track, minute, second, frame within the track)
    // or absolute MSF. 0 while not open or without a disc. Never throws.
    uint32_t Position() const;

    // Stops and stands at p (TMSF or MSF as the time format). A play request in progress ends
    // aborted. A p outside the disc is recorded as an error and changes nothing. Throws
    // "No MCI device open" when not open.
    void Seek(uint32_t p);

    // Number of tracks; 0 without a disc. Throws "No MCI device open" when not open.
    int Tracks() const;

    // Length of track t (1-based), MSF; the last track's is one frame short of the lead-out.
    // 0 for a track the disc does not have. Throws "No MCI device open" when not open.
    uint32_t TrackLength(int t) const;

    // Start of track t: TMSF (t, 0, 0, 0) in tfTMSF, the absolute MSF address in tfMSF.
    // 0 for a track the disc does not have, or while not open. Never throws.
    uint32_t TrackPosition(int t) const;

    // Length of the whole disc, MSF in either time format (as MCI reports it). 0 without a
    // disc or while not open.
    uint32_t Length() const;

    TMPTimeFormats TimeFormat() const { return FTimeFormat; }
    void SetTimeFormat(TMPTimeFormats format) { FTimeFormat = format; }

    // One-shot points: the next Play starts at StartPos / ends at EndPos (in the time format at
    // the moment of the play) and then forgets them.
    void SetStartPos(uint32_t p);
    void SetEndPos(uint32_t p);
    bool HasStartPos() const { return FUseFrom; }
    bool HasEndPos() const { return FUseTo; }

    // Starts a play request and returns at once: from the start point, else from the current
    // position, to the end point, else to the end of the disc; with neither point and the
    // position at the end of the disc it starts from the beginning. A request still in progress
    // ends superseded. Every play request ends with exactly one OnNotify: successful when it
    // reached its end point, superseded, aborted, or failure (also when the drive refused it at
    // once; the reason is kept in ErrorMessage, and a request still in progress goes on as if
    // the refused one had not been made). Throws "No MCI device open" when not open.
    void Play();

    // Queues the disc to go on, when the play request in progress reaches its end point, from
    // there to p (Cue) or to the end of the disc (CueToEnd), without a seam: the frame after the
    // end point follows it at once. The request then ends successful when its end is heard and
    // a new request, the continuation, is in progress (Continued() is true inside that
    // OnNotify). A later Play, Resume, Pause, Stop, Seek, SetDoor or Close drops the cue.
    // Nothing when nothing plays, p lies before the end point, or the drive cannot go on
    // without a seam (then the request ends as it would have, and Continued() is false).
    // Throws "No MCI device open".
    void Cue(uint32_t p);
    void CueToEnd();
    // Inside OnNotify: the request that ended was followed by its cue, which plays now.
    bool Continued() const { return FContinued; }

    // Stops; a play request in progress ends aborted. Throws "No MCI device open".
    void Stop();

    // Toggles: pauses when playing (the request ends aborted), resumes when paused.
    // Throws "No MCI device open".
    void Pause();

    // Goes on playing from the paused point, to the end point if one is set, else to where the
    // paused request was going; when the device is not paused, plays. Nothing the pause held
    // back is lost or played twice (the drive goes on from the first frame not yet played).
    // Throws "No MCI device open".
    void Resume();

    // Moves the tray out (open = true) or in. A play request in progress ends aborted. A drive
    // that refuses records the error. Nothing when not open.
    void SetDoor(bool open);

    // A disc is in the drive (MCI_STATUS_MEDIA_PRESENT). False while not open. Never throws.
    bool MediaPresent() const;

    // The drive has looked at its tray and disc since Open: at once for a disc image, a moment
    // later for a device node. Until then MediaPresent is false whatever is in the drive. False
    // while not open. Never throws.
    bool DiscKnown() const;

    // Type of track t (MCI_CDA_STATUS_TYPE_TRACK); ttOther for a track the disc does not have
    // or while not open. Never throws.
    TCdTrackType TrackType(int t) const;

    // The CD-Text of the disc in the drive; empty without a disc or while not open. Never throws.
    TCdText CdText() const;

    // Sectors the drive played as silence since Open because they could not be read in time;
    // 0 while not open. Never throws.
    uint64_t Unreadable() const;

    // Outcome of the request whose end OnNotify is reporting (valid inside the handler).
    TMPNotifyValues NotifyValue() const { return FNotifyValue; }

    // The last recorded error of a play, seek or door request (0 / empty: none).
    int Error() const { return FError; }
    const std::string& ErrorMessage() const { return FErrorMessage; }

    // The end of a play request; sender is this device.
    TNotifyEvent OnNotify;

    // Position of an absolute frame address in the current time format (TMSF or MSF), and the
    // other way round; for callers that keep frame counts. Valid while a disc is known.
    uint32_t PackAddress(int32_t address) const;
    bool UnpackAddress(uint32_t p, int32_t& address) const;

signals:
    // Raised with OnNotify, for observers that prefer a signal.
    void Notified(int outcome);

private:
    void RequireOpen() const;
    void EndRequest(TMPNotifyValues outcome);
    void PostNotify(TMPNotifyValues outcome);
    void DriveEnded(uint64_t request, bool reached, uint64_t next);
    void QueueOn(int32_t to);
    void RecordError(const std::string& message);
    std::shared_ptr<const TCdToc> Toc() const;

    TCdSource FSource;
    TDriveFactory FFactory;
    std::unique_ptr<TCdDrive> FDrive;
    unsigned FDeviceID = 0;
    TMPTimeFormats FTimeFormat = tfTMSF;
    bool FUseFrom = false, FUseTo = false;
    uint32_t FFrom = 0, FTo = 0;
    uint64_t FNextRequest = 1;
    uint64_t FPending = 0;   // the play request in progress, 0: none
    int32_t FPendingEnd = 0; // where it was going (for Resume)
    int32_t FPausedEnd = -1; // where the paused request was going, -1: not paused by us
    uint64_t FCued = 0;      // the request queued to follow the one in progress, 0: none
    int32_t FCuedEnd = 0;
    bool FContinued = false;
    TMPNotifyValues FNotifyValue = nvSuccessful;
    int FError = 0;
    std::string FErrorMessage;
    std::string FReportedError; // the open failure last written to stderr
};

// Sets the device's time format for a scope and puts the one it found back at the scope's end,
// also when the scope is left by an exception.
class TTimeFormatScope {
public:
    TTimeFormatScope(TCDAudio& player, TMPTimeFormats format)
        : FPlayer(player), FSaved(player.TimeFormat()) {
        player.SetTimeFormat(format);
    }
    ~TTimeFormatScope() { FPlayer.SetTimeFormat(FSaved); }
    TTimeFormatScope(const TTimeFormatScope&) = delete;
    TTimeFormatScope& operator=(const TTimeFormatScope&) = delete;

private:
    TCDAudio& FPlayer;
    TMPTimeFormats FSaved;
};
