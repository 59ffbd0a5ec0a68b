// Shared by the CD device and disc monitor tests: a Qt application for queued notifications,
// generated disc images, a scriptable fake drive and a device on a manual clock.
#pragma once

#include "platform/audio/CdLine.h"
#include "platform/cdaudio/CDAudio.h"
#include "platform/cdaudio/CdClock.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The process's QCoreApplication, made on first use.
void EnsureTestApp();

// Runs the Qt event loop until done() holds; gives up after 20 s (a hang, not a timing limit).
bool WaitFor(const std::function<bool()>& done);
// Runs the event loop until the events posted so far have been delivered.
void DrainEvents();

// Writes dir/name.cue and dir/name.bin: one track per entry of trackFrames, track n (1-based)
// filled with the constant sample value TrackValue(n) on both channels. Tracks listed in
// dataTracks (1-based) are data tracks. Returns the cue sheet's path.
std::string WriteTestImage(const std::string& dir, const std::vector<int>& trackFrames,
                           const std::string& name = "disc",
                           const std::vector<int>& dataTracks = {});
// The same disc as WriteTestImage's, ripped: dir/name.wav (16-bit stereo at sampleRate, which
// a disc holds at 44100 Hz only) and dir/name.cue over it. Returns the cue sheet's path.
std::string WriteTestRip(const std::string& dir, const std::vector<int>& trackFrames,
                         const std::string& name = "rip", int sampleRate = 44100);
// A disc image of three audio tracks of 100 frames each (as WriteTestImage) whose cue sheet
// carries the bytes discLines before its FILE line and trackLines[i] inside track i + 1
// (CD-Text lines: TITLE, PERFORMER). Returns the cue sheet's path.
std::string WriteCdTextImage(const std::string& dir, const std::string& discLines,
                             const std::vector<std::string>& trackLines,
                             const std::string& name = "text");

constexpr int16_t TrackValue(int track) {
    return static_cast<int16_t>(1000 * track);
}

// A drive whose state the test sets directly. Play ranges are recorded; EndPlay reports the end
// of the current play as the worker of a real drive would (from the calling thread).
class TFakeCdDrive : public TCdDrive {
public:
    struct TState {
        std::shared_ptr<const TCdToc> Toc;
        bool TrayOpen = false;
        bool OpenFails = false;
        bool DiscKnown = true; // false: a device node before its first look (no disc seen yet)
        TCdPlayState State = TCdPlayState::Stopped;
        int32_t Position = 0;
        uint64_t Request = 0;
        int32_t From = 0, To = 0;
        TCdDrive::TPlayEnded Ended;
    };
    explicit TFakeCdDrive(std::shared_ptr<TState> state) : S(std::move(state)) {}
    void SetPlayEnded(TPlayEnded callback) override { S->Ended = std::move(callback); }
    bool Open(std::string& error) override {
        if (S->OpenFails)
            error = "the fake drive is unplugged";
        return !S->OpenFails;
    }
    TCdDriveStatus Status() const override {
        if (!S->DiscKnown)
            return {false, false, S->State, S->Position, false};
        return {S->TrayOpen, S->Toc != nullptr && !S->TrayOpen, S->State, S->Position};
    }
    std::shared_ptr<const TCdToc> Toc() const override {
        return S->TrayOpen || !S->DiscKnown ? nullptr : S->Toc;
    }
    bool Play(uint64_t request, int32_t from, int32_t to, std::string& error) override {
        if (S->TrayOpen || !S->Toc) {
            error = "no disc";
            return false;
        }
        S->State = TCdPlayState::Playing;
        S->Request = request;
        S->From = S->Position = from;
        S->To = to;
        return true;
    }
    void Pause() override {
        if (S->State == TCdPlayState::Playing)
            S->State = TCdPlayState::Paused;
    }
    void Stop() override { S->State = TCdPlayState::Stopped; }
    void Seek(int32_t address) override {
        S->State = TCdPlayState::Stopped;
        S->Position = address;
    }
    bool SetDoor(bool open, std::string&) override {
        S->State = TCdPlayState::Stopped;
        S->TrayOpen = open;
        return true;
    }

private:
    std::shared_ptr<TState> S;
};

// A table of contents from track starts (absolute frames) and the lead-out.
std::shared_ptr<const TCdToc> MakeToc(const std::vector<int32_t>& starts, int32_t leadOut,
                                      const std::vector<bool>& audio = {});

// A device on a generated image (or any source), played by a manual clock onto its own line.
// Every OnNotify outcome is recorded in Outcomes, with whether it arrived on the UI thread.
struct TTestDevice {
    std::shared_ptr<TManualCdClock> Clock = std::make_shared<TManualCdClock>();
    TCdLine Line;
    TCDAudio Audio;
    std::vector<TMPNotifyValues> Outcomes;
    std::vector<bool> Continued; // per outcome: the disc went on with the cue
    bool AllOnUiThread = true;
    // Called after each outcome is recorded (inside OnNotify).
    std::function<void()> OnOutcome;

    TTestDevice();
    void Open(const std::string& path);
    // Waits until n outcomes have arrived.
    bool WaitOutcomes(size_t n);
};
