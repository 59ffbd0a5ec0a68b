// One stream on a sound card's PCM device: 16-bit interleaved samples captured from it or played
// on it, with reads and writes that wait a bounded time.
//
// Underruns and overruns are recovered inside Read and Write with the sound system's own
// recovery and counted; a device that has gone (unplugged) or cannot recover throws EPcmError
// with the reason. Nothing here allocates once the stream is open.
//
// Threads: one stream belongs to one thread at a time (the device's streaming thread); opening
// and closing may happen on another thread while nobody streams; Interrupt on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class EPcmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TPcmDirection { Capture, Playback };

struct TPcmConfig {
    uint32_t Rate = 44100;
    uint16_t Channels = 2;
    // The device's period (the unit it wakes its user in) and how many periods its buffer holds.
    uint32_t PeriodFrames = 2048;
    uint32_t Periods = 4;
    // Playback: frames written before the device starts playing (0: one period).
    uint32_t StartFrames = 0;
    // Playback: the most frames kept queued on the device (0: its whole buffer). Write waits
    // while that many are queued, so what is played next is never further ahead than this; the
    // rest of the buffer is room for nothing. At least StartFrames and a period.
    uint32_t QueueFrames = 0;
    // Playback: a writer that waits for room is woken once this many frames fit below
    // QueueFrames (0: a period), so that it wakes once for that much audio.
    uint32_t RefillFrames = 0;
};

class TPcm {
public:
    virtual ~TPcm() = default;

    // Capture: waits at most timeoutMs for audio, then copies up to frames frames into samples
    // (frames * Channels values). Returns the frames copied, 0 after the time ran out.
    virtual size_t Read(int16_t* samples, size_t frames, int timeoutMs) = 0;
    // Playback: waits at most timeoutMs for room (fewer than QueueFrames queued), then queues up
    // to frames frames. Returns the frames queued, 0 after the time ran out.
    virtual size_t Write(const int16_t* samples, size_t frames, int timeoutMs) = 0;
    // Playback: waits at most timeoutMs until frames frames fit (fewer than QueueFrames - frames
    // queued). True when they do. A writer that waits here before it fetches what it writes
    // hands the device audio prepared at the last moment.
    virtual bool WaitRoom(size_t frames, int timeoutMs) {
        (void)frames;
        (void)timeoutMs;
        return true;
    }
    // Playback: starts the device if it waits for more audio to start (a stream shorter than
    // StartFrames still plays).
    virtual void Kick() = 0;
    // Playback: waits until what was queued has played, at most timeoutMs.
    virtual void Drain(int timeoutMs) = 0;
    // Throws away what waits in the device.
    virtual void Drop() = 0;
    // Frames queued and not yet heard (playback) or captured and not yet read (capture).
    virtual long Delay() = 0;
    // Underruns and overruns recovered so far.
    virtual uint64_t Xruns() const = 0;
    // Any thread: a wait in progress in Read, Write or WaitRoom (or the next one, if none is)
    // ends at once, as if its time had run out. Streams that never wait long need not.
    virtual void Interrupt() {}
    // The configuration the device accepted (the rate it runs at may differ from the one asked
    // for only where the device resamples itself).
    virtual const TPcmConfig& Config() const = 0;
};

// Opens an ALSA PCM ("default", "hw:1,0", "null", ...) for direction with config. Throws
// EPcmError naming the device and ALSA's reason when it is busy, missing or refuses the format.
std::unique_ptr<TPcm> OpenAlsaPcm(const std::string& pcmName, TPcmDirection direction,
                                  const TPcmConfig& config);
