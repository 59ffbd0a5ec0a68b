// The digital drive: a disc image, or a CD drive's device node, read digitally through libcdio
// (a ripped disc's files decoded with libsndfile), and played in real time onto the internal CD
// line.
//
// A reading thread reads the play's frames (a drive's through libcdio-paranoia, an image's
// straight, a rip's decoded) into a read-ahead of a few seconds, refilling it once it is down to
// two seconds; the worker thread takes them from the read-ahead and writes them
// onto the line, at one of two paces:
//   - by the clock, while nobody paces the line: the playing point is the start of the play plus
//     the time since, and the worker writes the frames that have "played" in steps of about
//     0.1 s;
//   - by the sound card, while the monitor chain plays the line (it paces it, CdLine.h): the
//     worker writes as far as the chain asks, and the playing point is what the card plays now,
//     so that the drive and the card keep one clock. A sink that takes audio as fast as it
//     comes (a file) is held to the clock's pace, 1 % and half a second of lead aside.
// Either way the end of a play is reported when its last frame is heard. A play queued to go on
// from that end (QueuePlay) follows its last frame on the line at once, so the stream has no seam;
// a resume after a pause goes on from the first frame the pause held back. Neither thread waits
// for the other: frames the reader has not delivered once the reader has sat on one read for
// longer than the drive's bound play as silence, are counted and reported once on stderr, and
// the reader moves on to where the worker is. The worker looks after a device node's tray and
// table of contents (checked twice a second while idle). An image sits in a simulated tray that
// opens and closes with the disc staying in it.
#include "platform/audio/CdLine.h"
#include "platform/audio/Stage.h"
#include "platform/cdaudio/CdClock.h"
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CdioSupport.h"
#include "platform/cdaudio/CueRip.h"
#include "platform/cdaudio/CueSheet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kStepFrames = 8; // CD frames put on the line per step (~107 ms)
constexpr int32_t kReadFrames = 8; // CD frames the reader asks for at a time
// How far the reader runs ahead of the clock: long enough for a drive's slow retry (the reader is
// given up on after TDigitalDriveOptions::StuckMicroseconds), and no longer, so that a seek or a
// new play throws little away.
constexpr int32_t kAheadFrames = 3 * kCdFramesPerSecond;
// The reader refills the read-ahead once this much of it has room (it holds two seconds then:
// more than a read may take before it is given up on), and then fills it up, so that it wakes
// about once a second rather than for every step of the worker.
constexpr int32_t kRefillFrames = kCdFramesPerSecond;
constexpr size_t kFrameSamples = static_cast<size_t>(kCdSamplesPerFrame) * 2;
constexpr int64_t kDevicePollUs = 500000; // how often a device node's tray and disc are checked
// Paced by the card, the drive never runs further ahead of its own clock than this (a sink that
// takes audio as fast as it comes would otherwise empty the disc at reading speed): 1 % fast,
// plus a lead that covers what a card queues at its start.
constexpr int64_t kPaceAllowancePercent = 101;
constexpr int64_t kPaceLeadFrames = kCdFramesPerSecond / 2;
// The longest the worker sleeps while it waits for the card (the card's reports wake it).
constexpr int64_t kPacedWaitUs = 1000000;
constexpr const char* kOutOfRange =
    "The specified parameter is out of range for the specified command.";

int64_t ElapsedFrames(int64_t microseconds) {
    return microseconds * kCdFramesPerSecond / 1000000;
}
// The time at which frames frames have played (the first microsecond ElapsedFrames reaches it).
int64_t FramesDuration(int64_t frames) {
    return (frames * 1000000 + kCdFramesPerSecond - 1) / kCdFramesPerSecond;
}

int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The drive itself. Its worker thread shares it (shared_from_this) and ends it: the device lets
// go of a drive with Quit, which returns at once, so that closing or reopening the device never
// waits for a worker that is busy with the disc. After Quit the worker touches nothing outside
// the drive: no more audio on the line, no more reports.
class TDigitalDrive final : public TCdDrive, public std::enable_shared_from_this<TDigitalDrive> {
public:
    TDigitalDrive(std::string path, std::shared_ptr<TCdClock> clock, TCdLine& line,
                  TDigitalDriveOptions options)
        : FPath(std::move(path)), FClock(std::move(clock)), FLine(line),
          FOptions(std::move(options)) {
        if (!FOptions.Reader)
            FOptions.Reader = [](const std::string& source,
                                 std::string& error) -> std::unique_ptr<TCdFrameReader> {
                if (IsRippedDisc(source))
                    return CreateRipReader(source, error);
                if (IsCdDeviceNode(source))
                    return CreateParanoiaReader(source, error);
                return CreateImageReader(source, error);
            };
        FAhead.assign(static_cast<size_t>(kAheadFrames) * kFrameSamples, 0);
    }

