// The audio monitor chain the player window owns: the recording device WaveIn, whose stream
// goes (through the ring buffer, the equalizer and the connector stages) to the playback device
// WaveOut, and the chain operations the player window and the configuration dialog call.
//
// The devices keep the state rules of the chain: device indexes and the sample rate change only
// while closed, an invalid index is stored as -2 and fails to open, starting the recording device
// opens and starts the playback device after it, stopping and closing spread the same way, a
// failed open or start closes what was opened, and a stop fires the device's OnStop. What moves
// the samples is a TMonitorBackend; while none is set the devices keep their state and no audio
// flows (the chain is then silent, never failing on its own).
//
// Thread: every operation here runs on the user-interface thread. A backend may stream on threads
// of its own; it never calls back into the chain from them.
#pragma once

#include "equalizer/MMEQ.h"
#include "platform/audio/Connector.h"
#include "platform/audio/RingBuffer.h"
#include "platform/audio/WaveFormat.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A failure of a wave device or of the mixer routines, with its reason.
class EMonitorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TWaveKind { Recording, Playback };
enum class TWaveDeviceState { Closed, Open, Started };
// The chain as a whole: Idle (both devices closed), Running (the recording device streams),
// Stopping (streaming has ended and the devices are not closed yet).
enum class TChainState { Idle, Running, Stopping };

// The marker an invalid device index is stored as; opening it fails.
constexpr int kInvalidDeviceID = -2;
// The system's default device.
constexpr int kDefaultDeviceID = -1;

// What stands behind the devices and the mixer: the sound card's recording and playback devices
// (with the internal CD line as recording device 0), the stages between them and the mixers.
// Every call comes from the user-interface thread and may throw EMonitorError with a reason.
class TMonitorBackend {
public:
    virtual ~TMonitorBackend() = default;
    // Number of devices of the kind (NumDevs).
    virtual int NumDevs(TWaveKind kind) const = 0;
    // The names of the devices of the kind in index order, as the system reports them (what the
    // configuration dialog lists and looks devices up by). By default the machine's device
    // lists (Devices.h), which a backend over those same devices need not replace.
    virtual std::vector<std::string> DeviceNames(TWaveKind kind) const;
    // Opens device id (-1: the default) of the kind with format; the recording side also opens
    // the stages between the devices (AcceptFormat, OpenStage) before the playback device.
    virtual void OpenDevice(TWaveKind kind, int id, const TWaveFormat& format) = 0;
    virtual void StartDevice(TWaveKind kind) = 0;
    // Ends streaming gracefully (what was recorded is still played); returns once the device's
    // threads have let go of its buffers.
    virtual void StopDevice(TWaveKind kind) = 0;
    // Ends streaming at once, for a close; by default as StopDevice.
    virtual void AbortDevice(TWaveKind kind) { StopDevice(kind); }
    virtual void CloseDevice(TWaveKind kind) = 0;
    // Opens recording device index and then playback device index with format at the same time,
    // without callbacks, and closes both again: whether the card runs full duplex.
    virtual bool ProbeFullDuplex(int index, const TWaveFormat& format) = 0;
    // The mixer routines on mixer `mixer` (the recording device's index).
    virtual void RouteCdToRecording(int mixer) = 0;
    virtual void RestoreCdPlayback(int mixer) = 0;

    // The stages the devices stream through, given when the backend is installed: the
    // recording device hands its buffers to recordOutput; the playback device asks
    // playbackInput for the buffers it plays and hands them to playbackOutput afterwards.
    virtual void LinkStages(TMMStage* recordOutput, TMMStage* playbackInput,
                            TMMStage* playbackOutput) {
        (void)recordOutput;
        (void)playbackInput;
        (void)playbackOutput;
    }

    // Set by the chain: a started device failed while streaming (unplugged, a stream that
    // cannot recover). The backend calls it on the user-interface thread, once per failure.
    std::function<void(TWaveKind kind, const std::string& reason)> OnDeviceLost;
};

class TMonitorChain;

// One wave device of the chain (TMMWaveIn / TMMWaveOut).
class TWaveDevice {
public:
    TWaveDevice(TMonitorChain& chain, TWaveKind kind);
    TWaveDevice(const TWaveDevice&) = delete;
    TWaveDevice& operator=(const TWaveDevice&) = delete;

    TWaveKind Kind() const { return FKind; }
    TWaveDeviceState State() const { return FState; }

    // The device index: -1 the default device; an index below -1 or not below the number of
    // devices of the kind is stored as -2. Throws while the device is not closed.
    int DeviceID() const { return FDeviceID; }
    void SetDeviceID(int id);

