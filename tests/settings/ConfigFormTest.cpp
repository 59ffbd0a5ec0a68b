// The configuration dialog opened from the player window: what it shows from the stored
// settings, what each choice does to the monitor chain and stores (and when it stores nothing),
// how it closes, and how errors are reported.
#include "tests/platform/widgets/TextFit.h"
#include "tests/settings/ConfigFormFixture.h"

#include "cddb/functii.h"
#include "platform/PopupMenu.h"
#include "platform/widgets/SkinButtons.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

// The settings-file header and key section, put in front of each StoredCase's lines so the file
// holds values of the player's settings key.
const std::string kKeyHeader =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane Inc.\\SMR\\Std 1.0]\n";

// ---- Opening -----------------------------------------------------------------------------

TEST_F(ConfigFormTest, OpensWithTheDefaultsAndStoresNothing) {
    Create();
    Backend.Calls.clear(); // the window's own routing at start-up
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Configuration");
    // Fixed size, a single tab, and focus on StopCd at opening. KeyTest relies on that focus.
    EXPECT_EQ(dialog->size(), QSize(500, 285));
    EXPECT_EQ(dialog->PageControl1->count(), 1);
    EXPECT_EQ(dialog->PageControl1->tabText(0), "Preferences");
    EXPECT_EQ(dialog->focusWidget(), dialog->StopCd);

    EXPECT_FALSE(dialog->StopCd->Checked());
    EXPECT_EQ(dialog->WaveIn->currentIndex(), 0);
    EXPECT_EQ(dialog->WaveOut->currentIndex(), 0);
    EXPECT_EQ(dialog->CddbCOmbo->currentIndex(), 0);
    // Item 3 is the default rate; the rate cases show it is 44100. Item 2 is "22 Khz", which gives
    // 22050.
    EXPECT_EQ(dialog->SampleRateGrp->ItemIndex(), 3);
    EXPECT_TRUE(dialog->SampleRateGrp->Button(3)->isChecked());
    EXPECT_EQ(dialog->SampleRateGrp->Button(2)->text(), "22 Khz");

    // The lists: device names in index order, the CDDB client's eleven servers in its order.
    ASSERT_EQ(dialog->WaveIn->count(), 3);
    EXPECT_EQ(dialog->WaveIn->itemText(2), "in 2");
    ASSERT_EQ(dialog->WaveOut->count(), 3);
    EXPECT_EQ(dialog->WaveOut->itemText(1), "out 1");
    ASSERT_EQ(dialog->CddbCOmbo->count(), static_cast<int>(CddbServers.size()));
    for (int i = 0; i < dialog->CddbCOmbo->count(); ++i)
        EXPECT_EQ(dialog->CddbCOmbo->itemText(i), CddbServers[static_cast<size_t>(i)]);

    // Opening reads; it neither writes nor touches the chain.
    EXPECT_FALSE(std::filesystem::exists(RegistryFilePath()));
    // Calls were cleared before Open, so an empty list means opening itself routed nothing.
    EXPECT_TRUE(Backend.Calls.empty());
    EXPECT_TRUE(Messages.Entries().empty());
}

// One stored settings file and the dialog state expected from it.
struct StoredCase {
    const char* name;
    std::string lines; // values of the settings key as the file holds them
    bool stopCd;
    int waveIn, waveOut, cddb, rateItem; // -1: no selection
};

class OpeningTest : public ConfigFormTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(OpeningTest, ShowsTheStoredValues) {
    const StoredCase& c = GetParam();
    // The file is written before Create so that both the window and the dialog read it. The
    // snapshot is taken after Create, so only opening's effect is compared.
    WriteRaw(RegistryFilePath(), kKeyHeader + c.lines);
    Create();
    const std::string before = ReadRaw(RegistryFilePath());
    Backend.Calls.clear();
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->StopCd->Checked(), c.stopCd);
    EXPECT_EQ(dialog->WaveIn->currentIndex(), c.waveIn);
    EXPECT_EQ(dialog->WaveOut->currentIndex(), c.waveOut);
    EXPECT_EQ(dialog->CddbCOmbo->currentIndex(), c.cddb);
    EXPECT_EQ(dialog->SampleRateGrp->ItemIndex(), c.rateItem);
    // Showing a stored value neither stores it again nor applies it to the chain again.
    EXPECT_EQ(ReadRaw(RegistryFilePath()), before);
    EXPECT_TRUE(Backend.Calls.empty());
}

