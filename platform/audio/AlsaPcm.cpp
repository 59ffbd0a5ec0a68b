// PCM streams on ALSA: non-blocking mode with snd_pcm_wait for the bounded waits, snd_pcm_recover
// for underruns, overruns and suspends.
#include "platform/audio/Pcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// ALSA's library prints its own diagnostics on stderr ("ALSA lib pcm.c:...") before returning the
// error that our messages already carry; keep the terminal to our one line per failure.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Installs the silent error handler through a function-local static, so only the first call
// reaches snd_lib_error_set_handler and later calls do nothing; every OpenAlsaPcm call passes
// through here.
void QuietAlsaLibrary() {
    static const bool installed = [] {
        snd_lib_error_set_handler(IgnoreAlsaMessage);
        return true;
    }();
    (void)installed;
}

// Builds the one-line message each EPcmError carries: the device name in quotes, the failing step,
// then ALSA's text for the negative error code.
std::string Describe(const std::string& pcmName, const char* what, int error) {
    return "Sound device \"" + pcmName + "\": " + what + ": " + snd_strerror(error);
}

class TAlsaPcm final : public TPcm {
public:
    // Opens the stream non-blocking, so readi, writei and avail never block; every wait goes
    // through Wait with a bounded timeout instead.
    TAlsaPcm(const std::string& pcmName, TPcmDirection direction, const TPcmConfig& config)
        : FName(pcmName), FDirection(direction), FConfig(config) {
        const snd_pcm_stream_t stream =
            direction == TPcmDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        int error = snd_pcm_open(&FPcm, pcmName.c_str(), stream, SND_PCM_NONBLOCK);
        if (error < 0) {
            FPcm = nullptr;
            throw EPcmError(Describe(pcmName, "cannot open", error));
        }
        try {
            Configure();
        } catch (...) {
            snd_pcm_close(FPcm);
            throw;
        }
        // If eventfd fails, FWakeFd stays -1: Interrupt then does nothing and Wait falls back to
        // snd_pcm_wait.
        FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    // Dropping before closing discards whatever playback still holds, so destruction never waits
    // for queued audio.
    ~TAlsaPcm() override {
        snd_pcm_drop(FPcm);
        snd_pcm_close(FPcm);
        if (FWakeFd >= 0)
            close(FWakeFd);
    }

    // Adds 1 to the eventfd counter, which makes it readable; a Wait in progress, or the next one,
    // returns 0 at once and reads the counter back to zero.
    void Interrupt() override {
        const uint64_t one = 1;
        if (FWakeFd >= 0)
            (void)!write(FWakeFd, &one, sizeof one);
    }

    size_t Read(int16_t* samples, size_t frames, int timeoutMs) override {
        return Transfer(samples, frames, timeoutMs);
    }

    size_t Write(const int16_t* samples, size_t frames, int timeoutMs) override {
        return Transfer(const_cast<int16_t*>(samples), frames, timeoutMs);
    }

    // Capture always has room. queued is the buffer minus avail: with a 4096-frame buffer and
    // avail 1024, 3072 frames are queued, so 1024 more frames fit a 4096 limit. The stream waits
    // at most once, and the check after that wait decides. A recovered error does not count as the
    // wait.
    bool WaitRoom(size_t frames, int timeoutMs) override {
        if (FDirection != TPcmDirection::Playback)
            return true;
        const snd_pcm_uframes_t limit = FQueueLimit > 0 ? FQueueLimit : FBufferFrames;
        bool waited = false;
        for (;;) {
            const snd_pcm_sframes_t avail = snd_pcm_avail_update(FPcm);
            if (avail < 0) {
                Recover(static_cast<int>(avail));
                continue;
            }
            const auto queued = static_cast<snd_pcm_sframes_t>(FBufferFrames) - avail;
            if (queued + static_cast<snd_pcm_sframes_t>(frames) <=
                static_cast<snd_pcm_sframes_t>(limit))
                return true;
            if (waited)
                return false;
            // Not started yet (fewer than StartFrames queued) there is always room.
            const int ready = Wait(timeoutMs);
            waited = true;
            if (ready < 0)
                Recover(ready);
        }
    }

    // Starts a prepared stream that has not yet reached its start threshold, so a short tail below
    // StartFrames still plays.
    void Kick() override {
        if (snd_pcm_state(FPcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(FPcm);
    }

    // Polls the delay in steps of at most 10 ms until it reaches 0, the stream stops running, or
    // timeoutMs has passed; a 25 ms timeout sleeps 10, 10 and 5. Drop and prepare then leave the
    // stream ready for the next write.
    void Drain(int timeoutMs) override {
        Kick();
        // Non-blocking drain: the device plays out what it holds; wait for it in bounded steps.
        snd_pcm_sframes_t delay = 0;
        int waited = 0;
        while (waited < timeoutMs) {
            if (snd_pcm_state(FPcm) != SND_PCM_STATE_RUNNING)
                break;
            if (snd_pcm_delay(FPcm, &delay) < 0 || delay <= 0)
                break;
            const int step = std::min(10, timeoutMs - waited);
            struct timespec pause = {0, step * 1000000L};
            nanosleep(&pause, nullptr);
            waited += step;
        }
        snd_pcm_drop(FPcm);
        snd_pcm_prepare(FPcm);
    }

    // Prepare after drop, so the same stream can be written or read again without reopening it.
    void Drop() override {
        snd_pcm_drop(FPcm);
        snd_pcm_prepare(FPcm);
    }

    // Reports 0 when ALSA cannot give the delay.
    long Delay() override {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(FPcm, &delay) < 0)
            return 0;
        return static_cast<long>(delay);
    }

    uint64_t Xruns() const override { return FXruns; }
    const TPcmConfig& Config() const override { return FConfig; }

private:
    // Fixes access, 16-bit format, channels and the exact rate, and fails on any refusal. Period
    // and buffer are only requested near the wanted values. The sizes the device actually chose
    // are written back into FConfig, so Config() reports what is in effect.
    void Configure() {
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        int error = snd_pcm_hw_params_any(FPcm, hw);
        if (error < 0)
            throw EPcmError(Describe(FName, "no configuration", error));
        if ((error = snd_pcm_hw_params_set_access(FPcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
            throw EPcmError(Describe(FName, "interleaved access refused", error));
        if ((error = snd_pcm_hw_params_set_format(FPcm, hw, SND_PCM_FORMAT_S16)) < 0)
            throw EPcmError(Describe(FName, "16-bit samples refused", error));
        if ((error = snd_pcm_hw_params_set_channels(FPcm, hw, FConfig.Channels)) < 0)
            throw EPcmError(Describe(FName, "channel count refused", error));
        unsigned rate = FConfig.Rate;
        if ((error = snd_pcm_hw_params_set_rate(FPcm, hw, rate, 0)) < 0)
            throw EPcmError(Describe(
                FName, ("sample rate " + std::to_string(rate) + " Hz refused").c_str(), error));
        snd_pcm_uframes_t period = FConfig.PeriodFrames;
        int dir = 0;
        snd_pcm_hw_params_set_period_size_near(FPcm, hw, &period, &dir);
        // Requested buffer size is period times periods; for example, 1024 × 4 = 4096 frames.
        snd_pcm_uframes_t buffer =
            static_cast<snd_pcm_uframes_t>(FConfig.PeriodFrames) * FConfig.Periods;
        snd_pcm_hw_params_set_buffer_size_near(FPcm, hw, &buffer);
        if ((error = snd_pcm_hw_params(FPcm, hw)) < 0)
            throw EPcmError(Describe(FName, "configuration refused", error));
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);
        snd_pcm_hw_params_get_buffer_size(hw, &buffer);
        FConfig.PeriodFrames = static_cast<uint32_t>(period);
        // Periods is the whole number of periods in the chosen buffer, such as 4096 / 1024 = 4; a
        // zero period would give 0 instead of a division by zero.
        FConfig.Periods = period ? static_cast<uint32_t>(buffer / period) : 0;

        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_sw_params_current(FPcm, sw);
        if (FDirection == TPcmDirection::Playback) {
            // Playback starts by default once one period is queued. The threshold is capped at the
            // buffer size, since a larger threshold could never be reached.
            snd_pcm_uframes_t start = FConfig.StartFrames ? FConfig.StartFrames : period;
            if (start > buffer)
                start = buffer;
            FConfig.StartFrames = static_cast<uint32_t>(start);
            snd_pcm_sw_params_set_start_threshold(FPcm, sw, start);
        } else {
            snd_pcm_sw_params_set_start_threshold(FPcm, sw, 1);
        }
        FBufferFrames = buffer;
        snd_pcm_uframes_t availMin = period;
        if (FDirection == TPcmDirection::Playback && FConfig.QueueFrames > 0) {
            // Keep at most QueueFrames queued: wake the writer once RefillFrames (a period by
            // default) fit below it.
            const snd_pcm_uframes_t queue = std::clamp<snd_pcm_uframes_t>(
                FConfig.QueueFrames, std::max<snd_pcm_uframes_t>(period, FConfig.StartFrames),
                buffer);
            const snd_pcm_uframes_t refill = std::clamp<snd_pcm_uframes_t>(
                FConfig.RefillFrames ? FConfig.RefillFrames : period, 1, queue);
            FConfig.QueueFrames = static_cast<uint32_t>(queue);
            FConfig.RefillFrames = static_cast<uint32_t>(refill);
            FQueueLimit = queue;
            // The device reports readiness once avail reaches buffer − queue + refill, which means
            // queued has fallen to queue − refill. With buffer 4096, queue 2048 and refill 1024,
            // that gives 3072: the writer wakes when 1024 frames fit below the limit.
            availMin = std::min(buffer, buffer - queue + refill);
        }
        snd_pcm_sw_params_set_avail_min(FPcm, sw, availMin);
        if ((error = snd_pcm_sw_params(FPcm, sw)) < 0)
            throw EPcmError(Describe(FName, "software configuration refused", error));
        // A prepared stream is needed before readi or writei are accepted.
        if ((error = snd_pcm_prepare(FPcm)) < 0)
            throw EPcmError(Describe(FName, "cannot prepare", error));
    }

    // Moves up to frames frames, waiting at most timeoutMs for the device to have room or audio.
    size_t Transfer(int16_t* samples, size_t frames, int timeoutMs) {
        size_t done = 0;
        bool waited = false;
        const size_t channels = FConfig.Channels;
        // A capture stream left prepared, either at first or after Drop or Recover, is started
        // explicitly here.
        if (FDirection == TPcmDirection::Capture && snd_pcm_state(FPcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(FPcm);
        while (done < frames) {
            snd_pcm_uframes_t chunk = frames - done;
            // Cuts the chunk to the room under the queue limit. With limit 2048, buffer 4096 and
            // avail 2560, 1536 frames are queued and only 512 more are written. No room at all
            // becomes a chunk of 0.
            if (FQueueLimit > 0) {
                const snd_pcm_sframes_t avail = snd_pcm_avail_update(FPcm);
                if (avail < 0) {
                    Recover(static_cast<int>(avail));
                    continue;
                }
                const auto queued = static_cast<snd_pcm_sframes_t>(FBufferFrames) - avail;
                const auto room = static_cast<snd_pcm_sframes_t>(FQueueLimit) - queued;
                chunk = room > 0 ? std::min<snd_pcm_uframes_t>(chunk, room) : 0;
            }
            // A chunk of 0 is treated as EAGAIN without a call to the device, so it takes the same
            // single-wait path as a full device.
            snd_pcm_sframes_t n = chunk == 0 ? -EAGAIN
                                  : FDirection == TPcmDirection::Capture
                                      ? snd_pcm_readi(FPcm, samples + done * channels, chunk)
                                      : snd_pcm_writei(FPcm, samples + done * channels, chunk);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n == -EAGAIN || n == 0) {
                // Return what moved; wait only when nothing has moved yet.
                if (done > 0 || waited)
                    break;
                const int ready = Wait(timeoutMs);
                waited = true;
                // A timeout or an Interrupt ends the call with what has moved, possibly 0 frames.
                if (ready == 0)
                    break;
                if (ready < 0)
                    Recover(ready);
                continue;
            }
            // Any other negative count either recovers the stream and retries, or throws.
            Recover(static_cast<int>(n));
        }
        return done;
    }

    // As snd_pcm_wait (1: ready, 0: the time ran out, < 0: the stream's error), and 0 at once
    // when Interrupt was called.
    int Wait(int timeoutMs) {
        // The descriptors live in a fixed stack array with one extra slot for the eventfd. With no
        // eventfd, or more than 15 descriptors, the wait falls back to snd_pcm_wait, which
        // Interrupt cannot end early.
        constexpr int kMaxFds = 15;
        const int count = snd_pcm_poll_descriptors_count(FPcm);
        if (FWakeFd < 0 || count <= 0 || count > kMaxFds)
            return snd_pcm_wait(FPcm, timeoutMs);
        pollfd fds[kMaxFds + 1];
        snd_pcm_poll_descriptors(FPcm, fds, static_cast<unsigned>(count));
        fds[count] = {FWakeFd, POLLIN, 0};
        const int ready = poll(fds, static_cast<nfds_t>(count) + 1, timeoutMs);
        // A signal interrupting poll counts as a timeout.
        if (ready < 0)
            return errno == EINTR ? 0 : -errno;
        // The eventfd is checked first, so an Interrupt wins even when the device is ready at the
        // same moment.
        if (fds[count].revents & POLLIN) {
            uint64_t value = 0;
            (void)!read(FWakeFd, &value, sizeof value);
            return 0;
        }
        if (ready == 0)
            return 0;
        // ALSA translates the raw poll results into the stream's own events, since its descriptors
        // need not signal POLLIN or POLLOUT directly.
        unsigned short revents = 0;
        const int error =
            snd_pcm_poll_descriptors_revents(FPcm, fds, static_cast<unsigned>(count), &revents);
        if (error < 0)
            return error;
        if (revents & (POLLERR | POLLNVAL)) {
            // What snd_pcm_wait would say of the stream's state.
            switch (snd_pcm_state(FPcm)) {
            case SND_PCM_STATE_XRUN:
                return -EPIPE;
            case SND_PCM_STATE_SUSPENDED:
                return -ESTRPIPE;
            case SND_PCM_STATE_DISCONNECTED:
                return -ENODEV;
            default:
                return -EIO;
            }
        }
        // POLLIN means capture data is ready and POLLOUT means playback room; anything else counts
        // as not ready.
        return (revents & (POLLIN | POLLOUT)) ? 1 : 0;
    }

    // Underrun or overrun (-EPIPE), suspend (-ESTRPIPE) and interruption (-EINTR) are handed to
    // snd_pcm_recover, which leaves the stream prepared and prints nothing. Only -EPIPE counts as
    // an xrun. Capture is restarted by hand, while playback restarts by itself once the start
    // threshold is reached.
    void Recover(int error) {
        if (error == -EPIPE || error == -ESTRPIPE || error == -EINTR) {
            const int result = snd_pcm_recover(FPcm, error, 1);
            if (result < 0)
                throw EPcmError(Describe(FName, "cannot recover", result));
            if (error == -EPIPE)
                ++FXruns;
            if (FDirection == TPcmDirection::Capture)
                snd_pcm_start(FPcm);
            return;
        }
        // -ENODEV, -EBADFD and the like: the device has gone.
        throw EPcmError(Describe(FName, "stream failed", error));
    }

    std::string FName;
    TPcmDirection FDirection;
    TPcmConfig FConfig;
    snd_pcm_t* FPcm = nullptr;
    // The buffer size actually chosen; it turns avail into the number of queued frames.
    snd_pcm_uframes_t FBufferFrames = 0;
    snd_pcm_uframes_t FQueueLimit = 0; // playback: most frames kept queued, 0: no limit
    uint64_t FXruns = 0;
    int FWakeFd = -1; // Interrupt's signal to a wait in progress
};

} // namespace

// The ALSA messages are silenced before the first open, and an empty name is refused before it
// reaches snd_pcm_open.
std::unique_ptr<TPcm> OpenAlsaPcm(const std::string& pcmName, TPcmDirection direction,
                                  const TPcmConfig& config) {
    QuietAlsaLibrary();
    if (pcmName.empty())
        throw EPcmError("No sound device named");
    return std::make_unique<TAlsaPcm>(pcmName, direction, config);
}
