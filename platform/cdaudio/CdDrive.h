// A drive backend behind the CD device (TCDAudio): the disc's table of contents, the tray, and
// playing a range of absolute frame addresses. TCDAudio adds everything MCI adds on top (time
// formats, TMSF positions, one-shot points, request outcomes), so each backend stays small.
//
// Backends: TDigitalDrive (DigitalDrive.cpp: disc images and device nodes read digitally onto the
// internal CD line) and TAnalogDrive (AnalogDrive.cpp: a device node playing through its own
// analogue output). Every operation below runs on the UI thread and returns without waiting on
// the disc, except Open, which may read an image's cue sheet.
#pragma once

#include "platform/cdaudio/CdTime.h"
#include "platform/cdaudio/CdToc.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TCdPlayState { Stopped, Playing, Paused };

struct TCdDriveStatus {
    bool TrayOpen = false;     // the tray is out (a real one, or an image's simulated one)
    bool MediaPresent = false; // a disc whose table of contents could be read is in the drive
    TCdPlayState State = TCdPlayState::Stopped;
    // Absolute frame address of the playing point: what is heard. While the monitor chain plays
    // the drive's audio on a sound card, the frame the card plays now (within a buffer), else
    // the drive's clock.
    int32_t Position = 0;
    // The drive has looked at its tray and disc since it was opened. A device node's first look
    // takes a moment on the drive's own thread; until then it reports no disc and a closed tray.
    bool DiscKnown = true;
    // Sectors played as silence since Open because they could not be read in time.
    uint64_t Unreadable = 0;
};

class TCdDrive {
public:
    // Called on any thread (the drive's worker) when the play request started by Play or Resume
    // ended by itself: reached is true when it reached its end, false when the drive failed.
    // next is the request queued to go on from that end (QueuePlay) when the drive went on with it
    // without a seam, 0 otherwise. Not called for a request that Play, Resume, Pause, Stop, Seek
    // or SetDoor ended.
    using TPlayEnded = std::function<void(uint64_t request, bool reached, uint64_t next)>;

    virtual ~TCdDrive() = default;

    // Sets the end-of-request callback. Call once, before Open.
    virtual void SetPlayEnded(TPlayEnded callback) = 0;

    // Opens the source. An empty tray or a drive without a disc opens too. Returns false with a
    // one-line reason in error when the source cannot be used at all.
    virtual bool Open(std::string& error) = 0;

    // The latest known state. Cheap: no disc access.
    virtual TCdDriveStatus Status() const = 0;

    // The table of contents of the disc in the drive; null while there is none.
    virtual std::shared_ptr<const TCdToc> Toc() const = 0;

    // Starts playing [from, to) and returns at once; request identifies it in the callback.
    // A play in progress is replaced without a callback. False with a reason in error when the
    // drive refuses (no disc, tray out, range outside the disc).
    virtual bool Play(uint64_t request, int32_t from, int32_t to, std::string& error) = 0;

    // Queues request to go on, once the play in progress reaches its end, from there to `to`:
    // the disc's next frames follow its last one without a seam, and the end of the first
    // request is reported (with next = request) when it is heard (see Status().Position). Replaces
    // a request queued before; Play, Resume, Pause, Stop, Seek and SetDoor drop it. False (nothing
    // queued) when nothing plays, `to` lies before the end of the play in progress or past the
    // disc, or the drive cannot go on without a seam (the default).
    virtual bool QueuePlay(uint64_t request, int32_t to) {
        (void)request;
        (void)to;
        return false;
    }

    // Goes on playing after Pause, as request, to `to`, from the first frame not yet played:
    // nothing the pause held back is lost or played twice. When not paused, or by default, a
    // Play from the playing point.
    virtual bool Resume(uint64_t request, int32_t to, std::string& error) {
        const int32_t from = Status().Position;
        return Play(request, from, std::max(from, to), error);
    }

    // Holds the playing point where it is (Paused). No effect unless playing.
    virtual void Pause() = 0;

    // Ends playing; the playing point stays where it is (Stopped).
    virtual void Stop() = 0;

    // Stops and stands at address (Stopped).
    virtual void Seek(int32_t address) = 0;

    // True when the tray is simulated (a disc image): its state lives in the backend object,
    // so the device carries it over when it is reopened on the same source.
    virtual bool SimulatedTray() const { return false; }

    // Moves the tray out (open = true) or in. Stops playing. False with a reason when the drive
    // has no tray it can move.
    virtual bool SetDoor(bool open, std::string& error) = 0;
};