// "true" is not "1", so StopOnExit stays clear. RecordDev 7 of 3 entries, PlaybackDev 3 of 3, and
// CddbServer 11 of eleven servers are all past the end and give entry 0. Negative values give -1,
// QComboBox's "no current item". Text, an empty string, and dword values all fall back to the
// defaults. SampleRate dword 0 gives item 3, not 0, so the value's type is checked before its
// number.
INSTANTIATE_TEST_SUITE_P(
    ConfigForm, OpeningTest,
    ::testing::Values(
        StoredCase{"EveryValueInRange",
                   "\"StopOnExit\"=\"1\"\n\"RecordDev\"=\"2\"\n\"PlaybackDev\"=\"1\"\n"
                   "\"CddbServer\"=\"10\"\n\"SampleRate\"=\"1\"\n",
                   true, 2, 1, 10, 1},
        StoredCase{"TwentyTwoKhz", "\"SampleRate\"=\"2\"\n", false, 0, 0, 0, 2},
        StoredCase{"OnlyOneCountsAsTrue", "\"StopOnExit\"=\"true\"\n", false, 0, 0, 0, 3},
        StoredCase{"IndexesBeyondTheListsGiveTheFirst",
                   "\"RecordDev\"=\"7\"\n\"PlaybackDev\"=\"3\"\n\"CddbServer\"=\"11\"\n", false, 0,
                   0, 0, 3},
        // Below the lists: the default device (-1) and server -3 select nothing.
        StoredCase{"NegativeIndexesSelectNothing",
                   "\"RecordDev\"=\"-1\"\n\"PlaybackDev\"=\"-1\"\n\"CddbServer\"=\"-3\"\n", false,
                   -1, -1, -1, 3},
        StoredCase{"TextThatIsNoNumberGivesTheDefaults",
                   "\"RecordDev\"=\"two\"\n\"SampleRate\"=\"abc\"\n\"CddbServer\"=\"\"\n", false, 0,
                   0, 0, 3},
        StoredCase{"AValueOfAnotherTypeGivesTheDefault",
                   "\"RecordDev\"=dword:00000002\n\"SampleRate\"=dword:00000000\n", false, 0, 0, 0,
                   3}),
    [](const auto& p) { return std::string(p.param.name); });

// The error logged while reading the damaged file is captured only to keep the output quiet.
TEST_F(ConfigFormTest, ADamagedSettingsFileOpensWithTheDefaultsAndIsNotOverwritten) {
    WriteRaw(RegistryFilePath(), "this is not a registry file\n");
    Create();
    testing::internal::CaptureStderr();
    TConfigForm* dialog = Open();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->WaveIn->currentIndex(), 0);
    EXPECT_EQ(dialog->SampleRateGrp->ItemIndex(), 3);
    // The damaged file is kept aside; the next choice starts a new one.
    EXPECT_EQ(ReadRaw(RegistryFilePath().append(".broken")), "this is not a registry file\n");
    Choose(dialog->CddbCOmbo, 4);
    EXPECT_EQ(Stored(CddbServerName), "4");
    EXPECT_EQ(ReadRaw(RegistryFilePath().append(".broken")), "this is not a registry file\n");
}

// The button and the menu item each make a new dialog, giving two independent non-modal top-level
// windows. OK deletes only the first. The second is a child of the window, so resetting Form
// deletes it too.
TEST_F(ConfigFormTest, EachRequestOpensANewModelessDialogOwnedByTheWindow) {
    Create();
    Form->Propbtn->Click();
    Form->Configuration1->Click();
    const auto dialogs = Form->findChildren<TConfigForm*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(dialogs.size(), 2);
    QPointer<TConfigForm> first = dialogs[0], second = dialogs[1];
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    first->btnOk->click();
    DeleteClosed();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());

    // The window takes an open dialog with it.
    Form.reset();
    EXPECT_TRUE(second.isNull());
}

// ---- Device choices ----------------------------------------------------------------------

enum class Fault { None, RestartFails, MixerFails };

