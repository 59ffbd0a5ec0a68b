// The player window TMainForm (object MainForm): the small borderless skinned window with the LED
// readout, the transport buttons, the track buttons and the flat buttons; the tray icon with its
// menus; and, for the life of the process, every long-lived object of the program: the CD device
// MediaPlayer, the disc monitor CdInfo, the audio monitor chain, the 100 ms readout timer.
//
// The window keeps the whole play state in its fields (DeviceOpen, DiscPresent, CurrentTrack,
// Paused, PlayStarted, ReadoutLive, TimeMode, CddbUpdated, MonitorOn, Dragging, LastDragPoint).
// Every transport command goes through MediaPlayerClick with a button kind; the disc monitor's
// events, the end-of-play notice of the CD device and the readout timer drive the rest.
//
// Thread: everything here runs on the user-interface thread. The CD device reports the end of a
// play request as a queued call on this thread; the chain's devices stream on threads of their
// own but are only started, stopped and closed from here.
#pragma once

#include "discinfo/MMCDInfo.h"
#include "equalizer/EqUnit.h"
#include "equalizer/MonitorChain.h"
#include "platform/cdaudio/CDAudio.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QTimer;
class TConnectorIdle;
class TBitmapButton;
class TFlatButton;
class TImage;
class TLedDigit;
class TLedLabel;
class TLedPanel;
class TMenuItem;
class TPopupMenu;
class TTextLabel;
class TTrayIcon;

// The button kinds of the media player control, through which every transport command is
// dispatched. btStep serves as fast forward, btBack as rewind; btRecord is never raised.
enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };

// The application title before any display text, and the prefix of every later one.
inline const QString ApplicationTitle = QStringLiteral("Orvane's Sonmira Standard Edition");
inline const QString TitlePrefix = QStringLiteral("Sonmira Std. - ");
// The tray icon's tooltip.
inline const QString TrayHint = QStringLiteral("Orvane's Sonmira Standard");

// The texts of the readout's three time modes (the hint of the minutes, colon and seconds).
QString TimeModeHint(int mode);

// ---- Window geometry: plain functions ----------------------------------------------------

// The top edge used when no position is stored: the window centred vertically in the primary
// screen's available area (the part panels leave free), never above it, so the whole window is
// on that screen.
int DefaultTopEdge(const QRect& available, int windowHeight);

// One step of dragging a borderless window: the current top-left corner is first brought back
// onto the screen (top, then left clamped to 0; then top and left clamped to screen size minus
// window size, in that order), then the mouse step is added. Because the clamp comes before the
// step, the window may end up to one step beyond an edge; the next step brings it back.
QPoint DragStep(const QPoint& topLeft, const QPoint& delta, const QSize& window,
                const QSize& screen);

// Where the equalizer window docks: directly below the 115-pixel-high player window, with the
// same left edge.
QPoint DockedBelow(const QPoint& mainTopLeft);

// What the window is made with: the CD device's source (or a factory for its drive, which wins)
// and the backend that moves the monitor chain's audio (none: the chain keeps its state only).
struct TMainFormSetup {
    TCdSource Source;
    TCDAudio::TDriveFactory DriveFactory;
    TMonitorBackend* MonitorBackend = nullptr;
};

class TMainForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 367;
    static constexpr int kHeight = 115;

    // Builds the window from its definition and runs FormCreate. An error that FormCreate does
    // not handle is shown in the error box; the window then stays as far as it was set up.
    explicit TMainForm(const TMainFormSetup& setup, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Controls (the window's definition) ----
    TLedLabel* Display;
    TTextLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    TLedDigit* Minus;
    TLedPanel* dMin;
    TLedDigit* dColon;
    TLedPanel* dSec;
    TLedPanel* dTrack;
    TLedPanel* lTotal;
    TImage* Image1;
    std::array<TTextLabel*, 9> Tracks; // t1 ... t9
    TFlatButton *CddbBtn, *MinimizeBtn, *CloseBtn, *Propbtn, *btnEject, *EqBtn;
    TBitmapButton *btnStop, *btnPlay, *btnPause, *btnPrev, *btnRew, *btnFF, *btnNext;

    // ---- Non-visual members ----
    TCDAudio* MediaPlayer;
    TMMCDInfo* CdInfo;
    QTimer* TimeTimer;
    TMonitorChain Chain; // WaveIn -> Buffer -> Equalizer -> WaveOut -> Connector
    // Refreshes the level meters the connector feeds, in the event loop's idle time.
    TConnectorIdle* LevelRefresh;
    TTrayIcon* CoolTrayIcon1;
    TPopupMenu* TrayPopup;
    TPopupMenu* TracksMenu;
    TMenuItem *NoDisc1, *Eject1, *Play1, *Pause1, *Stop1, *PrevTrack1, *NextTrack1, *RetreiveCDDB1,
        *Configuration1, *ShowEQ1, *Exit1;
    // The equalizer window while it is shown (none while it does not exist).
    QPointer<TEqForm> EqForm;

    // Raised after the window has closed (the program's exit hangs on it).
    std::function<void()> OnClosed;

    // ---- Play state ----
    bool DeviceOpen = false;
    bool DiscPresent = false;
    int CurrentTrack = 0;
    bool Paused = false;
    bool PlayStarted = false;
    bool ReadoutLive = false;
    int TimeMode = 0;
    bool CddbUpdated = false;
    bool MonitorOn = false;
    bool Dragging = false;
    QPoint LastDragPoint;

    // ---- Start-up, show, close ----
    void FormCreate();
    // Shows the window as the program's start does; with equalizer (--equalizer) the equalizer
    // window then opens as "Eq" opens it.
    void ShowAtStart(bool equalizer);
    void FormShow();
    void FormClose();
    void CloseBtnClick();
    void Exit1Click();
    void MinimizeBtnClick();
    void CoolTrayIcon1DblClick();
    // A later start of the program asks for the window: it comes forward (restored from the
    // tray as the double click does).
    void RaiseRequest();
    // A later start of the program was given a disc (a disc image, a ripped disc's cue sheet or
    // a device node): the window comes forward, what plays stops, the device opens that source
    // (the analogue drive keeps its device node) and its disc plays from track 1. A source
    // that cannot be opened leaves the device unavailable and says why in an error box, as the
    // CD drive dialog would.
    void OpenSourceRequest(const std::string& source);
    void NotifyMouseDown(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                         const QPoint& pos);
    void NotifyMouseMove(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                         const QPoint& pos);
    void NotifyMouseUp(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                       const QPoint& pos);
    // Writes the window's place as "XPos" (its top edge) and "YPos" (its left edge), after every
    // step of a drag of this window or of the equalizer window. A settings file that cannot be
    // written is ignored here (it must not put an error box on every mouse move).
    void WritePosition();

    // ---- Transport ----
    void btnPlayClick();
    void btnPauseClick();
    void btnStopClick();
    void btnNextClick();
    void btnPrevClick();
    void btnFFClick();
    void btnRewClick();
    void btnEjectClick();
    // The media player control's click(kind): raises MediaPlayerClick with the default action
    // asked for; the handler clears it.
    void ClickMediaPlayer(TMPBtnType kind);
    void MediaPlayerClick(QObject* sender, TMPBtnType button, bool& doDefault);
    void MediaPlayerNotify(QObject* sender);
    void t1Click(QObject* sender);
    void ChangeTrack(bool play);
    // The jump of fast forward and rewind: plays from point (packed TMSF) to the end of its
    // track, leaving the start-of-playback effects as they are.
    void JumpTo(uint32_t point);
    // Raised after a command has moved the disc to a new point (ChangeTrack, JumpTo).
    std::function<void()> OnMoved;
    void EjectOrLoad();
    uint32_t TrackStartPos(int track) const;
    uint32_t TrackEndPos(int track) const;
    void CdInfoReady(QObject* sender);
    void CdInfoDoorOpen(QObject* sender);
    void CdInfoTimer(QObject* sender);

    // ---- Readout and display text ----
    void TimeTimerTimer();
    uint32_t ReadoutTime() const;
    void ShowTime(uint32_t value);
    void TimeModeChange();
    void SetDisplayText(const QString& text);
    void UpdateDisplayText();
    // The bitmap resource Image1 shows ("IND_PLAY", "IND_PAUSE", "IND_STOP").
    QString Indicator() const { return FIndicator; }

    // ---- Menus ----
    void BuildTracksMenu();

    // ---- Other windows ----
    // The CDDB lookup for the disc; on success the display text and the track menus follow.
    void CddbBtnClick();
    // Opens a new configuration dialog showing the stored settings (two requests, two dialogs).
    void PropbtnClick();
    // "Eq" and the tray's "Show EQ" (nothing while this window is not visible): creates the
    // equalizer window, docks it below this one, shows it and feeds its meters; or, when it
    // exists, slides it 116 pixels up behind this window (29 steps of 4, letting window messages
    // run after each), stops feeding the meters and destroys it. A request that arrives while
    // it slides away is ignored: the window is going already.
    void EqBtnClick();

    // ---- Helpers over the disc entry and the settings ----
    // The number of play-list entries the transport steps through: the entry's NumPlay, but
    // never more than the disc has tracks.
    int PlayCount() const;
    // The title of track (1-based): the entry's title, or "Track n" when the entry has fewer
    // titles than the disc has tracks.
    QString TrackTitle(int track) const;
    // Artist + "/" + Title, at most 99 characters.
    QString DiscText() const;
    bool GetStopOnExit() const;
    int GetPlaybackDevice() const;
    int GetRecordDevice() const;
    int GetCddbIndex() const;
    int GetSampleRate() const;
    void LoadEqPreset();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void ShowIndicator(const QString& name);
    // Replaces the play indicator with the stop indicator when the disc does not play.
    void ShowStopUnlessPlaying();
    void StartOfPlayback();
    void StartMonitorWithReport();
    // While a track of the play list plays to its end: queues the next entry to follow it on
    // the disc without a seam (its end is then reported as the next entry's start is heard).
    void CueNextEntry();
    void EnableTrackButtons();

    QString FIndicator;
    // True while the equalizer window slides away.
    bool FEqClosing = false;
    bool FFirstShowDone = false;
};