    void SetPlayEnded(TPlayEnded callback) override { FEnded = std::move(callback); }

    // UI thread: ends the worker (at its next look at the drive) without waiting for it, and
    // waits at most for a report being posted at this moment.
    void Quit() {
        {
            std::lock_guard lock(FMutex);
            FQuit = true;
            ++FGeneration; // a read in flight is not put on the line
        }
        FWake.notify_all();
        FReadWake.notify_all();
        FLine.SetPaceListener(this, nullptr);
        std::lock_guard report(FEndedMutex);
        FEnded = nullptr;
    }

    bool Open(std::string& error) override {
        if (FPath.empty()) {
            error = "no CD drive found, and the demo disc is not installed";
            return false;
        }
        if (IsCdDeviceNode(FPath)) {
            BeginCdioCall();
            FCdio.reset(cdio_open(FPath.c_str(), DRIVER_DEVICE));
            if (!FCdio) {
                error = "cannot open the CD drive " + FPath + Reason(LastCdioMessage());
                return false;
            }
            FImage = false;
            FNextPoll = 0; // the worker reads the tray and the disc at once
        } else {
            TCdToc toc;
            if (IsRippedDisc(FPath)) {
                // A ripped disc: its files make the disc; the reader decodes them.
                std::string note;
                std::unique_ptr<TCueRip> rip = TCueRip::Open(FPath, error, &note);
                if (!rip)
                    return false;
                if (!note.empty() && FirstNote(note))
                    std::fprintf(stderr, "sonmira: %s\n", note.c_str());
                toc = rip->Toc();
                FRipped = true;
            } else {
                FCdio = OpenDiscImage(FPath, toc, error, &FLinks);
                if (!FCdio)
                    return false;
            }
            FImage = true;
            FToc = std::make_shared<const TCdToc>(std::move(toc));
            FMediaPresent = true;
            FPosition = FToc->Start[0];
        }
        // The chain's reports about the card wake the worker (Quit removes this before the
        // drive can go).
        FLine.SetPaceListener(this, [this] {
            // Only what the worker waits for wakes it: a card that begins or stops pacing, or one
            // that wants more than is on the line. The fence pairs with the worker's (Run), so
            // that a report that comes as the worker goes to sleep is not missed.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (FLine.Paced() == FPaced.load(std::memory_order_relaxed) &&
                FLine.Demand() < FWakeDemand.load(std::memory_order_relaxed))
                return;
            { const std::lock_guard lock(FMutex); }
            FWake.notify_all();
        });
        std::thread([self = shared_from_this()] {
            NameThisThread("sonmira drive");
            self->Run();
        }).detach();
        std::thread([self = shared_from_this()] {
            NameThisThread("sonmira reader");
            self->RunReader();
        }).detach();
        return true;
    }

    TCdDriveStatus Status() const override {
        std::lock_guard lock(FMutex);
        TCdDriveStatus status;
        status.TrayOpen = FTrayOpen;
        status.MediaPresent = FMediaPresent && !FTrayOpen;
        status.State = FState;
        status.Position =
            FState == TCdPlayState::Stopped ? FPosition : PositionLocked(FClock->Now());
        status.DiscKnown = FImage || FLooked;
        status.Unreadable = FUnreadable;
        return status;
    }

    std::shared_ptr<const TCdToc> Toc() const override {
        std::lock_guard lock(FMutex);
        return FMediaPresent && !FTrayOpen ? FToc : nullptr;
    }

    bool Play(uint64_t request, int32_t from, int32_t to, std::string& error) override {
        {
            std::lock_guard lock(FMutex);
            if (FTrayOpen) {
                error = "The drive's tray is open.";
                return false;
            }
            if (!FMediaPresent || !FToc) {
                error = "There is no disc in the drive.";
                return false;
            }
            if (from < 0 || from > to || to > FToc->LeadOut) {
                error = kOutOfRange;
                return false;
            }
            const int64_t now = FClock->Now();
            BeginPlayLocked(request, from, to, now);
            // A new run of audio: it starts on the line where the line is now.
            FLineIndex = FLine.Written();
            FLineAddr = from;
            FLine.MarkStreamStart();
            FStreamed = from;
            ResetAheadLocked(from);
        }
        FWake.notify_all();
        FReadWake.notify_all();
        return true;
    }

    bool Resume(uint64_t request, int32_t to, std::string& error) override {
        {
            std::lock_guard lock(FMutex);
            if (FState != TCdPlayState::Paused || !FToc || FTrayOpen || !FMediaPresent) {
                // Not paused: a play from the playing point.
            } else {
                // On from the first frame the pause held back: paced by the card, the first one
                // not on the line (what is on it was heard meanwhile); by the clock, the one the
                // clock had reached (the worker writes what it still owed of the frames before).
                // The line, the read-ahead and the frames' places on the line go on as they were.
                const int32_t from = FPaced ? FStreamed : std::max(FStreamed, FPosition);
                const int32_t end = std::clamp(to, from, FToc->LeadOut);
                BeginPlayLocked(request, from, end, FClock->Now());
                FWake.notify_all();
                FReadWake.notify_all();
                return true;
            }
        }
        return TCdDrive::Resume(request, to, error);
    }

    bool QueuePlay(uint64_t request, int32_t to) override {
        std::lock_guard lock(FMutex);
        if (FState != TCdPlayState::Playing || !FToc || to < FTo || to > FToc->LeadOut)
            return false;
        FQueued = request;
        FQueuedTo = to;
        FWake.notify_all();
        FReadWake.notify_all();
        return true;
    }

    void Pause() override {
        std::lock_guard lock(FMutex);
        if (FState != TCdPlayState::Playing)
            return;
        FPosition = PositionLocked(FClock->Now());
        FState = TCdPlayState::Paused;
        DropQueueLocked();
        ++FGeneration;
    }

    void Stop() override {
        std::lock_guard lock(FMutex);
        if (FState != TCdPlayState::Stopped)
            FPosition = PositionLocked(FClock->Now());
        FState = TCdPlayState::Stopped;
        DropQueueLocked();
        ++FGeneration;
    }

    void Seek(int32_t address) override {
        std::lock_guard lock(FMutex);
        FState = TCdPlayState::Stopped;
        FPosition = address;
        DropQueueLocked();
        ++FGeneration;
    }

    bool SimulatedTray() const override { return FImage; }

    bool SetDoor(bool open, std::string&) override {
        {
            std::lock_guard lock(FMutex);
            if (FState != TCdPlayState::Stopped)
                FPosition = PositionLocked(FClock->Now());
            FState = TCdPlayState::Stopped;
            DropQueueLocked();
            ++FGeneration;
            if (FImage) {
                // The simulated tray: the disc stays in it and is found again when it closes.
                FTrayOpen = open;
                if (!open && FToc)
                    FPosition = FToc->Start[0];
                return true;
            }
            FDoorRequest = open ? 1 : 2;
        }
        FWake.notify_all();
        return true;
    }

