// The clock by which the digital drive plays in real time. Tests and benchmarks replace it with
// TManualCdClock, whose time moves only when they say so.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TCdClock {
public:
    virtual ~TCdClock() = default;

    // Microseconds on a steady time line. Any thread.
    virtual int64_t Now() const = 0;

    // Drive worker thread, with lock held on the mutex that guards the caller's state: waits on
    // cv until Now() >= deadline, until cv is notified, or spuriously. The caller re-checks.
    virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           int64_t deadline) = 0;
};

// Real time: std::chrono::steady_clock.
class TSystemCdClock final : public TCdClock {
public:
    int64_t Now() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadline) override {
        cv.wait_until(lock,
                      std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline)));
    }
};

// Time that moves only by Advance (or Set). A waiting worker looks at the time again every
// couple of milliseconds, so it sees an advance without any coupling to the waiter's mutex.
class TManualCdClock final : public TCdClock {
public:
    int64_t Now() const override { return FNow.load(std::memory_order_acquire); }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadline) override {
        if (Now() < deadline)
            cv.wait_for(lock, std::chrono::milliseconds(2));
    }
    void Advance(int64_t microseconds) { FNow.fetch_add(microseconds, std::memory_order_acq_rel); }
    // Exactly far enough for frames more CD frames (75 a second) to have played.
    void AdvanceFrames(int64_t frames) { Advance((frames * 1000000 + 74) / 75); }

private:
    std::atomic<int64_t> FNow{1000000};
};
