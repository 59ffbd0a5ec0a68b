// The player window's mixer routines on the internal card's mixer and on scripted ALSA cards:
// what they select, set and mute, what they leave alone, and how they fail.
#include "equalizer/MixerRouting.h"
#include "equalizer/MonitorChain.h"
#include "platform/MessageBox.h"
#include "platform/audio/Devices.h"
#include "platform/audio/InternalCard.h"
#include "tests/platform/audio/FakeSimpleCard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Expected text of the one plain message routing shows when the recording destination has no
// selector; only the NoSelector case expects it.
const QString kNoSelector = QStringLiteral("Cannot lock onto mixer recording selector !!!!");

// Passes every call on to a mixer and notes each write as "<control name> = v1 v2 ...".
class TWriteLog : public TMixer {
public:
    // Keeps a reference to the wrapped mixer, so that mixer must outlive the log.
    explicit TWriteLog(TMixer& mixer) : FMixer(mixer) {}
    std::string Name() const override { return FMixer.Name(); }
    int NumDestinations() override { return FMixer.NumDestinations(); }
    TMixerLine Destination(int d) override { return FMixer.Destination(d); }
    TMixerLine Source(int d, int s) override { return FMixer.Source(d, s); }
    std::vector<TMixerControl> LineControls(uint32_t id) override {
        return FMixer.LineControls(id);
    }
    std::vector<TMixerListItem> ListText(uint32_t id) override { return FMixer.ListText(id); }
    std::vector<int32_t> ControlValues(uint32_t id) override { return FMixer.ControlValues(id); }
    // The entry is pushed before the call is forwarded, so a write the wrapped mixer rejects by
    // throwing is still logged. A two-channel write of 65535 to the CD level logs as "CD Audio
    // Volume = 65535 65535".
    void SetControlValues(uint32_t id, const std::vector<int32_t>& values) override {
        std::string entry = NameOf(id) + " =";
        for (int32_t v : values)
            entry += " " + std::to_string(v);
        Writes.push_back(entry);
        FMixer.SetControlValues(id, values);
    }

    // Only writes are logged; reads pass straight through and leave no trace.
    std::vector<std::string> Writes;

private:
    // Finds a control's name by walking every destination and each of its source lines, scanning
    // their controls for the matching ID. The lookups go through this class's read overrides, so
    // they add nothing to Writes. Returns "?" when no line owns the ID.
    std::string NameOf(uint32_t id) {
        for (int d = 0; d < NumDestinations(); ++d) {
            TMixerLine dst = Destination(d);
            std::vector<uint32_t> lines{dst.LineID};
            for (int s = 0; s < dst.Connections; ++s)
                lines.push_back(Source(d, s).LineID);
            for (uint32_t line : lines) {
                for (const TMixerControl& c : LineControls(line)) {
                    if (c.ControlID == id)
                        return c.Name;
                }
            }
        }
        return "?";
    }

    TMixer& FMixer;
};

// Gathers the message texts in order. An entry that is not Plain still contributes its text but
// also records a non-fatal failure.
std::vector<QString> Texts(const TMessageRecorder& recorder) {
    std::vector<QString> texts;
    for (const TMessageRecorder::TEntry& e : recorder.Entries()) {
        EXPECT_EQ(e.Type, TMessageType::Plain);
        texts.push_back(e.Text);
    }
    return texts;
}

// ---- the internal card ---------------------------------------------------------------------

struct TInternalCase {
    // Also names the generated test, through the lambda at the end of the instantiation.
    const char* Name;
    TInternalSource Source;
    // Set on both CD channels before routing.
    uint16_t Volume;
    // Starting state of the CD's direct-playback mute.
    bool Muted;
    // In order. It is empty when routing finds nothing to change.
    std::vector<std::string> Writes; // what routing writes
};

// Each test gets a fresh internal card and a recorder that collects any messages shown during the
// test; none are expected.
class InternalRouting : public ::testing::TestWithParam<TInternalCase> {
protected:
    TInternalCard Card; // not the program's card: no direct playback starts
    TMessageRecorder Messages;
};

