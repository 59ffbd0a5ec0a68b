// The analogue drive: a CD drive's device node that plays the disc itself through its analogue
// output (into the sound card's CD input), commanded with libcdio's audio-control calls.
//
// A worker thread owns the drive: it carries out the commands in order, reads the drive's audio
// status four times a second and its tray and table of contents twice a second, and keeps the
// result for the UI thread, which never waits on the drive.
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CdioSupport.h"

#include <cdio/audio.h>
#include <cdio/mmc.h>
#include <cdio/util.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr auto kStatusPeriod = std::chrono::milliseconds(250);
// A play the drive never reports as playing fails after this many status polls (5 s).
constexpr int kMaxQuietPolls = 20;
// How close to its end (two seconds) a play must have been seen to count as having reached it
// when the drive only says it no longer plays.
constexpr int32_t kNearEndFrames = 150;

struct TCommand {
    enum TKind { Play, Pause, Stop, Seek, Door } Kind;
    int32_t From = 0, To = 0;
    bool Open = false;
};

class TAnalogDrive final : public TCdDrive {
public:
    explicit TAnalogDrive(std::string path) : FPath(std::move(path)) {
        FStatus.DiscKnown = false; // until the worker's first look
    }
    ~TAnalogDrive() override {
        {
            std::lock_guard lock(FMutex);
            FQuit = true;
        }
        FWake.notify_all();
        if (FWorker.joinable())
            FWorker.join();
    }

    void SetPlayEnded(TPlayEnded callback) override { FEnded = std::move(callback); }

    bool Open(std::string& error) override {
        if (!IsCdDeviceNode(FPath)) {
            error = "the analogue drive needs a CD drive, and " + FPath + " is not one";
            return false;
        }
        BeginCdioCall();
        FCdio.reset(cdio_open(FPath.c_str(), DRIVER_DEVICE));
        if (!FCdio) {
            std::string why = LastCdioMessage();
            error = "cannot open the CD drive " + FPath + (why.empty() ? "" : ": " + why);
            return false;
        }
        FWorker = std::thread([this] { Run(); });
        return true;
    }

    TCdDriveStatus Status() const override {
        std::lock_guard lock(FMutex);
        TCdDriveStatus status = FStatus;
        status.MediaPresent = FToc != nullptr && !FStatus.TrayOpen;
        return status;
    }

    std::shared_ptr<const TCdToc> Toc() const override {
        std::lock_guard lock(FMutex);
        return FStatus.TrayOpen ? nullptr : FToc;
    }

    bool Play(uint64_t request, int32_t from, int32_t to, std::string& error) override {
        std::lock_guard lock(FMutex);
        if (FStatus.TrayOpen || !FToc) {
            error =
                FStatus.TrayOpen ? "The drive's tray is open." : "There is no disc in the drive.";
            return false;
        }
        if (from < 0 || from > to || to > FToc->LeadOut) {
            error = "The specified parameter is out of range for the specified command.";
            return false;
        }
        FRequest = request;
        FPlayTo = to;
        FSeenPlaying = false;
        FQuietPolls = 0;
        FStatus.State = TCdPlayState::Playing;
        FStatus.Position = from;
        Queue({TCommand::Play, from, to, false});
        return true;
    }

    void Pause() override {
        std::lock_guard lock(FMutex);
        if (FStatus.State != TCdPlayState::Playing)
            return;
        FStatus.State = TCdPlayState::Paused;
        FRequest = 0;
        Queue({TCommand::Pause});
    }

    void Stop() override {
        std::lock_guard lock(FMutex);
        FStatus.State = TCdPlayState::Stopped;
        FRequest = 0;
        Queue({TCommand::Stop});
    }

    void Seek(int32_t address) override {
        std::lock_guard lock(FMutex);
        FStatus.State = TCdPlayState::Stopped;
        FStatus.Position = address;
        FRequest = 0;
        Queue({TCommand::Seek, address});
    }

    bool SetDoor(bool open, std::string&) override {
        std::lock_guard lock(FMutex);
        FStatus.State = TCdPlayState::Stopped;
        FRequest = 0;
        Queue({TCommand::Door, 0, 0, open});
        return true;
    }

private:
    void Queue(const TCommand& command) {
        FCommands.push_back(command);
        FWake.notify_all();
    }

