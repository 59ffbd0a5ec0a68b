#include "platform/cdaudio/CDAudio.h"

#include <QMetaObject>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kNotOpen = "No MCI device open";
constexpr const char* kOutOfRange =
    "The specified parameter is out of range for the specified command.";
constexpr int kErrorRefused = 1;
constexpr int kErrorOutOfRange = 2;

unsigned gNextDeviceID = 1;

} // namespace

TCDAudio::TCDAudio(QObject* parent) : QObject(parent) {}

TCDAudio::~TCDAudio() {
    // Queued reports of this device die with it (Qt drops calls whose context is gone); the
    // drive lets go of its report callback here, before the members it reports to go away,
    // without waiting for a worker that is busy with the disc.
    FDrive.reset();
}

void TCDAudio::SetSource(const TCdSource& source) {
    FSource = source;
    FFactory = nullptr;
}

void TCDAudio::SetDriveFactory(TDriveFactory factory) {
    FFactory = std::move(factory);
}

void TCDAudio::Open() {
    // A real tray stays where it is while the device is closed and reopened; a simulated one
    // would come back closed with the new backend, putting the disc back in behind the user's
    // back (the window reopens the device right after it sees the tray open).
    const bool simulatedTrayOpen = FDrive && FDrive->SimulatedTray() && FDrive->Status().TrayOpen;
    Close();
    std::unique_ptr<TCdDrive> drive = FFactory ? FFactory() : CreateCdDrive(FSource);
    if (!drive)
        throw EMCIDeviceError("There is no CD drive to open.");
    drive->SetPlayEnded([this](uint64_t request, bool reached, uint64_t next) {
        QMetaObject::invokeMethod(
            this, [this, request, reached, next] { DriveEnded(request, reached, next); },
            Qt::QueuedConnection);
    });
    std::string error;
    if (!drive->Open(error)) {
        if (error.empty())
            error = "The CD drive cannot be opened.";
        // The caller shows "Device Unavailable" and tries again at every tick: the reason goes
        // to stderr once, not at every attempt.
        if (error != FReportedError) {
            std::fprintf(stderr, "sonmira: %s\n", error.c_str());
            FReportedError = error;
        }
        throw EMCIDeviceError(error);
    }
    FReportedError.clear();
    if (simulatedTrayOpen && drive->SimulatedTray()) {
        std::string ignored;
        drive->SetDoor(true, ignored);
    }
    FDrive = std::move(drive);
    FDeviceID = gNextDeviceID++;
    if (gNextDeviceID == 0)
        gNextDeviceID = 1;
    FTimeFormat = tfTMSF;
    FUseFrom = FUseTo = false;
    FPending = 0;
    FPausedEnd = -1;
    FCued = 0;
}

void TCDAudio::Close() {
    if (!FDrive)
        return;
    if (FPending)
        EndRequest(nvAborted);
    FDrive.reset();
    FDeviceID = 0;
    FPausedEnd = -1;
    FCued = 0;
}

void TCDAudio::RequireOpen() const {
    if (!FDrive)
        throw EMCIDeviceError(kNotOpen);
}

std::shared_ptr<const TCdToc> TCDAudio::Toc() const {
    return FDrive ? FDrive->Toc() : nullptr;
}

TMPModes TCDAudio::Mode() const {
    if (!FDrive)
        return mpNotReady;
    TCdDriveStatus status = FDrive->Status();
    if (status.TrayOpen)
        return mpOpen;
    if (!status.MediaPresent)
        return mpNotReady;
    switch (status.State) {
    case TCdPlayState::Playing:
        return mpPlaying;
    case TCdPlayState::Paused:
        return mpPaused;
    case TCdPlayState::Stopped:
        break;
    }
    return mpStopped;
}

uint32_t TCDAudio::PackAddress(int32_t address) const {
    if (FTimeFormat == tfMSF)
        return FramesToMSF(address);
    auto toc = Toc();
    if (!toc || toc->Count() == 0)
        return 0;
    auto it = std::upper_bound(toc->Start.begin(), toc->Start.end(), address);
    int track = std::max(1, static_cast<int>(it - toc->Start.begin()));
    int64_t offset = std::max<int64_t>(0, int64_t{address} - toc->Start[track - 1]);
    return MakeTMSF(static_cast<uint32_t>(track),
                    static_cast<uint32_t>(offset / kCdFramesPerMinute),
                    static_cast<uint32_t>(offset / kCdFramesPerSecond % 60),
                    static_cast<uint32_t>(offset % kCdFramesPerSecond));
}

