/*
 * Implements the two wave devices and the chain that links them. Each device keeps its own Closed,
 * Open or Started state here, and a backend, when set, is only told of each change through its
 * Open, Start, Stop, Abort and Close calls. WaveIn drives the whole chain: it opens and starts the
 * ring buffer and the equalizer after it and then WaveOut, and WaveOut does the same for the
 * connector. A failure unwinds what had been opened, so no stage or device is left half open.
 * TMonitorChain passes device queries and mixer routines to the backend, falls back to the
 * machine's device lists, and restarts WaveIn when a setting changes while it streams.
 */
#include "equalizer/MonitorChain.h"

#include "platform/audio/Devices.h"

#include <algorithm>
#include <cstdio>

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
    // With three devices of the kind, -1, 0, 1 and 2 are kept, while 3 or -5 are stored as
    // kInvalidDeviceID, so the error comes later from Open and not from here.
    if (id < kDefaultDeviceID || id >= FChain.NumDevs(FKind))
        id = kInvalidDeviceID;
    FDeviceID = id;
}

void TWaveDevice::SetSampleRate(int hz) {
    if (FState != TWaveDeviceState::Closed)
        throw EMonitorError(std::string("Cannot change the sample rate of an open ") +
                            KindName(FKind) + " device");
    // For example, 200000 is stored as 100000 and 4000 as 8000.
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
    // The state becomes Open even without a backend, so the state rules hold while no audio flows.
    FState = TWaveDeviceState::Open;
    // If a stage fails, only this device's own handle is closed here, because OpenStagesAfter has
    // already closed the stages it opened.
    try {
        FChain.OpenStagesAfter(FKind, Format());
    } catch (...) {
        CloseThis();
        throw;
    }
    if (Output) {
        try {
            // The stream's format travels down the chain: the playback side plays what was
            // recorded.
            if (Output->FState == TWaveDeviceState::Closed)
                Output->FSampleRate = FSampleRate;
            Output->Open();
        } catch (...) {
            // The output failed after this device's stages opened, so those stages are closed
            // before this device's own handle.
            FChain.CloseStagesAfter(FKind);
            CloseThis();
            throw;
        }
    }
}

