// A sound card for the benchmarks, as an ALSA external PCM plugin: it plays by the clock and
// throws the audio away, so a player measured on it does the work and the sleeping a real card
// makes it do (mpv's null output plays by the clock in the same way). ALSA's null and file
// devices take audio as fast as it comes and would let a player run unpaced.
//
// Playback only, 16-bit little-endian, one or two channels, 8000 to 48000 Hz, a buffer of up to
// about a second. Once started it takes frames at the stream's rate by CLOCK_MONOTONIC. Its poll
// descriptor is a timerfd that becomes readable when avail_min frames have room, so a writer
// that polls or waits in snd_pcm_wait sleeps until then. A writer that is late finds it run dry:
// it plays what it was given and stops in the XRUN state (snd_pcm_recover starts it again); it
// never takes frames that were not written. While draining it plays out what it holds and stops.
//
// Built as libasound_module_pcm_sonmira_paced.so and used through an ALSA configuration such as
//   </usr/share/alsa/alsa.conf>
//   pcm_type.sonmira_paced { lib "/abs/path/libasound_module_pcm_sonmira_paced.so" }
//   pcm.!default { type sonmira_paced }
// named by ALSA_CONFIG_PATH.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string_view>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

constexpr unsigned kMinRate = 8000;
constexpr unsigned kMaxRate = 48000;
constexpr unsigned kMaxBufferBytes = kMaxRate * 4; // a second of 48 kHz stereo
constexpr unsigned kMinPeriodBytes = 64;

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

class TPacedPcm {
public:
    snd_pcm_ioplug_t Io{};

    TPacedPcm(const TPacedPcm&) = delete;
    TPacedPcm& operator=(const TPacedPcm&) = delete;
    ~TPacedPcm() {
        if (FTimer >= 0)
            ::close(FTimer);
    }

    // Makes the sink and its ALSA handle; on failure nothing is left behind.
    static int Create(snd_pcm_t** pcmp, const char* name, snd_pcm_stream_t stream, int mode) {
        if (stream != SND_PCM_STREAM_PLAYBACK) {
            SNDERR("sonmira_paced: playback only");
            return -EINVAL;
        }
        auto* p = new TPacedPcm;
        p->FTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (p->FTimer < 0) {
            const int error = -errno;
            delete p;
            return error;
        }
        snd_pcm_ioplug_t& io = p->Io;
        io.version = SND_PCM_IOPLUG_VERSION;
        io.name = "Sonmira paced sink (plays by the clock, discards the audio)";
        io.callback = &kCallbacks;
        io.private_data = p;
        io.poll_fd = p->FTimer;
        // A timerfd becomes readable (POLLIN); PollRevents turns that into room to write.
        io.poll_events = POLLIN;
        io.mmap_rw = 0;
        // The position this sink reports runs up to the boundary, not the buffer's size: more
        // than a buffer may be played between two looks at it.
        io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
        int error = snd_pcm_ioplug_create(&io, name, stream, mode);
        if (error < 0) {
            delete p;
            return error;
        }
        // From here on closing the handle deletes the sink.
        static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
        static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
        if ((error = snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) <
                0 ||
            (error = snd_pcm_ioplug_set_param_list(&io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) <
                0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_RATE, kMinRate,
                                                     kMaxRate)) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                                     kMinPeriodBytes, kMaxBufferBytes / 2)) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_BUFFER_BYTES,
                                                     2 * kMinPeriodBytes, kMaxBufferBytes)) < 0 ||
            (error = snd_pcm_ioplug_set_param_minmax(&io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) <
                0) {
            snd_pcm_ioplug_delete(&io);
            return error;
        }
        *pcmp = io.pcm;
        return 0;
    }

