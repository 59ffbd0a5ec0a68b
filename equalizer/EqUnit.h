// The equalizer window TEqForm (object EqForm): the small borderless window docked below the
// player window, with a slider for each of the ten bands of the player's equalizer, two level
// meters for the played signal, the Monitor and Bypass boxes and the buttons that reset the
// gains, store them as the preset and recall the preset.
//
// The preset is the settings value "EqPreset": ten bytes, byte i the gain of band i (the slider
// with Tag i) in dB as a signed 8-bit two's-complement integer. The window loads it each time it
// is created, so a showing starts from the stored gains.
//
// The player window (TMainForm::EqBtnClick) creates, places and shows this window, hands its
// meters to the chain's connector, and slides it away and destroys it; it owns the window and
// destroys it with itself. Dragging this window moves the player window along, 115 pixels above.
//
// Each slider is captioned with its band's centre frequency from the equalizer's band table and
// has a tooltip with the band's edges and its gain, kept up to date as the gain changes. The
// gains are stored only by "Save EQ"; moving a slider changes the sound at once but not the
// stored preset.
//
// Thread: the user-interface thread. Band changes reach the audio thread through the
// equalizer's own lock. Registry errors ("Invalid data type for 'EqPreset'", "Failed to set data
// for 'EqPreset'") leave the handlers as ERegistryError, before anything has changed.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class TBitCheckBox;
class TFlatButton;
class TImage;
class TMainForm;
class TMMLevel;
class TMMSlider;
class TPanel;
class TTextLabel;
using TTransparentButton = TFlatButton;

class TEqForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 367;
    static constexpr int kHeight = 115;
    static constexpr int kBandCount = 10;
    static constexpr int kMinGain = -20;
    static constexpr int kMaxGain = 20;

    // Builds the window from its definition and runs FormCreate; an error that FormCreate does
    // not handle is shown in the error box and the window is built all the same. `owner` is the
    // player window whose equalizer, connector and Monitor flag this window works on; it must
    // outlive this window.
    explicit TEqForm(TMainForm* owner);
    // Takes the meters away from the connector if they are still in it.
    ~TEqForm() override;

    // ---- Controls (the window's definition) ----
    TImage* Image1;
    TPanel* Panel1;
    std::array<TTextLabel*, kBandCount> Labels; // Label1 ... Label10, each band's centre
    TMMSlider *Band1, *Band2, *Band3, *Band4, *Band5, *Band6, *Band7, *Band8, *Band9, *Band10;
    std::array<TMMSlider*, kBandCount> Bands; // Band1 ... Band10, Tag 0 ... 9
    TMMLevel *MMLevel1, *MMLevel2;            // left and right channel
    TBitCheckBox* Monitor;
    TBitCheckBox* Bypass;
    TPanel* Panel2;
    TTransparentButton *ResetEqBtn, *SaveBtn, *LoadEqBtn;

    // ---- Window state ----
    bool Dragging = false;
    QPoint LastDragPoint;

    // ---- Handlers ----
    void FormCreate();
    void FormShow();
    // Any slider's change: the band of the slider's Tag takes its position as gain in dB.
    void Band1Change(QWidget* sender);
    void MonitorClick();
    void BypassClick();
    void ResetEqBtnClick();
    void SaveBtnClick();
    void LoadEqBtnClick();
    void NotifyMouseDown(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                         const QPoint& pos);
    void NotifyMouseMove(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                         const QPoint& pos);
    void NotifyMouseUp(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                       const QPoint& pos);

protected:
    void showEvent(QShowEvent* event) override;
    // Closed by the window system (the window has no close button of its own): the window frees
    // itself as "Eq" would take it down, without the slide, and the player forgets it.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    // The caption and tooltip of band i's slider from the band table's edges and gain.
    void UpdateBandTexts(int i);

    // Cleared when the player window goes first (a window whose deletion was deferred).
    QPointer<TMainForm> FOwner;
};

// The caption under a band's slider: the band's centre frequency (the middle of its edges, which
// may come in either order) with two significant digits, or as many more as it takes to stay
// inside the band, halves rounded to even: in Hz below 1 kHz ("60", "180"), else in kHz with "k"
// ("1.4k", "20k"). The main window's ten bands give at most four characters, which the small
// font fits in the 22 pixels between two sliders.
QString BandCaption(float lowHz, float highHz);
// A frequency for people: "0 Hz", "800 Hz", "2 kHz", "18.025 kHz" (at most three decimals).
QString FrequencyText(float hz);
// A slider's tooltip: the band's edges and its gain in whole dB, e.g. "800 Hz - 2 kHz" and, on
// a second line, "Gain +3 dB".
QString BandHint(float lowHz, float highHz, float gainDb);

// The preset's bytes for the gains of bands 0 ... 9: each gain rounded to the nearest whole dB
// (halves away from zero), limited to -128 ... 127, as a two's-complement byte.
std::array<uint8_t, TEqForm::kBandCount>
EqPresetBytes(const std::array<float, TEqForm::kBandCount>& gains);