void TWaveDevice::Start() {
    if (FState == TWaveDeviceState::Started)
        return;
    // Open does nothing for a device that is stopped but still open, so a restart reuses the open
    // handles.
    Open();
    try {
        // The stages and the output device start before this device's own backend start, so the
        // recording side streams only once everything it feeds has started.
        FChain.StartStagesAfter(FKind);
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
    // The state drops to Open before the stages and the output stop, and OnStop fires last, so
    // WaveOut's OnStop runs before WaveIn's.
    FState = TWaveDeviceState::Open;
    FChain.StopStagesAfter(FKind);
    if (Output)
        Output->Stop();
    if (OnStop)
        OnStop(*this);
}

void TWaveDevice::Close() {
    // A nested Close on this device while it is closing returns at once.
    if (FClosing)
        return;
    FClosing = true;
    // Streaming ends everywhere before a stage closes: the devices first, then the stages
    // between them, then this device's own handle.
    StopThis();
    if (Output)
        Output->Close();
    // The stages are open only while this device is not closed, because Open opens them after its
    // own handle and closes them itself when that fails.
    if (FState != TWaveDeviceState::Closed)
        FChain.CloseStagesAfter(FKind);
    CloseThis();
    FClosing = false;
}

void TWaveDevice::StopThis() {
    if (FState != TWaveDeviceState::Started)
        return;
    // The state changes before the abort, so the device counts as stopped even when the backend
    // throws.
    FState = TWaveDeviceState::Open;
    if (TMonitorBackend* backend = FChain.FBackend) {
        try {
            backend->AbortDevice(FKind);
        } catch (...) {
            // The device is being closed anyway.
        }
    }
}

void TWaveDevice::CloseThis() {
    StopThis();
    // A device that is already closed makes no backend call.
    if (FState == TWaveDeviceState::Open) {
        FState = TWaveDeviceState::Closed;
        if (TMonitorBackend* backend = FChain.FBackend) {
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
    // Only WaveIn has an Output; WaveOut ends the chain, so every chain operation starts from
    // WaveIn.
    WaveIn.Output = &WaveOut;
    Buffer.SetNumBuffers(40);
    Buffer.SetTimeOut(10000);
    ConfigureMainWindowEqualizer(Equalizer);
    LinkStages(&Buffer, &Equalizer);
    // Every stage works on buffers of kBufferSize, which is 8192 bytes.
    for (TMMStage* stage : {static_cast<TMMStage*>(&Buffer), static_cast<TMMStage*>(&Equalizer),
                            static_cast<TMMStage*>(&Connector)})
        stage->SetBufferSize(kBufferSize);
}

void TMonitorChain::SetBackend(TMonitorBackend* backend) {
    // The old backend is detached first, so it no longer holds this chain's stages or reports to
    // DeviceLost.
    if (FBackend) {
        FBackend->OnDeviceLost = nullptr;
        FBackend->LinkStages(nullptr, nullptr, nullptr);
    }
    FBackend = backend;
    if (FBackend) {
        FBackend->LinkStages(&Buffer, &Equalizer, &Connector);
        FBackend->OnDeviceLost = [this](TWaveKind kind, const std::string& reason) {
            DeviceLost(kind, reason);
        };
    }
}

// Fills stages and returns how many entries are valid: 2 for Recording (Buffer, Equalizer) and 1
// for Playback (Connector).
int TMonitorChain::StagesAfter(TWaveKind kind, TMMStage* (&stages)[2]) {
    if (kind == TWaveKind::Recording) {
        stages[0] = &Buffer;
        stages[1] = &Equalizer;
        return 2;
    }
    stages[0] = &Connector;
    return 1;
}

void TMonitorChain::OpenStagesAfter(TWaveKind kind, const TWaveFormat& format) {
    TMMStage* stages[2] = {};
    const int count = StagesAfter(kind, stages);
    int opened = 0;
    try {
        // opened counts the stages that have fully opened. If the equalizer's AcceptFormat throws,
        // opened is 1, so only the buffer is closed again.
        for (; opened < count; ++opened) {
            stages[opened]->AcceptFormat(&format);
            stages[opened]->OpenStage();
        }
    } catch (const std::exception& e) {
        while (opened-- > 0)
            stages[opened]->CloseStage();
        if (dynamic_cast<const EMonitorError*>(&e))
            throw;
        // Any other std::exception is rethrown as EMonitorError with the same message.
        throw EMonitorError(e.what());
    }
}

void TMonitorChain::StartStagesAfter(TWaveKind kind) {
    TMMStage* stages[2] = {};
    const int count = StagesAfter(kind, stages);
    for (int i = 0; i < count; ++i)
        stages[i]->StartStage();
}

void TMonitorChain::StopStagesAfter(TWaveKind kind) {
    TMMStage* stages[2] = {};
    const int count = StagesAfter(kind, stages);
    for (int i = 0; i < count; ++i)
        stages[i]->StopStage();
}

void TMonitorChain::CloseStagesAfter(TWaveKind kind) {
    TMMStage* stages[2] = {};
    const int count = StagesAfter(kind, stages);
    for (int i = 0; i < count; ++i)
        stages[i]->CloseStage();
}

void TMonitorChain::DeviceLost(TWaveKind kind, const std::string& reason) {
    // A loss that is reported after the chain has closed is ignored.
    if (State() == TChainState::Idle)
        return;
    std::fprintf(stderr, "sonmira: the %s device stopped: %s\n", KindName(kind), reason.c_str());
    // Stopping a running chain fires the OnStop handlers. A chain that is already stopping gets no
    // further OnStop, so it is closed here.
    if (MonitorRunning())
        StopMonitor();
    else
        CloseMonitor();
}

TMonitorChain::~TMonitorChain() {
    // The devices close while the backend is still set, so the backend is told to stop and close
    // them before it is detached.
    WaveIn.Close();
    WaveOut.Close();
    SetBackend(nullptr);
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
    // Running depends on WaveIn alone. WaveOut started while WaveIn is only open counts as
    // Stopping.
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
    // The index is checked before the backend, so without a backend every index from -1 to the
    // count minus one is reported as able.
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
        // WaveIn is closed and not stopped, so no OnStop fires, and SetDeviceID would throw on an
        // open device.
        WaveIn.Close();
        WaveIn.SetDeviceID(index);
        WaveIn.Start();
    } else {
        WaveIn.SetDeviceID(index);
    }
}

void TMonitorChain::SetPlaybackDevice(int index) {
    if (MonitorRunning()) {
        // Closing WaveIn also closes WaveOut through Output, which lets WaveOut's index change;
        // starting WaveIn reopens both.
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
        // Only WaveIn's rate is set; Open copies it to WaveOut while WaveOut is closed.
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
