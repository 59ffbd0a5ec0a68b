/*
 * Measures the peaks of the audio passing the last chain stage and hands them to meters on the
 * user-interface thread. PushBuffer folds each buffer's per-channel maximum into two atomics that
 * start at kNoPeak. Refresh swaps them back to kNoPeak and passes them on, so several buffers
 * between refreshes become one peak. Rest and PushBuffer each store, fence and then load the
 * other's field, so either Rest sees a new peak and declines, or PushBuffer sees the resting flag
 * and fires OnPlayedWhileResting.
 */
#include "platform/audio/Connector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Raises slot to at least value.
void RaiseTo(std::atomic<int>& slot, int value) {
    int seen = slot.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends once the value is stored or
    // seen is already at least value. Since kNoPeak is -1, the first buffer always raises it.
    while (seen < value && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

} // namespace

void TMMConnector::SetEnabled(bool value) {
    if (value == Enabled())
        return;
    FEnabled.store(value, std::memory_order_relaxed);
    if (!value) {
        // Cleared so that switching back on shows no stale peaks.
        FPeak[0].store(kNoPeak, std::memory_order_relaxed);
        FPeak[1].store(kNoPeak, std::memory_order_relaxed);
    }
    Changed();
}

void TMMConnector::SetLevel1(TMMLevelSink* level) {
    FLevel1 = level;
    Changed();
}

void TMMConnector::SetLevel2(TMMLevelSink* level) {
    FLevel2 = level;
    Changed();
}

void TMMConnector::Changed() {
    if (NeedsIdle() && OnIdleNeeded)
        OnIdleNeeded();
}

void TMMConnector::PushBuffer(TWaveHeader& header) {
    const TWaveFormat* format = WaveFormat();
    if (Enabled() && format && format->BitsPerSample == 16 && header.Data &&
        (format->Channels == 1 || format->Channels == 2)) {
        // The byte count is capped at the buffer length, and an odd trailing byte is dropped by
        // the halving.
        const uint32_t bytes = std::min(header.BytesRecorded, header.BufferLength);
        const size_t samples = bytes / 2;
        int peak[2] = {0, 0};
        const unsigned channels = format->Channels;
        for (size_t i = 0; i < samples; ++i) {
            int16_t s;
            // memcpy reads a sample that may be unaligned.
            std::memcpy(&s, header.Data + 2 * i, 2);
            const int magnitude = std::abs(static_cast<int>(s));
            // For interleaved stereo, even samples are left and odd samples are right. The
            // magnitude of -32768 is 32768.
            int& p = peak[channels == 2 ? (i & 1) : 0];
            p = std::max(p, magnitude);
        }
        if (channels == 1)
            peak[1] = peak[0];
        RaiseTo(FPeak[0], peak[0]);
        RaiseTo(FPeak[1], peak[1]);
        // After the peaks (the fence pairs with Rest's): a connector that went to rest as they
        // came is woken.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // The cheap relaxed load skips the exchange when not resting. The exchange lets only one
        // buffer fire the callback.
        if (FResting.load(std::memory_order_relaxed) &&
            FResting.exchange(false, std::memory_order_acq_rel) && OnPlayedWhileResting)
            OnPlayedWhileResting();
    }
    TMMStage::PushBuffer(header);
}

bool TMMConnector::Rest() {
    const auto moving = [](const TMMLevelSink* level) { return level && !level->Resting(); };
    if (moving(FLevel1) || moving(FLevel2))
        return false;
    // This mirrors PushBuffer's order of peaks, fence, flag: here it is flag, fence, peaks.
    FResting.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (FPeak[0].load(std::memory_order_relaxed) != kNoPeak ||
        FPeak[1].load(std::memory_order_relaxed) != kNoPeak) {
        FResting.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool TMMConnector::Refresh() {
    if (!Enabled())
        return false;
    const int left = FPeak[0].exchange(kNoPeak, std::memory_order_relaxed);
    const int right = FPeak[1].exchange(kNoPeak, std::memory_order_relaxed);
    if (FLevel1)
        FLevel1->LevelData(std::max(left, 0));
    if (FLevel2)
        FLevel2->LevelData(std::max(right, 0));
    return (left != kNoPeak || right != kNoPeak) && (FLevel1 || FLevel2);
}
