// The mixers as the routines see them: the internal card's mixer over its card state, and ALSA
// cards mapped from their simple elements (on a scripted card).
#include "platform/audio/Mixer.h"
#include "platform/audio/AlsaMixer.h"
#include "platform/audio/Devices.h"
#include "platform/audio/InternalCard.h"
#include "tests/platform/audio/FakeSimpleCard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using T = TMixerComponentType;

// Collects every source of one destination by asking for sources 0 to Connections - 1 in order.
// Lines missing from Connections are never asked for.
std::vector<TMixerLine> Sources(TMixer& mixer, int destination) {
    std::vector<TMixerLine> lines;
    TMixerLine d = mixer.Destination(destination);
    for (int s = 0; s < d.Connections; ++s)
        lines.push_back(mixer.Source(destination, s));
    return lines;
}

std::vector<std::string> Names(const std::vector<TMixerLine>& lines) {
    std::vector<std::string> names;
    for (const TMixerLine& l : lines)
        names.push_back(l.Name);
    return names;
}

std::vector<std::string> ItemNames(const std::vector<TMixerListItem>& items) {
    std::vector<std::string> names;
    for (const TMixerListItem& i : items)
        names.push_back(i.Name);
    return names;
}

// The line identifier of the named source of destination.
uint32_t SourceID(TMixer& mixer, int destination, const std::string& name) {
    // Goes through the sources in order and returns the first one whose name matches.
    for (const TMixerLine& l : Sources(mixer, destination)) {
        if (l.Name == name)
            return l.LineID;
    }
    // A non-fatal failure, so the test keeps running. The returned 0 then makes the test's later
    // lookups fail on their own.
    ADD_FAILURE() << "no source " << name;
    return 0;
}

// ---- the internal card ---------------------------------------------------------------------

class InternalMixer : public ::testing::Test {
protected:
    TInternalCard Card; // not the program's card: no direct playback starts
    // Members are initialised in declaration order, so Card already exists when the mixer is
    // opened over it.
    std::unique_ptr<TMixer> Mixer = OpenInternalMixer(Card);
};

TEST_F(InternalMixer, SpeakersCarryTheCdPlaybackLineWithItsMute) {
    ASSERT_EQ(Mixer->NumDestinations(), 2);
    TMixerLine speakers = Mixer->Destination(0);
    EXPECT_EQ(speakers.ComponentType, T::DstSpeakers);
    std::vector<TMixerLine> sources = Sources(*Mixer, 0);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].ComponentType, T::SrcCompactDisc);

    // The mute is looked up on the CD source line rather than on the speaker destination.
    std::optional<TMixerControl> mute =
        Mixer->FindControl(sources[0].LineID, TMixerControlType::Mute);
    ASSERT_TRUE(mute);
    EXPECT_THAT(Mixer->ControlValues(mute->ControlID), ElementsAre(0));
    // Writing the control must reach the card's own state, and reading it back must reflect that
    // state.
    Mixer->SetControlValues(mute->ControlID, {1});
    EXPECT_TRUE(Card.CdPlaybackMuted());
    EXPECT_THAT(Mixer->ControlValues(mute->ControlID), ElementsAre(1));
    Mixer->SetControlValues(mute->ControlID, {0});
    EXPECT_FALSE(Card.CdPlaybackMuted());
}

TEST_F(InternalMixer, TheFirstCdLineIsThePlaybackOne) {
    // CD Audio appears under both destinations. The first match, searching destination 0 before
    // destination 1, is the speakers' CD line.
    std::optional<TMixerLine> cd = Mixer->FindLineByComponentType(T::SrcCompactDisc);
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->Destination, 0);
    std::optional<TMixerLine> recording = Mixer->FindLineByComponentType(T::DstWaveIn);
    ASSERT_TRUE(recording);
    EXPECT_TRUE(recording->IsDestination());
    EXPECT_EQ(recording->Destination, 1);
    // A component type the card does not have gives an empty optional, not an exception.
    EXPECT_FALSE(Mixer->FindLineByComponentType(T::SrcSynthesizer));
}

