// The ring buffer TMMRingBuffer: the queue between the recording side and the playback side of
// the monitor chain (queue mode qmDuplex: it takes buffers on its input side and hands them out
// on its output side independently).
//
// Its NumBuffers slots of BufferSize bytes are made when the stage opens and freed when it
// closes; while streaming nothing is allocated. PushBuffer copies a recorded buffer into the
// next free slot; when every slot is taken the buffer is dropped and counted (no waiting when
// full: the recording device never stalls). PullBuffer hands out the oldest queued buffer; when
// the queue is empty it waits for the next one at most TimeOut milliseconds and then answers with
// an empty buffer (BytesRecorded 0). It never repeats a buffer (no looping when empty) and never
// makes up audio.
//
// Threads: the settings and the stage operations belong to the main thread; PushBuffer runs on
// the recording thread, PullBuffer on the playback thread, Interrupt and the counters on any.
// The queue's lock is held only to copy one buffer in or out.
#pragma once

#include "platform/audio/Stage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class TMMRingBuffer : public TMMStage {
public:
    // Number of slots (at least 2); changes take effect at the next OpenStage.
    int NumBuffers() const { return FNumBuffers; }
    void SetNumBuffers(int count) { FNumBuffers = count < 2 ? 2 : count; }

    // The longest PullBuffer waits for a buffer, in milliseconds.
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int milliseconds) { FTimeOut = milliseconds < 0 ? 0 : milliseconds; }

    // Makes the slots (std::bad_alloc when memory is short). Nothing when open.
    void OpenStage() override;
    // Empties the queue and lets PullBuffer wait again.
    void StartStage() override;
    // The recording side has stopped: what is queued is still handed out, then PullBuffer
    // answers at once with an empty buffer.
    void StopStage() override;
    // Frees the slots.
    void CloseStage() override;

    void PushBuffer(TWaveHeader& header) override;
    void PullBuffer(TWaveHeader& header) override;
    void Interrupt() override;

    // Buffers queued now; whether the slots exist.
    int Count() const;
    bool IsOpen() const;
    // Recorded buffers dropped because the queue was full, and pulls answered empty.
    uint64_t Overruns() const { return FOverruns.load(std::memory_order_relaxed); }
    uint64_t Underruns() const { return FUnderruns.load(std::memory_order_relaxed); }

private:
    int FNumBuffers = 40;
    int FTimeOut = 10000;

    mutable std::mutex FLock;
    std::condition_variable FArrived;
    std::unique_ptr<char[]> FSlots;
    std::unique_ptr<uint32_t[]> FUsed; // bytes held by each slot
    uint32_t FSlotSize = 0;
    int FSlotCount = 0;
    int FHead = 0; // oldest queued slot
    int FCount = 0;
    bool FInterrupted = false;
    std::atomic<uint64_t> FOverruns{0};
    std::atomic<uint64_t> FUnderruns{0};
};