private:
    // True the first time this process sees note: a device reopened on the same rip (as the
    // window does at the end of the disc) does not say it again.
    static bool FirstNote(const std::string& note) {
        static std::mutex mutex;
        static std::set<std::string> seen;
        const std::lock_guard lock(mutex);
        return seen.insert(note).second;
    }

    static std::string Reason(const std::string& message) {
        return message.empty() ? "" : ": " + message;
    }

    // Worker thread, without FMutex: the end of a play, unless the device has let go of us.
    void Report(uint64_t request, bool reached, uint64_t next = 0) {
        std::lock_guard report(FEndedMutex);
        if (FEnded)
            FEnded(request, reached, next);
    }

    // With FMutex: request plays from `from` (whose frame is the next one for the line) to `to`,
    // the clocks counting from now.
    void BeginPlayLocked(uint64_t request, int32_t from, int32_t to, int64_t now) {
        FState = TCdPlayState::Playing;
        FRequest = request;
        FFrom = from;
        FTo = to;
        FStartTime = now;
        DropQueueLocked();
        FPaced = FLine.Paced();
        FHeardAt = 0;
        ++FGeneration;
    }

    void DropQueueLocked() {
        FQueued = 0;
        FEnding = 0;
    }

    // With FMutex: the line position of address's first sample in the run on the line.
    uint64_t LineOf(int32_t address) const {
        return FLineIndex +
               static_cast<uint64_t>(std::max(0, address - FLineAddr)) * kCdSamplesPerFrame;
    }

    // With FMutex, paced: the line position the card plays now: the last one the chain reported,
    // moved on by the time since (the card plays on between its reports), never past what was
    // written.
    uint64_t HeardLineLocked(int64_t now) const {
        const uint64_t generation = FLine.PaceGeneration();
        if (generation != FPaceSeen || FHeardAt == 0) {
            FPaceSeen = generation;
            const uint64_t heard = FLine.Heard();
            if (heard != FHeardSeen || FHeardAt == 0) {
                FHeardSeen = heard;
                FHeardAt = now;
            }
        }
        const uint64_t since = static_cast<uint64_t>(std::max<int64_t>(0, now - FHeardAt) *
                                                     TCdLine::kSampleRate / 1000000);
        return std::min(FHeardSeen + since, LineOf(FStreamed));
    }

    // With FMutex: the playing point, as heard.
    int32_t PositionLocked(int64_t now) const {
        if (FPaced) {
            const uint64_t heard = HeardLineLocked(now);
            if (heard <= FLineIndex)
                return FLineAddr;
            const uint64_t frames = (heard - FLineIndex) / kCdSamplesPerFrame;
            return static_cast<int32_t>(
                std::min<int64_t>(FLineAddr + static_cast<int64_t>(frames), FStreamed));
        }
        if (FState != TCdPlayState::Playing)
            return FPosition;
        int64_t at = FFrom + ElapsedFrames(std::max<int64_t>(0, now - FStartTime));
        return static_cast<int32_t>(std::min<int64_t>(at, FTo));
    }

    // With FMutex, paced: how far the card wants the disc written (whole frames, within the play).
    int64_t DemandTargetLocked() const {
        const uint64_t demand = FLine.Demand();
        int64_t target = FLineAddr;
        if (demand > FLineIndex)
            target += static_cast<int64_t>((demand - FLineIndex + kCdSamplesPerFrame - 1) /
                                           kCdSamplesPerFrame);
        return std::min(target, int64_t{FTo});
    }

    // With FMutex, paced: how far the clock's hold lets the drive write by now.
    int64_t HoldAllowsLocked(int64_t now) const {
        return FFrom + kPaceLeadFrames +
               ElapsedFrames(std::max<int64_t>(0, now - FStartTime) * kPaceAllowancePercent / 100);
    }

    // With FMutex, paced: where the clock's hold, once it holds the drive back, next lets it go
    // on: a whole step further (or as far as the card wants), so that a sink that takes
    // everything is written a step at a time rather than a frame at a time.
    int64_t HoldReleaseLocked() const {
        return std::min<int64_t>(FStreamed + kStepFrames, DemandTargetLocked());
    }

    // With FMutex, paced: how far to write now: as far as the card wants, held to the clock's
    // pace.
    int32_t PacedTargetLocked(int64_t now) const {
        const int64_t target = DemandTargetLocked();
        const int64_t allowed = HoldAllowsLocked(now);
        if (allowed >= target)
            return static_cast<int32_t>(target);
        return static_cast<int32_t>(allowed >= HoldReleaseLocked() ? allowed : FStreamed);
    }

    // With FMutex: the chain began or stopped pacing the line. What was written goes on; the
    // clock takes over from it, or the card does.
    void SwitchPaceLocked(int64_t now) {
        const bool paced = FLine.Paced();
        if (paced == FPaced)
            return;
        FPaced = paced;
        FHeardAt = 0;
        FFrom = FStreamed;
        FStartTime = now;
        if (!paced && FState == TCdPlayState::Paused)
            FPosition = FStreamed;
    }

    void Run() {
        std::vector<int16_t> buffer(static_cast<size_t>(kStepFrames) * kCdSamplesPerFrame * 2);
        std::unique_lock lock(FMutex);
        while (!FQuit) {
            if (!FImage && (FDoorRequest != 0 || FClock->Now() >= FNextPoll)) {
                PollDevice(lock);
                continue;
            }
            const int64_t now = FClock->Now();
            SwitchPaceLocked(now);
            if (FState == TCdPlayState::Playing) {
                if (PlayStepLocked(lock, now, buffer.data()))
                    continue;
                // Paced and waiting for the card: its next report that wants more than is on the
                // line wakes the worker (a card that wants more while the clock holds the drive
                // back does not: the clock's time does).
                const bool forDemand =
                    FPaced && FStreamed < FTo && DemandTargetLocked() <= FStreamed;
                const uint64_t wakeDemand = forDemand ? LineOf(FStreamed) + 1 : kNoWake;
                FWakeDemand.store(wakeDemand, std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_seq_cst);
                if (forDemand && FLine.Demand() >= wakeDemand)
                    continue; // the report came as we looked
                FClock->WaitUntil(FWake, lock, WakeTimeLocked(now));
                FWakeDemand.store(kNoWake, std::memory_order_relaxed);
            } else if (!FImage) {
                FClock->WaitUntil(FWake, lock, FNextPoll);
            } else {
                FWake.wait(lock);
            }
        }
    }

    // Worker thread, with the lock, playing: one step of writing, going on or reporting. False
    // when there is nothing to do until WakeTimeLocked.
    bool PlayStepLocked(std::unique_lock<std::mutex>& lock, int64_t now, int16_t* buffer) {
        const int32_t heard = PositionLocked(now);
        // Write: as far as the card asks, or as the clock has played.
        const int32_t target = FPaced ? PacedTargetLocked(now) : heard;
        if (FStreamed < target) {
            if (!StreamLocked(target, buffer))
                FClock->WaitUntil(FWake, lock, now + 5000);
            return true;
        }
        // Everything of this play is on the line: a queued play follows its last frame at once.
        if (FStreamed >= FTo && FQueued != 0 && FEnding == 0) {
            FEnding = FRequest;
            FEndingAt = FTo;
            FRequest = FQueued;
            FTo = FQueuedTo;
            FQueued = 0;
            // The clock (FFrom, FStartTime) runs on from the first play's start, so the second
            // starts exactly when the first ends.
            FReadWake.notify_all();
            return true;
        }
        // The end of a play is reported once it has been heard.
        if (FEnding != 0 && heard >= FEndingAt) {
            const uint64_t ended = FEnding, next = FRequest;
            FEnding = 0;
            lock.unlock();
            Report(ended, true, next);
            lock.lock();
            return true;
        }
        if (FEnding == 0 && FStreamed >= FTo && heard >= FTo) {
            const uint64_t request = FRequest;
            FState = TCdPlayState::Stopped;
            FPosition = FTo;
            ++FGeneration;
            lock.unlock();
            Report(request, true);
            lock.lock();
            return true;
        }
        return false;
    }

    // With FMutex: where the reader reads up to: the end of the play in progress, or of the one
    // queued after it.
    int32_t ReadEndLocked() const { return FQueued != 0 ? std::max(FTo, FQueuedTo) : FTo; }

    // With the lock: when the worker next has something to do while playing.
    int64_t WakeTimeLocked(int64_t now) const {
        int64_t wake;
        if (!FPaced) {
            const int32_t target = std::min(FStreamed + kStepFrames, FTo);
            wake = FStartTime + FramesDuration(target - FFrom);
            if (FEnding != 0)
                wake = std::min(wake, FStartTime + FramesDuration(FEndingAt - FFrom));
        } else {
            wake = now + kPacedWaitUs;
            // A report due once the card has played up to an end (between the card's reports).
            const int32_t end = FEnding != 0 ? FEndingAt : FTo;
            if (FEnding != 0 || FStreamed >= FTo) {
                const uint64_t line = LineOf(end);
                const uint64_t heard = HeardLineLocked(now);
                const int64_t due =
                    now +
                    (line > heard
                         ? static_cast<int64_t>((line - heard) * 1000000 / TCdLine::kSampleRate) + 1
                         : 0);
                wake = std::min(wake, due);
            }
            // The clock's hold on a sink that takes everything at once.
            if (FStreamed < FTo && DemandTargetLocked() > FStreamed) {
                const int64_t frames = HoldReleaseLocked() - FFrom - kPaceLeadFrames;
                if (frames > 0)
                    wake = std::min(wake, FStartTime +
                                              FramesDuration(frames) * 100 / kPaceAllowancePercent);
            }
        }
        if (!FImage)
            wake = std::min(wake, FNextPoll);
        return std::max(wake, now);
    }

    // With FMutex: the read-ahead starts over at address (a new play, or frames given up on).
    void ResetAheadLocked(int32_t address) {
        FAheadStart = FReadNext = address;
        FAheadCount = 0;
        FAheadHead = 0;
    }

    // Worker thread, with the lock: puts the frames from FStreamed on that have played by
    // position (a step at most) on the line, from the read-ahead. Frames the reader still owes
    // after sitting on one read for too long play as silence. False when nothing could be done
    // yet (the reader is on its way).
    bool StreamLocked(int32_t position, int16_t* buffer) {
        const int32_t from = FStreamed;
        const int count = std::min(position - from, kStepFrames);
        if (FAheadCount > 0 && FAheadStart == from) {
            const int take = std::min(count, FAheadCount);
            for (int i = 0; i < take; ++i) {
                const size_t slot = (FAheadHead + static_cast<size_t>(i)) % kAheadFrames;
                std::copy_n(FAhead.data() + slot * kFrameSamples, kFrameSamples,
                            buffer + static_cast<size_t>(i) * kFrameSamples);
            }
            FLine.Write(buffer, static_cast<size_t>(take) * kCdSamplesPerFrame);
            FAheadHead = (FAheadHead + static_cast<size_t>(take)) % kAheadFrames;
            FAheadCount -= take;
            FAheadStart += take;
            FStreamed = from + take;
            if (kAheadFrames - FAheadCount >= kRefillFrames)
                FReadWake.notify_all();
            return true;
        }
        // Stuck: the read has lasted the bound both by the steady clock and by the drive's clock
        // (with a clock of their own, tests decide when the drive's time moves).
        const int64_t bound = FOptions.StuckMicroseconds;
        if (FReadingSince == 0 || SteadyMicroseconds() - FReadingSince < bound ||
            FClock->Now() - FReadingSinceClock < bound)
            return false;
        // The reader is stuck on the disc: the clock goes on, and so does the line, with silence
        // for everything that has played by now.
        std::fill(buffer, buffer + static_cast<size_t>(kStepFrames) * kFrameSamples, int16_t{0});
        while (FStreamed < position) {
            const int step = std::min(position - FStreamed, kStepFrames);
            FLine.Write(buffer, static_cast<size_t>(step) * kCdSamplesPerFrame);
            FStreamed += step;
        }
        CountUnreadableLocked(position - from);
        ResetAheadLocked(std::max(FStreamed, FReadNext));
        FReadWake.notify_all();
        return true;
    }

    // With FMutex: count sectors played as silence; the first ones of the drive are reported.
    void CountUnreadableLocked(int count) {
        if (count <= 0)
            return;
        FUnreadable += static_cast<uint64_t>(count);
        if (!FUnreadableReported) {
            FUnreadableReported = true;
            if (FRipped)
                std::fprintf(stderr,
                             "sonmira: the ripped disc %s has damaged audio that cannot be "
                             "decoded; it plays as silence\n",
                             FPath.c_str());
            else
                std::fprintf(stderr,
                             "sonmira: the disc in %s has sectors that cannot be read; they "
                             "play as silence\n",
                             FPath.c_str());
        }
    }

    // Reading thread: reads the playing frames ahead of the clock into the read-ahead. It alone
    // holds the reader, made anew for every disc.
    void RunReader() {
        std::vector<int16_t> frames(static_cast<size_t>(kReadFrames) * kFrameSamples);
        bool bad[kReadFrames] = {};
        std::unique_ptr<TCdFrameReader> reader;
        std::shared_ptr<const TCdToc> readerToc;
        std::unique_lock lock(FMutex);
        while (!FQuit) {
            if (!FToc && reader) {
                // The disc went: let go of the drive, so that nothing holds it while it is out.
                lock.unlock();
                reader.reset();
                readerToc.reset();
                lock.lock();
                continue;
            }
            const int32_t room = kAheadFrames - FAheadCount;
            if (room <= 0)
                FRefilling = false;
            if (FState != TCdPlayState::Playing || FReadNext >= ReadEndLocked() || room <= 0 ||
                !FToc || (!FRefilling && room < kRefillFrames)) {
                FReadWake.wait(lock);
                continue;
            }
            FRefilling = true;
            const int32_t address = FReadNext;
            const int count = std::min({kReadFrames, ReadEndLocked() - address, room});
            const uint64_t generation = FGeneration;
            std::shared_ptr<const TCdToc> toc = FToc;
            FReadingSince = SteadyMicroseconds();
            FReadingSinceClock = FClock->Now();
            lock.unlock();

            if (toc != readerToc) {
                reader.reset();
                reader = MakeReader();
                readerToc = toc;
            }
            ReadFrames(reader.get(), *toc, address, count, frames.data(), bad);

            lock.lock();
            FReadingSince = 0;
            if (generation != FGeneration || address != FReadNext)
                continue; // a new play, or the frames were given up on meanwhile
            // The worker waits on the reader only when it found nothing to take: only then is it
            // woken (not for every read of a refill).
            const bool starved = FAheadCount == 0;
            int failed = 0;
            for (int i = 0; i < count; ++i) {
                const size_t slot =
                    (FAheadHead + static_cast<size_t>(FAheadCount + i)) % kAheadFrames;
                std::copy_n(frames.data() + static_cast<size_t>(i) * kFrameSamples, kFrameSamples,
                            FAhead.data() + slot * kFrameSamples);
                failed += bad[i] ? 1 : 0;
            }
            FAheadCount += count;
            FReadNext = address + count;
            CountUnreadableLocked(failed);
            if (starved)
                FWake.notify_all();
        }
    }

    // Reading thread, without the lock: the reader for the disc now in the drive, its read speed
    // capped as the options say. Null (everything plays as silence) when it cannot be made.
    std::unique_ptr<TCdFrameReader> MakeReader() {
        std::string error;
        std::unique_ptr<TCdFrameReader> reader = FOptions.Reader(FPath, error);
        if (!reader) {
            std::fprintf(stderr, "sonmira: %s\n", error.c_str());
            return nullptr;
        }
        if (FOptions.ReadSpeed > 0 && !reader->SetSpeed(FOptions.ReadSpeed, error) &&
            !FSpeedReported) {
            FSpeedReported = true; // the reading thread's own flag
            std::fprintf(stderr, "sonmira: %s; it reads at its own speed\n", error.c_str());
        }
        return reader;
    }

    // Reading thread, without the lock: count frames from address on. Frames of data tracks or
    // outside the disc are silence (and not bad); so is everything without a reader.
    static void ReadFrames(TCdFrameReader* reader, const TCdToc& toc, int32_t address, int count,
                           int16_t* out, bool* bad) {
        std::fill(out, out + kFrameSamples * static_cast<size_t>(count), int16_t{0});
        std::fill(bad, bad + count, false);
        auto isAudio = [&](int32_t a) {
            if (a < toc.Start[0] || a >= toc.LeadOut)
                return false;
            auto it = std::upper_bound(toc.Start.begin(), toc.Start.end(), a);
            return static_cast<bool>(toc.Audio[static_cast<size_t>(it - toc.Start.begin()) - 1]);
        };
        if (!reader)
            return;
        for (int i = 0; i < count;) {
            if (!isAudio(address + i)) {
                ++i;
                continue;
            }
            int run = 1;
            while (i + run < count && isAudio(address + i + run))
                ++run;
            reader->Read(address + i, run, out + kFrameSamples * static_cast<size_t>(i), bad + i);
            i += run;
        }
    }

    // Worker thread, device nodes: moves the tray when asked, then reads the tray state and, when
    // a disc may have come in, its table of contents. A play ends as a failure when its disc goes.
    void PollDevice(std::unique_lock<std::mutex>& lock) {
        int door = FDoorRequest;
        FDoorRequest = 0;
        bool tocKnown = FMediaPresent && FToc;
        lock.unlock();

        bool trayOpen = false, keepToc = false;
        std::shared_ptr<const TCdToc> toc;
        ProbeCdDevice(FPath, FCdio, door, tocKnown, trayOpen, toc, keepToc);

        lock.lock();
        FLooked = true;
        FTrayOpen = trayOpen;
        if (!keepToc) {
            bool changed = toc != nullptr;
            FToc = toc;
            FMediaPresent = toc != nullptr;
            if (changed && FState != TCdPlayState::Playing)
                FPosition = toc->Start[0];
        }
        FNextPoll = FClock->Now() + kDevicePollUs;
        if (FState == TCdPlayState::Playing && (FTrayOpen || !FMediaPresent)) {
            uint64_t request = FRequest;
            FState = TCdPlayState::Stopped;
            ++FGeneration;
            lock.unlock();
            Report(request, false);
            lock.lock();
        } else if (FState == TCdPlayState::Paused && (FTrayOpen || !FMediaPresent)) {
            FState = TCdPlayState::Stopped;
        }
    }

    std::string FPath;
    std::shared_ptr<TCdClock> FClock;
    TCdLine& FLine;
    TDigitalDriveOptions FOptions;
    bool FSpeedReported = false; // reading thread only
    std::mutex FEndedMutex;      // guards FEnded once the worker runs
    TPlayEnded FEnded;
    bool FImage = true;
    bool FRipped = false;              // a ripped disc: decoded files, not sectors
    std::unique_ptr<TCueLinks> FLinks; // a cue sheet whose data file libcdio would not find
    TCdioHandle FCdio;                 // after Open, used by the worker thread only

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    bool FQuit = false;
    uint64_t FGeneration = 0; // changes with every command, so a read in flight is not kept
    TCdPlayState FState = TCdPlayState::Stopped;
    uint64_t FRequest = 0;
    int32_t FFrom = 0, FTo = 0; // the play in progress (FFrom: where the clock counts from)
    int64_t FStartTime = 0;     // clock time at which FFrom played
    int32_t FPosition = 0;      // the playing point while stopped
    int32_t FStreamed = 0;      // next frame to put on the line
    // A play queued to follow the one in progress, and a play whose frames are all on the line
    // but not all heard yet (its end is reported when they are).
    uint64_t FQueued = 0;
    int32_t FQueuedTo = 0;
    uint64_t FEnding = 0;
    int32_t FEndingAt = 0;
    // The run of audio on the line: line position FLineIndex holds the first sample of FLineAddr,
    // and the frames after it follow without a gap.
    uint64_t FLineIndex = 0;
    int32_t FLineAddr = 0;
    // Paced by the card (the clock's hold counts from FFrom at FStartTime too), and the card's
    // demand the worker waits for (kNoWake: none); both atomic, as the pace listener reads them
    // without the lock. Then the last heard position seen, and when (clock time; 0: not yet).
    std::atomic<bool> FPaced{false};
    static constexpr uint64_t kNoWake = ~uint64_t{0};
    std::atomic<uint64_t> FWakeDemand{kNoWake};
    mutable uint64_t FPaceSeen = 0;
    mutable uint64_t FHeardSeen = 0;
    mutable int64_t FHeardAt = 0;
    bool FTrayOpen = false;
    bool FMediaPresent = false;
    std::shared_ptr<const TCdToc> FToc;
    int FDoorRequest = 0; // device nodes: 1 open the tray, 2 close it
    int64_t FNextPoll = 0;
    bool FLooked = false; // device nodes: the worker has read the tray and the disc once

    // The read-ahead: FAheadCount frames from address FAheadStart on, in a ring of kAheadFrames
    // frames starting at slot FAheadHead. The reader fills it from FReadNext on.
    std::condition_variable FReadWake;
    std::vector<int16_t> FAhead;
    int32_t FAheadStart = 0;
    int32_t FAheadCount = 0;
    size_t FAheadHead = 0;
    int32_t FReadNext = 0;
    bool FRefilling = false;   // the reader fills the read-ahead up (else it waits for room)
    int64_t FReadingSince = 0; // steady time at which the reader's read in flight began, 0: none
    int64_t FReadingSinceClock = 0; // the drive's clock at that moment
    uint64_t FUnreadable = 0;
    bool FUnreadableReported = false;
};