// Routing must leave the CD selected, at kMaxVolume on both channels, and muted. Restoring must
// then touch only the mute, and a second restore must write nothing.
TEST_P(InternalRouting, RecordsTheCdAtFullLevelAndMutesItsPlayback) {
    const TInternalCase& c = GetParam();
    Card.SetRecordSource(c.Source);
    Card.SetCdVolume(0, c.Volume);
    Card.SetCdVolume(1, c.Volume);
    Card.SetCdPlaybackMuted(c.Muted);
    // The mixer is opened over this test's card, so every check reads the same object routing
    // wrote to.
    std::unique_ptr<TMixer> mixer = OpenInternalMixer(Card);
    TWriteLog log(*mixer);

    RouteCdToRecording(log);
    EXPECT_EQ(Card.RecordSource(), TInternalSource::CompactDisc);
    EXPECT_EQ(Card.CdVolume(0), TInternalCard::kMaxVolume);
    EXPECT_EQ(Card.CdVolume(1), TInternalCard::kMaxVolume);
    EXPECT_TRUE(Card.CdPlaybackMuted());
    EXPECT_EQ(log.Writes, c.Writes);
    EXPECT_THAT(Messages.Entries(), IsEmpty());

    log.Writes.clear();
    RestoreCdPlayback(log);
    EXPECT_FALSE(Card.CdPlaybackMuted());
    // Restore writes the mute control alone, by name.
    EXPECT_THAT(log.Writes, ElementsAre("CD Audio Mute = 0"));
    // The selection and the level stay.
    EXPECT_EQ(Card.RecordSource(), TInternalSource::CompactDisc);
    EXPECT_EQ(Card.CdVolume(0), TInternalCard::kMaxVolume);

    // Restoring again finds the mute off and leaves it.
    log.Writes.clear();
    RestoreCdPlayback(log);
    EXPECT_THAT(log.Writes, IsEmpty());
}

// FromMicrophone and FromLine both expect the three-value selector write with a single 1 in first
// position, then full level, then the mute. In AlreadyOnCd the selector write is skipped but a
// level of 100 is below 65535, so the level and the mute are still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, InternalRouting,
    ::testing::Values(
        TInternalCase{
            "FromMicrophone",
            TInternalSource::Microphone,
            49151,
            false,
            {"Recording Source = 1 0 0", "CD Audio Volume = 65535 65535", "CD Audio Mute = 1"}},
        TInternalCase{
            "FromLine",
            TInternalSource::Line,
            0,
            false,
            {"Recording Source = 1 0 0", "CD Audio Volume = 65535 65535", "CD Audio Mute = 1"}},
        // A selector already on the CD, a full level and a mute already on are left untouched.
        TInternalCase{"AlreadyRouted", TInternalSource::CompactDisc, 65535, true, {}},
        TInternalCase{"AlreadyOnCd",
                      TInternalSource::CompactDisc,
                      100,
                      false,
                      {"CD Audio Volume = 65535 65535", "CD Audio Mute = 1"}}),
    [](const auto& param) { return std::string(param.param.Name); });

// Index 0 combined with an explicit card routes that card rather than the program's own.
TEST(MixerRoutingByIndex, MixerZeroRoutesTheGivenInternalCard) {
    TInternalCard card;
    TMessageRecorder messages;
    RouteCdToRecording(0, card);
    EXPECT_EQ(card.RecordSource(), TInternalSource::CompactDisc);
    EXPECT_TRUE(card.CdPlaybackMuted());
    RestoreCdPlayback(0, card);
    EXPECT_FALSE(card.CdPlaybackMuted());
}

// Index 0 without a card reaches the shared InternalCard(), so its state outlives this test.
TEST(MixerRoutingByIndex, MixerZeroIsTheProgramsCard) {
    TMessageRecorder messages;
    RouteCdToRecording(0);
    EXPECT_EQ(InternalCard().RecordSource(), TInternalSource::CompactDisc);
    EXPECT_TRUE(InternalCard().CdPlaybackMuted());
    RestoreCdPlayback(0);
    EXPECT_FALSE(InternalCard().CdPlaybackMuted());
    InternalCard().SetCdPlaybackMuted(true); // no direct playback in the rest of the run
}

TEST(MixerRoutingByIndex, NoMixerWithTheIndexFails) {
    TMessageRecorder messages;
    // Both negatives and NumMixers(), one past the last valid index, must be rejected. The message
    // names the index.
    for (int index : {-2, -1, NumMixers()}) {
        SCOPED_TRACE(index);
        try {
            RouteCdToRecording(index);
            FAIL() << "no error";
        } catch (const EMonitorError& e) {
            EXPECT_THAT(e.what(), HasSubstr("No mixer with index " + std::to_string(index)));
        }
        // Restore rejects the same index with the same error type.
        EXPECT_THROW(RestoreCdPlayback(index), EMonitorError);
    }
    EXPECT_THAT(messages.Entries(), IsEmpty());
}

