// The playback device: plays what it pulls from the chain on a sound card's playback device.
#include "platform/audio/Devices.h"
#include "platform/audio/WaveDevices.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kWriteSliceMs = 100; // the longest one wait for room on the card
constexpr int kDrainMs = 2000;     // the longest a graceful stop plays on

} // namespace

TMMWaveOut::TMMWaveOut() {
    FNumBuffers = 15;
}

TMMWaveOut::~TMMWaveOut() {
    Close();
}

void TMMWaveOut::Open(int deviceId, const TWaveFormat& format) {
    if (FOpen)
        return;
    if (format.FormatTag != WAVE_FORMAT_PCM || format.BitsPerSample != 16 ||
        (format.Channels != 1 && format.Channels != 2) || format.SamplesPerSec == 0)
        throw EPcmError("The playback device takes 16-bit PCM in one or two channels");
    const uint32_t bufferFrames = FBufferSize / FrameBytes(format);
    TPcmConfig config;
    config.Rate = format.SamplesPerSec;
    config.Channels = format.Channels;
    config.PeriodFrames = bufferFrames;
    config.Periods = static_cast<uint32_t>(FNumBuffers);
    // Two buffers on the card before it plays: one playing, one to ride out a late wake-up; no
    // more than kQueuedBuffers on it, so that a change (a slider, a new track) is soon heard; and
    // the thread woken once kRefillBuffers fit, so that it wakes (and wakes the drive and the
    // recording side) once for every two buffers rather than for each.
    config.StartFrames = 2 * bufferFrames;
    config.QueueFrames = kQueuedBuffers * bufferFrames;
    config.RefillFrames = kRefillBuffers * bufferFrames;
    FPcm = OpenWavePcm(PlaybackPcmName(deviceId), TPcmDirection::Playback, config);
    FMemory = std::make_unique<char[]>(FBufferSize);
    FFormat = format;
    FBuffers.store(0);
    FQueued.store(0);
    FDelivered.store(0);
    FOpens.fetch_add(1, std::memory_order_relaxed);
    FOpen = true;
}

void TMMWaveOut::Start() {
    if (!FOpen || IsStarted())
        return;
    Launch("sonmira waveout", [this] { Run(); });
}

void TMMWaveOut::Stop() {
    if (IsStarted())
        Halt(true);
}

void TMMWaveOut::Close() {
    Halt(false);
    FPcm.reset();
    FMemory.reset();
    FOpen = false;
}

void TMMWaveOut::Halt(bool graceful) {
    FGraceful.store(graceful);
    FQuit.store(true, std::memory_order_release);
    // A pull waiting for the next buffer answers at once from now on; closing, a wait for room
    // on the card ends at once too (a graceful stop plays on).
    if (Input)
        Input->Interrupt();
    if (!graceful && FPcm)
        FPcm->Interrupt();
    Join();
}

long TMMWaveOut::QueuedFrames() const {
    return FQueued.load(std::memory_order_relaxed);
}

void TMMWaveOut::Run() {
    const size_t channels = FFormat.Channels;
    const uint32_t frameBytes = FrameBytes(FFormat);
    const size_t bufferFrames = FBufferSize / frameBytes;
    int idleWrites = 0;
    int burst = 0; // buffers handed to the card since the thread last waited for room
    for (;;) {
        const bool quitting = FQuit.load(std::memory_order_acquire);
        if (quitting && !FGraceful.load())
            break;
        // The next buffers are fetched (and equalized) only once the card has room for them, so
        // what the card plays is as fresh as the queue allows: a slider move is heard after at
        // most the queued buffers. The thread sleeps until kRefillBuffers fit, then hands them
        // over one after the other.
        if (!quitting && burst == 0 &&
            !FPcm->WaitRoom(kRefillBuffers * bufferFrames, kWriteSliceMs))
            continue;
        TWaveHeader header;
        header.Data = FMemory.get();
        header.BufferLength = FBufferSize;
        header.BytesRecorded = 0;
        if (Input)
            Input->PullBuffer(header);
        const uint32_t bytes = std::min(header.BytesRecorded, header.BufferLength);
        if (bytes < frameBytes) {
            // Nothing arrived: once stopping, everything queued upstream has been played.
            if (quitting)
                break;
            // A burst cut short (the stream pauses): what it handed over is reported now.
            if (burst > 0 && OnPlayed)
                OnPlayed(FDelivered.load(std::memory_order_acquire), FPcm->Delay());
            burst = 0;
            // The queue waits for its next buffer itself; an input that answers at once must
            // not make this thread spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const size_t frames = bytes / frameBytes;
        const auto* samples = reinterpret_cast<const int16_t*>(header.Data);
        size_t written = 0;
        while (written < frames) {
            const size_t n =
                FPcm->Write(samples + written * channels, frames - written, kWriteSliceMs);
            written += n;
            if (n > 0) {
                idleWrites = 0;
                continue;
            }
            // The card takes nothing: give up on a close, and on a stop after the drain time.
            if (FQuit.load(std::memory_order_acquire) &&
                (!FGraceful.load() || ++idleWrites * kWriteSliceMs >= kDrainMs))
                break;
        }
        FXruns.store(FPcm->Xruns(), std::memory_order_relaxed);
        const long queued = FPcm->Delay();
        FQueued.store(queued, std::memory_order_relaxed);
        const uint64_t delivered =
            FDelivered.fetch_add(written, std::memory_order_acq_rel) + written;
        burst = (burst + 1) % kRefillBuffers;
        // Reported once the burst is handed over (or the stream ends): the report wakes the drive
        // and, through it, the recording side, which have the next burst ready by the time the
        // card has room for it.
        if (OnPlayed && (burst == 0 || quitting || written < frames))
            OnPlayed(delivered, queued);
        FBuffers.fetch_add(1, std::memory_order_relaxed);
        if (Output)
            Output->PushBuffer(header);
        if (written < frames)
            break;
    }
    if (FGraceful.load())
        FPcm->Drain(kDrainMs);
    else
        FPcm->Drop();
}