TEST_F(InternalMixer, RecordingMuxItemsStandForTheSourceLines) {
    TMixerLine recording = Mixer->Destination(1);
    EXPECT_EQ(recording.ComponentType, T::DstWaveIn);
    std::vector<TMixerLine> sources = Sources(*Mixer, 1);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].ComponentType, T::SrcCompactDisc);
    EXPECT_EQ(sources[1].ComponentType, T::SrcLine);
    EXPECT_EQ(sources[2].ComponentType, T::SrcMicrophone);

    std::optional<TMixerControl> mux = Mixer->FindControl(recording.LineID, TMixerControlType::Mux);
    ASSERT_TRUE(mux);
    EXPECT_EQ(mux->Items, 3);
    std::vector<TMixerListItem> items = Mixer->ListText(mux->ControlID);
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Items line up with the sources by position. Param1 carries the line's identifier and
        // Param2 its component type as a number.
        EXPECT_EQ(items[i].Param1, sources[i].LineID);
        EXPECT_EQ(items[i].Param2, static_cast<uint32_t>(sources[i].ComponentType));
    }
}

struct TMuxCase {
    size_t Item;
    TInternalSource Source;
};
// A fixture with the internal mixer, parameterised by which mux item to choose and which record
// source the card should then report.
class InternalMux : public InternalMixer, public ::testing::WithParamInterface<TMuxCase> {};

TEST_P(InternalMux, SettingAnItemChoosesThatSource) {
    TMixerControl mux = *Mixer->FindControl(Mixer->Destination(1).LineID, TMixerControlType::Mux);
    // A mux value is one flag per item with exactly one set. Item 1, for example, gives {0, 1, 0}.
    std::vector<int32_t> values(3, 0);
    values[GetParam().Item] = 1;
    Mixer->SetControlValues(mux.ControlID, values);
    EXPECT_EQ(Card.RecordSource(), GetParam().Source);
    EXPECT_EQ(Mixer->ControlValues(mux.ControlID), values);
}

// Item order follows the recording sources checked above: 0 CD, 1 Line, 2 Microphone.
INSTANTIATE_TEST_SUITE_P(Items, InternalMux,
                         ::testing::Values(TMuxCase{0, TInternalSource::CompactDisc},
                                           TMuxCase{1, TInternalSource::Line},
                                           TMuxCase{2, TInternalSource::Microphone}));

TEST_F(InternalMixer, CdVolumeIsPerChannel) {
    // Looks up the recording destination's CD source, which carries a stereo level from 0 to
    // 65535.
    uint32_t cd = SourceID(*Mixer, 1, "CD Audio");
    std::optional<TMixerControl> volume = Mixer->FindControl(cd, TMixerControlType::Volume);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->Minimum, 0);
    EXPECT_EQ(volume->Maximum, 65535);
    // One value per channel, left then right. Each value lands on the card separately.
    Mixer->SetControlValues(volume->ControlID, {1000, 65535});
    EXPECT_EQ(Card.CdVolume(0), 1000);
    EXPECT_EQ(Card.CdVolume(1), 65535);
    EXPECT_THAT(Mixer->ControlValues(volume->ControlID), ElementsAre(1000, 65535));
}

// Values the mixer refuses before the card sees them.
struct TBadValuesCase {
    const char* Name;
    TMixerControlType Control; // on the recording destination (Mux) or the CD lines
    std::vector<int32_t> Values;
};
class InternalMixerRefuses : public InternalMixer,
                             public ::testing::WithParamInterface<TBadValuesCase> {};

