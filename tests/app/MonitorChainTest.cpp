// The state rules of the audio monitor chain the player window owns.
#include "equalizer/MonitorChain.h"
#include "tests/app/MainFormFixture.h"

namespace {

// Each test gets a fresh chain wired to a test backend, whose Calls list records every open,
// start, stop and close in order. The stop handlers log which device stopped and then close it.
class MonitorChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        Chain.SetBackend(&Backend);
        // The player window's stop handlers.
        Chain.WaveIn.OnStop = [this](TWaveDevice& d) {
            Stops.push_back("in");
            // Closing here lets StopMonitor bring the chain back to Idle. The test without
            // handlers shows the chain staying in Stopping when nothing closes the devices.
            d.Close();
        };
        Chain.WaveOut.OnStop = [this](TWaveDevice& d) {
            Stops.push_back("out");
            d.Close();
        };
    }
    TTestBackend Backend;
    TMonitorChain Chain;
    std::vector<std::string> Stops;
};

// Both devices open input first, but output starts before input. Stopping reverses this: input
// stops first, then output, and output closes before input.
TEST_F(MonitorChainTest, StartSpreadsDownstreamAndStopFiresTheStopEvents) {
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    Chain.StartMonitor();
    EXPECT_EQ(Chain.State(), TChainState::Running);
    EXPECT_TRUE(Chain.MonitorRunning());
    EXPECT_EQ(Chain.WaveOut.State(), TWaveDeviceState::Started);
    EXPECT_EQ(Backend.Calls, (std::vector<std::string>{"open in -1 44100", "open out -1 44100",
                                                       "start out", "start in"}));
    // Only the calls made by StopMonitor are compared below.
    Backend.Calls.clear();
    Chain.StopMonitor();
    EXPECT_EQ(Stops, (std::vector<std::string>{"out", "in"}));
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    EXPECT_EQ(Backend.Calls,
              (std::vector<std::string>{"stop in", "stop out", "close out", "close in"}));
}

TEST_F(MonitorChainTest, StopWithoutHandlersLeavesTheChainStopping) {
    // With no handlers nothing closes the devices, so StopMonitor cannot reach Idle. CloseMonitor
    // is what finishes the stop.
    Chain.WaveIn.OnStop = nullptr;
    Chain.WaveOut.OnStop = nullptr;
    Chain.StartMonitor();
    Chain.StopMonitor();
    EXPECT_EQ(Chain.State(), TChainState::Stopping);
    EXPECT_FALSE(Chain.MonitorRunning());
    Chain.CloseMonitor();
    EXPECT_EQ(Chain.State(), TChainState::Idle);
}

struct DeviceIdCase {
    int given, stored;
};
class DeviceIdTest : public MonitorChainTest, public ::testing::WithParamInterface<DeviceIdCase> {};

