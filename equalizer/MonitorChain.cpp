#include "equalizer/MonitorChain.h"

#include "platform/audio/Devices.h"

#include <algorithm>

namespace {

constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 100000;

const char* KindName(TWaveKind kind) {
    return kind == TWaveKind::Recording ? "recording" : "playback";
}

} // namespace

// ---- TMonitorBackend ----------------------------------------------------------------------

std::vector<std::string> TMonitorBackend::DeviceNames(TWaveKind kind) const {
    return kind == TWaveKind::Recording ? RecordDeviceNames() : PlaybackDeviceNames();
}

// ---- TWaveDevice --------------------------------------------------------------------------

TWaveDevice::TWaveDevice(TMonitorChain& chain, TWaveKind kind) : FChain(chain), FKind(kind) {}

void TWaveDevice::SetDeviceID(int id) {
    if (FState != TWaveDeviceState::Closed)
        throw EMonitorError(std::string("Cannot change the device of an open ") + KindName(FKind) +
                            " device");
    if (id < kDefaultDeviceID || id >= FChain.NumDevs(FKind))
        id = kInvalidDeviceID;
    FDeviceID = id;
}

void TWaveDevice::SetSampleRate(int hz) {
    if (FState != TWaveDeviceState::Closed)
        throw EMonitorError(std::string("Cannot change the sample rate of an open ") +
                            KindName(FKind) + " device");
    FSampleRate = std::clamp(hz, kMinSampleRate, kMaxSampleRate);
}

TWaveFormat TWaveDevice::Format() const {
    return TWaveFormat{WAVE_FORMAT_PCM, 2, static_cast<uint32_t>(FSampleRate), 16};
}

void TWaveDevice::Open() {
    if (FState != TWaveDeviceState::Closed)
        return;
    if (FDeviceID == kInvalidDeviceID)
        throw EMonitorError(std::string("Invalid ") + KindName(FKind) + " device");
    if (TMonitorBackend* backend = FChain.FBackend)
        backend->OpenDevice(FKind, FDeviceID, Format());
    FState = TWaveDeviceState::Open;
    if (Output) {
        try {
            // The stream's format travels down the chain: the playback side plays what was
            // recorded.
            if (Output->FState == TWaveDeviceState::Closed)
                Output->FSampleRate = FSampleRate;
            Output->Open();
        } catch (...) {
            CloseThis();
            throw;
        }
    }
}

void TWaveDevice::Start() {
    if (FState == TWaveDeviceState::Started)
        return;
    Open();
    try {
        if (Output)
            Output->Start();
        if (TMonitorBackend* backend = FChain.FBackend)
            backend->StartDevice(FKind);
        FState = TWaveDeviceState::Started;
    } catch (...) {
        // A failed start closes the devices again: the chain never stays half started.
        Close();
        throw;
    }
}

void TWaveDevice::Stop() {
    if (FState != TWaveDeviceState::Started)
        return;
    if (TMonitorBackend* backend = FChain.FBackend)
        backend->StopDevice(FKind);
    FState = TWaveDeviceState::Open;
    if (Output)
        Output->Stop();
    if (OnStop)
        OnStop(*this);
}

void TWaveDevice::Close() {
    if (FClosing)
        return;
    FClosing = true;
    CloseThis();
    FClosing = false;
    if (Output)
        Output->Close();
}

void TWaveDevice::CloseThis() {
    TMonitorBackend* backend = FChain.FBackend;
    if (FState == TWaveDeviceState::Started) {
        FState = TWaveDeviceState::Open;
        if (backend) {
            try {
                backend->StopDevice(FKind);
            } catch (...) {
                // The device is being closed anyway.
            }
        }
    }
    if (FState == TWaveDeviceState::Open) {
        FState = TWaveDeviceState::Closed;
        if (backend) {
            try {
                backend->CloseDevice(FKind);
            } catch (...) {
                // Nothing to keep open: the device counts as closed.
            }
        }
    }
}

// ---- TMonitorChain ------------------------------------------------------------------------

TMonitorChain::TMonitorChain()
    : WaveIn(*this, TWaveKind::Recording), WaveOut(*this, TWaveKind::Playback) {
    WaveIn.Output = &WaveOut;
    ConfigureMainWindowEqualizer(Equalizer);
}

TMonitorChain::~TMonitorChain() {
    WaveIn.Close();
    WaveOut.Close();
}

int TMonitorChain::NumDevs(TWaveKind kind) const {
    if (FBackend)
        return FBackend->NumDevs(kind);
    return kind == TWaveKind::Recording ? RecordDeviceCount() : PlaybackDeviceCount();
}

std::vector<std::string> TMonitorChain::DeviceNames(TWaveKind kind) const {
    if (FBackend)
        return FBackend->DeviceNames(kind);
    return kind == TWaveKind::Recording ? RecordDeviceNames() : PlaybackDeviceNames();
}

TChainState TMonitorChain::State() const {
    if (WaveIn.State() == TWaveDeviceState::Started)
        return TChainState::Running;
    if (WaveIn.State() == TWaveDeviceState::Closed && WaveOut.State() == TWaveDeviceState::Closed)
        return TChainState::Idle;
    return TChainState::Stopping;
}

void TMonitorChain::CloseMonitor() {
    WaveIn.Close();
    WaveOut.Close();
}

bool TMonitorChain::CanRunFullDuplex(int index, const TWaveFormat* format) {
    if (index >= NumDevs(TWaveKind::Playback) || index < kDefaultDeviceID)
        return false;
    const TWaveFormat probe = format ? *format : TWaveFormat{WAVE_FORMAT_PCM, 2, 22050, 16};
    if (!FBackend)
        return true;
    try {
        return FBackend->ProbeFullDuplex(index, probe);
    } catch (const EMonitorError&) {
        return false;
    }
}

void TMonitorChain::SetRecordDevice(int index) {
    if (MonitorRunning()) {
        WaveIn.Close();
        WaveIn.SetDeviceID(index);
        WaveIn.Start();
    } else {
        WaveIn.SetDeviceID(index);
    }
}

void TMonitorChain::SetPlaybackDevice(int index) {
    if (MonitorRunning()) {
        WaveIn.Close();
        WaveOut.SetDeviceID(index);
        WaveIn.Start();
    } else {
        WaveOut.SetDeviceID(index);
    }
}

void TMonitorChain::SetMonitorSampleRate(int hz) {
    if (MonitorRunning()) {
        WaveIn.Close();
        WaveIn.SetSampleRate(hz);
        WaveIn.Start();
    } else {
        WaveIn.SetSampleRate(hz);
    }
}

void TMonitorChain::RouteCdToRecording() {
    if (FBackend)
        FBackend->RouteCdToRecording(WaveIn.DeviceID());
}

void TMonitorChain::RestoreCdPlayback() {
    if (FBackend)
        FBackend->RestoreCdPlayback(WaveIn.DeviceID());
}