TEST_P(InternalMixerRefuses, BadValues) {
    const TBadValuesCase& c = GetParam();
    // Mux lives on the recording destination and Mute on the speakers' only source (CD). Volume
    // uses the recording destination's first source, the CD line with the stereo level.
    uint32_t line = c.Control == TMixerControlType::Mux    ? Mixer->Destination(1).LineID
                    : c.Control == TMixerControlType::Mute ? Mixer->Source(0, 0).LineID
                                                           : Mixer->Source(1, 0).LineID;
    TMixerControl control = *Mixer->FindControl(line, c.Control);
    EXPECT_THROW(Mixer->SetControlValues(control.ControlID, c.Values), EMixerError);
    // After each refusal the card must still be in its starting state: record source Microphone,
    // CD playback not muted and the left CD volume at 49151. This shows that the mixer refused the
    // values before writing anything.
    EXPECT_EQ(Card.RecordSource(), TInternalSource::Microphone);
    EXPECT_FALSE(Card.CdPlaybackMuted());
    EXPECT_EQ(Card.CdVolume(0), 49151);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InternalMixerRefuses,
    ::testing::Values(TBadValuesCase{"MuxNoItem", TMixerControlType::Mux, {0, 0, 0}},
                      TBadValuesCase{"MuxTwoItems", TMixerControlType::Mux, {1, 0, 1}},
                      TBadValuesCase{"MuxTooFew", TMixerControlType::Mux, {1}},
                      TBadValuesCase{"MuteNotABoolean", TMixerControlType::Mute, {2}},
                      TBadValuesCase{"MuteTooMany", TMixerControlType::Mute, {1, 1}},
                      TBadValuesCase{"VolumeAboveMaximum", TMixerControlType::Volume, {0, 65536}},
                      TBadValuesCase{"VolumeBelowMinimum", TMixerControlType::Volume, {-1, 0}},
                      TBadValuesCase{"VolumeOneChannel", TMixerControlType::Volume, {65535}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(InternalMixer, UnknownLinesAndControlsFail) {
    // Only destinations 0 and 1 exist, and the speakers have only source 0.
    EXPECT_THROW(Mixer->Destination(2), EMixerError);
    EXPECT_THROW(Mixer->Destination(-1), EMixerError);
    EXPECT_THROW(Mixer->Source(0, 1), EMixerError);
    // Neither identifier was handed out by this mixer.
    EXPECT_THROW(Mixer->LineControls(0x12345), EMixerError);
    EXPECT_THROW(Mixer->ControlValues(0), EMixerError);
    EXPECT_THROW(Mixer->ControlValues(99), EMixerError);
    uint32_t cd = SourceID(*Mixer, 1, "CD Audio");
    TMixerControl volume = *Mixer->FindControl(cd, TMixerControlType::Volume);
    // ListText is only for list controls such as the mux; a volume has no items.
    EXPECT_THROW(Mixer->ListText(volume.ControlID), EMixerError);
}

// ---- ALSA cards, mapped from their simple elements ------------------------------------------

// A card with a capture source enumeration (as most HDA codecs have).
std::shared_ptr<TFakeCard> MuxCard() {
    auto card = std::make_shared<TFakeCard>();
    // Elements in the card's order. Master holds the speaker destination's own controls, Capture
    // the recording destination's, and Capture Source is the selector whose items become the
    // recording sources.
    card->Elements = {
        TFakeElement("Master").PlaybackVolume(0, 87, 60).PlaybackSwitch(true),
        TFakeElement("PCM").PlaybackVolume(0, 255, 200),
        TFakeElement("CD").PlaybackVolume(0, 31, 20).PlaybackSwitch(true).CaptureVolume(0, 15, 3),
        TFakeElement("Mic").PlaybackVolume(0, 31, 0).PlaybackSwitch(false).Mono(),
        TFakeElement("Capture").CaptureVolume(0, 63, 40).CaptureSwitch(true),
        TFakeElement("Capture Source").CaptureEnum({"Mic", "Line", "CD"}, 0),
        TFakeElement("Channel Mode").CaptureEnum({"2ch", "6ch"}, 0),
    };
    // CaptureEnum set this flag, so it is cleared afterwards. The element keeps its items but is
    // no longer a capture selector.
    card->Elements.back().Desc.CaptureEnum = false; // a playback enumeration, not a selector
    return card;
}

// A card whose sources each have a capture switch (as AC'97 codecs have).
std::shared_ptr<TFakeCard> SwitchCard() {
    auto card = std::make_shared<TFakeCard>();
    // Every element has a capture switch, which is what makes the recording side a mixer of
    // switches rather than a mux. The two "Mic" elements differ only by index.
    card->Elements = {
        TFakeElement("CD")
            .PlaybackVolume(0, 31, 20)
            .PlaybackSwitch(true)
            .CaptureVolume(0, 15, 3)
            .CaptureSwitch(false),
        TFakeElement("Line").CaptureSwitch(true),
        TFakeElement("Mic").CaptureSwitch(false).Mono(),
        TFakeElement("Mic", 1).CaptureSwitch(true).Mono(),
    };
    return card;
}

TEST(AlsaMixer, PlaybackElementsAreSpeakerSources) {
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(MuxCard());
    EXPECT_EQ(mixer->Name(), "Fake card");
    ASSERT_EQ(mixer->NumDestinations(), 2);
    TMixerLine speakers = mixer->Destination(0);
    EXPECT_EQ(speakers.ComponentType, T::DstSpeakers);
    std::vector<TMixerLine> sources = Sources(*mixer, 0);
    // Speaker sources are the elements with playback controls, in card order, leaving out Master.
    // Capture, Capture Source and Channel Mode have no playback control, so they are left out too.
    EXPECT_THAT(Names(sources), ElementsAre("PCM", "CD", "Mic"));
    EXPECT_EQ(sources[0].ComponentType, T::SrcWaveOut);
    EXPECT_EQ(sources[1].ComponentType, T::SrcCompactDisc);
    EXPECT_EQ(sources[2].ComponentType, T::SrcMicrophone);
    // Mono() on Mic gives the line one channel.
    EXPECT_EQ(sources[2].Channels, 1);

    // Master's controls belong to the destination itself.
    std::vector<TMixerControl> master = mixer->LineControls(speakers.LineID);
    // Volume first, then Mute; the maximum comes from Master's range of 0 to 87.
    ASSERT_EQ(master.size(), 2u);
    EXPECT_EQ(master[0].ControlType, TMixerControlType::Volume);
    EXPECT_EQ(master[0].Maximum, 87);
    EXPECT_EQ(master[1].ControlType, TMixerControlType::Mute);
    // PCM has a volume and no switch, so no mute.
    EXPECT_FALSE(mixer->FindControl(sources[0].LineID, TMixerControlType::Mute));
    // The first CD line found is the speakers' one, as on the internal card.
    EXPECT_EQ(mixer->FindLineByComponentType(T::SrcCompactDisc)->LineID, sources[1].LineID);
}

TEST(AlsaMixer, PlaybackMuteIsTheSwitchTurnedRound) {
    // The test keeps the shared card so it can read and change the element values behind the
    // mixer.
    auto card = MuxCard();
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    TMixerLine cd = *mixer->FindLineByComponentType(T::SrcCompactDisc);
    TMixerControl mute = *mixer->FindControl(cd.LineID, TMixerControlType::Mute);
    EXPECT_TRUE(mute.Uniform);
    // CD's switches start on, so mute reads 0.
    EXPECT_THAT(mixer->ControlValues(mute.ControlID), ElementsAre(0));
    // Mute 1 must turn every channel's playback switch off.
    mixer->SetControlValues(mute.ControlID, {1});
    EXPECT_FALSE((*card)["CD"].Switch[0][0]);
    EXPECT_FALSE((*card)["CD"].Switch[0][1]);
    EXPECT_THAT(mixer->ControlValues(mute.ControlID), ElementsAre(1));
    // One channel playing is not muted.
    (*card)["CD"].Switch[0][1] = true;
    // Mute reads 1 only while every channel's switch is off. Turning channel 1 back on makes it
    // read 0.
    EXPECT_THAT(mixer->ControlValues(mute.ControlID), ElementsAre(0));
    mixer->SetControlValues(mute.ControlID, {0});
    EXPECT_TRUE((*card)["CD"].Switch[0][0]);
}

TEST(AlsaMixer, CaptureSourceEnumerationIsTheRecordingMux) {
    auto card = MuxCard();
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    TMixerLine recording = *mixer->FindLineByComponentType(T::DstWaveIn);
    EXPECT_EQ(recording.Destination, 1);
    std::vector<TMixerLine> sources = Sources(*mixer, 1);
    // The recording sources are the Capture Source items, in item order, matched to elements by
    // name. "Line" has no element of its own.
    EXPECT_THAT(Names(sources), ElementsAre("Mic", "Line", "CD"));
    EXPECT_EQ(sources[1].ComponentType, T::SrcLine);
    EXPECT_EQ(sources[2].ComponentType, T::SrcCompactDisc);

    EXPECT_FALSE(mixer->FindControl(recording.LineID, TMixerControlType::Mixer));
    TMixerControl mux = *mixer->FindControl(recording.LineID, TMixerControlType::Mux);
    std::vector<TMixerListItem> items = mixer->ListText(mux.ControlID);
    EXPECT_THAT(ItemNames(items), ElementsAre("Mic", "Line", "CD"));
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].Param1, sources[i].LineID);
    // Item 0 of Capture Source is selected, so the first flag is set.
    EXPECT_THAT(mixer->ControlValues(mux.ControlID), ElementsAre(1, 0, 0));
    mixer->SetControlValues(mux.ControlID, {0, 0, 1});
    // Setting the third flag selects item index 2 on the element.
    EXPECT_EQ((*card)["Capture Source"].Item, 2u);

    // The CD source's level is the CD element's capture volume; the Capture element is the
    // destination's own level and switch.
    TMixerControl level = *mixer->FindControl(sources[2].LineID, TMixerControlType::Volume);
    // The level is the CD element's capture range of 0 to 15, read as its current value 3 on both
    // channels.
    EXPECT_EQ(level.Maximum, 15);
    EXPECT_THAT(mixer->ControlValues(level.ControlID), ElementsAre(3, 3));
    EXPECT_FALSE(mixer->FindControl(sources[1].LineID, TMixerControlType::Volume));
    // Capture's range of 0 to 63 becomes the recording destination's volume, and Capture's switch
    // becomes its mute.
    EXPECT_EQ(mixer->FindControl(recording.LineID, TMixerControlType::Volume)->Maximum, 63);
    EXPECT_TRUE(mixer->FindControl(recording.LineID, TMixerControlType::Mute));
}

TEST(AlsaMixer, CaptureSwitchesFormTheRecordingMixer) {
    auto card = SwitchCard();
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    TMixerLine recording = mixer->Destination(1);
    std::vector<TMixerLine> sources = Sources(*mixer, 1);
    // An element with index 1 is named with its index appended, as "Mic 1".
    EXPECT_THAT(Names(sources), ElementsAre("CD", "Line", "Mic", "Mic 1"));
    EXPECT_EQ(sources[3].ComponentType, T::SrcMicrophone);
    EXPECT_FALSE(mixer->FindControl(recording.LineID, TMixerControlType::Mux));
    TMixerControl selector = *mixer->FindControl(recording.LineID, TMixerControlType::Mixer);
    std::vector<TMixerListItem> items = mixer->ListText(selector.ControlID);
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].Param1, sources[i].LineID);
    // Each value is that source's capture switch: CD off, Line on, Mic off, Mic 1 on.
    EXPECT_THAT(mixer->ControlValues(selector.ControlID), ElementsAre(0, 1, 0, 1));

    // Only the switches that change are written.
    card->Writes.clear();
    mixer->SetControlValues(selector.ControlID, {1, 1, 0, 0});
    // Going from {0, 1, 0, 1} to {1, 1, 0, 0}, CD changes on both of its channels and Mic 1
    // changes on its one channel. The log names an element without its index, so "Mic" in the
    // third entry is Mic 1.
    EXPECT_THAT(card->Writes, ElementsAre("SetSwitch CD capture 0 on", "SetSwitch CD capture 1 on",
                                          "SetSwitch Mic capture 0 off"));
    EXPECT_FALSE((*card)["Mic"].Switch[1][0]);
    EXPECT_TRUE((*card)["Line"].Switch[1][0]);
}

