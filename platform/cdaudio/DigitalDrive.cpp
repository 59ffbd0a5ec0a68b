// The digital drive: a disc image, or a CD drive's device node, read digitally through libcdio
// and played in real time onto the internal CD line.
//
// Playing is a matter of the clock: the playing point is the start of the play plus the time
// since, so the UI thread learns the position without asking the disc. A reading thread reads
// the play's frames (through libcdio-paranoia) into a read-ahead of a few seconds; the worker
// thread follows the clock, takes the frames that have "played" from the read-ahead in steps of
// about 0.1 s and writes them onto the line, and when the clock passes the end of the play it
// reports the end. Neither waits for the other: frames the reader has not delivered once the
// reader has sat on one read for longer than the drive's bound play as silence, are counted and
// reported once on stderr, and the reader moves on to where the clock is. The worker looks after
// a device node's tray and table of contents (checked twice a second while idle). An image sits
// in a simulated tray that opens and closes with the disc staying in it.
#include "platform/audio/CdLine.h"
#include "platform/cdaudio/CdClock.h"
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CdioSupport.h"
#include "platform/cdaudio/CueSheet.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kStepFrames = 8; // CD frames put on the line per step (~107 ms)
constexpr int32_t kReadFrames = 8; // CD frames the reader asks for at a time
// How far the reader runs ahead of the clock: long enough for a drive's slow retry (the reader is
// given up on after TDigitalDriveOptions::StuckMicroseconds), and no longer, so that a seek or a
// new play throws little away.
constexpr int32_t kAheadFrames = 3 * kCdFramesPerSecond;
constexpr size_t kFrameSamples = static_cast<size_t>(kCdSamplesPerFrame) * 2;
constexpr int64_t kDevicePollUs = 500000; // how often a device node's tray and disc are checked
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
            FOptions.Reader = [](const std::string& source, std::string& error) {
                return CreateParanoiaReader(source, error);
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
            FCdio = OpenDiscImage(FPath, toc, error, &FLinks);
            if (!FCdio)
                return false;
            FImage = true;
            FToc = std::make_shared<const TCdToc>(std::move(toc));
            FMediaPresent = true;
            FPosition = FToc->Start[0];
        }
        std::thread([self = shared_from_this()] { self->Run(); }).detach();
        std::thread([self = shared_from_this()] { self->RunReader(); }).detach();
        return true;
    }

    TCdDriveStatus Status() const override {
        std::lock_guard lock(FMutex);
        TCdDriveStatus status;
        status.TrayOpen = FTrayOpen;
        status.MediaPresent = FMediaPresent && !FTrayOpen;
        status.State = FState;
        status.Position =
            FState == TCdPlayState::Playing ? PositionLocked(FClock->Now()) : FPosition;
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
            FState = TCdPlayState::Playing;
            FRequest = request;
            FFrom = from;
            FTo = to;
            FStreamed = from;
            FStartTime = FClock->Now();
            ++FGeneration;
            ResetAheadLocked(from);
        }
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
        ++FGeneration;
    }

    void Stop() override {
        std::lock_guard lock(FMutex);
        if (FState == TCdPlayState::Playing)
            FPosition = PositionLocked(FClock->Now());
        FState = TCdPlayState::Stopped;
        ++FGeneration;
    }

    void Seek(int32_t address) override {
        std::lock_guard lock(FMutex);
        FState = TCdPlayState::Stopped;
        FPosition = address;
        ++FGeneration;
    }

    bool SimulatedTray() const override { return FImage; }

    bool SetDoor(bool open, std::string&) override {
        {
            std::lock_guard lock(FMutex);
            if (FState == TCdPlayState::Playing)
                FPosition = PositionLocked(FClock->Now());
            FState = TCdPlayState::Stopped;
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
    static std::string Reason(const std::string& message) {
        return message.empty() ? "" : ": " + message;
    }

    // Worker thread, without FMutex: the end of a play, unless the device has let go of us.
    void Report(uint64_t request, bool reached) {
        std::lock_guard report(FEndedMutex);
        if (FEnded)
            FEnded(request, reached);
    }

    int32_t PositionLocked(int64_t now) const {
        int64_t at = FFrom + ElapsedFrames(std::max<int64_t>(0, now - FStartTime));
        return static_cast<int32_t>(std::min<int64_t>(at, FTo));
    }

    void Run() {
        std::vector<int16_t> buffer(static_cast<size_t>(kStepFrames) * kCdSamplesPerFrame * 2);
        std::unique_lock lock(FMutex);
        while (!FQuit) {
            if (!FImage && (FDoorRequest != 0 || FClock->Now() >= FNextPoll)) {
                PollDevice(lock);
                continue;
            }
            if (FState == TCdPlayState::Playing) {
                int32_t position = PositionLocked(FClock->Now());
                if (FStreamed < position) {
                    if (!StreamLocked(position, buffer.data()))
                        FClock->WaitUntil(FWake, lock, FClock->Now() + 5000);
                    continue;
                }
                if (position >= FTo) {
                    uint64_t request = FRequest;
                    FState = TCdPlayState::Stopped;
                    FPosition = FTo;
                    ++FGeneration;
                    lock.unlock();
                    Report(request, true);
                    lock.lock();
                    continue;
                }
                int32_t target = std::min(FStreamed + kStepFrames, FTo);
                int64_t deadline = FStartTime + FramesDuration(target - FFrom);
                if (!FImage)
                    deadline = std::min(deadline, FNextPoll);
                FClock->WaitUntil(FWake, lock, deadline);
            } else if (!FImage) {
                FClock->WaitUntil(FWake, lock, FNextPoll);
            } else {
                FWake.wait(lock);
            }
        }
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
            std::fprintf(stderr,
                         "sonmira: the disc in %s has sectors that cannot be read; they play "
                         "as silence\n",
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
            if (FState != TCdPlayState::Playing || FReadNext >= FTo || room <= 0 || !FToc) {
                FReadWake.wait(lock);
                continue;
            }
            const int32_t address = FReadNext;
            const int count = std::min({kReadFrames, FTo - address, room});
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
    std::unique_ptr<TCueLinks> FLinks; // a cue sheet whose data file libcdio would not find
    TCdioHandle FCdio;                 // after Open, used by the worker thread only

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    bool FQuit = false;
    uint64_t FGeneration = 0; // changes with every command, so a read in flight is not kept
    TCdPlayState FState = TCdPlayState::Stopped;
    uint64_t FRequest = 0;
    int32_t FFrom = 0, FTo = 0; // the play in progress
    int64_t FStartTime = 0;     // clock time at which FFrom played
    int32_t FPosition = 0;      // the playing point while not playing
    int32_t FStreamed = 0;      // next frame to put on the line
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
