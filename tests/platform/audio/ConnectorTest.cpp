// The connector's level measurement and its idle refresh.
#include "platform/audio/Connector.h"
#include "platform/audio/ConnectorIdle.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct TLevelLog : TMMLevelSink {
    std::vector<int> Values;
    bool Moving = false; // the meter still runs down
    void LevelData(int peak) override { Values.push_back(peak); }
    bool Resting() const override { return !Moving; }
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

TEST(ConnectorIdle, RestsOnceNothingPlaysAndTheMetersAreDownAndWakesWithTheNextBuffer) {
    EnsureTestApp();
    TConnected c;
    TConnectorIdle idle(c.Connector);
    c.Connector.SetEnabled(true);
    ASSERT_TRUE(idle.Active());
    // Something was played: the refresh goes on.
    c.Play({500, -500});
    idle.Tick();
    EXPECT_TRUE(idle.Active());
    // Nothing played, but a meter still runs down: it goes on.
    c.Left.Moving = true;
    idle.Tick();
    EXPECT_TRUE(idle.Active());
    EXPECT_FALSE(c.Connector.IsResting());
    // Nothing played and the meters down: it rests, and no tick comes any more.
    c.Left.Moving = false;
    idle.Tick();
    EXPECT_FALSE(idle.Active());
    EXPECT_TRUE(c.Connector.IsResting());

    // A buffer played on the playback thread wakes it on the event loop, and the meters get it.
    std::thread([&] { c.Play({700, -900}); }).join();
    EXPECT_FALSE(c.Connector.IsResting());
    ASSERT_TRUE(WaitFor([&] { return idle.Active(); }));
    idle.Tick();
    EXPECT_EQ(c.Left.Values.back(), 700);
    EXPECT_EQ(c.Right.Values.back(), 900);
}

TEST(Connector, DoesNotRestWhileABufferWaitsForTheMeters) {
    TConnected c;
    c.Connector.SetEnabled(true);
    c.Play({100, 100});
    EXPECT_FALSE(c.Connector.Rest());
    EXPECT_FALSE(c.Connector.IsResting());
    EXPECT_TRUE(c.Connector.Refresh());
    EXPECT_TRUE(c.Connector.Rest());
}

} // namespace