// One choice in a wave list, with the device, stored value, backend calls and error box expected
// afterwards.
struct DeviceCase {
    const char* name;
    TWaveKind kind;
    std::vector<std::string> names;      // the kind's device names; empty: "in 0" ... "in 2"
    std::vector<std::string> namesLater; // the names once the list is shown; empty: the same
    bool playing;
    Fault fault;
    int entry;                          // the entry chosen
    int device;                         // the chain's device afterwards
    std::optional<std::string> written; // the stored value afterwards
    std::vector<std::string> calls;     // what the chain asked of the backend
    const char* error;                  // the error box, if any
};

class DeviceChoiceTest : public ConfigFormTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceChoiceTest, AppliesAndStores) {
    const DeviceCase& c = GetParam();
    const bool recording = c.kind == TWaveKind::Recording;
    (recording ? Backend.RecordNames : Backend.PlaybackNames) = c.names;
    CreateReady();
    if (c.playing)
        PlayAt(3, 1, 0);
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Replacing the names after Open leaves the list as it was filled while the backend reports
    // the new devices.
    if (!c.namesLater.empty())
        (recording ? Backend.RecordNames : Backend.PlaybackNames) = c.namesLater;
    // Calls are cleared and faults armed only after opening, so only the choice itself is recorded
    // and can fail.
    Backend.Calls.clear();
    Backend.FailStart = c.fault == Fault::RestartFails;
    Backend.FailMixer = c.fault == Fault::MixerFails;

    Choose(recording ? dialog->WaveIn : dialog->WaveOut, c.entry);

    const TWaveDevice& device = recording ? Form->Chain.WaveIn : Form->Chain.WaveOut;
    EXPECT_EQ(device.DeviceID(), c.device);
    EXPECT_EQ(Stored(recording ? RecordDevName : PlaybackDevName), c.written);
    EXPECT_EQ(Backend.Calls, c.calls);
    if (c.error) {
        EXPECT_EQ(ErrorTexts(), std::vector<QString>{QString::fromLatin1(c.error)});
    } else {
        EXPECT_TRUE(Messages.Entries().empty());
    }
    EXPECT_TRUE(dialog->isVisible());
    if (c.playing) {
        // The disc plays on; the chain runs unless its restart failed.
        EXPECT_EQ(Mode(), mpPlaying);
        // MonitorRunning is false only when the restart failed.
        EXPECT_EQ(Form->Chain.MonitorRunning(), c.fault != Fault::RestartFails);
    }
}

// Choosing recording device 1 while playing: both sides are stopped and closed, then reopened at
// the current 44100 Hz with in 1 and out 0. Output starts before input, and the route follows the
// recording device.
const std::vector<std::string> kRestartIn1 = {"stop in",   "stop out",        "close out",
                                              "close in",  "open in 1 44100", "open out 0 44100",
                                              "start out", "start in",        "route 1"};