    // The stream's sample rate, limited to 8000 ... 100000 Hz. Throws while not closed.
    int SampleRate() const { return FSampleRate; }
    void SetSampleRate(int hz);

    // PCM, 2 channels, 16 bits, at SampleRate.
    TWaveFormat Format() const;

    // The device that follows this one in the chain (WaveIn: WaveOut), not owned.
    TWaveDevice* Output = nullptr;

    // Open: opens this device and then the one after it. Failure: closes what was opened and
    // throws. Nothing when already open.
    void Open();
    // Start: opens first when closed, then streams, the device after it first. Failure: closes
    // what was opened and throws.
    void Start();
    // Stop: ends streaming of this device and then of the one after it; each device that
    // stopped fires its OnStop (on this thread, before Stop returns). Nothing unless started.
    void Stop();
    // Close: ends streaming (without OnStop) and closes this device and the one after it.
    void Close();

    // Fired when the device has stopped streaming; sender is the device.
    std::function<void(TWaveDevice& sender)> OnStop;

private:
    // Ends streaming without OnStop; then closes this device alone.
    void StopThis();
    void CloseThis();

    TMonitorChain& FChain;
    TWaveKind FKind;
    TWaveDeviceState FState = TWaveDeviceState::Closed;
    int FDeviceID = kDefaultDeviceID;
    int FSampleRate = 44100;
    bool FClosing = false;
};

class TMonitorChain {
public:
    TMonitorChain();
    TMonitorChain(const TMonitorChain&) = delete;
    TMonitorChain& operator=(const TMonitorChain&) = delete;
    ~TMonitorChain(); // closes the devices

    TWaveDevice WaveIn;
    // The queue between the recording and the playback side: 40 buffers of 8192 bytes.
    TMMRingBuffer Buffer;
    // The equalizer between the ring buffer and the playback device, set up as the main window
    // defines it (SampleRate 44100, FFTLength 512, the ten-band table).
    TMMEqualizer Equalizer;
    TWaveDevice WaveOut;
    // The last stage, after the playback device: feeds the equalizer window's level meters.
    TMMConnector Connector;

    // The bytes of every buffer the chain streams.
    static constexpr uint32_t kBufferSize = 8192;

    // The backend that moves the audio (not owned; null: none). Set while the chain is idle;
    // the backend is given the stages and reports failed devices to DeviceLost.
    void SetBackend(TMonitorBackend* backend);
    TMonitorBackend* Backend() const { return FBackend; }

    // Number of devices of the kind: the backend's; without one, the machine's device lists.
    int NumDevs(TWaveKind kind) const;
    // Names of the devices of the kind in index order: the backend's; without one, the
    // machine's device lists.
    std::vector<std::string> DeviceNames(TWaveKind kind) const;

    TChainState State() const;

    // The recording device is started.
    bool MonitorRunning() const { return WaveIn.State() == TWaveDeviceState::Started; }
    // Start on WaveIn; errors reach the caller.
    void StartMonitor() { WaveIn.Start(); }
    // Stop on WaveIn.
    void StopMonitor() { WaveIn.Stop(); }
    // Close on WaveIn, then on WaveOut.
    void CloseMonitor();

    // Whether the card can record and play at once on device index with format (null: PCM,
    // 16 bits, 2 channels, 22050 Hz). False for an index not below the number of playback
    // devices or below -1.
    bool CanRunFullDuplex(int index, const TWaveFormat* format);

    // Each sets its value; while the chain runs it closes WaveIn first and starts it again
    // afterwards (errors of that restart reach the caller, the chain then stays closed).
    void SetRecordDevice(int index);
    void SetPlaybackDevice(int index);
    void SetMonitorSampleRate(int hz);

    // The mixer routines on the mixer of the recording device's index. Without a backend there
    // is no mixer to route and nothing happens.
    void RouteCdToRecording();
    void RestoreCdPlayback();

    // A started device failed while streaming: one line on stderr, and the chain stops as at
    // the end of a play (the stop handlers close it). The disc plays on; the next Play or change
    // of track starts the chain again.
    void DeviceLost(TWaveKind kind, const std::string& reason);

private:
    friend class TWaveDevice;
    // The stages between a device and the next one in chain order: after WaveIn the ring
    // buffer and the equalizer, after WaveOut the connector.
    int StagesAfter(TWaveKind kind, TMMStage* (&stages)[2]);
    void OpenStagesAfter(TWaveKind kind, const TWaveFormat& format);
    void StartStagesAfter(TWaveKind kind);
    void StopStagesAfter(TWaveKind kind);
    void CloseStagesAfter(TWaveKind kind);
    TMonitorBackend* FBackend = nullptr;
};