// The device's position in RecordDevices() is used as the mixer index. A device with no sound card
// behind it must make both routines throw without showing a message.
TEST(MixerRoutingByIndex, RecordingDeviceWithoutASoundCardFails) {
    TMessageRecorder messages;
    std::vector<TAudioDevice> devices = RecordDevices();
    auto null = std::find_if(devices.begin(), devices.end(),
                             [](const TAudioDevice& d) { return d.PcmName == "null"; });
    // The test depends on a "null" recording device being present.
    ASSERT_NE(null, devices.end());
    const int index = static_cast<int>(null - devices.begin());
    try {
        RouteCdToRecording(index);
        FAIL() << "no error";
    } catch (const EMonitorError& e) {
        EXPECT_THAT(e.what(), HasSubstr("No mixer for"));
    }
    EXPECT_THROW(RestoreCdPlayback(index), EMonitorError);
    EXPECT_THAT(messages.Entries(), IsEmpty());
}

// ---- scripted ALSA cards ---------------------------------------------------------------------

using TCardCheck = std::function<void(TFakeCard& card)>;

struct TCardCase {
    const char* Name;
    // A factory rather than a list, so each run builds fresh elements.
    std::function<std::vector<TFakeElement>()> Elements;
    // Runs after routing, with messages already compared.
    TCardCheck AfterRoute;
    std::vector<QString> Messages;
    // Runs after restore. The card's write log holds only restore's writes at that point.
    TCardCheck AfterRestore;
};

class CardRouting : public ::testing::TestWithParam<TCardCase> {};

TEST_P(CardRouting, RouteThenRestore) {
    const TCardCase& c = GetParam();
    // Shared so the test can keep reading and resetting the card's state after the mixer takes its
    // own reference.
    auto card = std::make_shared<TFakeCard>();
    card->Elements = c.Elements();
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    TMessageRecorder messages;

    RouteCdToRecording(*mixer);
    EXPECT_EQ(Texts(messages), c.Messages);
    c.AfterRoute(*card);

    // Both logs are cleared so the restore checks see only what RestoreCdPlayback did.
    messages.ClearEntries();
    card->Writes.clear();
    RestoreCdPlayback(*mixer);
    // Restore must never show a message, even in cases where routing did.
    EXPECT_THAT(messages.Entries(), IsEmpty());
    c.AfterRestore(*card);
}