bool TCDAudio::UnpackAddress(uint32_t p, int32_t& address) const {
    auto toc = Toc();
    if (!toc || toc->Count() == 0)
        return false;
    int64_t a;
    if (FTimeFormat == tfMSF) {
        a = MSFFrames(p);
    } else {
        int track = static_cast<int>(TMSFTrack(p));
        if (track < 1 || track > toc->Count())
            return false;
        a = toc->Start[track - 1] + int64_t{TMSFMinute(p)} * kCdFramesPerMinute +
            int64_t{TMSFSecond(p)} * kCdFramesPerSecond + TMSFFrame(p);
    }
    if (a > toc->LeadOut)
        return false;
    address = static_cast<int32_t>(a);
    return true;
}

uint32_t TCDAudio::Position() const {
    if (!FDrive || !Toc())
        return 0;
    return PackAddress(FDrive->Status().Position);
}

void TCDAudio::RecordError(const std::string& message) {
    FError = message == kOutOfRange ? kErrorOutOfRange : kErrorRefused;
    FErrorMessage = message;
}

void TCDAudio::Seek(uint32_t p) {
    RequireOpen();
    int32_t address;
    if (!UnpackAddress(p, address)) {
        // Refused before anything moves: a play in progress goes on and keeps its report.
        RecordError(kOutOfRange);
        return;
    }
    if (FPending)
        EndRequest(nvAborted);
    FPausedEnd = -1;
    FDrive->Seek(address);
}

int TCDAudio::Tracks() const {
    RequireOpen();
    auto toc = Toc();
    return toc ? toc->Count() : 0;
}

uint32_t TCDAudio::TrackLength(int t) const {
    RequireOpen();
    auto toc = Toc();
    if (!toc || t < 1 || t > toc->Count())
        return 0;
    int64_t length = int64_t{toc->End(t)} - toc->Start[t - 1];
    if (t == toc->Count())
        length -= 1; // MCI reports the last track one frame short of the lead-out
    return FramesToMSF(length);
}

uint32_t TCDAudio::TrackPosition(int t) const {
    auto toc = Toc();
    if (!toc || t < 1 || t > toc->Count())
        return 0;
    if (FTimeFormat == tfMSF)
        return FramesToMSF(toc->Start[t - 1]);
    return MakeTMSF(static_cast<uint32_t>(t), 0, 0, 0);
}

uint32_t TCDAudio::Length() const {
    auto toc = Toc();
    if (!toc || toc->Count() == 0)
        return 0;
    return FramesToMSF(int64_t{toc->LeadOut} - toc->Start[0] - 1);
}

void TCDAudio::SetStartPos(uint32_t p) {
    FFrom = p;
    FUseFrom = true;
}

void TCDAudio::SetEndPos(uint32_t p) {
    FTo = p;
    FUseTo = true;
}

void TCDAudio::PostNotify(TMPNotifyValues outcome) {
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            FNotifyValue = outcome;
            if (OnNotify)
                OnNotify(this);
            emit Notified(outcome);
        },
        Qt::QueuedConnection);
}

void TCDAudio::EndRequest(TMPNotifyValues outcome) {
    FPending = 0;
    FCued = 0;
    PostNotify(outcome);
}

void TCDAudio::DriveEnded(uint64_t request, bool reached, uint64_t next) {
    if (request == 0 || request != FPending)
        return; // already reported as superseded or aborted
    FPending = 0;
    if (reached && next != 0 && next == FCued) {
        // The disc went on with the cue: it is the request in progress now.
        FPending = FCued;
        FPendingEnd = FCuedEnd;
        FContinued = true;
    }
    FCued = 0;
    FNotifyValue = reached ? nvSuccessful : nvFailure;
    if (OnNotify)
        OnNotify(this);
    FContinued = false;
    emit Notified(FNotifyValue);
}

void TCDAudio::Cue(uint32_t p) {
    RequireOpen();
    int32_t to;
    if (UnpackAddress(p, to))
        QueueOn(to);
}

void TCDAudio::CueToEnd() {
    RequireOpen();
    if (auto toc = Toc())
        QueueOn(toc->LeadOut);
}