// Re-choosing the device in use does nothing. When idle, a new recording device is only routed. A
// failing start closes both sides again and stores nothing, though DeviceID already reads 1. A
// failing mixer records no calls. With duplicate names, entry 1 or 2 both pick device 2, but the
// entry's position is stored. A playback choice routes to the recording device, so "route 0". A
// vanished "in 1" keeps device 0. A moved "in 1" is found at 2 and "1" is stored.
INSTANTIATE_TEST_SUITE_P(
    ConfigForm, DeviceChoiceTest,
    ::testing::Values(DeviceCase{"TheRecordingDeviceInUse",
                                 TWaveKind::Recording,
                                 {},
                                 {},
                                 true,
                                 Fault::None,
                                 0,
                                 0,
                                 std::nullopt,
                                 {},
                                 nullptr},
                      DeviceCase{"ThePlaybackDeviceInUse",
                                 TWaveKind::Playback,
                                 {},
                                 {},
                                 false,
                                 Fault::None,
                                 0,
                                 0,
                                 std::nullopt,
                                 {},
                                 nullptr},
                      DeviceCase{"AnotherRecordingDeviceWhileIdle",
                                 TWaveKind::Recording,
                                 {},
                                 {},
                                 false,
                                 Fault::None,
                                 2,
                                 2,
                                 "2",
                                 {"route 2"},
                                 nullptr},
                      DeviceCase{"AnotherRecordingDeviceWhilePlaying",
                                 TWaveKind::Recording,
                                 {},
                                 {},
                                 true,
                                 Fault::None,
                                 1,
                                 1,
                                 "1",
                                 kRestartIn1,
                                 nullptr},
                      // The recording side restarts and the new playback device follows it; the
                      // mixer is still the recording device's.
                      DeviceCase{"AnotherPlaybackDeviceWhilePlaying",
                                 TWaveKind::Playback,
                                 {},
                                 {},
                                 true,
                                 Fault::None,
                                 2,
                                 2,
                                 "2",
                                 {"stop in", "stop out", "close out", "close in", "open in 0 44100",
                                  "open out 2 44100", "start out", "start in", "route 0"},
                                 nullptr},
                      DeviceCase{"ARestartThatFailsStoresNothing",
                                 TWaveKind::Recording,
                                 {},
                                 {},
                                 true,
                                 Fault::RestartFails,
                                 1,
                                 1,
                                 std::nullopt,
                                 {"stop in", "stop out", "close out", "close in", "open in 1 44100",
                                  "open out 0 44100", "close out", "close in"},
                                 "the device is busy"},
                      DeviceCase{"AMixerThatFailsStoresNothing",
                                 TWaveKind::Playback,
                                 {},
                                 {},
                                 false,
                                 Fault::MixerFails,
                                 1,
                                 1,
                                 std::nullopt,
                                 {},
                                 "no mixer"},
                      // Two devices with one name: either entry picks the later device; the entry's
                      // own position is stored.
                      DeviceCase{"TwoRecordingDevicesWithOneNameFirstEntry",
                                 TWaveKind::Recording,
                                 {"Sonmira CD line", "USB Audio", "USB Audio"},
                                 {},
                                 false,
                                 Fault::None,
                                 1,
                                 2,
                                 "1",
                                 {"route 2"},
                                 nullptr},
                      DeviceCase{"TwoRecordingDevicesWithOneNameLastEntry",
                                 TWaveKind::Recording,
                                 {"Sonmira CD line", "USB Audio", "USB Audio"},
                                 {},
                                 false,
                                 Fault::None,
                                 2,
                                 2,
                                 "2",
                                 {"route 2"},
                                 nullptr},
                      DeviceCase{"TwoPlaybackDevicesWithOneName",
                                 TWaveKind::Playback,
                                 {"Default device", "HDMI", "HDMI"},
                                 {},
                                 false,
                                 Fault::None,
                                 1,
                                 2,
                                 "1",
                                 {"route 0"},
                                 nullptr},
                      // Names are cut to 31 characters in the list, and found by the cut name.
                      DeviceCase{
                          "ALongNameIsFoundAsTheListShowsIt",
                          TWaveKind::Recording,
                          {"Sonmira CD line", "HDA Intel PCH, ALC892 Analog, Front speakers"},
                          {},
                          false,
                          Fault::None,
                          1,
                          1,
                          "1",
                          {"route 1"},
                          nullptr},
                      // Devices that changed after the list was filled: a name no device has any
                      // longer is ignored; a device that moved is found under its new index.
                      DeviceCase{"ADeviceThatVanishedChangesNothing",
                                 TWaveKind::Recording,
                                 {"in 0", "in 1", "in 2"},
                                 {"in 0", "in 2"},
                                 false,
                                 Fault::None,
                                 1,
                                 0,
                                 std::nullopt,
                                 {},
                                 nullptr},
                      DeviceCase{"ADeviceThatMovedIsFoundByName",
                                 TWaveKind::Recording,
                                 {"in 0", "in 1", "in 2"},
                                 {"in 0", "in 2", "in 1"},
                                 false,
                                 Fault::None,
                                 1,
                                 2,
                                 "1",
                                 {"route 2"},
                                 nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

// Matching is exact and case-sensitive, and the last match wins. "Card" is at 1 and 3, so 3.
// "card" gives 2. A prefix or an empty name finds nothing. The playback list is searched on its
// own, so "CD" is not found there.
TEST_F(ConfigFormTest, FindsDevicesByTheirExactNameTheLastMatchWinning) {
    Backend.RecordNames = {"CD", "Card", "card", "Card"};
    Backend.PlaybackNames = {"Default", "Card"};
    Create();
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->FindRecordDeviceByName("Card"), 3);
    EXPECT_EQ(dialog->FindRecordDeviceByName("card"), 2);
    EXPECT_EQ(dialog->FindRecordDeviceByName("Car"), std::nullopt);
    EXPECT_EQ(dialog->FindRecordDeviceByName(""), std::nullopt);
    EXPECT_EQ(dialog->FindPlaybackDeviceByName("Card"), 1);
    EXPECT_EQ(dialog->FindPlaybackDeviceByName("CD"), std::nullopt);
}

// The long name is cut after its 31st character, the "F".
TEST(DeviceListName, KeepsTheFirst31Characters) {
    EXPECT_EQ(DeviceListName("HDA Intel PCH, ALC892 Analog, Front speakers"),
              "HDA Intel PCH, ALC892 Analog, F");
    EXPECT_EQ(DeviceListName("Default device"), "Default device");
    EXPECT_EQ(DeviceListName(""), "");
    // Characters, not bytes: a name in another script is not cut inside a character.
    const std::string greek = "Κάρτα ήχου USB με πολύ μακρύ όνομα συσκευής";
    // QString::left(31) counts UTF-16 units; every character of this name fits in one unit.
    EXPECT_EQ(DeviceListName(greek), QString::fromStdString(greek).left(31));
    // Thirty 'a's plus one character needing two UTF-16 units make 31 characters, so the character
    // is kept whole and only "b" is dropped.
    const std::string emoji = std::string(30, 'a') + "\xF0\x9F\x8E\xB5" + "b"; // U+1F3B5
    EXPECT_EQ(DeviceListName(emoji).toStdString(), std::string(30, 'a') + "\xF0\x9F\x8E\xB5");
}

// ---- Sample rate, CDDB server, stop on exit ----------------------------------------------

struct RateCase {
    // One click on a sample-rate radio button, with the rate, stored value, backend calls and
    // error expected afterwards.
    const char* name;
    bool playing;
    Fault fault;
    int item;
    int rate;                           // the chain's rate afterwards
    std::optional<std::string> written; // "SampleRate" afterwards
    std::vector<std::string> calls;
    const char* error;
};

class RateChoiceTest : public ConfigFormTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateChoiceTest, AppliesAndStores) {
    const RateCase& c = GetParam();
    CreateReady();
    if (c.playing)
        PlayAt(3, 1, 0);
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Backend.Calls.clear();
    Backend.FailStart = c.fault == Fault::RestartFails;

    // The click goes through the button, so the group's own change handling applies and stores the
    // rate.
    dialog->SampleRateGrp->Button(c.item)->click();

    EXPECT_EQ(dialog->SampleRateGrp->ItemIndex(), c.item);
    EXPECT_EQ(Form->Chain.WaveIn.SampleRate(), c.rate);
    EXPECT_EQ(Stored(SampleRateName), c.written);
    EXPECT_EQ(Backend.Calls, c.calls);
    if (c.error) {
        EXPECT_EQ(ErrorTexts(), std::vector<QString>{QString::fromLatin1(c.error)});
    } else {
        EXPECT_TRUE(Messages.Entries().empty());
    }
    EXPECT_TRUE(dialog->isVisible());
    if (c.playing) {
        EXPECT_EQ(Mode(), mpPlaying);
    }
}

// When idle, item 2 only sets 22050 and stores "2". While playing, item 0 reopens both sides at
// 8000 without rerouting. Clicking item 3, already selected, stores nothing and calls nothing. A
// failing restart leaves the chain at 11025 but stores nothing and closes both sides again.
INSTANTIATE_TEST_SUITE_P(
    ConfigForm, RateChoiceTest,
    ::testing::Values(
        RateCase{
            "TwentyTwoKhzWhileIdleOnlySetsTheRate", false, Fault::None, 2, 22050, "2", {}, nullptr},
        RateCase{"EightKhzWhilePlayingRestartsTheChain",
                 true,
                 Fault::None,
                 0,
                 8000,
                 "0",
                 {"stop in", "stop out", "close out", "close in", "open in 0 8000",
                  "open out 0 8000", "start out", "start in"},
                 nullptr},
        RateCase{"TheSelectedItemAgainDoesNothing",
                 true,
                 Fault::None,
                 3,
                 44100,
                 std::nullopt,
                 {},
                 nullptr},
        RateCase{"ARestartThatFailsStoresNothing",
                 true,
                 Fault::RestartFails,
                 1,
                 11025,
                 std::nullopt,
                 {"stop in", "stop out", "close out", "close in", "open in 0 11025",
                  "open out 0 11025", "close out", "close in"},
                 "the device is busy"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ConfigFormTest, TheServerChoiceIsStoredForTheNextLookup) {
    Create();
    Backend.Calls.clear();
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Choose emits activated, so the stored value is what the CDDB client's ReadCddbServerIndex
    // then reads: 5 here.
    Choose(dialog->CddbCOmbo, 5);
    EXPECT_EQ(Stored(CddbServerName), "5");
    EXPECT_EQ(ReadCddbServerIndex(), 5);
    // Every change event stores, the same entry again included.
    Choose(dialog->CddbCOmbo, 0);
    EXPECT_EQ(Stored(CddbServerName), "0");
    // A server choice never touches the monitor chain.
    EXPECT_TRUE(Backend.Calls.empty());
}

// "MusicBrainz first" shows the setting (on by default) and stores each click.
TEST_F(ConfigFormTest, TheMusicBrainzBoxShowsAndStoresTheSetting) {
    CreateReady();
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // On by default, placed inside GroupBox3 without covering the server list.
    EXPECT_TRUE(dialog->MusicBrainzFirst->Checked());
    EXPECT_EQ(dialog->MusicBrainzFirst->parentWidget(), dialog->GroupBox3);
    EXPECT_FALSE(dialog->MusicBrainzFirst->geometry().intersects(dialog->CddbCOmbo->geometry()));
    // A mouse click and the space key both toggle the box and store at once: "0" and then "1".
    // GetMusicBrainz reads the stored value.
    QTest::mouseClick(dialog->MusicBrainzFirst, Qt::LeftButton);
    EXPECT_FALSE(dialog->MusicBrainzFirst->Checked());
    EXPECT_EQ(Stored(MusicBrainzName), "0");
    EXPECT_FALSE(GetMusicBrainz());
    QTest::keyClick(dialog->MusicBrainzFirst, Qt::Key_Space);
    EXPECT_EQ(Stored(MusicBrainzName), "1");
    dialog->close();

    // Opened again, it shows what is stored.
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, MusicBrainzName, "0");
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->MusicBrainzFirst->Checked());
}

TEST_F(ConfigFormTest, TheStopBoxIsStoredAtEveryClickAndGovernsThisRunsExit) {
    CreateReady();
    PlayAt(2, 0, 1);
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // A mouse click and the space key both toggle the box and store each time: "1", "0", "1".
    QTest::mouseClick(dialog->StopCd, Qt::LeftButton);
    EXPECT_TRUE(dialog->StopCd->Checked());
    EXPECT_EQ(Stored(StopOnExitName), "1");
    QTest::keyClick(dialog->StopCd, Qt::Key_Space);
    EXPECT_FALSE(dialog->StopCd->Checked());
    EXPECT_EQ(Stored(StopOnExitName), "0");
    QTest::keyClick(dialog->StopCd, Qt::Key_Space);
    EXPECT_EQ(Stored(StopOnExitName), "1");

    // The disc keeps playing when the program exits.
    Form->FormClose();
    EXPECT_EQ(Mode(), mpPlaying);
}

TEST_F(ConfigFormTest, AFailedWriteIsReportedAndTheDialogStaysOpen) {
    CreateReady();
    PlayAt(3, 0, 5);
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The value is stored before the snapshot, so the file exists and its exact bytes can be
    // compared.
    Store(StopOnExitName, "0");
    const std::string before = ReadRaw(RegistryFilePath());
    FailWrites();

    QTest::mouseClick(dialog->StopCd, Qt::LeftButton);
    // Each of the three controls raises its own error naming its key, in the order used, and the
    // file stays as it was.
    Choose(dialog->CddbCOmbo, 2);
    // The rate is applied to the chain before the write that fails.
    dialog->SampleRateGrp->Button(2)->click();
    // The chain is already at 22050 with its monitor running, even though storing the rate failed.
    EXPECT_EQ(Form->Chain.WaveIn.SampleRate(), 22050);
    EXPECT_TRUE(Form->Chain.MonitorRunning());

    EXPECT_EQ(ErrorTexts(), (std::vector<QString>{"Failed to set data for 'StopOnExit'",
                                                  "Failed to set data for 'CddbServer'",
                                                  "Failed to set data for 'SampleRate'"}));
    EXPECT_EQ(ReadRaw(RegistryFilePath()), before);
    EXPECT_TRUE(dialog->isVisible());
    // The dialog goes on working once the settings can be written again.
    SetReplaceFileHook(nullptr);
    Choose(dialog->CddbCOmbo, 3);
    EXPECT_EQ(Stored(CddbServerName), "3");
}

// ---- Closing -----------------------------------------------------------------------------

struct CloseCase {
    // button picks which of the dialog's push buttons closes it.
    const char* name;
    std::function<QPushButton*(TConfigForm&)> button;
};

class CloseButtonTest : public ConfigFormTest, public ::testing::WithParamInterface<CloseCase> {};

// Every change was stored when it was made, so OK and Cancel end alike: Cancel rolls nothing back.
// The chain keeps item 1's 11025 Hz and recording device 2.
TEST_P(CloseButtonTest, ClosesKeepingEveryChange) {
    CreateReady();
    PlayAt(3, 0, 5);
    QPointer<TConfigForm> dialog = Open();
    ASSERT_FALSE(dialog.isNull());
    QTest::mouseClick(dialog->StopCd, Qt::LeftButton);
    Choose(dialog->CddbCOmbo, 7);
    dialog->SampleRateGrp->Button(1)->click();
    Choose(dialog->WaveIn, 2);

    QTest::mouseClick(GetParam().button(*dialog), Qt::LeftButton);
    DeleteClosed();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(Stored(StopOnExitName), "1");
    EXPECT_EQ(Stored(CddbServerName), "7");
    EXPECT_EQ(Stored(SampleRateName), "1");
    EXPECT_EQ(Stored(RecordDevName), "2");
    EXPECT_EQ(Form->Chain.WaveIn.SampleRate(), 11025);
    EXPECT_EQ(Form->Chain.WaveIn.DeviceID(), 2);
    EXPECT_TRUE(Form->Chain.MonitorRunning());
}

INSTANTIATE_TEST_SUITE_P(ConfigForm, CloseButtonTest,
                         ::testing::Values(CloseCase{"Ok", [](TConfigForm& f) { return f.btnOk; }},
                                           CloseCase{"Cancel",
                                                     [](TConfigForm& f) { return f.btnCancel; }}),
                         [](const auto& p) { return std::string(p.param.name); });

// One key pressed on one control, and whether it closes the dialog.
struct KeyCase {
    const char* name;
    std::function<QWidget*(TConfigForm&)> target; // the focused control; null: the form itself
    Qt::Key key;
    bool closes;
};

class KeyTest : public ConfigFormTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, EscapeClosesFromTheControlsThatAskForIt) {
    const KeyCase& c = GetParam();
    Create();
    QPointer<TConfigForm> dialog = Open();
    ASSERT_FALSE(dialog.isNull());
    QWidget* target = c.target ? c.target(*dialog) : nullptr;
    // With a target, focus is moved to it before the key is sent.
    if (target) {
        target->setFocus();
    } else {
        // StopCd has focus at opening. Clearing it leaves no focus widget, so the key is sent to
        // the form itself.
        dialog->StopCd->clearFocus();
        ASSERT_EQ(dialog->focusWidget(), nullptr);
        target = dialog;
    }
    QTest::keyClick(target, c.key);
    DeleteClosed();
    EXPECT_EQ(dialog.isNull(), c.closes);
    if (!c.closes) {
        EXPECT_TRUE(dialog->isVisible());
    }
    // Closing by a key stores nothing, so no settings file appears.
    EXPECT_FALSE(std::filesystem::exists(RegistryFilePath()));
}

