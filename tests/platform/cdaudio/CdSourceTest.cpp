// Choosing the source, the demo disc, and the analogue drive's refusal of what is not a drive.
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CdSource, ANamedDriveIsUsedAsGiven) {
    TCdSource source = ChooseCdSource("/some/disc.cue", true);
    EXPECT_EQ(source.Path, "/some/disc.cue");
    EXPECT_TRUE(source.Analog);
}

TEST(CdSource, WithoutADriveTheFirstCdDriveElseTheDemoDisc) {
    TCdSource source = ChooseCdSource("", false);
    std::vector<std::string> drives = ListCdDrives();
    EXPECT_EQ(source.Path, drives.empty() ? DemoDiscPath() : drives.front());
    EXPECT_FALSE(source.Path.empty());
}

// The demo disc is built with the program: 3 to 5 audio tracks of 15 to 40 seconds.
TEST(CdSource, TheDemoDiscOpensInTheDigitalDrive) {
    std::string demo = DemoDiscPath();
    ASSERT_FALSE(demo.empty());
    TTestDevice device;
    device.Open(demo);
    int tracks = device.Audio.Tracks();
    EXPECT_GE(tracks, 3);
    EXPECT_LE(tracks, 5);
    for (int t = 1; t <= tracks; ++t) {
        int seconds = static_cast<int>(MSFMinute(device.Audio.TrackLength(t)) * 60 +
                                       MSFSecond(device.Audio.TrackLength(t)));
        EXPECT_GE(seconds, 14) << "track " << t; // the last one is a frame short of 15 s
        EXPECT_LE(seconds, 40) << "track " << t;
        EXPECT_EQ(device.Audio.TrackType(t), ttAudio);
    }
}

TEST(CdSource, TheAnalogueDriveRefusesADiscImage) {
    QTemporaryDir dir;
    EnsureTestApp();
    TCDAudio audio;
    audio.SetSource({WriteTestImage(dir.path().toStdString(), {100}), true});
    try {
        audio.Open();
        ADD_FAILURE() << "opened";
    } catch (const EMCIDeviceError& e) {
        EXPECT_NE(std::string(e.what()).find("is not one"), std::string::npos) << e.what();
    }
    EXPECT_EQ(audio.DeviceID(), 0u);
}

} // namespace