void TCDAudio::QueueOn(int32_t to) {
    if (!FPending || to < FPendingEnd)
        return;
    const uint64_t request = FNextRequest++;
    if (FDrive->QueuePlay(request, to)) {
        FCued = request;
        FCuedEnd = to;
    }
}

void TCDAudio::Play() {
    RequireOpen();
    bool useFrom = FUseFrom, useTo = FUseTo;
    FUseFrom = FUseTo = false;
    const uint64_t request = FNextRequest++;
    std::string error;
    auto toc = Toc();
    int32_t from = 0, to = 0;
    bool ok = true;
    if (!toc) {
        error = Mode() == mpOpen ? "The drive's tray is open." : "There is no disc in the drive.";
        ok = false;
    } else {
        from = FDrive->Status().Position;
        to = toc->LeadOut;
        if (useFrom && !UnpackAddress(FFrom, from))
            ok = false;
        if (useTo && !UnpackAddress(FTo, to))
            ok = false;
        if (!useFrom && !useTo && from >= toc->LeadOut)
            from = toc->Start[0]; // at the end of the disc: start again from its beginning
        if (from > to)
            ok = false;
        if (!ok)
            error = kOutOfRange;
    }
    // A play the device refuses for its parameters changes nothing: the play in progress goes
    // on and keeps its report. One it takes replaces the play in progress.
    if (ok) {
        if (FPending)
            EndRequest(nvSuperseded);
        FPausedEnd = -1;
        FCued = 0;
        ok = FDrive->Play(request, from, to, error);
    }
    if (!ok) {
        RecordError(error);
        PostNotify(nvFailure);
        return;
    }
    FPending = request;
    FPendingEnd = to;
}

void TCDAudio::Stop() {
    RequireOpen();
    if (FPending)
        EndRequest(nvAborted);
    FPausedEnd = -1;
    FDrive->Stop();
}

void TCDAudio::Pause() {
    RequireOpen();
    TMPModes mode = Mode();
    if (mode == mpPlaying) {
        // A cue extends where the paused request was going.
        int32_t end = FPending ? (FCued ? FCuedEnd : FPendingEnd) : -1;
        FDrive->Pause();
        if (FPending)
            EndRequest(nvAborted);
        FPausedEnd = end;
    } else if (mode == mpPaused) {
        Resume();
    }
}

void TCDAudio::Resume() {
    RequireOpen();
    auto toc = Toc();
    if (Mode() != mpPaused || !toc) {
        Play();
        return;
    }
    // Resuming is a new play request from the paused point, so its end is reported like any
    // other: to the end point if one is set, else to where the paused request was going.
    int32_t to = FPausedEnd >= 0 ? FPausedEnd : toc->LeadOut;
    bool ok = true;
    if (FUseTo) {
        ok = UnpackAddress(FTo, to);
        FUseTo = false;
    }
    const uint64_t request = FNextRequest++;
    std::string error = kOutOfRange;
    int32_t from = FDrive->Status().Position;
    if (ok) {
        if (FPending)
            EndRequest(nvSuperseded);
        FPausedEnd = -1;
        ok = FDrive->Resume(request, std::max(from, to), error);
    }
    if (!ok) {
        RecordError(error);
        PostNotify(nvFailure);
        return;
    }
    FPending = request;
    FPendingEnd = std::max(from, to);
}

void TCDAudio::SetDoor(bool open) {
    if (!FDrive)
        return;
    if (FPending)
        EndRequest(nvAborted);
    FPausedEnd = -1;
    std::string error;
    if (!FDrive->SetDoor(open, error))
        RecordError(error);
}

bool TCDAudio::MediaPresent() const {
    return FDrive && FDrive->Status().MediaPresent;
}

bool TCDAudio::DiscKnown() const {
    return FDrive && FDrive->Status().DiscKnown;
}

TCdTrackType TCDAudio::TrackType(int t) const {
    auto toc = Toc();
    if (!toc || t < 1 || t > toc->Count())
        return ttOther;
    return toc->Audio[static_cast<size_t>(t - 1)] ? ttAudio : ttOther;
}

TCdText TCDAudio::CdText() const {
    auto toc = Toc();
    return toc ? toc->Text : TCdText();
}

uint64_t TCDAudio::Unreadable() const {
    return FDrive ? FDrive->Status().Unreadable : 0;
}