// -1 (the id the devices open with, as "open in -1" shows) and 0 to 2 are kept. 3 and anything
// below -1 are stored as -2.
TEST_P(DeviceIdTest, InvalidIndexesBecomeTheMarker) {
    Chain.WaveIn.SetDeviceID(GetParam().given);
    EXPECT_EQ(Chain.WaveIn.DeviceID(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Chain, DeviceIdTest,
                         ::testing::Values(DeviceIdCase{-1, -1}, DeviceIdCase{0, 0},
                                           DeviceIdCase{2, 2}, DeviceIdCase{3, -2},
                                           DeviceIdCase{-2, -2}, DeviceIdCase{-7, -2}));

TEST_F(MonitorChainTest, InvalidDeviceFailsToStartAndLeavesNothingOpen) {
    // 9 is stored as -2, so opening the output fails. The input, already opened, is closed again
    // before the exception reaches the caller.
    Chain.WaveOut.SetDeviceID(9);
    EXPECT_THROW(Chain.StartMonitor(), EMonitorError);
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    EXPECT_EQ(Backend.Calls, (std::vector<std::string>{"open in -1 44100", "close in"}));
}

TEST_F(MonitorChainTest, FailedStartClosesWhatWasOpened) {
    // The failing start happens after both opens, and the chain still unwinds to Idle with the
    // output closed.
    Backend.FailStart = true;
    EXPECT_THROW(Chain.StartMonitor(), EMonitorError);
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    EXPECT_EQ(Chain.WaveOut.State(), TWaveDeviceState::Closed);
}

TEST_F(MonitorChainTest, SettingsChangeOnlyWhileClosed) {
    Chain.StartMonitor();
    // The device setters refuse to change a running device. The chain setters below stop it, apply
    // the value and start it again, so "stop in" comes first.
    EXPECT_THROW(Chain.WaveIn.SetSampleRate(22050), EMonitorError);
    EXPECT_THROW(Chain.WaveOut.SetDeviceID(1), EMonitorError);
    // The chain operations restart the running chain with the new value.
    Backend.Calls.clear();
    Chain.SetMonitorSampleRate(22050);
    EXPECT_TRUE(Chain.MonitorRunning());
    EXPECT_EQ(Chain.WaveIn.SampleRate(), 22050);
    EXPECT_EQ(Backend.Calls.front(), "stop in");
    EXPECT_NE(std::find(Backend.Calls.begin(), Backend.Calls.end(), "open in -1 22050"),
              Backend.Calls.end());
    Chain.SetPlaybackDevice(2);
    EXPECT_TRUE(Chain.MonitorRunning());
    EXPECT_EQ(Chain.WaveOut.DeviceID(), 2);
    // A restart that fails leaves the chain closed and reports to the caller.
    Backend.FailStart = true;
    // The new device id is kept even though the restart failed.
    EXPECT_THROW(Chain.SetRecordDevice(1), EMonitorError);
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    EXPECT_EQ(Chain.WaveIn.DeviceID(), 1);
}

TEST_F(MonitorChainTest, IdleChainOnlyTakesTheValues) {
    Chain.SetMonitorSampleRate(11025);
    Chain.SetRecordDevice(2);
    EXPECT_EQ(Chain.State(), TChainState::Idle);
    EXPECT_TRUE(Backend.Calls.empty());
    // The sample rate is clamped to 8000..100000, so 500 becomes 8000 and 250000 becomes 100000.
    Chain.WaveIn.SetSampleRate(500);
    EXPECT_EQ(Chain.WaveIn.SampleRate(), 8000);
    Chain.WaveIn.SetSampleRate(250000);
    EXPECT_EQ(Chain.WaveIn.SampleRate(), 100000);
}

TEST_F(MonitorChainTest, FullDuplexTest) {
    // Indexes that cannot name a playback device are rejected without any backend call. Only index
    // 1 reaches the backend.
    EXPECT_FALSE(Chain.CanRunFullDuplex(3, nullptr)); // not below the playback device count
    EXPECT_FALSE(Chain.CanRunFullDuplex(-2, nullptr));
    EXPECT_TRUE(Backend.Calls.empty());
    EXPECT_TRUE(Chain.CanRunFullDuplex(1, nullptr));
    Backend.FullDuplex = false;
    const TWaveFormat format = Chain.WaveIn.Format();
    EXPECT_FALSE(Chain.CanRunFullDuplex(1, &format));
}

TEST_F(MonitorChainTest, MixerRoutinesWorkOnTheRecordingDevicesMixer) {
    // Both mixer calls go to the record device, index 2.
    Chain.SetRecordDevice(2);
    Chain.RouteCdToRecording();
    Chain.RestoreCdPlayback();
    EXPECT_EQ(Backend.Calls, (std::vector<std::string>{"route 2", "restore 2"}));
}

TEST(MonitorChainWithoutBackend, KeepsTheStateRules) {
    TMonitorChain chain;
    // Without a backend, start and close still move through the states. An id of -5, stored as -2,
    // still makes StartMonitor throw.
    chain.StartMonitor();
    EXPECT_TRUE(chain.MonitorRunning());
    chain.CloseMonitor();
    EXPECT_EQ(chain.State(), TChainState::Idle);
    EXPECT_NO_THROW(chain.RouteCdToRecording());
    chain.WaveIn.SetDeviceID(-5);
    EXPECT_THROW(chain.StartMonitor(), EMonitorError);
    EXPECT_EQ(chain.State(), TChainState::Idle);
}

} // namespace