TEST(AlsaMixer, MonoLevelsTakeOneValue) {
    auto card = std::make_shared<TFakeCard>();
    card->Elements = {TFakeElement("CD").CaptureVolume(0, 31, 5).CaptureSwitch(true).Mono()};
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    // The card has only this element, so it is source 0 of the recording destination.
    TMixerLine cd = mixer->Source(1, 0);
    EXPECT_EQ(cd.Channels, 1);
    TMixerControl level = *mixer->FindControl(cd.LineID, TMixerControlType::Volume);
    EXPECT_THAT(mixer->ControlValues(level.ControlID), ElementsAre(5));
    mixer->SetControlValues(level.ControlID, {31});
    EXPECT_EQ((*card)["CD"].Volume[1][0], 31);
    // A mono level takes exactly one value; two values are refused with EMixerError.
    EXPECT_THROW(mixer->SetControlValues(level.ControlID, {31, 31}), EMixerError);
}

TEST(AlsaMixer, CardWithoutElementsHasEmptyDestinations) {
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(std::make_shared<TFakeCard>());
    // Both destinations exist even when no element backs them.
    ASSERT_EQ(mixer->NumDestinations(), 2);
    EXPECT_EQ(mixer->Destination(0).Connections, 0);
    EXPECT_EQ(mixer->Destination(1).Connections, 0);
    EXPECT_TRUE(mixer->LineControls(mixer->Destination(1).LineID).empty());
    EXPECT_FALSE(mixer->FindLineByComponentType(T::SrcCompactDisc));
}