// Escape closes from the check box, from each closed drop-down list, and from the form. It does
// not close from a radio button or a push button. Return on a list and a letter on the check box
// leave the dialog open.
INSTANTIATE_TEST_SUITE_P(
    ConfigForm, KeyTest,
    ::testing::Values(
        KeyCase{"EscapeOnTheCheckBox", [](TConfigForm& f) { return f.StopCd; }, Qt::Key_Escape,
                true},
        KeyCase{"EscapeOnTheClosedWaveInList", [](TConfigForm& f) { return f.WaveIn; },
                Qt::Key_Escape, true},
        KeyCase{"EscapeOnTheClosedWaveOutList", [](TConfigForm& f) { return f.WaveOut; },
                Qt::Key_Escape, true},
        KeyCase{"EscapeOnTheClosedServerList", [](TConfigForm& f) { return f.CddbCOmbo; },
                Qt::Key_Escape, true},
        KeyCase{"EscapeOnTheFormItself", nullptr, Qt::Key_Escape, true},
        KeyCase{"EscapeOnARadioButton", [](TConfigForm& f) { return f.SampleRateGrp->Button(0); },
                Qt::Key_Escape, false},
        KeyCase{"EscapeOnAButton", [](TConfigForm& f) { return f.btnCancel; }, Qt::Key_Escape,
                false},
        KeyCase{"EnterOnAList", [](TConfigForm& f) { return f.WaveIn; }, Qt::Key_Return, false},
        KeyCase{"ALetterOnTheCheckBox", [](TConfigForm& f) { return f.StopCd; }, Qt::Key_A, false}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- The check box -----------------------------------------------------------------------

TEST(DialogCheckBox, GlyphsTellTheStatesApart) {
    // The arguments are (checked, enabled): cleared, checked, and checked but greyed.
    const QImage cleared = DialogCheckBoxGlyph(false, true);
    const QImage checked = DialogCheckBoxGlyph(true, true);
    const QImage greyed = DialogCheckBoxGlyph(true, false);
    EXPECT_EQ(cleared.size(), QSize(13, 13));
    // The inside of an enabled, cleared box is white.
    EXPECT_EQ(cleared.pixelColor(6, 7), QColor(255, 255, 255));
    EXPECT_EQ(checked.pixelColor(5, 8), QColor(0, 0, 0)); // the tick
    // The greyed tick is drawn in 128 grey, and the box pixel at (1,1) differs from the enabled
    // one.
    EXPECT_EQ(greyed.pixelColor(5, 8), QColor(128, 128, 128));
    EXPECT_NE(greyed.pixelColor(1, 1), cleared.pixelColor(1, 1)); // greyed box
}

TEST_F(ConfigFormTest, SettingTheCheckBoxRaisesNoClick) {
    // A bare check box, outside any dialog, needs only the GUI application.
    GuiApp();
    TBitCheckBox box;
    box.SetCaption(QStringLiteral("  Don't Stop CD On Exit  "));
    int clicks = 0;
    box.OnClick = [&](QWidget* sender) {
        EXPECT_EQ(sender, &box);
        ++clicks;
    };
    // Setting the state in code does not call OnClick.
    box.SetChecked(true);
    EXPECT_EQ(clicks, 0);
    // The width matches the caption's row; x = 150 lies on the caption, well to the right of a
    // 13-pixel glyph. The click clears the box and calls OnClick once, with the box as sender.
    box.resize(197, 17);
    // A click on the caption toggles it as one on the glyph does.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(150, 8));
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(clicks, 1);
}

} // namespace

// Every text of the dialog, the note under "CD-ROM Properties" included, is shown whole in the
// fonts the program installs, and no caption runs under the drop-down list beside it.
TEST_F(ConfigFormTest, ShowsEveryTextWhole) {
    Create();
    TConfigForm* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The screenshot is kept under the name "configuration".
    KeepScreenshot(*dialog, QStringLiteral("configuration"));
    std::vector<QString> shown;
    // Each expected text must be found among the drawn texts exactly, leading spaces included. The
    // last CDDB server name stands for the list's end.
    for (const TShownText& text : ShownTexts(*dialog))
        shown.push_back(text.Text);
    for (const QString& text :
         {dialog->Label15->text(), QStringLiteral("Wave In :"), QStringLiteral("Wave Out :"),
          QStringLiteral("Server :"), QStringLiteral("CD-ROM Properties"),
          QStringLiteral("  Don't Stop CD On Exit"), QStringLiteral("  General Properties"),
          QStringLiteral("  CDDB Settings"), QStringLiteral("44 Khz"), QStringLiteral("Cancel"),
          QStringLiteral("Preferences"), QString::fromLatin1(CddbServers.back())})
        EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text.toStdString();
    // ClippedTexts gives one message per clipped or overlapping text, and each is reported as its
    // own failure.
    for (const std::string& problem : ClippedTexts(*dialog))
        ADD_FAILURE() << problem;
}
