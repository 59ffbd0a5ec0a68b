// The connector's level measurement and its idle refresh.
#include "platform/audio/Connector.h"
#include "platform/audio/ConnectorIdle.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TLevelLog : TMMLevelSink {
    std::vector<int> Values;
    void LevelData(int peak) override { Values.push_back(peak); }
};

struct TConnected {
    TMMConnector Connector;
    TLevelLog Left, Right;
    explicit TConnected(uint16_t channels = 2) {
        const TWaveFormat format{WAVE_FORMAT_PCM, channels, 44100, 16};
        Connector.AcceptFormat(&format);
        Connector.SetLevel1(&Left);
        Connector.SetLevel2(&Right);
    }
    void Play(std::vector<int16_t> samples) {
        TWaveHeader h{reinterpret_cast<char*>(samples.data()),
                      static_cast<uint32_t>(samples.size() * 2),
                      static_cast<uint32_t>(samples.size() * 2)};
        Connector.PushBuffer(h);
    }
};

TEST(Connector, FeedsEachMeterItsChannelsPeakCoalescedBetweenRefreshes) {
    TConnected c;
    c.Connector.SetEnabled(true);
    c.Play({100, -200, -3000, 50});
    c.Play({2000, -32768, 10, 10});
    EXPECT_TRUE(c.Connector.Refresh());
    EXPECT_EQ(c.Left.Values, std::vector<int>{3000});
    EXPECT_EQ(c.Right.Values, std::vector<int>{32768});
    // Nothing played since: the meters are told so and decay.
    EXPECT_FALSE(c.Connector.Refresh());
    EXPECT_EQ(c.Left.Values, (std::vector<int>{3000, 0}));
}

TEST(Connector, DisabledItMeasuresAndFeedsNothingAndForgetsWhatWasMeasured) {
    TConnected c;
    c.Play({1000, 1000});
    EXPECT_FALSE(c.Connector.Refresh());
    EXPECT_TRUE(c.Left.Values.empty());
    c.Connector.SetEnabled(true);
    c.Play({1000, 1000});
    c.Connector.SetEnabled(false);
    c.Connector.SetEnabled(true);
    EXPECT_FALSE(c.Connector.Refresh());
    EXPECT_EQ(c.Left.Values, std::vector<int>{0});
}

TEST(Connector, AMonoStreamFeedsBothMeters) {
    TConnected c(1);
    c.Connector.SetEnabled(true);
    c.Play({10, -700, 300});
    c.Connector.Refresh();
    EXPECT_EQ(c.Left.Values, std::vector<int>{700});
    EXPECT_EQ(c.Right.Values, std::vector<int>{700});
}

TEST(Connector, PassesEveryBufferOnUnchanged) {
    TConnected c;
    struct TSink : TMMStage {
        std::vector<int16_t> Got;
        void PushBuffer(TWaveHeader& h) override {
            auto* s = reinterpret_cast<int16_t*>(h.Data);
            Got.assign(s, s + h.BytesRecorded / 2);
        }
    } sink;
    LinkStages(&c.Connector, &sink);
    c.Connector.SetEnabled(true);
    c.Play({1, 2, 3, 4});
    EXPECT_EQ(sink.Got, (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(ConnectorIdle, RefreshesOnlyWhileAMeterIsFed) {
    EnsureTestApp();
    TMMConnector connector;
    TConnectorIdle idle(connector);
    EXPECT_FALSE(idle.Active());
    TLevelLog level;
    connector.SetLevel1(&level);
    EXPECT_FALSE(idle.Active()); // no feed yet
    connector.SetEnabled(true);
    EXPECT_TRUE(idle.Active());
    idle.Tick();
    EXPECT_EQ(level.Values, std::vector<int>{0});
    // The meter goes away: the next tick stops the refresh.
    connector.SetLevel1(nullptr);
    idle.Tick();
    EXPECT_FALSE(idle.Active());
    EXPECT_EQ(level.Values.size(), 1u);
}

} // namespace
