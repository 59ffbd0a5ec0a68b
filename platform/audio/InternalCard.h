// The internal sound card: the card the digital drive's CD line is wired to. Its recording
// device is recording device 0 (the CD line, resampled to the chain's rate) and its mixer is
// mixer 0. The card's state is what its mixer sets and its devices obey:
//   - the recording MUX: which of CD, line and microphone is recorded (only the CD carries
//     audio on this card; the others record silence);
//   - the CD line's recording volume per channel (0 ... 65535, the maximum records the line as
//     it is);
//   - the CD line's playback mute: while it is off and the drive plays, the drive's audio also
//     reaches the default output directly, unequalized, as a real card's CD line would.
//
// Threads: the mixer changes the state on the user-interface thread; the audio threads read it
// (atomics, no lock).
#pragma once

#include <atomic>
#include <cstdint>

enum class TInternalSource { CompactDisc = 0, Line = 1, Microphone = 2 };

class TInternalCard {
public:
    static constexpr uint16_t kMaxVolume = 65535;

    TInternalSource RecordSource() const { return FSource.load(std::memory_order_relaxed); }
    void SetRecordSource(TInternalSource source) {
        FSource.store(source, std::memory_order_relaxed);
    }

    uint16_t CdVolume(int channel) const {
        return FVolume[channel & 1].load(std::memory_order_relaxed);
    }
    void SetCdVolume(int channel, uint16_t value) {
        FVolume[channel & 1].store(value, std::memory_order_relaxed);
    }

    bool CdPlaybackMuted() const { return FMuted.load(std::memory_order_relaxed); }
    // Switching the mute off starts the direct path, switching it on ends it.
    void SetCdPlaybackMuted(bool muted);

    // The factor the recording device applies to the CD line's channel: 0 while the MUX records
    // another source, else the volume over its maximum.
    float CdCaptureGain(int channel) const {
        if (RecordSource() != TInternalSource::CompactDisc)
            return 0.0f;
        return static_cast<float>(CdVolume(channel)) / kMaxVolume;
    }

private:
    std::atomic<TInternalSource> FSource{TInternalSource::Microphone};
    std::atomic<uint16_t> FVolume[2] = {49151, 49151};
    std::atomic<bool> FMuted{false};
};

// The program's one internal card (made on first use, lives until exit).
TInternalCard& InternalCard();
