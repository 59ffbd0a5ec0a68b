// The recording device: the internal card's CD line (resampled with libsamplerate) or a sound
// card's capture device.
#include "platform/audio/Devices.h"
#include "platform/audio/WaveDevices.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitSliceMs = 50; // the longest the thread waits on a card before looking at Stop
// The longest it waits on the CD line (Stop and Close wake it at once there).
constexpr int kLineWaitMs = 1000;
constexpr size_t kChunkFrames = 1024; // CD line frames resampled at a time
// A recording that starts this soon after the drive began a new play starts with that play's
// first frame (the window starts the disc, then the chain); one that starts later joins the
// line where it is.
constexpr uint64_t kJoinFrames = TCdLine::kSampleRate / 2;
// Recording buffers the pacer asks the drive for beyond what the card was handed: as many as the
// playback device hands the card at a time, so that they are recorded and queued by then.
constexpr uint64_t kAheadBuffers = TMMWaveOut::kRefillBuffers;
// Line frames it asks for beyond them: two CD frames (the drive writes whole frames) and what the
// resampler holds back.
constexpr uint64_t kAheadSlack = 2 * 588 + 256;

int16_t Scale(int16_t sample, float gain) {
    const long v = std::lround(static_cast<float>(sample) * gain);
    return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
}

} // namespace

// Where the recorded samples come from.
class TMMWaveIn::TSource {
public:
    virtual ~TSource() = default;
    // Copies up to frames frames of the stream into samples; waits at most timeoutMs for the
    // first of them. Returns the frames copied.
    virtual size_t Read(int16_t* samples, size_t frames, int timeoutMs) = 0;
    virtual uint64_t Xruns() const { return 0; }
    // Frames taken from the card so far (for the CD line: 44100-Hz frames off the line).
    virtual uint64_t Taken() const = 0;
    // Recording starts: only what arrives from now on is recorded. Returns the line position
    // recording starts at (sources that are not the CD line: 0).
    virtual uint64_t Begin() { return 0; }
    // The stream ends: copies what the source still holds back (a resampler's last frames)
    // into samples, up to frames; 0 once nothing is left.
    virtual size_t Finish(int16_t* samples, size_t frames) {
        (void)samples;
        (void)frames;
        return 0;
    }
};

// The CD line at 44100 Hz, scaled by the card's CD volume and resampled to the stream's rate.
class TMMWaveIn::TCdLineSource final : public TSource {
public:
    TCdLineSource(TCdLine& line, TInternalCard& card, const TWaveFormat& format,
                  const std::atomic<bool>& quit)
        : FLine(line), FQuit(quit), FReader(line), FCard(card), FChannels(format.Channels),
          FRatio(static_cast<double>(format.SamplesPerSec) / TCdLine::kSampleRate),
          FPass(format.SamplesPerSec == static_cast<uint32_t>(TCdLine::kSampleRate)),
          FLineSamples(kChunkFrames * 2) {
        if (!FPass) {
            int error = 0;
            FResampler = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
            if (!FResampler)
                throw EPcmError(std::string("Cannot resample the CD line: ") + src_strerror(error));
            FIn.resize(kChunkFrames * 2);
            FOut.resize((static_cast<size_t>(std::ceil(kChunkFrames * FRatio)) + 16) * 2);
        }
        if (FChannels == 1)
            FMono.resize(kChunkFrames * 2);
    }
    uint64_t Begin() override {
        const uint64_t start = FLine.StreamStart();
        if (FLine.Written() - start <= kJoinFrames)
            FReader.StartAt(start);
        else
            FReader.Skip();
        return FReader.Position();
    }
    ~TCdLineSource() override {
        if (FResampler)
            src_delete(FResampler);
    }

    // Waits for all frames (the thread wakes once a buffer, not for every write of the drive),
    // and returns what there is when the time is up or the device stops.
    size_t Read(int16_t* samples, size_t frames, int timeoutMs) override {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        for (;;) {
            int16_t* at = samples + done * FChannels;
            done += FPass ? ReadDirect(at, frames - done) : ReadResampled(at, frames - done);
            const auto now = std::chrono::steady_clock::now();
            if (done == frames || now >= deadline || FQuit.load(std::memory_order_acquire))
                return done;
            // Sleep until the drive has written what the rest needs (it wakes us), or the time
            // is up.
            const auto need =
                static_cast<uint64_t>(std::ceil(static_cast<double>(frames - done) / FRatio));
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            FLine.WaitWritten(FReader.Position() + std::max<uint64_t>(need, 1) - 1,
                              static_cast<int>(std::max<int64_t>(1, left)), &FQuit);
        }
    }

