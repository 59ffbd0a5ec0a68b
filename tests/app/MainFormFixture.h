// The player window on a generated disc image, played by a manual clock, in a private
// XDG_CONFIG_HOME / XDG_DATA_HOME, with message boxes recorded and the window's own timers
// stopped (the tests tick the readout and the disc monitor themselves).
#pragma once

#include "app/MainUnit.h"
#include "platform/MessageBox.h"
#include "platform/widgets/SkinImages.h"
#include "tests/platform/TempHome.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The process's QApplication (widgets need it), made before anything asks for a core one.
QApplication& GuiApp();

// Track lengths of the test disc in seconds: a 4:00 track 3 and a 3-second track 5.
inline const std::vector<int> kDiscSeconds = {8, 6, 240, 12, 3, 7};

// The disc image, written once per test run.
const std::string& TestDiscPath();

// A monitor backend that records what the chain asks of it and fails on demand.
class TTestBackend : public TMonitorBackend {
public:
    int Devices = 3;
    bool FailStart = false;
    bool FullDuplex = true;
    bool FailMixer = false;
    bool FailStop = false;
    std::vector<std::string> Calls;
    // The device names of each kind; a kind without names here has Devices devices named
    // "in 0", "in 1", ... ("out 0", ...).
    std::vector<std::string> RecordNames, PlaybackNames;

    int NumDevs(TWaveKind kind) const override {
        const std::vector<std::string>& names = NamesOf(kind);
        return names.empty() ? Devices : static_cast<int>(names.size());
    }
    std::vector<std::string> DeviceNames(TWaveKind kind) const override {
        std::vector<std::string> names = NamesOf(kind);
        if (names.empty())
            for (int i = 0; i < Devices; ++i)
                names.push_back(std::string(Name(kind)) + " " + std::to_string(i));
        return names;
    }
    void OpenDevice(TWaveKind kind, int id, const TWaveFormat& format) override {
        Calls.push_back(std::string("open ") + Name(kind) + " " + std::to_string(id) + " " +
                        std::to_string(format.SamplesPerSec));
    }
    void StartDevice(TWaveKind kind) override {
        if (FailStart)
            throw EMonitorError("the device is busy");
        Calls.push_back(std::string("start ") + Name(kind));
    }
    void StopDevice(TWaveKind kind) override {
        if (FailStop)
            throw EMonitorError("the sound card has gone");
        Calls.push_back(std::string("stop ") + Name(kind));
    }
    void CloseDevice(TWaveKind kind) override {
        Calls.push_back(std::string("close ") + Name(kind));
    }
    bool ProbeFullDuplex(int index, const TWaveFormat&) override {
        Calls.push_back("probe " + std::to_string(index));
        return FullDuplex;
    }
    void RouteCdToRecording(int mixer) override {
        if (FailMixer)
            throw EMonitorError("no mixer");
        Calls.push_back("route " + std::to_string(mixer));
    }
    void RestoreCdPlayback(int mixer) override {
        Calls.push_back("restore " + std::to_string(mixer));
    }

private:
    static const char* Name(TWaveKind kind) { return kind == TWaveKind::Recording ? "in" : "out"; }
    const std::vector<std::string>& NamesOf(TWaveKind kind) const {
        return kind == TWaveKind::Recording ? RecordNames : PlaybackNames;
    }
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override { GuiApp(); }

    // Makes the window on the test disc (or with the given drive factory).
    void Create(TCDAudio::TDriveFactory factory = {});
    // A disc monitor tick: door check, identification, OnTimer.
    void Tick() { Form->CdInfo->Poll(); }
    // Makes the window and lets the disc monitor identify the disc.
    void CreateReady() {
        Create();
        Tick();
        ASSERT_TRUE(Form->DiscPresent);
    }
    // Plays `track` as its label would, then moves the playing point to m:s of it.
    void PlayAt(int track, int minute, int second);
    // Moves the disc's time on; the end-of-request notices this brings are delivered.
    void Advance(int seconds) { Clock->Advance(int64_t{seconds} * 1000000); }

    TMPModes Mode() const { return Form->MediaPlayer->Mode(); }
    uint32_t Position() const { return Form->MediaPlayer->Position(); }
    int PosTrack() const { return static_cast<int>(TMSFTrack(Position())); }
    int PosSeconds() const { return TMSFToSeconds(Position()); }

    TTempHome Home;
    TMessageRecorder Messages;
    std::shared_ptr<TManualCdClock> Clock = std::make_shared<TManualCdClock>();
    std::unique_ptr<TCdLine> Line = std::make_unique<TCdLine>();
    TTestBackend Backend;
    bool UseBackend = true;
    // A backend of the test's own (the real sound backend), used instead of Backend when set.
    TMonitorBackend* OwnBackend = nullptr;
    std::unique_ptr<TMainForm> Form;
};
