// A sound card whose crystal the test sets: its playback stream plays at the stream's rate times
// (1 + drift) by a manual clock (the drive's), starts once StartFrames are queued, keeps at most
// QueueFrames queued, and runs dry when it needs a frame that was not written (an underrun,
// counted; it starts again once StartFrames are queued anew). A write waits (on a condition, not
// for wall-clock time) until the clock has made room; the test moves the clock with Advance and
// waits with WaitSettled until the chain has filled the card again. Every frame written is handed
// to OnFrames, for checks of what the card received.
//
// Install() routes the wave devices' streams to the card (one card per test at a time).
#pragma once

#include "platform/audio/WaveDevices.h"
#include "platform/cdaudio/CdClock.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TScriptedCard {
public:
    TScriptedCard(std::shared_ptr<TManualCdClock> clock, double drift)
        : FClock(std::move(clock)), FDrift(drift) {}
    ~TScriptedCard() {
        if (Current() == this) {
            SetPcmOpener(nullptr);
            Current() = nullptr;
        }
    }

    void Install() {
        Current() = this;
        SetPcmOpener(&TScriptedCard::Open);
    }

    // Test thread: moves the clock on, and lets a waiting writer see the room it made.
    void Advance(int64_t microseconds) {
        FClock->Advance(microseconds);
        {
            const std::lock_guard lock(FLock);
            Update();
            FBlocked = false; // a writer held up looks at the room again
        }
        FChanged.notify_all();
    }

    // Test thread: waits until a writer is held up by a full card (the chain has caught up with
    // it). False after timeoutMs of real time (a hang: the chain could not fill the card).
    bool WaitSettled(int timeoutMs = 20000) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return FBlocked; });
    }

    // Frames the card has played, and frames written to it, since its stream opened; underruns;
    // how often a stream was opened; frames queued now.
    uint64_t Played() {
        const std::lock_guard lock(FLock);
        Update();
        return FPlayed;
    }
    uint64_t Written() {
        const std::lock_guard lock(FLock);
        return FWritten;
    }
    uint64_t Underruns() {
        const std::lock_guard lock(FLock);
        return FUnderruns;
    }
    int Opens() {
        const std::lock_guard lock(FLock);
        return FOpens;
    }

    // Called with the card's lock held, on the writing thread, for every block of frames
    // written (interleaved stereo).
    std::function<void(const int16_t* samples, size_t frames)> OnFrames;

private:
    class TStream final : public TPcm {
    public:
        TStream(TScriptedCard& card, const TPcmConfig& config) : FCard(card), FConfig(config) {
            if (FConfig.StartFrames == 0)
                FConfig.StartFrames = FConfig.PeriodFrames;
            if (FConfig.QueueFrames == 0)
                FConfig.QueueFrames = FConfig.PeriodFrames * FConfig.Periods;
        }
        size_t Read(int16_t*, size_t, int) override { return 0; }
        size_t Write(const int16_t* samples, size_t frames, int timeoutMs) override {
            return FCard.Write(FConfig, samples, frames, timeoutMs);
        }
        bool WaitRoom(size_t frames, int timeoutMs) override {
            return FCard.WaitRoom(FConfig, frames, timeoutMs);
        }
        void Kick() override { FCard.Kick(); }
        void Drain(int) override { FCard.Kick(); }
        void Drop() override {}
        long Delay() override { return FCard.Queued(); }
        uint64_t Xruns() const override { return 0; }
        const TPcmConfig& Config() const override { return FConfig; }

    private:
        TScriptedCard& FCard;
        TPcmConfig FConfig;
    };

    static TScriptedCard*& Current() {
        static TScriptedCard* card = nullptr;
        return card;
    }

    static std::unique_ptr<TPcm> Open(const std::string&, TPcmDirection direction,
                                      const TPcmConfig& config) {
        if (direction != TPcmDirection::Playback)
            throw EPcmError("The scripted card has no capture device");
        TScriptedCard& card = *Current();
        const std::lock_guard lock(card.FLock);
        ++card.FOpens;
        card.FRate = config.Rate;
        card.FPlayed = card.FWritten = 0;
        card.FRunning = false;
        return std::make_unique<TStream>(card, config);
    }

    // With the lock: what the card has played by the clock.
    void Update() {
        if (!FRunning)
            return;
        const double seconds = static_cast<double>(FClock->Now() - FStartTime) / 1e6;
        const auto since = static_cast<uint64_t>(seconds * FRate * (1.0 + FDrift));
        if (FStartPlayed + since > FWritten) {
            // It needed a frame that was not there.
            ++FUnderruns;
            FPlayed = FWritten;
            FRunning = false;
            return;
        }
        FPlayed = FStartPlayed + since;
    }

    void Start() {
        FRunning = true;
        FStartTime = FClock->Now();
        FStartPlayed = FPlayed;
    }

    void Kick() {
        const std::lock_guard lock(FLock);
        if (!FRunning && FWritten > FPlayed)
            Start();
    }

    long Queued() {
        const std::lock_guard lock(FLock);
        Update();
        return static_cast<long>(FWritten - FPlayed);
    }

    bool WaitRoom(const TPcmConfig& config, size_t frames, int timeoutMs) {
        std::unique_lock lock(FLock);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Update();
            if (FWritten - FPlayed + frames <= config.QueueFrames || !FRunning)
                return true;
            FBlocked = true;
            FChanged.notify_all();
            const bool woken = FChanged.wait_until(lock, deadline) == std::cv_status::no_timeout;
            FBlocked = false;
            if (!woken)
                return false;
        }
    }

    size_t Write(const TPcmConfig& config, const int16_t* samples, size_t frames, int timeoutMs) {
        std::unique_lock lock(FLock);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Update();
            const uint64_t queued = FWritten - FPlayed;
            if (queued < config.QueueFrames) {
                const size_t n = std::min<size_t>(frames, config.QueueFrames - queued);
                if (OnFrames)
                    OnFrames(samples, n);
                FWritten += n;
                if (!FRunning && FWritten - FPlayed >= config.StartFrames)
                    Start();
                return n;
            }
            FBlocked = true;
            FChanged.notify_all();
            const bool woken = FChanged.wait_until(lock, deadline) == std::cv_status::no_timeout;
            FBlocked = false;
            if (!woken)
                return 0;
        }
    }

    std::shared_ptr<TManualCdClock> FClock;
    double FDrift;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FBlocked = false;
    bool FRunning = false;
    uint32_t FRate = 44100;
    int64_t FStartTime = 0;
    uint64_t FStartPlayed = 0;
    uint64_t FPlayed = 0;
    uint64_t FWritten = 0;
    uint64_t FUnderruns = 0;
    int FOpens = 0;
};
