// The device lists, from the real ALSA of the machine the tests run on. Only the structure is
// checked: which cards a machine has is not the test's business.
#include "platform/audio/Devices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// True when any device in the list has exactly this PCM name.
bool HasPcm(const std::vector<TAudioDevice>& devices, const std::string& pcm) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const TAudioDevice& d) { return d.PcmName == pcm; });
}

// The recording list opens with the CD line, whose PCM name is empty, then the default PCM, and
// the default appears only once.
TEST(AudioDevices, RecordingListStartsWithTheCdLineThenTheDefault) {
    std::vector<TAudioDevice> devices = RecordDevices();
    // The assertion makes sure indexes 0 and 1 exist before they are read.
    ASSERT_GE(devices.size(), 2u);
    EXPECT_EQ(devices[0].Name, CdLineDeviceName);
    EXPECT_EQ(devices[0].PcmName, "");
    EXPECT_EQ(devices[1].PcmName, DefaultPcmName);
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                            [](const TAudioDevice& d) { return d.PcmName == DefaultPcmName; }),
              1);
}

// The default PCM comes first and nowhere else in the playback list, and no playback entry has the
// empty PCM name that the CD line carries.
TEST(AudioDevices, PlaybackListStartsWithTheDefault) {
    std::vector<TAudioDevice> devices = PlaybackDevices();
    ASSERT_GE(devices.size(), 1u);
    EXPECT_EQ(devices[0].PcmName, DefaultPcmName);
    // The braces copy every device but the first into a new list for HasPcm.
    EXPECT_FALSE(HasPcm({devices.begin() + 1, devices.end()}, DefaultPcmName));
    EXPECT_FALSE(HasPcm(devices, ""));
}

TEST(AudioDevices, AlsaNullDeviceIsListedBothWays) {
    // ALSA's own configuration describes "null" for both directions, sound card or not.
    EXPECT_TRUE(HasPcm(RecordDevices(), "null"));
    EXPECT_TRUE(HasPcm(PlaybackDevices(), "null"));
}

// The name lists and counts must agree with the device lists entry by entry and in the same order;
// each name is non-empty and holds no line break.
TEST(AudioDevices, NamesAndCountsMatchTheLists) {
    std::vector<TAudioDevice> record = RecordDevices();
    std::vector<TAudioDevice> playback = PlaybackDevices();
    std::vector<std::string> recordNames = RecordDeviceNames();
    std::vector<std::string> playbackNames = PlaybackDeviceNames();
    ASSERT_EQ(static_cast<int>(recordNames.size()), RecordDeviceCount());
    ASSERT_EQ(static_cast<int>(playbackNames.size()), PlaybackDeviceCount());
    ASSERT_EQ(recordNames.size(), record.size());
    ASSERT_EQ(playbackNames.size(), playback.size());
    for (size_t i = 0; i < record.size(); ++i) {
        EXPECT_EQ(recordNames[i], record[i].Name);
        EXPECT_FALSE(record[i].Name.empty());
        EXPECT_EQ(record[i].Name.find('\n'), std::string::npos);
    }
    for (size_t i = 0; i < playback.size(); ++i) {
        EXPECT_EQ(playbackNames[i], playback[i].Name);
        EXPECT_FALSE(playback[i].Name.empty());
        EXPECT_EQ(playback[i].Name.find('\n'), std::string::npos);
    }
}

// Index 0 of the recording list gives the CD line's empty PCM name; any index outside either list,
// on either side, falls back to the default PCM.
TEST(AudioDevices, IndexesMapToPcmNames) {
    std::vector<TAudioDevice> record = RecordDevices();
    std::vector<TAudioDevice> playback = PlaybackDevices();
    EXPECT_EQ(RecordPcmName(0), "");
    EXPECT_EQ(RecordPcmName(-1), DefaultPcmName);
    EXPECT_EQ(RecordPcmName(static_cast<int>(record.size())), DefaultPcmName);
    EXPECT_EQ(RecordPcmName(static_cast<int>(record.size()) - 1), record.back().PcmName);
    EXPECT_EQ(PlaybackPcmName(-1), DefaultPcmName);
    // In the playback list, index 0 is the default entry itself.
    EXPECT_EQ(PlaybackPcmName(0), DefaultPcmName);
    EXPECT_EQ(PlaybackPcmName(static_cast<int>(playback.size()) - 1), playback.back().PcmName);
    EXPECT_EQ(PlaybackPcmName(1000), DefaultPcmName);
}

} // namespace