TEST(AlsaMixer, FailingCardCallsReachTheCaller) {
    auto card = MuxCard();
    std::unique_ptr<TMixer> mixer = OpenFakeMixer(card);
    TMixerControl mux = *mixer->FindControl(mixer->Destination(1).LineID, TMixerControlType::Mux);
    // Makes the card's next EnumItem call throw, which reading the mux needs.
    card->FailingCall = "EnumItem";
    try {
        mixer->ControlValues(mux.ControlID);
        FAIL() << "no error";
    } catch (const EMixerError& e) {
        // The card's own error message must come through to the caller.
        EXPECT_THAT(e.what(), HasSubstr("EnumItem failed: Input/output error"));
    }
    card->FailingCall = "SetEnumItem";
    // A well-formed value still fails, because SetEnumItem throws on the card.
    EXPECT_THROW(mixer->SetControlValues(mux.ControlID, {0, 1, 0}), EMixerError);
    // The fake throws before assigning, so the selection stays at item 0.
    EXPECT_EQ((*card)["Capture Source"].Item, 0u);
}

struct TPcmNameCase {
    const char* Pcm;
    const char* Card;
};
class PcmCardArgument : public ::testing::TestWithParam<TPcmNameCase> {};

TEST_P(PcmCardArgument, NamesTheCard) {
    EXPECT_EQ(CardArgumentOfPcm(GetParam().Pcm), GetParam().Card);
}

