// The equalizer window in the player: "Eq" opens it docked below the player and slides it away
// again, the preset value's bytes, Reset/Save/Load, Monitor and Bypass across showings, the
// connector that feeds its meters, and the mirrored drag.
#include "tests/app/MainFormFixture.h"
#include "tests/equalizer/StreamSource.h"
#include "tests/platform/widgets/TextFit.h"

#include "equalizer/EqUnit.h"
#include "platform/AtomicFile.h"
#include "platform/PopupMenu.h"
#include "platform/widgets/BitCheckBox.h"
#include "platform/widgets/LedControls.h"
#include "platform/widgets/MMLevel.h"
#include "platform/widgets/MMSlider.h"
#include "platform/widgets/SkinButtons.h"
#include "platform/widgets/SkinImages.h"
#include "settings/SettingsStore.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using TGains = std::array<int, 10>;

class EqWindowTest : public MainFormTest {
protected:
    // The player at (40, 100), shown, with the equalizer window opened by "Eq".
    void OpenEq() {
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 100);
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 40);
        if (!Form)
            Create();
        Form->show();
        Form->EqBtnClick();
        ASSERT_TRUE(Form->EqForm);
        Eq = Form->EqForm;
    }
    // "Eq" again: slides the window away; its deletion is then carried out.
    void CloseEq() {
        Form->EqBtnClick();
        ASSERT_FALSE(Form->EqForm);
        DeleteDeferred();
        ASSERT_FALSE(Eq);
    }
    static void DeleteDeferred() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    float Gain(int band) const { return Form->Chain.Equalizer.Filters()[band]->Gain(); }
    TGains Gains() const {
        TGains g{};
        for (int i = 0; i < 10; ++i)
            g[static_cast<size_t>(i)] = static_cast<int>(Gain(i));
        return g;
    }
    TGains Positions() const {
        TGains p{};
        for (size_t i = 0; i < 10; ++i)
            p[i] = Eq->Bands[i]->Position();
        return p;
    }
    void SetPositions(const TGains& positions) {
        for (size_t i = 0; i < 10; ++i)
            Eq->Bands[i]->SetPosition(positions[i]);
    }
    std::vector<uint8_t> StoredPreset() const {
        std::vector<uint8_t> bytes(10);
        const int n =
            ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, bytes.data(), 10);
        bytes.resize(static_cast<size_t>(std::max(n, 0)));
        return bytes;
    }
    static void StorePreset(const std::vector<uint8_t>& bytes) {
        WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, bytes.data(),
                          static_cast<int>(bytes.size()));
    }

    QPointer<TEqForm> Eq;
};

// Records where a window is moved to.
class TMoveRecorder : public QObject {
public:
    std::vector<QPoint> Moves;
    std::function<void()> OnMove;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) {
            Moves.push_back(static_cast<QMoveEvent*>(event)->pos());
            if (OnMove)
                OnMove();
        }
        return false;
    }
};

// ---- The preset's bytes --------------------------------------------------------------------