    void Run() {
        std::unique_lock lock(FMutex);
        auto nextProbe = std::chrono::steady_clock::now();
        while (!FQuit) {
            while (!FCommands.empty()) {
                TCommand command = FCommands.front();
                FCommands.pop_front();
                lock.unlock();
                Carry(command);
                lock.lock();
                if (command.Kind == TCommand::Door)
                    nextProbe = std::chrono::steady_clock::now();
            }
            if (std::chrono::steady_clock::now() >= nextProbe) {
                bool known = FToc != nullptr;
                lock.unlock();
                bool trayOpen = false, kept = false;
                std::shared_ptr<const TCdToc> toc;
                ProbeCdDevice(FPath, FCdio, 0, known, trayOpen, toc, kept);
                lock.lock();
                FStatus.DiscKnown = true;
                FStatus.TrayOpen = trayOpen;
                if (!kept) {
                    FToc = toc;
                    if (toc && FStatus.State == TCdPlayState::Stopped)
                        FStatus.Position = toc->Start[0];
                }
                nextProbe = std::chrono::steady_clock::now() + 2 * kStatusPeriod;
            }
            ReadAudioStatus(lock);
            FWake.wait_for(lock, kStatusPeriod);
        }
    }

    // Worker thread, without the lock.
    void Carry(const TCommand& command) {
        BeginCdioCall();
        switch (command.Kind) {
        case TCommand::Play: {
            msf_t start, end;
            cdio_lba_to_msf(command.From, &start);
            cdio_lba_to_msf(command.To, &end);
            if (FCdio && cdio_audio_play_msf(FCdio.get(), &start, &end) == DRIVER_OP_SUCCESS)
                return;
            std::unique_lock lock(FMutex);
            if (FStatus.State == TCdPlayState::Playing && FRequest != 0) {
                uint64_t request = FRequest;
                FRequest = 0;
                FStatus.State = TCdPlayState::Stopped;
                lock.unlock();
                if (FEnded)
                    FEnded(request, false, 0);
            }
            return;
        }
        case TCommand::Pause:
            if (FCdio)
                cdio_audio_pause(FCdio.get());
            return;
        case TCommand::Stop:
        case TCommand::Seek:
            if (FCdio)
                cdio_audio_stop(FCdio.get());
            return;
        case TCommand::Door:
            if (FCdio)
                cdio_audio_stop(FCdio.get());
            bool trayOpen = false, kept = false;
            std::shared_ptr<const TCdToc> toc;
            ProbeCdDevice(FPath, FCdio, command.Open ? 1 : 2, false, trayOpen, toc, kept);
            std::lock_guard lock(FMutex);
            FStatus.TrayOpen = trayOpen;
            FToc = toc;
            return;
        }
    }

    // Worker thread, with the lock: the playing point and whether the play ended by itself.
    void ReadAudioStatus(std::unique_lock<std::mutex>& lock) {
        if (!FCdio || FStatus.State != TCdPlayState::Playing || FRequest == 0)
            return;
        uint64_t request = FRequest;
        lock.unlock();
        cdio_subchannel_t sub{};
        bool ok = cdio_audio_read_subchannel(FCdio.get(), &sub) == DRIVER_OP_SUCCESS;
        lock.lock();
        if (!ok || request != FRequest || FStatus.State != TCdPlayState::Playing)
            return;
        if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY) {
            FStatus.Position = cdio_msf_to_lba(&sub.abs_addr);
            FSeenPlaying = true;
            return;
        }
        if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED)
            return;
        bool reached;
        if (sub.audio_status == CDIO_MMC_READ_SUB_ST_COMPLETED) {
            reached = true;
        } else if (sub.audio_status == CDIO_MMC_READ_SUB_ST_ERROR) {
            reached = false;
        } else {
            // "No status" or a status the drive does not support: many drives report completion
            // only once, or never. The play ended by itself only if it was seen playing up to
            // near its end; a drive that never starts playing fails after a few seconds.
            if (!FSeenPlaying) {
                if (++FQuietPolls < kMaxQuietPolls)
                    return;
                reached = false;
            } else {
                reached = FPlayTo - FStatus.Position <= kNearEndFrames;
            }
        }
        FStatus.State = TCdPlayState::Stopped;
        if (reached)
            FStatus.Position = FPlayTo;
        FRequest = 0;
        lock.unlock();
        if (FEnded)
            FEnded(request, reached, 0);
        lock.lock();
    }

    std::string FPath;
    TPlayEnded FEnded;
    TCdioHandle FCdio; // after Open, used by the worker thread only
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FWorker;
    bool FQuit = false;
    std::deque<TCommand> FCommands;
    TCdDriveStatus FStatus;
    std::shared_ptr<const TCdToc> FToc;
    uint64_t FRequest = 0;
    int32_t FPlayTo = 0;       // where the play in progress ends
    bool FSeenPlaying = false; // the drive reported the play in progress as playing
    int FQuietPolls = 0;       // status polls since the play started without a playing report
};

} // namespace

std::unique_ptr<TCdDrive> CreateAnalogDrive(const std::string& path) {
    return std::make_unique<TAnalogDrive>(path);
}