// What the device holds: the drive, let go of with Quit when the device closes.
class TDigitalDriveHandle final : public TCdDrive {
public:
    explicit TDigitalDriveHandle(std::shared_ptr<TDigitalDrive> drive) : FDrive(std::move(drive)) {}
    ~TDigitalDriveHandle() override { FDrive->Quit(); }

    void SetPlayEnded(TPlayEnded callback) override { FDrive->SetPlayEnded(std::move(callback)); }
    bool Open(std::string& error) override { return FDrive->Open(error); }
    TCdDriveStatus Status() const override { return FDrive->Status(); }
    std::shared_ptr<const TCdToc> Toc() const override { return FDrive->Toc(); }
    bool Play(uint64_t request, int32_t from, int32_t to, std::string& error) override {
        return FDrive->Play(request, from, to, error);
    }
    bool Resume(uint64_t request, int32_t to, std::string& error) override {
        return FDrive->Resume(request, to, error);
    }
    bool QueuePlay(uint64_t request, int32_t to) override { return FDrive->QueuePlay(request, to); }
    void Pause() override { FDrive->Pause(); }
    void Stop() override { FDrive->Stop(); }
    void Seek(int32_t address) override { FDrive->Seek(address); }
    bool SimulatedTray() const override { return FDrive->SimulatedTray(); }
    bool SetDoor(bool open, std::string& error) override { return FDrive->SetDoor(open, error); }

private:
    std::shared_ptr<TDigitalDrive> FDrive;
};

} // namespace

std::unique_ptr<TCdDrive> CreateDigitalDrive(const std::string& path,
                                             std::shared_ptr<TCdClock> clock, TCdLine& line,
                                             TDigitalDriveOptions options) {
    if (!clock)
        clock = std::make_shared<TSystemCdClock>();
    return std::make_unique<TDigitalDriveHandle>(
        std::make_shared<TDigitalDrive>(path, std::move(clock), line, std::move(options)));
}