    size_t Finish(int16_t* samples, size_t frames) override {
        if (FPass)
            return 0;
        // The resampler's last frames: what it holds back, with nothing more to come.
        if (FOutFrames == FOutPos && !FEnded) {
            SRC_DATA data{};
            data.data_in = FIn.data();
            data.data_out = FOut.data();
            data.input_frames = 0;
            data.output_frames = static_cast<long>(FOut.size() / 2);
            data.src_ratio = FRatio;
            data.end_of_input = 1;
            if (src_process(FResampler, &data) != 0 || data.output_frames_gen == 0)
                FEnded = true;
            FOutFrames = static_cast<size_t>(data.output_frames_gen);
            FOutPos = 0;
        }
        return HandOut(samples, frames);
    }

private:
    // Stereo frames from the line, scaled; 0 when nothing new arrived.
    uint64_t Taken() const override { return FTaken; }

    size_t TakeLine(int16_t* stereo, size_t frames) {
        const size_t n = FReader.Read(stereo, std::min(frames, kChunkFrames));
        FTaken += n;
        const float left = FCard.CdCaptureGain(0);
        const float right = FCard.CdCaptureGain(1);
        if (left != 1.0f || right != 1.0f) {
            for (size_t i = 0; i < n; ++i) {
                stereo[2 * i] = Scale(stereo[2 * i], left);
                stereo[2 * i + 1] = Scale(stereo[2 * i + 1], right);
            }
        }
        return n;
    }