TEST_F(EqWindowTest, SaveStoresSignedBytesAndLoadGivesTheGainsBack) {
    OpenEq();
    const TGains gains = {-20, -5, 0, 7, 20, 0, 0, 0, 0, 0};
    SetPositions(gains);
    EXPECT_EQ(Gains(), gains);
    Eq->SaveBtnClick();
    EXPECT_EQ(StoredPreset(),
              (std::vector<uint8_t>{0xEC, 0xFB, 0x00, 0x07, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_NE(ReadRaw(RegistryFilePath()).find("\"EqPreset\"=hex:ec,fb,00,07,14,00,00,00,00,00"),
              std::string::npos);

    SetPositions({3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    Eq->LoadEqBtnClick();
    EXPECT_EQ(Gains(), gains);
    EXPECT_EQ(Positions(), gains);
}

TEST(EqPresetBytes, RoundsAndKeepsEveryGainInOneByte) {
    const auto bytes = EqPresetBytes(
        {-20.0f, -4.6f, 0.4f, 6.5f, -6.5f, 20.0f, 30.0f, 300.0f, -300.0f, std::nanf("")});
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{0xEC, 0xFB, 0x00, 0x07, 0xF9, 0x14, 0x1E, 0x7F, 0x80, 0x00}));
}

struct TLoadCase {
    const char* Name;
    std::vector<uint8_t> Stored; // empty: no value
    TGains Gains;
    TGains Positions;
};

class EqPresetLoadTest : public EqWindowTest, public ::testing::WithParamInterface<TLoadCase> {};

// From sliders all at +3: Load sets every band, from the stored bytes or 0 dB.
TEST_P(EqPresetLoadTest, SetsGainsAndSliders) {
    const TLoadCase& c = GetParam();
    OpenEq();
    SetPositions({3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    if (!c.Stored.empty())
        StorePreset(c.Stored);
    Eq->LoadEqBtnClick();
    EXPECT_EQ(Gains(), c.Gains);
    EXPECT_EQ(Positions(), c.Positions);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, EqPresetLoadTest,
    ::testing::Values(TLoadCase{"NoValue", {}, {}, {}},
                      TLoadCase{
                          "FourBytes", {5, 0xFD, 20, 0xEC}, {5, -3, 20, -20}, {5, -3, 20, -20}},
                      // Outside the sliders' range: the band takes it, the slider stops at its end
                      // and its change then sets the band to that end.
                      TLoadCase{"OutsideTheRange",
                                {30, 0x80, 0, 0, 0, 0, 0, 0, 0, 21},
                                {20, -20, 0, 0, 0, 0, 0, 0, 0, 20},
                                {20, -20, 0, 0, 0, 0, 0, 0, 0, 20}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(EqWindowTest, AStoredByteOutsideTheRangeReachesTheBandBeforeTheSlider) {
    OpenEq();
    StorePreset({30, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<float> seen;
    Form->Chain.Equalizer.OnChange = [&](TMMEqualizer*) { seen.push_back(Gain(0)); };
    Eq->LoadEqBtnClick();
    Form->Chain.Equalizer.OnChange = nullptr;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 30.0f);
    EXPECT_EQ(Gain(0), 20.0f);
    EXPECT_EQ(Eq->Band1->Position(), 20);
}

struct TBadValueCase {
    const char* Name;
    std::function<void()> Store;
};

class EqBadPresetTest : public EqWindowTest, public ::testing::WithParamInterface<TBadValueCase> {};

TEST_P(EqBadPresetTest, LoadFailsWithTheRegistryErrorAndChangesNothing) {
    OpenEq();
    const TGains before = {1, 2, 3, 4, 5, -1, -2, -3, -4, -5};
    SetPositions(before);
    GetParam().Store();
    try {
        Eq->LoadEqBtnClick();
        FAIL() << "no error";
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'EqPreset'");
    }
    EXPECT_EQ(Gains(), before);
    EXPECT_EQ(Positions(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EqBadPresetTest,
    ::testing::Values(
        TBadValueCase{
            "Text",
            [] { WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "0000000000"); }},
        TBadValueCase{"Integer",
                      [] { WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, EqPresetName, 7); }},
        TBadValueCase{"ElevenBytes",
                      [] {
                          const uint8_t bytes[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
                          WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, bytes,
                                            11);
                      }}),
    [](const auto& param) { return std::string(param.param.Name); });

// Opening the window with a damaged preset: the error box, and the window still opens with the
// sliders on the gains in effect.
TEST_F(EqWindowTest, OpeningWithABadPresetShowsTheErrorAndTheGainsInEffect) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, EqPresetName, "not bytes");
    testing::internal::CaptureStderr();
    Create();
    testing::internal::GetCapturedStderr();
    Form->Chain.Equalizer.Filters()[2]->SetGain(7);
    OpenEq();
    ASSERT_EQ(Messages.Entries().size(), 1u);
    EXPECT_EQ(Messages.Entries()[0].Type, TMessageType::Error);
    EXPECT_EQ(Messages.Entries()[0].Text, QStringLiteral("Invalid data type for 'EqPreset'"));
    EXPECT_TRUE(Eq->isVisible());
    EXPECT_EQ(Eq->Band3->Position(), 7);
    EXPECT_EQ(Gain(2), 7.0f);
}

TEST_F(EqWindowTest, AFailedSaveReportsTheRegistryErrorAndKeepsTheStoredPreset) {
    const std::vector<uint8_t> stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    StorePreset(stored);
    OpenEq();
    SetPositions({});
    SetReplaceFileHook([](const std::string&) { return false; });
    try {
        Eq->SaveBtnClick();
        ADD_FAILURE() << "no error";
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'EqPreset'");
    }
    SetReplaceFileHook(nullptr);
    EXPECT_EQ(StoredPreset(), stored);
}

TEST_F(EqWindowTest, ResetPutsEverySliderAndEveryBandAtZero) {
    OpenEq();
    SetPositions({4, 0, -7, 0, 20, -20, 1, 0, 2, 3});
    // A band whose gain no longer matches its slider (at 0) is reset as well.
    Form->Chain.Equalizer.Filters()[1]->SetGain(9);
    Eq->ResetEqBtnClick();
    EXPECT_EQ(Positions(), TGains{});
    EXPECT_EQ(Gains(), TGains{});
}

TEST_F(EqWindowTest, TheButtonsAndAKeyOnASliderRunTheirHandlers) {
    StorePreset({0, 0, 0, 0, 0, 0, 0, 0, 0, 12});
    OpenEq();
    Eq->Band3->setFocus();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QApplication::sendEvent(Eq->Band3, &up);
    EXPECT_EQ(Gain(2), 5.0f);
    Eq->SaveBtn->Click();
    EXPECT_EQ(StoredPreset(), (std::vector<uint8_t>{0, 0, 5, 0, 0, 0, 0, 0, 0, 12}));
    Eq->ResetEqBtn->Click();
    EXPECT_EQ(Gains(), TGains{});
    Eq->LoadEqBtn->Click();
    EXPECT_EQ(Gains(), (TGains{0, 0, 5, 0, 0, 0, 0, 0, 0, 12}));
}

// ---- Showing and hiding ----------------------------------------------------------------------

TEST_F(EqWindowTest, OpensDockedBelowThePlayerWithItsControlsInPlace) {
    OpenEq();
    EXPECT_EQ(Form->pos(), QPoint(40, 100));
    EXPECT_EQ(Eq->geometry(), QRect(40, 215, 367, 115));
    EXPECT_TRUE(Eq->isVisible());
    EXPECT_TRUE(Eq->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Eq->windowTitle(), QStringLiteral("Equalizer"));

    EXPECT_EQ(Eq->Image1->geometry(), QRect(0, 0, 367, 115));
    EXPECT_EQ(Eq->Panel1->geometry(), QRect(6, 6, 355, 103));
    EXPECT_EQ(Eq->Panel1->Color(), QColor(192, 192, 192));
    const int bandX[10] = {135, 158, 181, 203, 226, 249, 272, 294, 317, 339};
    // The bands' centres: 60, 185, 355, 630, 1400, 3250, 6750, 11000, 15512.5, 20037.5 Hz.
    const char* captions[10] = {"60",   "180",  "360", "630", "1.4k",
                                "3.2k", "6.8k", "11k", "16k", "20k"};
    for (size_t i = 0; i < 10; ++i) {
        TMMSlider* band = Eq->Bands[i];
        EXPECT_EQ(band->parentWidget(), Eq->Panel1);
        EXPECT_EQ(band->geometry(), QRect(bandX[i], 7, 15, 85)) << i;
        EXPECT_EQ(band->Tag, static_cast<int>(i));
        EXPECT_EQ(band->Min(), -20);
        EXPECT_EQ(band->Max(), 20);
        EXPECT_EQ(band->Orientation(), Qt::Vertical);
        EXPECT_EQ(band->Style().TickCount, 21);
        EXPECT_EQ(band->ThumbRect().size(), QSize(15, 7));
        // Each caption under its slider, clear of its neighbours and of the panel's edge.
        const QRect label = Eq->Labels[i]->geometry();
        EXPECT_EQ(label.top(), 92) << i;
        EXPECT_LE(label.left(), bandX[i] + 7) << i;
        EXPECT_GE(label.right(), bandX[i] + 7) << i;
        EXPECT_LE(label.right(), Eq->Panel1->width() - 3) << i;
        if (i > 0) {
            EXPECT_LT(Eq->Labels[i - 1]->geometry().right(), label.left()) << i;
        }
        EXPECT_EQ(Eq->Labels[i]->Caption(), QString::fromLatin1(captions[i]));
    }
    EXPECT_EQ(Eq->Band4, Eq->Bands[3]);
    EXPECT_EQ(Eq->MMLevel1->geometry(), QRect(4, 4, 17, 97));
    EXPECT_EQ(Eq->MMLevel2->geometry(), QRect(26, 4, 17, 97));
    EXPECT_EQ(Eq->MMLevel1->DecayMode(), dmStepUp);
    EXPECT_EQ(Eq->MMLevel1->Decay(), 7);
    EXPECT_EQ(Eq->Monitor->geometry(), QRect(48, 86, 77, 17));
    EXPECT_EQ(Eq->Monitor->Caption(), QStringLiteral("  Monitor  "));
    EXPECT_EQ(Eq->Bypass->geometry(), QRect(48, 67, 77, 17));
    EXPECT_EQ(Eq->Bypass->Caption(), QStringLiteral("  Bypass  "));
    EXPECT_EQ(Eq->Panel2->geometry(), QRect(58, 4, 59, 58));
    EXPECT_EQ(Eq->Panel2->Color(), QColor(0, 0, 0));
    EXPECT_EQ(Eq->ResetEqBtn->parentWidget(), Eq->Panel2);
    EXPECT_EQ(Eq->ResetEqBtn->geometry(), QRect(1, 2, 57, 17));
    EXPECT_EQ(Eq->SaveBtn->geometry(), QRect(1, 21, 57, 16));
    EXPECT_EQ(Eq->LoadEqBtn->geometry(), QRect(1, 39, 57, 17));
    EXPECT_EQ(Eq->ResetEqBtn->Caption(), QStringLiteral("Reset Eq"));
    EXPECT_EQ(Eq->SaveBtn->Caption(), QStringLiteral("Save EQ"));
    EXPECT_EQ(Eq->LoadEqBtn->Caption(), QStringLiteral("Load Eq"));
    EXPECT_TRUE(Eq->SaveBtn->toolTip().isEmpty());
}

// The ten sliders take the focus in band order.
TEST_F(EqWindowTest, TabGoesThroughTheSlidersInBandOrder) {
    OpenEq();
    Eq->Band1->setFocus();
    for (size_t i = 1; i < 10; ++i)
        EXPECT_EQ(Eq->Bands[i - 1]->nextInFocusChain(), Eq->Bands[i]) << i;
}

TEST_F(EqWindowTest, EqDoesNothingWhileThePlayerIsHidden) {
    Create();
    Form->EqBtnClick(); // never shown
    EXPECT_FALSE(Form->EqForm);
    Form->show();
    Form->hide(); // in the tray
    Form->ShowEQ1->Click();
    EXPECT_FALSE(Form->EqForm);
    // An open window stays when the player hides, and "Show EQ" leaves it there.
    OpenEq();
    Form->hide();
    Form->ShowEQ1->Click();
    EXPECT_TRUE(Form->EqForm);
    EXPECT_TRUE(Eq->isVisible());
}

// The program's start (main shows the window through ShowAtStart): --equalizer opens the
// equalizer window docked below the shown player and feeding its meters; without it none opens.
TEST_F(EqWindowTest, TheStartOpensTheEqualizerOnlyWhenAsked) {
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 100);
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 40);
    for (const bool equalizer : {false, true}) {
        SCOPED_TRACE(equalizer ? "--equalizer" : "without --equalizer");
        Create();
        Form->ShowAtStart(equalizer);
        EXPECT_TRUE(Form->isVisible());
        EXPECT_EQ(Form->pos(), QPoint(40, 100));
        ASSERT_EQ(static_cast<bool>(Form->EqForm), equalizer);
        if (!equalizer)
            continue;
        EXPECT_TRUE(Form->EqForm->isVisible());
        EXPECT_EQ(Form->EqForm->geometry(), QRect(40, 215, 367, 115));
        EXPECT_EQ(Form->Chain.Connector.Level1(),
                  static_cast<TMMLevelSink*>(Form->EqForm->MMLevel1));
        EXPECT_EQ(Form->Chain.Connector.Level2(),
                  static_cast<TMMLevelSink*>(Form->EqForm->MMLevel2));
        // A later "Eq" closes it as it closes one the button opened.
        Eq = Form->EqForm;
        CloseEq();
    }
}

TEST_F(EqWindowTest, TheSecondEqSlidesTheWindowUpBehindThePlayerAndDestroysIt) {
    OpenEq();
    const QPoint start = Eq->pos();
    TMoveRecorder moves;
    Eq->installEventFilter(&moves);
    Form->EqBtnClick();
    EXPECT_FALSE(Form->EqForm);
    ASSERT_EQ(moves.Moves.size(), 29u);
    for (size_t i = 0; i < moves.Moves.size(); ++i)
        EXPECT_EQ(moves.Moves[i], start - QPoint(0, 4 * static_cast<int>(i + 1))) << i;
    EXPECT_EQ(moves.Moves.back(), start - QPoint(0, 116));
    EXPECT_FALSE(Eq->isVisible());
    DeleteDeferred();
    EXPECT_FALSE(Eq);
    // The next "Eq" opens a new one, docked again.
    Form->EqBtnClick();
    ASSERT_TRUE(Form->EqForm);
    EXPECT_EQ(Form->EqForm->pos(), start);
}

// A request that arrives while the window slides away (window messages run during the slide)
// is ignored: the slide ends as usual and one window is destroyed.
TEST_F(EqWindowTest, AnEqRequestDuringTheSlideIsIgnored) {
    OpenEq();
    TMoveRecorder moves;
    int requests = 0;
    moves.OnMove = [&] {
        if (requests++ < 3)
            Form->EqBtnClick();
    };
    Eq->installEventFilter(&moves);
    Form->EqBtnClick();
    EXPECT_EQ(requests, 29);
    EXPECT_EQ(moves.Moves.size(), 29u);
    EXPECT_FALSE(Form->EqForm);
    DeleteDeferred();
    EXPECT_FALSE(Eq);
}

// Closed by the window system (Alt+F4): taken down as "Eq" would, and the next "Eq" opens it.
TEST_F(EqWindowTest, ClosingTheWindowFreesItAndStopsTheFeed) {
    OpenEq();
    EXPECT_TRUE(Eq->close());
    EXPECT_FALSE(Form->EqForm);
    EXPECT_EQ(Form->Chain.Connector.Level1(), nullptr);
    EXPECT_EQ(Form->Chain.Connector.Level2(), nullptr);
    EXPECT_FALSE(Form->Chain.Connector.Enabled());
    DeleteDeferred();
    EXPECT_FALSE(Eq);
    Form->EqBtnClick();
    EXPECT_TRUE(Form->EqForm);
}

TEST_F(EqWindowTest, ThePlayerDestroysAnOpenWindowWithItself) {
    OpenEq();
    Form.reset();
    EXPECT_FALSE(Eq);
}

TEST_F(EqWindowTest, EachShowingReloadsTheStoredPreset) {
    StorePreset({2, 4, 6, 8, 10, 12, 14, 16, 18, 20});
    OpenEq();
    const TGains stored = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
    EXPECT_EQ(Positions(), stored);
    SetPositions({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    CloseEq();
    // The unsaved gains stay in effect while the window is away...
    EXPECT_EQ(Gains(), (TGains{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    // ...and the next showing starts from the preset.
    OpenEq();
    EXPECT_EQ(Positions(), stored);
    EXPECT_EQ(Gains(), stored);
}

// ---- Monitor, Bypass and the meters' feed ----------------------------------------------------

// 16-bit stereo samples through the connector, as the playback side hands them on.
void Play(TMMConnector& connector, int16_t left, int16_t right) {
    const TWaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 16};
    connector.AcceptFormat(&format);
    int16_t samples[8] = {left, right, left, right, 0, 0, 0, 0};
    TWaveHeader header;
    header.Data = reinterpret_cast<char*>(samples);
    header.BufferLength = sizeof samples;
    header.BytesRecorded = sizeof samples;
    connector.PushBuffer(header);
}

TEST_F(EqWindowTest, TheConnectorFeedsTheMetersWhileTheWindowIsOpen) {
    Create();
    TMMConnector& connector = Form->Chain.Connector;
    EXPECT_FALSE(connector.Enabled());
    OpenEq();
    EXPECT_EQ(connector.Level1(), static_cast<TMMLevelSink*>(Eq->MMLevel1));
    EXPECT_EQ(connector.Level2(), static_cast<TMMLevelSink*>(Eq->MMLevel2));
    EXPECT_TRUE(connector.Enabled());
    EXPECT_EQ(Eq->MMLevel1->LitSpots(), 0);

    Play(connector, 32767, 1024); // left at full scale, right 30 dB down
    EXPECT_TRUE(connector.Refresh());
    EXPECT_EQ(Eq->MMLevel1->LitSpots(), Eq->MMLevel1->SpotCount());
    EXPECT_EQ(Eq->MMLevel2->LitSpots(), Eq->MMLevel2->SpotCount() / 2);
    // Nothing played since: the meters sink.
    connector.Refresh();
    EXPECT_LT(Eq->MMLevel1->LitSpots(), Eq->MMLevel1->SpotCount());

    CloseEq();
    EXPECT_EQ(connector.Level1(), nullptr);
    EXPECT_EQ(connector.Level2(), nullptr);
    EXPECT_FALSE(connector.Enabled());
    EXPECT_FALSE(connector.NeedsIdle());
}

TEST_F(EqWindowTest, MonitorSwitchesTheFeedAndIsRememberedUntilTheProgramEnds) {
    OpenEq();
    TMMConnector& connector = Form->Chain.Connector;
    EXPECT_TRUE(Eq->Monitor->Checked());
    Play(connector, 32767, 32767);
    connector.Refresh();
    ASSERT_GT(Eq->MMLevel1->LitSpots(), 0);

    Eq->Monitor->Click();
    EXPECT_FALSE(Eq->Monitor->Checked());
    EXPECT_FALSE(Form->MonitorOn);
    EXPECT_FALSE(connector.Enabled());
    EXPECT_EQ(Eq->MMLevel1->LitSpots(), 0);
    EXPECT_EQ(Eq->MMLevel2->LitSpots(), 0);

    CloseEq();
    OpenEq();
    EXPECT_FALSE(Eq->Monitor->Checked());
    EXPECT_FALSE(connector.Enabled());
    Play(connector, 32767, 32767);
    EXPECT_FALSE(connector.Refresh());
    EXPECT_EQ(Eq->MMLevel1->LitSpots(), 0);

    Eq->Monitor->Click();
    EXPECT_TRUE(Form->MonitorOn);
    EXPECT_TRUE(connector.Enabled());

    // A new start ticks it again.
    Eq->Monitor->Click();
    Form.reset();
    OpenEq();
    EXPECT_TRUE(Eq->Monitor->Checked());
    EXPECT_TRUE(Form->Chain.Connector.Enabled());
}

TEST_F(EqWindowTest, BypassOutlivesTheWindowAndIsTickedAgainAtTheNextShowing) {
    OpenEq();
    EXPECT_FALSE(Eq->Bypass->Checked());
    EXPECT_TRUE(Form->Chain.Equalizer.Enabled());
    Eq->Bypass->Click();
    EXPECT_FALSE(Form->Chain.Equalizer.Enabled());
    CloseEq();
    EXPECT_FALSE(Form->Chain.Equalizer.Enabled());
    OpenEq();
    EXPECT_TRUE(Eq->Bypass->Checked());
    Eq->Bypass->Click();
    EXPECT_TRUE(Form->Chain.Equalizer.Enabled());
}

// ---- Dragging --------------------------------------------------------------------------------

TEST_F(EqWindowTest, DraggingTheWindowTakesThePlayerAlongExactlyAboveIt) {
    OpenEq();
    QWidget* panel = Eq->Panel1;
    auto local = [&](QPoint screen) { return screen - panel->mapToGlobal(QPoint(0, 0)); };
    QPoint mouse = panel->mapToGlobal(QPoint(100, 50));
    Eq->NotifyMouseDown(panel, Qt::RightButton, {}, local(mouse));
    EXPECT_FALSE(Eq->Dragging);
    Eq->NotifyMouseDown(panel, Qt::LeftButton, {}, local(mouse));
    EXPECT_TRUE(Eq->Dragging);
    auto moveBy = [&](QPoint step) {
        mouse += step;
        Eq->NotifyMouseMove(panel, Qt::NoButton, {}, local(mouse));
        EXPECT_EQ(Form->pos(), Eq->pos() - QPoint(0, 115));
        EXPECT_EQ(Form->size(), Eq->size());
    };
    moveBy({10, 20});
    EXPECT_EQ(Eq->pos(), QPoint(50, 235));
    EXPECT_EQ(Form->pos(), QPoint(50, 120));
    // The player keeps the place for the next start, as after its own drag.
    EXPECT_EQ(ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, 0), 120);
    EXPECT_EQ(ReadSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, 0), 50);

    // Past the left edge by one step at most, then back from the edge.
    moveBy({-70, 0});
    EXPECT_EQ(Eq->pos(), QPoint(-20, 235));
    moveBy({-5, 0});
    EXPECT_EQ(Eq->pos(), QPoint(-5, 235));
    // Up past the top: the player goes above the screen with it, the window itself at most a
    // step beyond the edge.
    moveBy({0, -240});
    EXPECT_EQ(Eq->pos(), QPoint(0, -5));
    moveBy({0, -1});
    EXPECT_EQ(Eq->pos(), QPoint(0, -1));
    // Past the bottom right corner.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    moveBy({screen.width(), screen.height()});
    moveBy({3, 3});
    EXPECT_EQ(Eq->pos(), QPoint(screen.width() - 367 + 3, screen.height() - 115 + 3));

    Eq->NotifyMouseUp(panel, Qt::LeftButton, {}, local(mouse));
    EXPECT_FALSE(Eq->Dragging);
    const QPoint before = Eq->pos();
    mouse += QPoint(30, 30);
    Eq->NotifyMouseMove(panel, Qt::NoButton, {}, local(mouse));
    EXPECT_EQ(Eq->pos(), before);
}

TEST_F(EqWindowTest, APressOnThePanelStartsTheDrag) {
    OpenEq();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 50),
                      Eq->Panel1->mapToGlobal(QPointF(100, 50)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Eq->Panel1, &press);
    EXPECT_TRUE(Eq->Dragging);
    QMouseEvent move(QEvent::MouseMove, QPointF(104, 57), Eq->Panel1->mapToGlobal(QPointF(104, 57)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Eq->Panel1, &move);
    EXPECT_EQ(Eq->pos(), QPoint(44, 222));
    EXPECT_EQ(Form->pos(), QPoint(44, 107));
}

TEST_F(EqWindowTest, ThePlayersDragKeepsTheWindowDockedBelow) {
    OpenEq();
    QPoint mouse = Form->Display->mapToGlobal(QPoint(5, 5));
    auto local = [&](QPoint screen) { return screen - Form->Display->mapToGlobal(QPoint(0, 0)); };
    Form->NotifyMouseDown(Form->Display, Qt::LeftButton, {}, local(mouse));
    mouse += QPoint(-60, 7);
    Form->NotifyMouseMove(Form->Display, Qt::NoButton, {}, local(mouse));
    EXPECT_EQ(Form->pos(), QPoint(-20, 107));
    EXPECT_EQ(Eq->pos(), QPoint(-20, 222));
    EXPECT_EQ(Eq->size(), QSize(367, 115));
}

} // namespace

// ---- Captions, tooltips and texts ----------------------------------------------------------

namespace {

// The frequency a caption names: "630" is 630 Hz, "1.4k" 1400 Hz.
double CaptionHz(const QString& caption) {
    if (caption.endsWith(QLatin1Char('k')))
        return caption.chopped(1).toDouble() * 1000;
    return caption.toDouble();
}

// The RMS level of samples after the first `skip`, in dB of full scale.
double LevelDb(const std::vector<int16_t>& samples, size_t skip) {
    double sum = 0;
    for (size_t i = skip; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return 10 * std::log10(sum / static_cast<double>(samples.size() - skip)) -
           20 * std::log10(32768.0);
}

// A 1 kHz tone at -12 dB, 16-bit stereo at 44100 Hz, through an equalizer set up as the
// player's and given the player's bands (edges and gains) as the window left them; the level
// that comes out, in dB relative to the level that went in.
double ToneThroughPlayersBands(const TMMEqualizer& players) {
    constexpr size_t kFrames = 44100;
    std::vector<int16_t> tone(kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i) {
        const double s = 8192 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 44100);
        tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(std::lround(s));
    }
    TStreamSource source(tone);
    TMMEqualizer eq;
    ConfigureMainWindowEqualizer(eq);
    for (int i = 0; i < players.Filters().Count(); ++i) {
        const TMMEQFilter* band = players.Filters()[i];
        eq.Filters()[i]->SetValues(band->LowFreq(), band->HighFreq(), band->Gain());
    }
    LinkStages(&source, &eq);
    eq.SetBufferSize(8192);
    const TWaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 16};
    eq.AcceptFormat(&format);
    eq.OpenStage();
    eq.StartStage();
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(4096);
    while (out.size() < tone.size()) {
        TWaveHeader h{reinterpret_cast<char*>(buffer.data()), 8192, 0};
        eq.PullBuffer(h);
        out.insert(out.end(), buffer.begin(), buffer.begin() + h.BytesRecorded / 2);
    }
    eq.CloseStage();
    // The first tenth of a second holds the filter's delay and its start.
    const size_t skip = 4410 * 2;
    return LevelDb(out, skip) - LevelDb(tone, skip);
}

} // namespace

// Each caption names a frequency inside its own band of the player's band table.
TEST_F(EqWindowTest, EachCaptionNamesAFrequencyInsideItsBand) {
    OpenEq();
    const TMMEQFilterList& bands = Form->Chain.Equalizer.Filters();
    ASSERT_EQ(bands.Count(), 10);
    for (size_t i = 0; i < 10; ++i) {
        const QString caption = Eq->Labels[i]->Caption();
        const double hz = CaptionHz(caption);
        EXPECT_GE(hz, bands[static_cast<int>(i)]->LowFreq()) << caption.toStdString();
        EXPECT_LE(hz, bands[static_cast<int>(i)]->HighFreq()) << caption.toStdString();
        EXPECT_LE(caption.size(), 4) << caption.toStdString();
    }
}

// The user who hears a 1 kHz tone takes the slider captioned nearest to 1 kHz (its tooltip
// names the band that holds 1 kHz): it cuts the tone by its full 20 dB, and all the other
// sliders together leave the tone alone.
TEST_F(EqWindowTest, A1kHzToneIsCutByTheSliderCaptionedWithItsBand) {
    OpenEq();
    size_t nearest = 0;
    for (size_t i = 1; i < 10; ++i)
        if (std::abs(std::log(CaptionHz(Eq->Labels[i]->Caption()) / 1000)) <
            std::abs(std::log(CaptionHz(Eq->Labels[nearest]->Caption()) / 1000)))
            nearest = i;
    EXPECT_TRUE(Eq->Bands[nearest]->toolTip().startsWith("800 Hz - 2 kHz\n"))
        << Eq->Bands[nearest]->toolTip().toStdString();

    EXPECT_NEAR(ToneThroughPlayersBands(Form->Chain.Equalizer), 0.0, 0.5); // all flat
    Eq->Bands[nearest]->SetPosition(-20);
    EXPECT_NEAR(ToneThroughPlayersBands(Form->Chain.Equalizer), -20.0, 1.5);

    TGains others{};
    others.fill(-20);
    others[nearest] = 0;
    SetPositions(others);
    EXPECT_NEAR(ToneThroughPlayersBands(Form->Chain.Equalizer), 0.0, 1.5);
}

// A slider's tooltip names its band's edges and follows its gain, whatever sets it.
TEST_F(EqWindowTest, TooltipsNameTheBandsEdgesAndFollowTheGain) {
    StorePreset({0xFB, 0x00, 0x00, 0x00, 0x03});
    OpenEq();
    const char* edges[10] = {"0 Hz - 120 Hz",         "120 Hz - 250 Hz", "250 Hz - 460 Hz",
                             "460 Hz - 800 Hz",       "800 Hz - 2 kHz",  "2 kHz - 4.5 kHz",
                             "4.5 kHz - 9 kHz",       "9 kHz - 13 kHz",  "13 kHz - 18.025 kHz",
                             "18.025 kHz - 22.05 kHz"};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(Eq->Bands[i]->toolTip().startsWith(QString::fromLatin1(edges[i]) + "\n"))
            << Eq->Bands[i]->toolTip().toStdString();
    EXPECT_EQ(Eq->Bands[0]->toolTip(), "0 Hz - 120 Hz\nGain -5 dB");
    EXPECT_EQ(Eq->Bands[4]->toolTip(), "800 Hz - 2 kHz\nGain +3 dB");
    EXPECT_EQ(Eq->Bands[9]->toolTip(), "18.025 kHz - 22.05 kHz\nGain 0 dB");

    Eq->Bands[9]->SetPosition(12); // a move
    EXPECT_EQ(Eq->Bands[9]->toolTip(), "18.025 kHz - 22.05 kHz\nGain +12 dB");
    Eq->ResetEqBtnClick();
    EXPECT_EQ(Eq->Bands[0]->toolTip(), "0 Hz - 120 Hz\nGain 0 dB");
    EXPECT_EQ(Eq->Bands[9]->toolTip(), "18.025 kHz - 22.05 kHz\nGain 0 dB");
    // A stored gain beyond the slider's range: the tooltip shows what the band ends with.
    StorePreset({30});
    Eq->LoadEqBtnClick();
    EXPECT_EQ(Eq->Bands[0]->toolTip(), "0 Hz - 120 Hz\nGain +20 dB");
    EXPECT_EQ(Eq->Bands[4]->toolTip(), "800 Hz - 2 kHz\nGain 0 dB");
}

// Every text of the window is shown whole in the fonts the program installs.
TEST_F(EqWindowTest, ShowsEveryTextWhole) {
    OpenEq();
    KeepScreenshot(*Eq, QStringLiteral("equalizer"));
    std::vector<QString> shown;
    for (const TShownText& text : ShownTexts(*Eq))
        shown.push_back(text.Text);
    for (TTextLabel* label : Eq->Labels)
        EXPECT_NE(std::find(shown.begin(), shown.end(), label->Caption()), shown.end());
    for (const char* text : {"Reset Eq", "Save EQ", "Load Eq", "  Monitor", "  Bypass"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), QString::fromLatin1(text)), shown.end())
            << text;
    const std::vector<std::string> clipped = ClippedTexts(*Eq);
    for (const std::string& problem : clipped)
        ADD_FAILURE() << problem;
}

struct TCaptionCase {
    const char* Name;
    float Low, High;
    const char* Caption;
};

class BandCaptionTest : public ::testing::TestWithParam<TCaptionCase> {};

TEST_P(BandCaptionTest, NamesTheCentreWithinTheBand) {
    const TCaptionCase& c = GetParam();
    const QString caption = BandCaption(c.Low, c.High);
    EXPECT_EQ(caption, QString::fromLatin1(c.Caption));
    EXPECT_GE(CaptionHz(caption), std::min(c.Low, c.High));
    EXPECT_LE(CaptionHz(caption), std::max(c.Low, c.High));
}

INSTANTIATE_TEST_SUITE_P(Bands, BandCaptionTest,
                         ::testing::Values(TCaptionCase{"FromZero", 0, 120, "60"},
                                           TCaptionCase{"HalfRoundsToEven", 120, 250, "180"},
                                           TCaptionCase{"OneThousandFour", 800, 2000, "1.4k"},
                                           TCaptionCase{"AboveTheMiddle", 13000, 18025, "16k"},
                                           TCaptionCase{"Top", 18025, 22050, "20k"},
                                           TCaptionCase{"EdgesReversed", 2000, 800, "1.4k"},
                                           TCaptionCase{"NarrowBandTakesMoreDigits", 1040, 1045,
                                                        "1.04k"},
                                           TCaptionCase{"NarrowLowBand", 101, 102, "102"},
                                           TCaptionCase{"OneFrequency", 440, 440, "440"},
                                           TCaptionCase{"RoundsUpToAThousand", 990, 1010, "1k"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

struct TFrequencyCase {
    float Hz;
    const char* Text;
};

class FrequencyTextTest : public ::testing::TestWithParam<TFrequencyCase> {};

TEST_P(FrequencyTextTest, ReadsAsPeopleWriteIt) {
    EXPECT_EQ(FrequencyText(GetParam().Hz), QString::fromLatin1(GetParam().Text));
}

INSTANTIATE_TEST_SUITE_P(Edges, FrequencyTextTest,
                         ::testing::Values(TFrequencyCase{0, "0 Hz"}, TFrequencyCase{120, "120 Hz"},
                                           TFrequencyCase{999, "999 Hz"},
                                           TFrequencyCase{1000, "1 kHz"},
                                           TFrequencyCase{4500, "4.5 kHz"},
                                           TFrequencyCase{18025, "18.025 kHz"},
                                           TFrequencyCase{22050, "22.05 kHz"}));
