/*
 * A bounded ring of stereo frames, each packed into one atomic 32-bit slot, shared by one writer
 * and any number of reader cursors. Write announces the range it will overwrite in FReserved,
 * fills the slots with release stores, then advances FWritten. Read copies slots with acquire
 * loads and afterwards checks FReserved to drop frames that may have been overwritten during the
 * copy. Readers that want to block use WaitWritten, and Write notifies only while some are
 * waiting. The pacing fields are separate atomics, and each Attach, Publish or Detach bumps a
 * generation and calls the one listener under its mutex.
 */
#include "platform/audio/CdLine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Left goes in the low 16 bits and right in the high 16. Going through uint16_t keeps a negative
// sample's bits from sign-extending into the other half, so left -1 gives 0x0000FFFF.
uint32_t PackFrame(int16_t left, int16_t right) {
    return static_cast<uint32_t>(static_cast<uint16_t>(left)) |
           static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16;
}

} // namespace

TCdLine::TCdLine(size_t capacityFrames) {
    // Rounds up to a power of two: 3000 becomes 4096, 65536 stays 65536, and 0 becomes 1024.
    size_t capacity = 1024;
    while (capacity < capacityFrames)
        capacity <<= 1;
    FSlots = std::make_unique<std::atomic<uint32_t>[]>(capacity);
    for (size_t i = 0; i < capacity; ++i)
        FSlots[i].store(0, std::memory_order_relaxed);
    // With a power-of-two size, index & FMask wraps a frame index onto its slot; for 4096 slots
    // the mask is 4095.
    FMask = capacity - 1;
}

void TCdLine::Write(const int16_t* samples, size_t frames) {
    // A relaxed load is enough here because only the writer stores FWritten.
    uint64_t start = FWritten.load(std::memory_order_relaxed);
    // Only the newest Capacity() frames of a long write can survive it.
    if (frames > Capacity()) {
        // With 1024 slots and 1500 frames, the first 476 frames (952 samples) are skipped. Both
        // counters jump past them, so readers count them as dropped.
        samples += 2 * (frames - Capacity());
        start += frames - Capacity();
        FReserved.store(start, std::memory_order_relaxed);
        FWritten.store(start, std::memory_order_release);
        frames = Capacity();
    }
    // Announce the frames about to be overwritten before touching them; a reader that sees a new
    // slot value then also sees this announcement (each slot's release store pairs with the
    // reader's acquire load; on x86 both are plain moves) and drops that frame.
    FReserved.store(start + frames, std::memory_order_relaxed);
    for (size_t i = 0; i < frames; ++i)
        FSlots[(start + i) & FMask].store(PackFrame(samples[2 * i], samples[2 * i + 1]),
                                          std::memory_order_release);
    FWritten.store(start + frames, std::memory_order_release);
    if (FWaiters.load(std::memory_order_acquire) > 0) {
        { const std::lock_guard lock(FWaitLock); }
        // Taking and releasing the lock in the block above means a waiter has either already seen
        // the new FWritten under the lock or is asleep in wait_for, so this notify cannot be lost.
        FWrittenCv.notify_all();
    }
}

bool TCdLine::WaitWritten(uint64_t index, int timeoutMs, const std::atomic<bool>* interrupt) {
    // Fast path that takes no lock when the frame is already there.
    if (Written() > index)
        return true;
    std::unique_lock lock(FWaitLock);
    // The waiter is counted under the lock, so a Write that sees zero waiters cannot race a waiter
    // that is about to sleep.
    FWaiters.fetch_add(1, std::memory_order_acq_rel);
    // The predicate is rechecked on every wake, including spurious ones. The interrupt flag is
    // only looked at on a notify or at the timeout, which is why WakeReaders exists.
    FWrittenCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return Written() > index || (interrupt && interrupt->load(std::memory_order_acquire));
    });
    FWaiters.fetch_sub(1, std::memory_order_acq_rel);
    return Written() > index;
}

void TCdLine::WakeReaders() {
    { const std::lock_guard lock(FWaitLock); }
    FWrittenCv.notify_all();
}

void TCdLine::SetPaceListener(const void* owner, std::function<void()> listener) {
    const std::lock_guard lock(FListenerLock);
    // Clearing by some other owner is ignored. Setting a non-empty listener replaces any owner's
    // listener.
    if (!listener && owner != FListenerOwner)
        return; // another owner's listener stays
    FListenerOwner = listener ? owner : nullptr;
    FListener = std::move(listener);
}

