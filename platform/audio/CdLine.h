// The internal CD line: the wire between the digital drive and the internal sound card. The drive
// writes the disc's audio onto it as it plays, 16-bit stereo at 44100 Hz (interleaved left,
// right); readers (the internal card's recording device, its direct playback path) each take
// what arrived since their last read.
//
// The line is a bounded ring that keeps the newest audio and drops what nobody read in time:
// the writer never waits on a reader and never blocks, and no lock is taken on either side.
// Each stereo frame is one 32-bit atomic slot, so a reader racing the writer sees either the old
// or the new frame, and detects (and drops) frames that were overwritten while it copied them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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

private:
    friend class TCdLineReader;
    std::unique_ptr<std::atomic<uint32_t>[]> FSlots;
    size_t FMask;
    std::atomic<uint64_t> FReserved{0}; // frames the writer has started to write
    std::atomic<uint64_t> FWritten{0};  // frames completely written
};

// One reader's cursor on a line. Use from one thread at a time.
class TCdLineReader {
public:
    // Starts at the line's present end: only audio written from now on is read.
    explicit TCdLineReader(TCdLine& line);

    // Copies up to frames stereo frames that arrived since the last read into samples
    // (2 * frames values) and returns how many. Audio that was overwritten before it could be
    // read is skipped and counted in Dropped(). Returns 0 when nothing new has arrived; the
    // caller fills the rest of its buffer with silence.
    size_t Read(int16_t* samples, size_t frames);

    // Frames ready to read now (at most the line's capacity).
    size_t Available() const;

    // Forgets what is waiting: the next Read starts at the line's present end.
    void Skip();

    // Frames lost because they were overwritten before this reader took them.
    uint64_t Dropped() const { return FDropped; }

private:
    TCdLine& FLine;
    uint64_t FPos;
    uint64_t FDropped = 0;
};

// The program's one internal CD line (made on first use, lives until exit).
TCdLine& CdLine();
