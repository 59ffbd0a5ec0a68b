// The digital drive: a disc image, or a CD drive's device node, read digitally through libcdio
// and played in real time onto the internal CD line.
//
// Playing is a matter of the clock: the playing point is the start of the play plus the time
// since, so the UI thread learns the position without asking the disc. A worker thread follows
// the clock, reads the sectors that have "played" in steps of about 0.1 s and writes them onto
// the line; when the clock passes the end of the play it reports the end. The worker alone
// touches the disc: an image's sectors, or a device node's sectors, tray and table of contents
// (checked twice a second while idle). An image sits in a simulated tray that opens and closes
// with the disc staying in it.
#include "platform/audio/CdLine.h"
#include "platform/cdaudio/CdClock.h"
#include "platform/cdaudio/CdioSupport.h"
#include "platform/cdaudio/CueSheet.h"
#include "platform/cdaudio/Drives.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kStepFrames = 8;        // CD frames put on the line per step (~107 ms)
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

// The drive itself. Its worker thread shares it (shared_from_this) and ends it: the device lets
// go of a drive with Quit, which returns at once, so that closing or reopening the device never
// waits for a worker that is busy with the disc. After Quit the worker touches nothing outside
// the drive: no more audio on the line, no more reports.
class TDigitalDrive final : public TCdDrive, public std::enable_shared_from_this<TDigitalDrive> {
public:
    TDigitalDrive(std::string path, std::shared_ptr<TCdClock> clock, TCdLine& line)
        : FPath(std::move(path)), FClock(std::move(clock)), FLine(line) {}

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
        }
        FWake.notify_all();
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
                    int32_t from = FStreamed;
                    int count = std::min(position - from, kStepFrames);
                    uint64_t generation = FGeneration;
                    std::shared_ptr<const TCdToc> toc = FToc;
                    lock.unlock();
                    ReadFrames(*toc, from, count, buffer.data());
                    lock.lock();
                    if (generation == FGeneration) {
                        FLine.Write(buffer.data(), static_cast<size_t>(count) * kCdSamplesPerFrame);
                        FStreamed = from + count;
                    }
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

    // Worker thread, without the lock: fills out with count frames from address on. Sectors of
    // data tracks, outside the disc or that cannot be read give silence. A failed read is tried
    // again sector by sector before a sector is given up.
    void ReadFrames(const TCdToc& toc, int32_t address, int count, int16_t* out) {
        const size_t frameSamples = static_cast<size_t>(kCdSamplesPerFrame) * 2;
        std::fill(out, out + frameSamples * static_cast<size_t>(count), int16_t{0});
        if (!FCdio)
            return;
        auto isAudio = [&](int32_t a) {
            if (a < toc.Start[0] || a >= toc.LeadOut)
                return false;
            auto it = std::upper_bound(toc.Start.begin(), toc.Start.end(), a);
            return static_cast<bool>(toc.Audio[static_cast<size_t>(it - toc.Start.begin()) - 1]);
        };
        bool allAudio = true;
        for (int i = 0; i < count && allAudio; ++i)
            allAudio = isAudio(address + i);
        BeginCdioCall();
        if (allAudio && cdio_read_audio_sectors(FCdio.get(), out, address - kCdPregapFrames,
                                                static_cast<uint32_t>(count)) == DRIVER_OP_SUCCESS)
            return;
        for (int i = 0; i < count; ++i) {
            int16_t* frame = out + frameSamples * static_cast<size_t>(i);
            if (!isAudio(address + i))
                continue;
            if (cdio_read_audio_sectors(FCdio.get(), frame, address + i - kCdPregapFrames, 1) !=
                DRIVER_OP_SUCCESS)
                std::fill(frame, frame + frameSamples, int16_t{0});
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
    std::mutex FEndedMutex; // guards FEnded once the worker runs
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
                                             std::shared_ptr<TCdClock> clock, TCdLine& line) {
    if (!clock)
        clock = std::make_shared<TSystemCdClock>();
    return std::make_unique<TDigitalDriveHandle>(
        std::make_shared<TDigitalDrive>(path, std::move(clock), line));
}