// The generation is bumped before the call, so the listener sees the new value. It runs under
// FListenerLock, a non-recursive std::mutex, so it must not call SetPaceListener.
void TCdLine::NotifyPace() {
    FPaceGeneration.fetch_add(1, std::memory_order_acq_rel);
    const std::lock_guard lock(FListenerLock);
    if (FListener)
        FListener();
}

void TCdLine::AttachPacer(uint64_t heard, uint64_t demand) {
    // Heard and demand are stored before FPaced, so a writer that acquires Paced()==true also sees
    // them. Unlike Publish, these values may go back.
    FHeard.store(heard, std::memory_order_release);
    FDemand.store(demand, std::memory_order_release);
    FPaced.store(true, std::memory_order_release);
    NotifyPace();
}

void TCdLine::Publish(uint64_t heard, uint64_t demand) {
    // Only larger values are stored; a heard of 5000 after 6000 is ignored.
    if (heard > FHeard.load(std::memory_order_relaxed))
        FHeard.store(heard, std::memory_order_release);
    if (demand > FDemand.load(std::memory_order_relaxed))
        FDemand.store(demand, std::memory_order_release);
    NotifyPace();
}

void TCdLine::DetachPacer() {
    // The exchange makes a repeated detach a no-op with no extra notify.
    if (!FPaced.exchange(false, std::memory_order_acq_rel))
        return;
    NotifyPace();
}

TCdLineReader::TCdLineReader(TCdLine& line) : FLine(line), FPos(line.Written()) {}

size_t TCdLineReader::Available() const {
    uint64_t written = FLine.Written();
    // Clamped because anything older than Capacity() frames has already been overwritten.
    return static_cast<size_t>(std::min<uint64_t>(written - FPos, FLine.Capacity()));
}

void TCdLineReader::Skip() {
    FPos = FLine.Written();
}

void TCdLineReader::StartAt(uint64_t index) {
    const uint64_t written = FLine.Written();
    // With 65536 slots and 100000 written, the oldest frame is 34464, index 10 starts at 34464,
    // and index 200000 starts at 100000.
    const uint64_t oldest = written > FLine.Capacity() ? written - FLine.Capacity() : 0;
    FPos = std::clamp(index, oldest, written);
}

size_t TCdLineReader::Read(int16_t* samples, size_t frames) {
    const uint64_t capacity = FLine.Capacity();
    uint64_t written = FLine.FWritten.load(std::memory_order_acquire);
    // The reader fell a full ring behind. With 1024 slots, written 3000 and FPos 1000, 976 frames
    // are dropped and FPos becomes 1976.
    if (written - FPos > capacity) {
        FDropped += written - capacity - FPos;
        FPos = written - capacity;
    }
    size_t count = static_cast<size_t>(std::min<uint64_t>(frames, written - FPos));
    if (count == 0)
        return 0;
    for (size_t i = 0; i < count; ++i) {
        // Each acquire load pairs with the writer's release store to the same slot.
        uint32_t v = FLine.FSlots[(FPos + i) & FLine.FMask].load(std::memory_order_acquire);
        samples[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
        samples[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(v >> 16));
    }
    // Frames the writer began to overwrite while we copied are not trustworthy: drop them.
    uint64_t reserved = FLine.FReserved.load(std::memory_order_relaxed);
    // Frames below reserved - capacity may be mid-overwrite. With FPos 1976, 1024 copied and
    // reserved 3100, firstValid is 2076: the first 100 frames are discarded and 924 are returned.
    uint64_t firstValid = reserved > capacity ? reserved - capacity : 0;
    if (firstValid > FPos) {
        uint64_t lost = std::min<uint64_t>(firstValid - FPos, count);
        std::memmove(samples, samples + 2 * lost, (count - lost) * 2 * sizeof(int16_t));
        FDropped += lost;
        uint64_t end = FPos + count;
        count -= static_cast<size_t>(lost);
        FPos = end;
        // If the writer lapped the whole copy, lost equals count, 0 is returned, and FPos moves on
        // to firstValid.
        if (firstValid > FPos) {
            FDropped += firstValid - FPos;
            FPos = firstValid;
        }
        return count;
    }
    FPos += count;
    return count;
}

TCdLine& CdLine() {
    // A function-local static, initialised once even with concurrent first calls.
    static TCdLine line;
    return line;
}
