// The recording device TMMWaveIn and the playback device TMMWaveOut of the monitor chain, in
// threaded callback mode: each streams on a thread of its own while started.
//
// TMMWaveIn records 16-bit stereo buffers of BufferSize bytes and hands each filled buffer to
// Output (PushBuffer). Device 0 is the internal card's CD line: what the drive writes onto the
// line, scaled by the card's CD recording volume (silence while its MUX records another source)
// and resampled from 44100 Hz to the stream's rate with libsamplerate (44100 Hz passes
// untouched, sample for sample). Other devices are the sound card's capture devices by index.
// While it records the CD line it is the line's pacer: the playback side tells it (Played) what
// the card has taken, and it asks the drive for audio as the card consumes it (CdLine.h). A
// recording that starts right after the drive began a new play starts with that play's first
// frame; a graceful Stop hands on the resampler's last frames too.
//
// TMMWaveOut asks Input for every buffer it is about to play (PullBuffer), plays it, and then
// hands it to Output (PushBuffer). It plays only what arrives: when Input answers with an empty
// buffer it asks again and lets the sound card recover an underrun; it never pads the stream with
// silence or plays a buffer twice. Playback starts once two buffers are queued on the card, and
// at most four are kept queued there (what is played next is never far ahead of the ear); the
// thread sleeps until two fit and then hands them over, and after every such pair (and at the end
// of the stream) it tells OnPlayed what the card has been handed and what still waits on it.
//
// Both: Open allocates everything the stream needs (buffers, the card's stream, the resampler);
// nothing is allocated, logged or waited for on the user-interface thread while streaming.
// Stop lets the stream end gracefully (the recording device hands on what it has recorded, a
// last partial buffer included; the playback device plays what is queued); Close ends it at
// once. A device that fails while streaming (unplugged, or a stream that cannot recover) ends its
// thread and fires OnLost on that thread, once; LostReason() tells why.
//
// Threads: Open, Start, Stop, Close and the settings belong to one controlling thread (the
// user-interface thread); Stop and Close wait for the streaming thread, which never waits longer
// than about 100 ms at a time, and a graceful Stop at most about 2 s.
#pragma once

#include "platform/audio/CdLine.h"
#include "platform/audio/InternalCard.h"
#include "platform/audio/Pcm.h"
#include "platform/audio/Stage.h"
#include "platform/audio/WaveFormat.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The index of the internal card's CD line among the recording devices.
inline constexpr int kCdLineDeviceID = 0;

// What both devices share: settings, buffers, the streaming thread and its end.
class TMMWaveDevice {
public:
    TMMWaveDevice() = default;
    TMMWaveDevice(const TMMWaveDevice&) = delete;
    TMMWaveDevice& operator=(const TMMWaveDevice&) = delete;
    virtual ~TMMWaveDevice() = default;

    // Bytes per buffer (a whole number of 16-bit stereo frames) and buffers queued on the card.
    // Changed only while closed (std::logic_error otherwise).
    uint32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(uint32_t bytes);
    int NumBuffers() const { return FNumBuffers; }
    void SetNumBuffers(int count);

    bool IsOpen() const { return FOpen; }
    bool IsStarted() const { return FThread.joinable(); }

    // Underruns or overruns the card reported and recovered, over the device's life.
    uint64_t Xruns() const { return FXruns.load(std::memory_order_relaxed); }
    // Buffers handed on since the device opened.
    uint64_t Buffers() const { return FBuffers.load(std::memory_order_relaxed); }

    // Streaming thread, once, when the device failed while streaming.
    std::function<void()> OnLost;
    // Why the device failed (empty unless it did). Read after OnLost.
    std::string LostReason() const;
    bool Lost() const { return FLost.load(std::memory_order_acquire); }

protected:
    void CheckClosed(const char* what) const;
    // Runs body on the streaming thread (named name, as top and debuggers show it), registered
    // as a stage worker; an EPcmError ends it as a lost device.
    void Launch(const char* name, std::function<void()> body);
    void Join();
    void Fail(const std::string& reason);

    uint32_t FBufferSize = 8192;
    int FNumBuffers = 10;
    bool FOpen = false;
    TWaveFormat FFormat{};
    std::atomic<bool> FQuit{false};
    std::atomic<bool> FGraceful{false};
    std::atomic<uint64_t> FXruns{0};
    std::atomic<uint64_t> FBuffers{0};

private:
    std::thread FThread;
    std::atomic<bool> FLost{false};
    std::string FLostReason;
};

