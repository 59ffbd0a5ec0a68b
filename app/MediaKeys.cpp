#include "app/MediaKeys.h"

#include "app/MainUnit.h"
#include "cddb/MusicBrainzClient.h"
#include "platform/Paths.h"

#include <QMetaObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

int64_t FramesToMicros(int64_t frames) {
    return frames * kMicrosPerSecond / kCdFramesPerSecond;
}

// Whole frames in a span of microseconds, rounded towards zero.
int64_t MicrosToFrames(int64_t us) {
    return us / kMicrosPerSecond * kCdFramesPerSecond +
           us % kMicrosPerSecond * kCdFramesPerSecond / kMicrosPerSecond;
}

} // namespace

TMediaKeys::TMediaKeys(TMainForm& form, QObject* parent)
    : QObject(parent), FForm(form),
      FControls(new TMediaControls(QStringLiteral("sonmira"),
                                   QStringLiteral("Orvane's Sonmira Standard Edition"),
                                   QStringLiteral("sonmira"), this)) {
    auto status = [this] { return State().Status; };
    FControls->OnPlay = [status, play = Command(&TMainForm::btnPlayClick),
                         pause = Command(&TMainForm::btnPauseClick)] {
        switch (status()) {
        case TPlaybackStatus::Playing:
            break;
        case TPlaybackStatus::Paused:
            pause();
            break;
        case TPlaybackStatus::Stopped:
            play();
            break;
        }
    };
    FControls->OnPause = [status, pause = Command(&TMainForm::btnPauseClick)] {
        if (status() == TPlaybackStatus::Playing)
            pause();
    };
    FControls->OnPlayPause = [status, play = Command(&TMainForm::btnPlayClick),
                              pause = Command(&TMainForm::btnPauseClick)] {
        if (status() == TPlaybackStatus::Stopped)
            play();
        else
            pause();
    };
    FControls->OnStop = Command(&TMainForm::btnStopClick);
    FControls->OnNext = Command(&TMainForm::btnNextClick);
    FControls->OnPrevious = Command(&TMainForm::btnPrevClick);
    FControls->OnRaise = Command(&TMainForm::RaiseRequest);
    FControls->OnQuit = [this] { FForm.Exit1Click(); };
    FControls->OnSeek = [this](int64_t offsetUs) { Seek(offsetUs); };
    FControls->OnSetPosition = [this](int track, int64_t positionUs) {
        MoveTo(track, MicrosToFrames(positionUs));
    };
    FControls->OnPosition = [this] { return PositionUs(); };
    FControls->OnCall = [this] { Refresh(); };

    // A jump or a change of track is published at once (a track that follows another by itself
    // shows when its first frame is heard, not at the next readout tick), after the handler
    // that made it has finished.
    FForm.OnMoved = [this] {
        FJumped = true;
        QMetaObject::invokeMethod(
            this, [this] { Refresh(); }, Qt::QueuedConnection);
    };
    connect(FForm.TimeTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

std::function<void()> TMediaKeys::Command(void (TMainForm::*handler)()) {
    return [this, handler] { RunCommand(handler); };
}

void TMediaKeys::RunCommand(void (TMainForm::*handler)()) {
    // Every command is the window's own; what it changed is published as soon as it returns.
    try {
        (FForm.*handler)();
    } catch (...) {
        Refresh();
        throw;
    }
    Refresh();
}

TMediaKeys::~TMediaKeys() {
    FForm.OnMoved = nullptr;
}

bool TMediaKeys::Start(QString& error, QString& note) {
    if (!FControls->Start(error))
        return false;
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.sonmira");
    if (FControls->BusName() != name)
        note = name +
               QStringLiteral(" is taken on the session bus; the media controls answer as ") +
               FControls->BusName();
    Refresh();
    return true;
}

TMediaState TMediaKeys::State() const {
    TMediaState state;
    const TCDAudio& mp = *FForm.MediaPlayer;
    if (!FForm.DeviceOpen || !FForm.DiscPresent || mp.DeviceID() == 0 || FForm.CurrentTrack < 1)
        return state;
    try {
        TMediaTrack track;
        track.Number = FForm.CurrentTrack;
        track.Title = FForm.TrackTitle(track.Number);
        // The entry keeps the blanks around the " / " of a CDDB disc title; a desktop shows the
        // names without them.
        track.Album = QString::fromStdString(FForm.CdInfo->Title()).trimmed();
        track.Artist = QString::fromStdString(FForm.CdInfo->Artist()).trimmed();
        track.LengthUs = FramesToMicros(MSFFrames(mp.TrackLength(track.Number)));
        // The cover of the release the entry came from, once it is in the cache.
        const std::string cover = CoverPath(CoverCacheDirectory(), FForm.CdInfo->ReleaseId);
        std::error_code ignored;
        if (!cover.empty() && std::filesystem::is_regular_file(cover, ignored))
            track.ArtUrl = QUrl::fromLocalFile(QString::fromStdString(cover)).toString();
        state.TrackCount = mp.Tracks();
        state.Track = track;
    } catch (const std::exception&) {
        return {}; // the device went away under the window: nothing to offer
    }
    const QString indicator = FForm.Indicator();
    if (indicator == QLatin1String("IND_PLAY"))
        state.Status = TPlaybackStatus::Playing;
    else if (indicator == QLatin1String("IND_PAUSE"))
        state.Status = TPlaybackStatus::Paused;
    state.CanPlay = true;
    state.CanPause = FForm.PlayStarted;
    state.CanGoNext = true;
    state.CanGoPrevious = true;
    // As fast forward and rewind: only while the disc plays.
    state.CanSeek = state.Status == TPlaybackStatus::Playing;
    return state;
}

int64_t TMediaKeys::PositionUs() const {
    if (!FForm.DiscPresent || FForm.MediaPlayer->DeviceID() == 0)
        return 0;
    const uint32_t pos = FForm.MediaPlayer->Position();
    const int64_t frames =
        (int64_t{TMSFMinute(pos)} * 60 + TMSFSecond(pos)) * kCdFramesPerSecond + TMSFFrame(pos);
    return FramesToMicros(frames);
}

void TMediaKeys::Refresh() {
    FControls->SetState(State());
    if (FJumped) {
        FJumped = false;
        FControls->Seeked(PositionUs());
    }
}

void TMediaKeys::Seek(int64_t offsetUs) {
    const int64_t here = MicrosToFrames(PositionUs());
    MoveTo(FForm.CurrentTrack, here + MicrosToFrames(offsetUs));
}

void TMediaKeys::MoveTo(int track, int64_t frames) {
    try {
        const int64_t length = MSFFrames(FForm.MediaPlayer->TrackLength(track));
        if (frames >= length) {
            FForm.btnNextClick(); // past the track's end: as Next
        } else {
            frames = std::max<int64_t>(frames, 0);
            FForm.JumpTo(MakeTMSF(static_cast<uint32_t>(track),
                                  static_cast<uint32_t>(frames / kCdFramesPerMinute),
                                  static_cast<uint32_t>(frames / kCdFramesPerSecond % 60),
                                  static_cast<uint32_t>(frames % kCdFramesPerSecond)));
        }
    } catch (...) {
        Refresh();
        throw;
    }
    Refresh();
}