    // Stereo frames into the stream's channel layout, in place or into samples.
    void Deliver(int16_t* samples, const int16_t* stereo, size_t frames) {
        if (FChannels == 2) {
            if (samples != stereo)
                std::memcpy(samples, stereo, frames * 2 * sizeof(int16_t));
            return;
        }
        for (size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    }

    // Up to frames of what the resampler made and has not handed out yet.
    size_t HandOut(int16_t* samples, size_t frames) {
        const size_t n = std::min(frames, FOutFrames - FOutPos);
        int16_t* stereo = FChannels == 2 ? samples : FMono.data();
        src_float_to_short_array(FOut.data() + FOutPos * 2, stereo, static_cast<int>(n * 2));
        Deliver(samples, stereo, n);
        FOutPos += n;
        return n;
    }

    size_t ReadDirect(int16_t* samples, size_t frames) {
        if (FChannels == 2)
            return TakeLine(samples, frames);
        const size_t n = TakeLine(FMono.data(), frames);
        Deliver(samples, FMono.data(), n);
        return n;
    }

    size_t ReadResampled(int16_t* samples, size_t frames) {
        while (FOutFrames == FOutPos) {
            if (FInPos == FInFrames) {
                const size_t n = TakeLine(FLineSamples.data(), kChunkFrames);
                if (n == 0)
                    return 0;
                src_short_to_float_array(FLineSamples.data(), FIn.data(), static_cast<int>(n * 2));
                FInFrames = n;
                FInPos = 0;
            }
            SRC_DATA data{};
            data.data_in = FIn.data() + FInPos * 2;
            data.data_out = FOut.data();
            data.input_frames = static_cast<long>(FInFrames - FInPos);
            data.output_frames = static_cast<long>(FOut.size() / 2);
            data.src_ratio = FRatio;
            data.end_of_input = 0;
            const int error = src_process(FResampler, &data);
            if (error != 0)
                throw EPcmError(std::string("Resampling the CD line failed: ") +
                                src_strerror(error));
            FInPos += static_cast<size_t>(data.input_frames_used);
            FOutFrames = static_cast<size_t>(data.output_frames_gen);
            FOutPos = 0;
        }
        return HandOut(samples, frames);
    }

    TCdLine& FLine;
    const std::atomic<bool>& FQuit; // the device is stopping: stop waiting for the line
    TCdLineReader FReader;
    TInternalCard& FCard;
    uint16_t FChannels;
    double FRatio;
    bool FPass;
    SRC_STATE* FResampler = nullptr;
    std::vector<int16_t> FLineSamples;
    std::vector<int16_t> FMono;
    std::vector<float> FIn;
    std::vector<float> FOut;
    uint64_t FTaken = 0;
    size_t FInFrames = 0;
    size_t FInPos = 0;
    size_t FOutFrames = 0;
    size_t FOutPos = 0;
    bool FEnded = false;
};

// A sound card's capture device.
class TMMWaveIn::TPcmSource final : public TSource {
public:
    explicit TPcmSource(std::unique_ptr<TPcm> pcm) : FPcm(std::move(pcm)) {}
    size_t Read(int16_t* samples, size_t frames, int timeoutMs) override {
        const size_t n = FPcm->Read(samples, frames, timeoutMs);
        FTaken += n;
        return n;
    }
    uint64_t Xruns() const override { return FPcm->Xruns(); }
    uint64_t Taken() const override { return FTaken; }

private:
    std::unique_ptr<TPcm> FPcm;
    uint64_t FTaken = 0;
};

TMMWaveIn::TMMWaveIn(TCdLine& line, TInternalCard& card) : FLine(line), FCard(card) {}

TMMWaveIn::~TMMWaveIn() {
    Close();
}

void TMMWaveIn::Open(int deviceId, const TWaveFormat& format) {
    if (FOpen)
        return;
    if (format.FormatTag != WAVE_FORMAT_PCM || format.BitsPerSample != 16 ||
        (format.Channels != 1 && format.Channels != 2) || format.SamplesPerSec == 0)
        throw EPcmError("The recording device takes 16-bit PCM in one or two channels");
    const uint32_t frameBytes = FrameBytes(format);
    const uint32_t bufferFrames = FBufferSize / frameBytes;
    FLineSource = deviceId == kCdLineDeviceID;
    if (FLineSource) {
        FSource = std::make_unique<TCdLineSource>(FLine, FCard, format, FQuit);
        FLinePerFrame = static_cast<double>(TCdLine::kSampleRate) / format.SamplesPerSec;
        FPaceAhead =
            static_cast<uint64_t>(std::ceil(kAheadBuffers * bufferFrames * FLinePerFrame)) +
            kAheadSlack;
    } else {
        TPcmConfig config;
        config.Rate = format.SamplesPerSec;
        config.Channels = format.Channels;
        config.PeriodFrames = bufferFrames;
        config.Periods = static_cast<uint32_t>(FNumBuffers);
        FSource = std::make_unique<TPcmSource>(
            OpenWavePcm(RecordPcmName(deviceId), TPcmDirection::Capture, config));
    }
    FMemory = std::make_unique<char[]>(static_cast<size_t>(FBufferSize) * FNumBuffers);
    FFormat = format;
    FBuffers.store(0);
    FTaken.store(0);
    FOpen = true;
}

void TMMWaveIn::Start() {
    if (!FOpen || IsStarted())
        return;
    const uint64_t base = FSource->Begin();
    if (FLineSource) {
        FPaceBase.store(base, std::memory_order_release);
        FPacing.store(true, std::memory_order_release);
        FLine.AttachPacer(base, base + FPaceAhead);
    }
    Launch("sonmira wave in", [this] { Run(); });
}

void TMMWaveIn::Stop() {
    if (!IsStarted())
        return;
    FGraceful.store(true);
    FQuit.store(true);
    FLine.WakeReaders();
    Join();
    StopPacing();
}

void TMMWaveIn::Close() {
    FQuit.store(true);
    FLine.WakeReaders();
    Join();
    StopPacing();
    FSource.reset();
    FMemory.reset();
    FOpen = false;
}

void TMMWaveIn::StopPacing() {
    if (FPacing.exchange(false, std::memory_order_acq_rel))
        FLine.DetachPacer();
}

void TMMWaveIn::Played(uint64_t delivered, long queued) {
    if (!FPacing.load(std::memory_order_acquire))
        return;
    const uint64_t base = FPaceBase.load(std::memory_order_acquire);
    const uint64_t played = delivered - std::min<uint64_t>(delivered, std::max(0L, queued));
    FLine.Publish(base + static_cast<uint64_t>(static_cast<double>(played) * FLinePerFrame),
                  base + static_cast<uint64_t>(static_cast<double>(delivered) * FLinePerFrame) +
                      FPaceAhead);
}

void TMMWaveIn::Run() {
    const uint32_t frameBytes = FrameBytes(FFormat);
    const size_t bufferFrames = FBufferSize / frameBytes;
    const uint32_t bufferBytes = static_cast<uint32_t>(bufferFrames * frameBytes);
    int index = 0;
    size_t filled = 0;
    auto current = [&] {
        return reinterpret_cast<int16_t*>(FMemory.get() + static_cast<size_t>(index) * FBufferSize);
    };
    auto handOn = [&](uint32_t bytes) {
        TWaveHeader header;
        header.Data = FMemory.get() + static_cast<size_t>(index) * FBufferSize;
        header.BufferLength = FBufferSize;
        header.BytesRecorded = bytes;
        if (Output)
            Output->PushBuffer(header);
        FBuffers.fetch_add(1, std::memory_order_relaxed);
        index = (index + 1) % FNumBuffers;
        filled = 0;
    };
    while (!FQuit.load(std::memory_order_acquire)) {
        filled += FSource->Read(current() + filled * FFormat.Channels, bufferFrames - filled,
                                FLineSource ? kLineWaitMs : kWaitSliceMs);
        FXruns.store(FSource->Xruns(), std::memory_order_relaxed);
        FTaken.store(FSource->Taken(), std::memory_order_release);
        if (filled == bufferFrames)
            handOn(bufferBytes);
    }
    if (!FGraceful.load())
        return;
    // Stop: what has been recorded up to now still goes downstream.
    for (;;) {
        const size_t n =
            FSource->Read(current() + filled * FFormat.Channels, bufferFrames - filled, 0);
        filled += n;
        if (filled == bufferFrames)
            handOn(bufferBytes);
        else if (n == 0)
            break;
    }
    // And what the source still holds back (the resampler's last frames).
    for (;;) {
        const size_t n =
            FSource->Finish(current() + filled * FFormat.Channels, bufferFrames - filled);
        filled += n;
        if (filled == bufferFrames)
            handOn(bufferBytes);
        else if (n == 0)
            break;
    }
    if (filled > 0)
        handOn(static_cast<uint32_t>(filled * frameBytes));
    FTaken.store(FSource->Taken(), std::memory_order_release);
}
