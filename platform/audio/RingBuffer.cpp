/*
 * Queues recorded buffers in fixed slots between the recording thread, which calls PushBuffer, and
 * the playback thread, which calls PullBuffer. Both work under one mutex, and a condition variable
 * wakes a waiting puller. Slots exist only between OpenStage and CloseStage, and FHead and FCount
 * make them a circle of FSlotCount slots. Interrupt and StopStage set a flag that keeps pulls from
 * waiting; StartStage clears it and empties the queue.
 */
#include "platform/audio/RingBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

void TMMRingBuffer::OpenStage() {
    const std::lock_guard<std::mutex> lock(FLock);
    if (FSlots)
        return;
    // Slots are at least one byte, so a BufferSize of 0 still gives usable storage.
    const uint32_t size = std::max<uint32_t>(BufferSize(), 1);
    // NumBuffers is read only here, and OpenStage returns early while slots exist, so a new count
    // takes effect after CloseStage.
    FSlots = std::make_unique<char[]>(static_cast<size_t>(size) * FNumBuffers);
    FUsed = std::make_unique<uint32_t[]>(static_cast<size_t>(FNumBuffers));
    FSlotSize = size;
    FSlotCount = FNumBuffers;
    FHead = 0;
    FCount = 0;
    FInterrupted = false;
}

void TMMRingBuffer::StartStage() {
    const std::lock_guard<std::mutex> lock(FLock);
    FHead = 0;
    FCount = 0;
    FInterrupted = false;
}

void TMMRingBuffer::StopStage() {
    // Queued buffers stay: PullBuffer still takes from a non-empty queue when interrupted, and
    // only the waiting stops.
    Interrupt();
}

void TMMRingBuffer::CloseStage() {
    const std::lock_guard<std::mutex> lock(FLock);
    FSlots.reset();
    FUsed.reset();
    FSlotSize = 0;
    FSlotCount = 0;
    FHead = 0;
    FCount = 0;
    // Marked interrupted and notified so that a puller still waiting wakes, sees no slots and
    // returns empty.
    FInterrupted = true;
    FArrived.notify_all();
}

void TMMRingBuffer::Interrupt() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FInterrupted = true;
    }
    FArrived.notify_all();
}

void TMMRingBuffer::PushBuffer(TWaveHeader& header) {
    if (!header.Data)
        return;
    // Copies no more than was recorded and than the header's own buffer holds.
    const uint32_t bytes = std::min(header.BytesRecorded, header.BufferLength);
    {
        const std::lock_guard<std::mutex> lock(FLock);
        if (!FSlots)
            return;
        // When full, the new buffer is dropped and counted rather than waiting, so the recording
        // thread never blocks here.
        if (FCount == FSlotCount) {
            FOverruns.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // The next free slot follows the queued ones around the circle: with 40 slots, head 38 and
        // 3 queued, it is slot 1.
        const int slot = (FHead + FCount) % FSlotCount;
        // A buffer longer than a slot is cut to the slot size.
        const uint32_t kept = std::min(bytes, FSlotSize);
        std::memcpy(FSlots.get() + static_cast<size_t>(slot) * FSlotSize, header.Data, kept);
        FUsed[static_cast<size_t>(slot)] = kept;
        ++FCount;
    }
    FArrived.notify_one();
}

void TMMRingBuffer::PullBuffer(TWaveHeader& header) {
    header.BytesRecorded = 0;
    std::unique_lock<std::mutex> lock(FLock);
    // Waits only when empty, not interrupted and open; the predicate guards against spurious
    // wakeups and wakes on a push, Interrupt or CloseStage.
    if (FCount == 0 && !FInterrupted && FSlots)
        FArrived.wait_for(lock, std::chrono::milliseconds(FTimeOut),
                          [this] { return FCount > 0 || FInterrupted || !FSlots; });
    if (FCount == 0 || !FSlots || !header.Data) {
        // An empty answer after an interrupt or on closed slots is not counted as an underrun.
        if (FSlots && !FInterrupted)
            FUnderruns.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const size_t slot = static_cast<size_t>(FHead);
    const uint32_t bytes = std::min(FUsed[slot], header.BufferLength);
    std::memcpy(header.Data, FSlots.get() + slot * FSlotSize, bytes);
    header.BytesRecorded = bytes;
    FHead = (FHead + 1) % FSlotCount;
    --FCount;
}

int TMMRingBuffer::Count() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FCount;
}

bool TMMRingBuffer::IsOpen() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FSlots != nullptr;
}
