#include "platform/audio/CdDirectPath.h"

#include "platform/audio/Pcm.h"
#include "platform/audio/Stage.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using TClock = std::chrono::steady_clock;

constexpr size_t kChunkFrames = 1024;
// How often the idle line is looked at: short against the output's buffer, so a new stretch of
// audio starts without a gap the ear notices.
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr int kWriteTimeoutMs = 200;
constexpr int kDrainTimeoutMs = 1000;

} // namespace

TCdDirectPath::TCdDirectPath(TCdLine& line, std::string pcmName, int idleMs, int retryMs)
    : FLine(line), FPcmName(std::move(pcmName)), FIdleMs(idleMs), FRetryMs(retryMs) {}

TCdDirectPath::~TCdDirectPath() {
    Stop();
}

void TCdDirectPath::Start() {
    if (FThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        FStop = false;
    }
    // The cursor is placed here, so that the audio from this moment on is played however soon
    // the thread gets going.
    FReader.emplace(FLine);
    FThread = std::thread([this] {
        NameThisThread("sonmira direct");
        Run();
    });
}

void TCdDirectPath::Stop() {
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TCdDirectPath::Report(const std::string& reason) {
    FFailures.fetch_add(1, std::memory_order_acq_rel);
    if (FReported.insert(reason).second)
        std::fprintf(stderr, "sonmira: the CD line's direct playback: %s\n", reason.c_str());
}

void TCdDirectPath::Run() {
    TCdLineReader& reader = *FReader;
    std::unique_ptr<TPcm> output;
    int16_t samples[2 * kChunkFrames];
    TClock::time_point lastAudio = TClock::now();
    TClock::time_point nextTry = lastAudio;
    const auto idle = std::chrono::milliseconds(FIdleMs);
    const auto retry = std::chrono::milliseconds(FRetryMs);

    TPcmConfig config;
    config.Rate = TCdLine::kSampleRate;
    config.Channels = TCdLine::kChannels;

    // Closing after the audio has ended lets what is queued play out; closing on a stop throws
    // it away.
    auto close = [&](bool playOut) {
        if (!output)
            return;
        try {
            if (playOut) {
                output->Kick();
                output->Drain(kDrainTimeoutMs);
            } else {
                output->Drop();
            }
        } catch (const EPcmError&) {
            // The output goes anyway.
        }
        output.reset();
        FOutputOpen.store(false, std::memory_order_release);
    };

    std::unique_lock lock(FLock);
    while (!FStop) {
        lock.unlock();
        const size_t frames = reader.Read(samples, kChunkFrames);
        const TClock::time_point now = TClock::now();
        if (frames > 0) {
            lastAudio = now;
            if (!output && now >= nextTry) {
                try {
                    output = OpenAlsaPcm(FPcmName, TPcmDirection::Playback, config);
                    FOpens.fetch_add(1, std::memory_order_acq_rel);
                    FOutputOpen.store(true, std::memory_order_release);
                } catch (const EPcmError& e) {
                    Report(e.what());
                    nextTry = now + retry;
                }
            }
            if (output) {
                try {
                    for (size_t done = 0; done < frames;) {
                        const size_t n =
                            output->Write(samples + 2 * done, frames - done, kWriteTimeoutMs);
                        if (n == 0)
                            break; // the output takes nothing: this piece is lost
                        done += n;
                    }
                } catch (const EPcmError& e) {
                    Report(e.what());
                    close(false);
                    nextTry = now + retry;
                }
            }
            lock.lock();
            continue; // more may be waiting on the line
        }
        if (output && now - lastAudio >= idle)
            close(true);
        lock.lock();
        FWake.wait_for(lock, kPoll, [this] { return FStop; });
    }
    lock.unlock();
    close(false);
}
