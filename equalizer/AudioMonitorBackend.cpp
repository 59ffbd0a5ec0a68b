/*
 * Adapts the monitor chain's backend interface to one recording device and one playback device.
 * The constructor sizes their buffer queues and wires their callbacks, and the playback side's
 * Played reports are fed to the recording side so that it is paced by what the card takes.
 * OpenDevice and CloseDevice bump a generation counter per direction. Device-lost callbacks arrive
 * on streaming threads and queue a check of that counter onto the user-interface thread, so only a
 * loss of the still-current stream reaches OnDeviceLost. Routing calls go to the card, and
 * full-duplex probing uses short-lived PCM handles.
 */
#include "equalizer/AudioMonitorBackend.h"

#include "equalizer/MixerRouting.h"
#include "platform/audio/Devices.h"

#include <QMetaObject>

namespace {

// Index into FGeneration: 0 for recording, 1 for playback and for any other kind.
int Slot(TWaveKind kind) {
    return kind == TWaveKind::Recording ? 0 : 1;
}

// Keeps only the message, so callers of OpenDevice see one error type whether the device failed or
// memory ran out.
[[noreturn]] void Rethrow(const std::exception& e) {
    throw EMonitorError(e.what());
}

} // namespace

TAudioMonitorBackend::TAudioMonitorBackend(TCdLine& line, TInternalCard& card)
    : FWaveIn(line, card), FCard(card) {
    FWaveIn.SetBufferSize(TMonitorChain::kBufferSize);
    // The recording queue holds 10 buffers of the chain's size, and the playback queue below holds
    // 15.
    FWaveIn.SetNumBuffers(10);
    FWaveOut.SetBufferSize(TMonitorChain::kBufferSize);
    FWaveOut.SetNumBuffers(15);
    FWaveIn.OnLost = [this] { Lost(TWaveKind::Recording, FWaveIn); };
    // What the card takes paces the CD line the recording device plays from it.
    FWaveOut.OnPlayed = [this](uint64_t delivered, long queued) {
        // Runs on the playback device's callback: the delivered count and the amount still queued
        // go straight to the recording device.
        FWaveIn.Played(delivered, queued);
    };
    FWaveOut.OnLost = [this] { Lost(TWaveKind::Playback, FWaveOut); };
}

TAudioMonitorBackend::~TAudioMonitorBackend() {
    FWaveIn.Close();
    FWaveOut.Close();
}

int TAudioMonitorBackend::NumDevs(TWaveKind kind) const {
    return kind == TWaveKind::Recording ? RecordDeviceCount() : PlaybackDeviceCount();
}

void TAudioMonitorBackend::LinkStages(TMMStage* recordOutput, TMMStage* playbackInput,
                                      TMMStage* playbackOutput) {
    FWaveIn.Output = recordOutput;
    FWaveOut.Input = playbackInput;
    FWaveOut.Output = playbackOutput;
}

void TAudioMonitorBackend::OpenDevice(TWaveKind kind, int id, const TWaveFormat& format) {
    // Bumped before the open is tried, even when it then throws, so a loss still queued from the
    // previous stream of this kind is dropped.
    FGeneration[Slot(kind)].fetch_add(1);
    try {
        if (kind == TWaveKind::Recording)
            FWaveIn.Open(id, format);
        else
            FWaveOut.Open(id, format);
    } catch (const EPcmError& e) {
        // Only EPcmError and bad_alloc are converted; any other exception passes through
        // unchanged.
        Rethrow(e);
    } catch (const std::bad_alloc& e) {
        Rethrow(e);
    }
}

void TAudioMonitorBackend::StartDevice(TWaveKind kind) {
    if (kind == TWaveKind::Recording)
        FWaveIn.Start();
    else
        FWaveOut.Start();
}

void TAudioMonitorBackend::StopDevice(TWaveKind kind) {
    if (kind == TWaveKind::Recording)
        FWaveIn.Stop();
    else
        FWaveOut.Stop();
}

void TAudioMonitorBackend::AbortDevice(TWaveKind kind) {
    // Closing ends the stream at once; the chain closes the device right after anyway.
    CloseDevice(kind);
}

void TAudioMonitorBackend::CloseDevice(TWaveKind kind) {
    // Bumped before closing, so a loss that the closing stream reports on its way out finds a
    // newer generation and is ignored.
    FGeneration[Slot(kind)].fetch_add(1);
    if (kind == TWaveKind::Recording)
        FWaveIn.Close();
    else
        FWaveOut.Close();
}

bool TAudioMonitorBackend::ProbeFullDuplex(int index, const TWaveFormat& format) {
    // Both directions of the card open at once, without streaming. The internal card records
    // the CD line whatever plays, so only its playback side needs to open.
    TPcmConfig config;
    config.Rate = format.SamplesPerSec;
    config.Channels = format.Channels;
    // Four periods of a quarter of kBufferSize each, so the ring as a whole holds one chain
    // buffer.
    config.PeriodFrames = TMonitorChain::kBufferSize / 4;
    config.Periods = 4;
    try {
        std::unique_ptr<TPcm> recording;
        // The CD line device has no capture PCM to open.
        if (index != kCdLineDeviceID)
            recording = OpenWavePcm(RecordPcmName(index), TPcmDirection::Capture, config);
        std::unique_ptr<TPcm> playback =
            OpenWavePcm(PlaybackPcmName(index), TPcmDirection::Playback, config);
        // Both handles are released when they leave scope; only the fact that they opened is kept.
        return true;
    } catch (const EPcmError&) {
        // A failed open in either direction means no full duplex; exceptions other than EPcmError
        // propagate.
        return false;
    }
}

void TAudioMonitorBackend::RouteCdToRecording(int mixer) {
    ::RouteCdToRecording(mixer, FCard);
}

void TAudioMonitorBackend::RestoreCdPlayback(int mixer) {
    ::RestoreCdPlayback(mixer, FCard);
}

void TAudioMonitorBackend::Lost(TWaveKind kind, TMMWaveDevice& device) {
    // Streaming thread: the stream has ended; hand the news to the user-interface thread.
    const uint64_t generation = FGeneration[Slot(kind)].load();
    QMetaObject::invokeMethod(
        &FContext,
        [this, kind, generation, &device] {
            // Dropped when an open or close of this kind has happened since, or when nobody
            // listens.
            if (generation != FGeneration[Slot(kind)].load() || !OnDeviceLost)
                return;
            OnDeviceLost(kind, device.LostReason());
        },
        Qt::QueuedConnection);
}
