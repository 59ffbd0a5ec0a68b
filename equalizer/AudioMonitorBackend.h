// The backend that makes the monitor chain audible: the recording device TMMWaveIn (device 0 the
// internal card's CD line, the others the sound card's capture devices), the playback device
// TMMWaveOut on the sound card's playback devices, both streaming on threads of their own through
// the chain's stages, and the mixers for the routing routines.
//
// The program installs one at start-up (TMainFormSetup::MonitorBackend). A device that fails
// while streaming is reported to the chain on the user-interface thread (OnDeviceLost), once,
// and only while that stream is still the current one.
//
// Threads: every operation runs on the user-interface thread, which owns this object.
#pragma once

#include "equalizer/MonitorChain.h"
#include "platform/audio/WaveDevices.h"

#include <QObject>

#include <atomic>
#include <cstdint>

class TAudioMonitorBackend final : public TMonitorBackend {
public:
    // line and card: the internal card the drive plays into (the program's own by default).
    explicit TAudioMonitorBackend(TCdLine& line = CdLine(), TInternalCard& card = InternalCard());
    ~TAudioMonitorBackend() override;

    int NumDevs(TWaveKind kind) const override;
    void OpenDevice(TWaveKind kind, int id, const TWaveFormat& format) override;
    void StartDevice(TWaveKind kind) override;
    void StopDevice(TWaveKind kind) override;
    void AbortDevice(TWaveKind kind) override;
    void CloseDevice(TWaveKind kind) override;
    bool ProbeFullDuplex(int index, const TWaveFormat& format) override;
    void RouteCdToRecording(int mixer) override;
    void RestoreCdPlayback(int mixer) override;
    void LinkStages(TMMStage* recordOutput, TMMStage* playbackInput,
                    TMMStage* playbackOutput) override;

    TMMWaveIn& WaveIn() { return FWaveIn; }
    TMMWaveOut& WaveOut() { return FWaveOut; }

private:
    void Lost(TWaveKind kind, TMMWaveDevice& device);

    TMMWaveIn FWaveIn;
    TMMWaveOut FWaveOut;
    TInternalCard& FCard; // mixer 0
    // Bumped at every open, so that a failure reported late for an earlier stream is ignored.
    std::atomic<uint64_t> FGeneration[2] = {0, 0};
    QObject FContext; // queued calls onto the user-interface thread
};
