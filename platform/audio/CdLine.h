// The internal CD line: the wire between the digital drive and the internal sound card. The drive
// writes the disc's audio onto it as it plays, 16-bit stereo at 44100 Hz (interleaved left,
// right); readers (the internal card's recording device, its direct playback path) each take
// what arrived since their last read.
//
// The line is a bounded ring that keeps the newest audio and drops what nobody read in time:
// the writer never waits on a reader and never blocks, and no lock is taken on either side.
// Each stereo frame is one 32-bit atomic slot, so a reader racing the writer sees either the old
// or the new frame, and detects (and drops) frames that were overwritten while it copied them.
//
// One clock. A drive that plays by its own clock and a sound card that plays by its crystal drift
// apart (a card runs up to about 0.01 % off, a USB card more): audio piles up or runs dry. So
// while the monitor chain plays the line on a card, the chain paces the line: it attaches as the
// line's pacer and publishes, for every buffer it hands the card, how far the line has been heard
// and how far it wants it written (Demand). The drive then writes as the card asks instead of by
// its clock, and reports its playing point and the ends of its plays by what was heard. Line
// positions are frame indexes counted from the line's making (Written() is the next one).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TCdLine {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBitsPerSample = 16;

    // capacityFrames is rounded up to a power of two (at least 1024). The default holds about
    // 1.5 seconds.
    explicit TCdLine(size_t capacityFrames = 65536);
    TCdLine(const TCdLine&) = delete;
    TCdLine& operator=(const TCdLine&) = delete;

    // Writer thread (one writer at a time: the drive's worker). Appends frames stereo frames
    // (2 * frames samples), overwriting the oldest audio when the ring is full. Never waits.
    void Write(const int16_t* samples, size_t frames);

    // Frames written since the line was made. Any thread.
    uint64_t Written() const { return FWritten.load(std::memory_order_acquire); }

    size_t Capacity() const { return FMask + 1; }

    // Reader threads: waits at most timeoutMs until more than index frames have been written,
    // or until interrupt (if given) is set and WakeReaders called. True when they have been.
    bool WaitWritten(uint64_t index, int timeoutMs, const std::atomic<bool>* interrupt = nullptr);
    // Any thread: waiting readers look at their interrupt flags again.
    void WakeReaders();

    // ---- The writer's side of pacing (any thread) ----

    // Writer: a new run of contiguous audio begins at Written() (a new play, not a play that goes
    // on where the last one stopped). A reader that starts soon after begins there.
    void MarkStreamStart() { FStreamStart.store(Written(), std::memory_order_release); }
    uint64_t StreamStart() const { return FStreamStart.load(std::memory_order_acquire); }

    // A pacer is attached: write up to Demand(), and take Heard() as the playing point.
    bool Paced() const { return FPaced.load(std::memory_order_acquire); }
    uint64_t Demand() const { return FDemand.load(std::memory_order_acquire); }
    uint64_t Heard() const { return FHeard.load(std::memory_order_acquire); }
    // Publications since the line was made (changes with every Attach, Publish and Detach).
    uint64_t PaceGeneration() const { return FPaceGeneration.load(std::memory_order_acquire); }

    // The writer's wake-up: called after every Attach, Publish and Detach, on the pacer's thread,
    // with no lock of the line held except the listener's own. owner identifies the listener, so
    // that an owner that leaves removes only its own (SetPaceListener(owner, nullptr)); setting
    // or removing waits for a call in progress.
    void SetPaceListener(const void* owner, std::function<void()> listener);

    // ---- The pacer's side (the recording device that plays the line for the chain) ----

    // Attaches the pacer: the line is heard up to heard and wanted up to demand.
    void AttachPacer(uint64_t heard, uint64_t demand);
    // What the card has played of the line and how far it wants it written. Values never go
    // back (a smaller one is ignored).
    void Publish(uint64_t heard, uint64_t demand);
    // The pacer has gone: the writer plays by its clock again.
    void DetachPacer();

private:
    friend class TCdLineReader;
    void NotifyPace();

    std::unique_ptr<std::atomic<uint32_t>[]> FSlots;
    size_t FMask;
    std::atomic<uint64_t> FReserved{0}; // frames the writer has started to write
    std::atomic<uint64_t> FWritten{0};  // frames completely written

    std::mutex FWaitLock; // readers waiting for audio
    std::condition_variable FWrittenCv;
    std::atomic<int> FWaiters{0};

    std::atomic<uint64_t> FStreamStart{0};
    std::atomic<bool> FPaced{false};
    std::atomic<uint64_t> FDemand{0};
    std::atomic<uint64_t> FHeard{0};
    std::atomic<uint64_t> FPaceGeneration{0};
    std::mutex FListenerLock;
    const void* FListenerOwner = nullptr;
    std::function<void()> FListener;
};

// One reader's cursor on a line. Use from one thread at a time.
class TCdLineReader {
public:
    // Starts at the line's present end: only audio written from now on is read.
    explicit TCdLineReader(TCdLine& line);

    // Copies up to frames stereo frames that arrived since the last read into samples
    // (2 * frames values) and returns how many. Audio that was overwritten before it could be
    // read is skipped and counted in Dropped(). Returns 0 when nothing new has arrived.
    size_t Read(int16_t* samples, size_t frames);

    // Frames ready to read now (at most the line's capacity).
    size_t Available() const;

    // Forgets what is waiting: the next Read starts at the line's present end.
    void Skip();

    // Starts reading at index (within the last Capacity() frames written, else at the oldest
    // frame still there; at most at the present end).
    void StartAt(uint64_t index);

    // The line position of the next frame Read returns.
    uint64_t Position() const { return FPos; }

    // Frames lost because they were overwritten before this reader took them.
    uint64_t Dropped() const { return FDropped; }

private:
    TCdLine& FLine;
    uint64_t FPos;
    uint64_t FDropped = 0;
};

// The program's one internal CD line (made on first use, lives until exit).
TCdLine& CdLine();