// The CD's direct playback, as the element's switch (on = audible).
bool CdPlays(TFakeCard& card) {
    return card["CD"].Switch[0][0] && card["CD"].Switch[0][1];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardRouting,
    ::testing::Values(
        TCardCase{
            "CaptureSourceEnumeration",
            [] {
                // Selection starts on Mic at item 0. Routing must pick item 2, raise the CD
                // capture level from 3 to its maximum of 15 on both channels and turn the CD
                // playback switch off. The master switch, the CD playback level of 20 and the
                // Capture level of 40 must stay as they were. Restore turns playback back on but
                // keeps the selection and the capture level.
                return std::vector<TFakeElement>{
                    TFakeElement("Master").PlaybackVolume(0, 87, 60).PlaybackSwitch(true),
                    TFakeElement("CD").PlaybackVolume(0, 31, 20).PlaybackSwitch(true).CaptureVolume(
                        0, 15, 3),
                    TFakeElement("Capture").CaptureVolume(0, 63, 40).CaptureSwitch(true),
                    TFakeElement("Capture Source").CaptureEnum({"Mic", "Line", "CD"}, 0)};
            },
            [](TFakeCard& card) {
                EXPECT_EQ(card["Capture Source"].Item, 2u);
                EXPECT_EQ(card["CD"].Volume[1][0], 15);
                EXPECT_EQ(card["CD"].Volume[1][1], 15);
                EXPECT_FALSE(card["CD"].Switch[0][0]);
                EXPECT_FALSE(card["CD"].Switch[0][1]);
                // Nothing else changes.
                EXPECT_EQ(card["CD"].Volume[0][0], 20);
                EXPECT_TRUE(card["Master"].Switch[0][0]);
                EXPECT_EQ(card["Capture"].Volume[1][0], 40);
            },
            {},
            [](TFakeCard& card) {
                EXPECT_TRUE(CdPlays(card));
                EXPECT_EQ(card["Capture Source"].Item, 2u);
                EXPECT_EQ(card["CD"].Volume[1][0], 15);
            }},
        TCardCase{"EnumerationAlreadyOnCd",
                  [] {
                      // The selector is already on CD and the capture level is already at its
                      // maximum of 15, so the only writes are the per-channel playback switch, off
                      // on route and on on restore.
                      return std::vector<TFakeElement>{
                          TFakeElement("CD").PlaybackSwitch(true).CaptureVolume(0, 15, 15),
                          TFakeElement("Capture Source").CaptureEnum({"Mic", "CD"}, 1)};
                  },
                  [](TFakeCard& card) {
                      EXPECT_THAT(card.Writes, ElementsAre("SetSwitch CD playback 0 off",
                                                           "SetSwitch CD playback 1 off"));
                  },
                  {},
                  [](TFakeCard& card) {
                      EXPECT_THAT(card.Writes, ElementsAre("SetSwitch CD playback 0 on",
                                                           "SetSwitch CD playback 1 on"));
                  }},
        TCardCase{"CaptureSwitchesKeepOtherSourcesOn",
                  [] {
                      // With no enumeration, routing turns on the CD's own capture switch on both
                      // channels. Mic and Line stay on and Aux stays off, so CD is added rather
                      // than made the only source. The CD capture level goes from 0 to its maximum
                      // of 31. Mic is mono, so only its channel 0 is checked.
                      return std::vector<TFakeElement>{
                          TFakeElement("Mic").CaptureSwitch(true).Mono(),
                          TFakeElement("Line").CaptureSwitch(true),
                          TFakeElement("Aux").CaptureSwitch(false),
                          TFakeElement("CD")
                              .PlaybackVolume(0, 31, 20)
                              .PlaybackSwitch(true)
                              .CaptureVolume(0, 31, 0)
                              .CaptureSwitch(false)};
                  },
                  [](TFakeCard& card) {
                      EXPECT_TRUE(card["CD"].Switch[1][0]);
                      EXPECT_TRUE(card["CD"].Switch[1][1]);
                      EXPECT_TRUE(card["Mic"].Switch[1][0]);
                      EXPECT_TRUE(card["Line"].Switch[1][0]);
                      EXPECT_FALSE(card["Aux"].Switch[1][0]);
                      EXPECT_EQ(card["CD"].Volume[1][0], 31);
                      EXPECT_FALSE(card["CD"].Switch[0][0]);
                  },
                  {},
                  [](TFakeCard& card) {
                      EXPECT_TRUE(CdPlays(card));
                      EXPECT_TRUE(card["CD"].Switch[1][0]);
                      EXPECT_TRUE(card["Mic"].Switch[1][0]);
                  }},
        TCardCase{
            // A selector is looked for on the recording destination only: the Capture element's
            // own switch is its mute, not a selector.
            "NoSelector",
            [] {
                return std::vector<TFakeElement>{
                    TFakeElement("CD").PlaybackVolume(0, 31, 20).PlaybackSwitch(true).CaptureVolume(
                        0, 15, 3),
                    TFakeElement("Capture").CaptureVolume(0, 63, 40).CaptureSwitch(true)};
            },
            [](TFakeCard& card) {
                // Routing stops with the message before any write, so the CD is not even muted and
                // its capture level stays at 3.
                EXPECT_THAT(card.Writes, IsEmpty());
                EXPECT_TRUE(CdPlays(card));
                EXPECT_EQ(card["CD"].Volume[1][0], 3);
            },
            {kNoSelector},
            [](TFakeCard& card) {
                EXPECT_THAT(card.Writes, IsEmpty());
                EXPECT_TRUE(CdPlays(card));
            }},
        TCardCase{"NoCdAmongTheRecordingSources",
                  [] {
                      // The selector lists no CD, so its item and the Line level are left alone
                      // without any message, but CD playback is still switched off.
                      return std::vector<TFakeElement>{
                          TFakeElement("CD").PlaybackVolume(0, 31, 20).PlaybackSwitch(true),
                          TFakeElement("Line").CaptureVolume(0, 31, 4),
                          TFakeElement("Capture Source").CaptureEnum({"Mic", "Line"}, 0)};
                  },
                  [](TFakeCard& card) {
                      EXPECT_EQ(card["Capture Source"].Item, 0u);
                      EXPECT_EQ(card["Line"].Volume[1][0], 4);
                      EXPECT_THAT(card.Writes, ElementsAre("SetSwitch CD playback 0 off",
                                                           "SetSwitch CD playback 1 off"));
                  },
                  {},
                  [](TFakeCard& card) { EXPECT_TRUE(CdPlays(card)); }},
        TCardCase{"NoMuteOnTheCdLine",
                  [] {
                      // The CD line has a playback volume but no switch. Routing writes the
                      // selector to item 1 and the capture level of 15 on both channels, and
                      // leaves the playback level of 20 alone rather than using it as a mute.
                      // Restore then has nothing to write.
                      return std::vector<TFakeElement>{
                          TFakeElement("CD").PlaybackVolume(0, 31, 20).CaptureVolume(0, 15, 3),
                          TFakeElement("Capture Source").CaptureEnum({"Mic", "CD"}, 0)};
                  },
                  [](TFakeCard& card) {
                      EXPECT_EQ(card["Capture Source"].Item, 1u);
                      EXPECT_EQ(card["CD"].Volume[1][0], 15);
                      EXPECT_EQ(card["CD"].Volume[0][0], 20);
                      EXPECT_THAT(card.Writes, ElementsAre("SetEnumItem Capture Source 1",
                                                           "SetVolume CD capture 0 15",
                                                           "SetVolume CD capture 1 15"));
                  },
                  {},
                  [](TFakeCard& card) { EXPECT_THAT(card.Writes, IsEmpty()); }}),
    [](const auto& param) { return std::string(param.param.Name); });