private:
    TPacedPcm() = default;

    static TPacedPcm& Of(snd_pcm_ioplug_t* io) {
        return *static_cast<TPacedPcm*>(io->private_data);
    }

    // ---- The clock's model (under FLock) ----

    // Frames the application has written and this sink has not played yet.
    snd_pcm_uframes_t Queued(snd_pcm_uframes_t extra = 0) const {
        return (Io.appl_ptr + extra + FBoundary - FHw) % FBoundary;
    }

    // Plays what the clock says has been played since the last look, up to what was written.
    void Advance(int64_t now) {
        if (!FRunning || FPaused || FDry || Io.rate == 0)
            return;
        // In 64 bits for two days of playing at 48 kHz from a start.
        const uint64_t due =
            static_cast<uint64_t>((now - FOriginNs) * int64_t{Io.rate} / 1000000000) +
            FOriginFrames;
        if (due <= FPlayed)
            return;
        uint64_t step = due - FPlayed;
        const snd_pcm_uframes_t queued = Queued();
        if (step > queued) {
            // The card needs a frame that has not been written: it has run dry, unless it was
            // only asked to play out what it holds.
            step = queued;
            if (Io.state != SND_PCM_STATE_DRAINING)
                FDry = true;
        }
        FPlayed += step;
        FHw = static_cast<snd_pcm_uframes_t>((FHw + step) % FBoundary);
    }

    // Sets the timer to the moment avail_min frames have room (while draining: the moment all
    // is played): at once when that is now or when the stream has run dry; never when the stream
    // does not play, for then its room stays as it is. extra: frames being written just now.
    void Arm(snd_pcm_uframes_t extra = 0) {
        const snd_pcm_uframes_t queued = Queued(extra);
        const snd_pcm_uframes_t avail = queued >= Io.buffer_size ? 0 : Io.buffer_size - queued;
        const bool draining = Io.state == SND_PCM_STATE_DRAINING;
        const snd_pcm_uframes_t need = draining             ? queued
                                       : avail >= FAvailMin ? 0
                                                            : FAvailMin - avail;
        int64_t at = 0; // 0: disarmed
        if (FDry || need == 0) {
            at = 1; // long past: readable at once
        } else if (FRunning && !FPaused && Io.rate > 0) {
            // The first nanosecond at which the clock has played that many more frames.
            const uint64_t frames = FPlayed + need - FOriginFrames;
            at = FOriginNs + static_cast<int64_t>((frames * 1000000000 + Io.rate - 1) / Io.rate);
            at = std::max<int64_t>(at, 1);
        }
        // Set only when the moment changes: a card's driver costs its user no system call to
        // look at its pointers, and the sink should not cost the player more than a card does.
        // A timer that has gone off is readable already: "at once" needs no new setting.
        if (at == FArmedAt || (at == 1 && FArmedAt > 1 && FArmedAt <= NowNs()))
            return;
        FArmedAt = at;
        itimerspec when{};
        when.it_value.tv_sec = at / 1000000000;
        when.it_value.tv_nsec = at % 1000000000;
        timerfd_settime(FTimer, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void Restart(int64_t now) {
        FOriginNs = now;
        FOriginFrames = FPlayed;
    }

    // ---- ALSA's callbacks ----

    static int Start(snd_pcm_ioplug_t* io) {
        TPacedPcm& p = Of(io);
        const std::lock_guard lock(p.FLock);
        const int64_t now = NowNs();
        p.FRunning = true;
        p.FPaused = false;
        p.FDry = false;
        p.Restart(now);
        p.Arm();
        return 0;
    }

    static int Stop(snd_pcm_ioplug_t* io) {
        TPacedPcm& p = Of(io);
        const std::lock_guard lock(p.FLock);
        p.FRunning = false;
        p.Arm();
        return 0;
    }

    static snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
        TPacedPcm& p = Of(io);
        const std::lock_guard lock(p.FLock);
        const int64_t now = NowNs();
        p.Advance(now);
        p.Arm();
        if (p.FDry)
            return -EPIPE;
        return static_cast<snd_pcm_sframes_t>(p.FHw);
    }

    static snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t*,
                                      snd_pcm_uframes_t, snd_pcm_uframes_t size) {
        TPacedPcm& p = Of(io);
        const std::lock_guard lock(p.FLock);
        // The audio goes nowhere; the room it takes counts from now on (ALSA moves the
        // application's pointer on after this returns).
        p.Arm(size);
        return static_cast<snd_pcm_sframes_t>(size);
    }

    static int Prepare(snd_pcm_ioplug_t* io) {
        TPacedPcm& p = Of(io);
        const std::lock_guard lock(p.FLock);
        // ALSA has put both pointers back to 0.
        p.FRunning = false;
        p.FPaused = false;
        p.FDry = false;
        p.FHw = 0;
        p.FPlayed = 0;
        p.Arm();
        return 0;
    }

    static int Pause(snd_pcm_ioplug_t* io, int enable) {
        TPacedPcm& p = Of(io);
        const std::lock_guard lock(p.FLock);
        const int64_t now = NowNs();
        if (enable) {
            p.Advance(now);
            p.FPaused = true;
        } else {
            p.FPaused = false;
            p.Restart(now);
        }
        p.Arm();
        return 0;
    }

    static int SwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
        TPacedPcm& p = Of(io);
        const std::lock_guard lock(p.FLock);
        snd_pcm_uframes_t boundary = 0, availMin = 1;
        snd_pcm_sw_params_get_boundary(params, &boundary);
        snd_pcm_sw_params_get_avail_min(params, &availMin);
        if (boundary > 0)
            p.FBoundary = boundary;
        p.FAvailMin = std::max<snd_pcm_uframes_t>(availMin, 1);
        p.Arm();
        return 0;
    }

    static int PollDescriptors(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned space) {
        TPacedPcm& p = Of(io);
        if (space < 1)
            return 0;
        {
            // The last chance to set the timer right before the caller sleeps on it.
            const std::lock_guard lock(p.FLock);
            const int64_t now = NowNs();
            p.Advance(now);
            p.Arm();
        }
        pfd->fd = p.FTimer;
        pfd->events = POLLIN;
        pfd->revents = 0;
        return 1;
    }

    static int PollDescriptorsCount(snd_pcm_ioplug_t*) { return 1; }

    static int PollRevents(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned nfds,
                           unsigned short* revents) {
        TPacedPcm& p = Of(io);
        *revents = 0;
        if (nfds < 1 || !(pfd[0].revents & (POLLIN | POLLOUT)))
            return 0;
        const std::lock_guard lock(p.FLock);
        const int64_t now = NowNs();
        p.Advance(now);
        if (p.FDry) {
            // As a card's driver reports an underrun to a poller: an error, and the state says
            // which.
            snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
            *revents = POLLERR;
        } else {
            const snd_pcm_uframes_t queued = p.Queued();
            const snd_pcm_uframes_t avail =
                queued >= io->buffer_size ? 0 : io->buffer_size - queued;
            if (avail >= p.FAvailMin || io->state == SND_PCM_STATE_DRAINING)
                *revents = POLLOUT;
        }
        // Setting the timer again also clears its readiness.
        p.Arm();
        return 0;
    }

    static int Close(snd_pcm_ioplug_t* io) {
        delete &Of(io);
        return 0;
    }

    static const snd_pcm_ioplug_callback_t kCallbacks;

    int FTimer = -1;
    int64_t FArmedAt = 0; // the moment the timer is set to (0: not set, 1: at once)
    std::mutex FLock;
    bool FRunning = false;
    bool FPaused = false;
    bool FDry = false;
    snd_pcm_uframes_t FHw = 0;       // the position reported to ALSA, below FBoundary
    snd_pcm_uframes_t FBoundary = 1; // ALSA's wrap point for both pointers (from sw_params)
    snd_pcm_uframes_t FAvailMin = 1;
    uint64_t FPlayed = 0;       // frames played since the last prepare
    int64_t FOriginNs = 0;      // the clock's zero: the start, or the end of the last pause
    uint64_t FOriginFrames = 0; // FPlayed at FOriginNs
};

const snd_pcm_ioplug_callback_t TPacedPcm::kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = &TPacedPcm::Start;
    c.stop = &TPacedPcm::Stop;
    c.pointer = &TPacedPcm::Pointer;
    c.transfer = &TPacedPcm::Transfer;
    c.close = &TPacedPcm::Close;
    c.prepare = &TPacedPcm::Prepare;
    c.pause = &TPacedPcm::Pause;
    c.sw_params = &TPacedPcm::SwParams;
    c.poll_descriptors_count = &TPacedPcm::PollDescriptorsCount;
    c.poll_descriptors = &TPacedPcm::PollDescriptors;
    c.poll_revents = &TPacedPcm::PollRevents;
    return c;
}();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(sonmira_paced) {
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        const std::string_view key(id);
        if (key == "comment" || key == "type" || key == "hint")
            continue;
        SNDERR("sonmira_paced: unknown field %s", id);
        return -EINVAL;
    }
    return TPacedPcm::Create(pcmp, name, stream, mode);
}

SND_PCM_PLUGIN_SYMBOL(sonmira_paced)
}
