// The connector TMMConnector: the last stage of the monitor chain, after the playback device. It
// lets every played buffer pass and, while Enabled, measures its peak per channel for the two
// level meters Level1 (left) and Level2 (right).
//
// The playback thread measures (PushBuffer): a few compares per sample, no lock, no allocation,
// no call into the meters. The user-interface thread hands the measured peaks to the meters in
// its idle time (Refresh); peaks that arrive between two refreshes are coalesced into one (the
// highest wins), so a slow user-interface thread never queues work behind it.
//
// Threads: Enabled, the levels, Refresh and OnIdleNeeded belong to the user-interface thread;
// PushBuffer runs on the playback thread. Standard library only.
#pragma once

#include "platform/audio/Stage.h"

#include <atomic>
#include <cstdint>
#include <functional>

// What a level meter takes from the connector. User-interface thread.
class TMMLevelSink {
public:
    virtual ~TMMLevelSink() = default;
    // The peak of the audio played on this meter's channel since the last call, as the magnitude
    // of a 16-bit sample (0 ... 32768); 0 when nothing was played since (the meter decays).
    virtual void LevelData(int peak) = 0;
    // Whether the meter shows silence and has nothing left to decay: more zeros would not change
    // it.
    virtual bool Resting() const { return true; }
};

class TMMConnector : public TMMStage {
public:
    static constexpr int kNoPeak = -1;

    // Whether the meters are fed. Off: PushBuffer measures nothing and Refresh feeds nobody.
    // Switching on starts the idle refresh (OnIdleNeeded); switching off forgets what was
    // measured. Default off.
    bool Enabled() const { return FEnabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool value);

    // The meters (not owned; nullptr: none).
    TMMLevelSink* Level1() const { return FLevel1; }
    void SetLevel1(TMMLevelSink* level);
    TMMLevelSink* Level2() const { return FLevel2; }
    void SetLevel2(TMMLevelSink* level);

    // The meters are refreshed in the user-interface thread's idle time.
    bool EnterIdle() const { return true; }

    // Playback thread: measures the buffer's peaks (16-bit PCM; a mono stream feeds both meters)
    // and passes it on.
    void PushBuffer(TWaveHeader& header) override;

    // User-interface thread, in idle time: hands each meter the peak of its channel since the
    // last refresh (0 when nothing was played). Returns whether anything was played since the
    // last refresh; false also while disabled or without meters.
    bool Refresh();
    // Whether the idle refresh has anything to do (enabled, with at least one meter).
    bool NeedsIdle() const { return Enabled() && (FLevel1 || FLevel2); }

    // Called on the user-interface thread when NeedsIdle may have become true; the program's
    // idle driver starts refreshing then and stops once NeedsIdle is false.
    std::function<void()> OnIdleNeeded;

    // Resting: nothing is played and the meters show silence, so the idle driver may stop
    // refreshing. User-interface thread: asks to rest; false (and nothing changes) when a buffer
    // was measured since the last Refresh or a meter still moves. Once resting, the next buffer
    // measured calls OnPlayedWhileResting, once, on the playback thread, and the connector is
    // awake again.
    bool Rest();
    bool IsResting() const { return FResting.load(std::memory_order_acquire); }
    // Playback thread (see Rest). Set while the chain is closed.
    std::function<void()> OnPlayedWhileResting;

private:
    void Changed();

    std::atomic<bool> FEnabled{false};
    TMMLevelSink* FLevel1 = nullptr;
    TMMLevelSink* FLevel2 = nullptr;
    // Highest peak per channel since the last Refresh, kNoPeak when nothing was played.
    std::atomic<int> FPeak[2] = {kNoPeak, kNoPeak};
    std::atomic<bool> FResting{false};
};
