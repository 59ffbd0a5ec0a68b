// The configuration dialog TConfigForm (object ConfigForm): whether the disc keeps playing after
// the program exits, the recording and playback devices and the sample rate of the audio monitor
// chain, the CDDB server, and the "CD-ROM Properties" button that opens the CD drive dialog.
//
// Every choice takes effect and is stored in the settings key at the moment it is made, inside
// the handler of the control that changed; OK and Cancel only close the dialog, keeping all
// changes. The dialog is modeless, made anew for every request (the player window's
// PropbtnClick fills in the stored values) and destroyed when it closes.
//
// Failures: an error of a chain operation, of the mixer routing or of a settings write stops
// the handler at that step, so nothing after it is stored; it goes to the application's general
// error report and the dialog stays open.
//
// Thread: the user-interface thread only. The chain's audio threads are reached only through
// the chain operations.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TCdDriveDialog;
class TBitCheckBox;
class TMonitorChain;

// A group of radio buttons laid out in columns, items filling each column top-down before the
// next. ItemIndex is the checked item (-1: none). OnClick is raised when the user checks another
// item, not when the checked one is clicked again and not for SetItemIndex.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns,
                QWidget* parent = nullptr);

    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    int Count() const { return static_cast<int>(FButtons.size()); }

    std::function<void(QObject* sender)> OnClick;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ButtonClicked(int index);
    void PlaceButtons();

    std::vector<QRadioButton*> FButtons;
    int FColumns;
    int FItemIndex = -1;
};

// The longest device name the lists show; longer names the system reports are cut to it.
inline constexpr int MaxDeviceNameChars = 31;
// A device name as the lists show it: the first 31 characters.
QString DeviceListName(const std::string& name);

// Selects entry `position` of a drop-down list; a position outside the list leaves it without a
// selection.
void SelectListPosition(QComboBox* list, int position);
// The sample-rate item for a rate in Hz: 8000 -> 0, 11025 -> 1, 22050 -> 2, anything else -> 3.
int SampleRateItem(int hz);

// The configuration dialog's check-box glyph, 13 x 13, in the system's plain dialog style: a
// framed white box (light grey while disabled) holding a tick when checked (grey while disabled).
QImage DialogCheckBoxGlyph(bool checked, bool enabled);

class TConfigForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 500;
    static constexpr int kClientHeight = 285;

    // Builds the dialog from its definition as a window of its own owned by owner (so destroyed
    // with it at the latest), centred on the screen, and runs FormCreate. chain is the running
    // audio monitor chain, which must outlive the dialog's handlers; sourceInUse is what the CD
    // device was given at start-up, for the CD drive dialog.
    TConfigForm(QWidget* owner, TMonitorChain& chain, const std::string& sourceInUse);
    ~TConfigForm() override;

    // ---- Controls (the dialog's definition) ----
    QTabWidget* PageControl1;
    QWidget* TabSheet1; // "Preferences"
    QPushButton *btnOk, *btnCancel;
    QGroupBox* GroupBox1; // "  General Properties  "
    TBitCheckBox* StopCd;
    QPushButton* CdBtn;
    QLabel* Label15;
    QGroupBox* GroupBox2; // "  Wave Device Setup  "
    QLabel *Label1, *Label14;
    QComboBox *WaveIn, *WaveOut;
    QGroupBox* GroupBox3; // "  CDDB Settings  "
    QLabel* Label13;
    QComboBox* CddbCOmbo;
    TBitCheckBox* MusicBrainzFirst; // "MusicBrainz first", in GroupBox3 above the server list
    TRadioGroup* SampleRateGrp;
    // The CD drive dialog while it is open.
    QPointer<TCdDriveDialog> CdProps;

    // ---- The dialog's own events ----
    // Fills the device lists: the recording devices' names in index order, then the playback
    // devices', each at most 31 characters.
    void FormCreate();
    // Puts the keyboard focus on StopCd.
    void FormShow();
    // The dialog is destroyed once closed.
    void FormClose();
    // Key presses of StopCd, WaveIn, WaveOut, CddbCOmbo, MusicBrainzFirst and of the form itself:
    // Escape (27) closes the dialog; every other key is left to the control.
    void CheckKey(QObject* sender, char& key);

    // ---- Handlers ----
    // Each lets errors through to its caller (see the failure note above).
    void StopCdClick();
    void CdBtnClick();
    void WaveInChange();
    void WaveOutChange();
    void CddbCOmboChange();
    // Stores "MusicBrainz": "1" when checked, "0" when not.
    void MusicBrainzFirstClick();
    void SampleRateGrpClick();
    void btnOkClick();
    void btnCancelClick();

    // The index of the recording (playback) device whose name, as the lists show it, equals
    // text exactly; all devices are compared in index order and the last match wins. Nothing
    // when no device has that name.
    std::optional<int> FindRecordDeviceByName(const QString& text) const;
    std::optional<int> FindPlaybackDeviceByName(const QString& text) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    std::vector<QString> DeviceListNames(bool recording) const;

    TMonitorChain& FChain;
    std::string FSourceInUse;
};