class TMMWaveIn : public TMMWaveDevice {
public:
    // line and card: the internal card's CD line and mixer state (the program's own by default).
    explicit TMMWaveIn(TCdLine& line = CdLine(), TInternalCard& card = InternalCard());
    ~TMMWaveIn() override;

    // Where recorded buffers go (not owned).
    TMMStage* Output = nullptr;

    // Opens recording device deviceId (0 the CD line, -1 the default capture device, k the
    // k-th capture device) for format (PCM, 16 bits, 1 or 2 channels). Throws EPcmError with the
    // reason (busy, missing, format or rate refused). Nothing when open.
    void Open(int deviceId, const TWaveFormat& format);
    // Starts recording (opening first needs Open). Nothing when started.
    void Start();
    // Hands on what was recorded (the last buffer may be partial), then stops. Nothing unless
    // started.
    void Stop();
    // Stops at once and closes.
    void Close();

    // Frames taken from the device since it opened (for the CD line: 44100-Hz frames off the
    // line, before resampling). Any thread.
    uint64_t Taken() const { return FTaken.load(std::memory_order_acquire); }

    // The playback side's report (any thread, usually the playback device's): the card has been
    // handed delivered frames of this stream since the devices opened, of which queued still
    // wait on it. While this device records the CD line it paces the line by it. Nothing else.
    void Played(uint64_t delivered, long queued);

    // Whether this device paces the CD line now (it records the line and is started).
    bool Pacing() const { return FPacing.load(std::memory_order_acquire); }

private:
    class TSource;
    class TCdLineSource;
    class TPcmSource;
    void Run();
    void StopPacing();

    TCdLine& FLine;
    TInternalCard& FCard;
    std::unique_ptr<TSource> FSource;
    std::unique_ptr<char[]> FMemory;
    std::atomic<uint64_t> FTaken{0};
    bool FLineSource = false;
    // Pacing the line: where recording began on it, line frames per stream frame, and how far
    // beyond what the card was handed the line is wanted (two buffers and a little).
    std::atomic<bool> FPacing{false};
    std::atomic<uint64_t> FPaceBase{0};
    double FLinePerFrame = 1.0;
    uint64_t FPaceAhead = 0;
};

class TMMWaveOut : public TMMWaveDevice {
public:
    TMMWaveOut();
    ~TMMWaveOut() override;

    // Where buffers to play come from, and where played buffers go (not owned).
    TMMStage* Input = nullptr;
    TMMStage* Output = nullptr;

    // Opens playback device deviceId (-1 and 0 the default device) for format. Throws
    // EPcmError with the reason. Nothing when open.
    void Open(int deviceId, const TWaveFormat& format);
    void Start();
    // Plays what is queued (upstream and on the card, at most about 2 s), then stops.
    void Stop();
    // Stops at once, dropping what is queued, and closes.
    void Close();

    // Frames queued on the card and not yet heard (for latency measurements). Controlling
    // thread, while open.
    long QueuedFrames() const;
    // Frames handed to the card since the device opened. Any thread.
    uint64_t Delivered() const { return FDelivered.load(std::memory_order_acquire); }
    // Times the device was opened over its life. Any thread.
    uint64_t Opens() const { return FOpens.load(std::memory_order_relaxed); }

    // Playback thread, after every buffer handed to the card: frames handed to it since the
    // device opened, and how many of them still wait on it. Set while closed.
    std::function<void(uint64_t delivered, long queued)> OnPlayed;

    // Buffers kept queued on the card at most (with BufferSize); at least 2. The thread waits
    // until kRefillBuffers fit, then hands them over in one go (at least 2 stay queued).
    static constexpr int kQueuedBuffers = 4;
    static constexpr int kRefillBuffers = 2;

private:
    void Run();
    void Halt(bool graceful);

    std::unique_ptr<TPcm> FPcm;
    std::unique_ptr<char[]> FMemory;
    std::atomic<long> FQueued{0};
    std::atomic<uint64_t> FDelivered{0};
    std::atomic<uint64_t> FOpens{0};
};

// The sound card's stream behind a wave device: opened by name for a direction. The program uses
// ALSA; tests may route a device to another stream.
using TPcmOpener = std::unique_ptr<TPcm> (*)(const std::string& name, TPcmDirection direction,
                                             const TPcmConfig& config);
void SetPcmOpener(TPcmOpener opener); // nullptr: ALSA
// Opens a stream as the wave devices do: through the opener set, else ALSA. Throws EPcmError.
std::unique_ptr<TPcm> OpenWavePcm(const std::string& name, TPcmDirection direction,
                                  const TPcmConfig& config);