// A card without any CD line: nothing to record and nothing to mute.
TEST(CardRoutingFails, WithoutAnyCdLine) {
    // Both routines must throw before writing anything or showing a message.
    auto card = std::make_shared<TFakeCard>();
    card->Elements = {TFakeElement("Line").CaptureVolume(0, 31, 4),
                      TFakeElement("Capture Source").CaptureEnum({"Mic", "Line"}, 0)};
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    TMessageRecorder messages;
    try {
        RouteCdToRecording(*mixer);
        FAIL() << "no error";
    } catch (const EMonitorError& e) {
        EXPECT_THAT(e.what(), HasSubstr("has no CD line"));
    }
    EXPECT_THROW(RestoreCdPlayback(*mixer), EMonitorError);
    EXPECT_THAT(card->Writes, IsEmpty());
    EXPECT_THAT(messages.Entries(), IsEmpty());
}

// Every card call that fails ends the routine with the card's reason.
class CardCallFails : public ::testing::TestWithParam<const char*> {};

TEST_P(CardCallFails, RoutingReportsTheReason) {
    auto card = std::make_shared<TFakeCard>();
    // Selection on Mic, a capture level of 3 below its maximum of 15 and playback on: each of
    // these needs a change, so routing reaches a read and a write of every kind of call listed
    // below.
    card->Elements = {
        TFakeElement("CD").PlaybackSwitch(true).CaptureVolume(0, 15, 3),
        TFakeElement("Capture Source").CaptureEnum({"Mic", "CD"}, 0),
    };
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    // Set after the mixer is opened, so only calls made during routing can hit it.
    card->FailingCall = GetParam();
    TMessageRecorder messages;
    try {
        RouteCdToRecording(*mixer);
        FAIL() << "no error";
    } catch (const EMonitorError& e) {
        // The card's reason is the failing call's name followed by "failed".
        EXPECT_THAT(e.what(), HasSubstr(std::string(GetParam()) + " failed"));
    }
    EXPECT_THAT(messages.Entries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Calls, CardCallFails,
                         ::testing::Values("EnumItem", "SetEnumItem", "Volume", "SetVolume",
                                           "Switch", "SetSwitch"));

// Playback starts off, so restore must call SetSwitch. When that call fails, restore must throw
// and the switch must stay off.
TEST(CardCallFailsAtRestore, ReportsTheReason) {
    auto card = std::make_shared<TFakeCard>();
    card->Elements = {TFakeElement("CD").PlaybackSwitch(false)};
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    card->FailingCall = "SetSwitch";
    EXPECT_THROW(RestoreCdPlayback(*mixer), EMonitorError);
    EXPECT_FALSE((*card)["CD"].Switch[0][0]);
}

} // namespace