// The CARD= argument is found in any position, and quotes around it are removed. Without a key,
// the first argument is taken as it stands ("1", "PCH"). No argument, or arguments without CARD,
// give an empty name.
INSTANTIATE_TEST_SUITE_P(Names, PcmCardArgument,
                         ::testing::Values(TPcmNameCase{"hw:CARD=PCH,DEV=0", "PCH"},
                                           TPcmNameCase{"plughw:CARD=Device,DEV=0", "Device"},
                                           TPcmNameCase{"sysdefault:CARD=PCH", "PCH"},
                                           TPcmNameCase{"dsnoop:DEV=0,CARD=Audio", "Audio"},
                                           TPcmNameCase{"front:CARD=\"My Card\",DEV=0", "My Card"},
                                           TPcmNameCase{"hw:1,0", "1"},
                                           TPcmNameCase{"hw:PCH", "PCH"},
                                           TPcmNameCase{"default", ""}, TPcmNameCase{"null", ""},
                                           TPcmNameCase{"pulse", ""},
                                           TPcmNameCase{"hw:DEV=0", ""}));

// ---- mixers by index ------------------------------------------------------------------------

TEST(Mixers, OneForEachRecordingDevice) {
    // Mixer indexes count the same way as recording device indexes.
    EXPECT_EQ(NumMixers(), RecordDeviceCount());
}

TEST(Mixers, MixerZeroIsTheInternalCard) {
    std::unique_ptr<TMixer> mixer = OpenMixer(0);
    EXPECT_EQ(mixer->Name(), "Sonmira internal card");
    TMixerLine recording = *mixer->FindLineByComponentType(T::DstWaveIn);
    TMixerControl mux = *mixer->FindControl(recording.LineID, TMixerControlType::Mux);
    std::vector<int32_t> values = mixer->ControlValues(mux.ControlID);
    // The value list is indexed by the card's record source cast to a number, matching the
    // internal mux order shown above.
    EXPECT_EQ(values[static_cast<size_t>(InternalCard().RecordSource())], 1);
}

TEST(Mixers, IndexesWithoutAMixerFail) {
    EXPECT_THROW(OpenMixer(-1), EMixerError);
    EXPECT_THROW(OpenMixer(-2), EMixerError);
    // NumMixers() itself is one past the last valid index.
    EXPECT_THROW(OpenMixer(NumMixers()), EMixerError);
}

TEST(Mixers, RecordingDeviceWithoutASoundCardHasNoMixer) {
    // ALSA's "null" device exists on every machine and belongs to no card.
    std::vector<TAudioDevice> devices = RecordDevices();
    auto null = std::find_if(devices.begin(), devices.end(),
                             [](const TAudioDevice& d) { return d.PcmName == "null"; });
    ASSERT_NE(null, devices.end());
    try {
        // Uses the device's position in RecordDevices as the mixer index, which relies on the
        // mixers matching the recording devices one for one.
        OpenMixer(static_cast<int>(null - devices.begin()));
        FAIL() << "no error";
    } catch (const EMixerError& e) {
        EXPECT_THAT(e.what(), HasSubstr("No mixer for"));
        EXPECT_THAT(e.what(), HasSubstr("(null)"));
    }
}

TEST(Mixers, PcmNamingAMissingCardHasNoMixer) {
    try {
        // A device description whose PCM names a card that does not exist. The error must name
        // that card.
        OpenAlsaMixer({"Gone", "hw:CARD=NoSuchSonmiraCard,DEV=0"});
        FAIL() << "no error";
    } catch (const EMixerError& e) {
        EXPECT_THAT(e.what(), HasSubstr("No mixer for"));
        EXPECT_THAT(e.what(), HasSubstr("NoSuchSonmiraCard"));
    }
}

} // namespace
