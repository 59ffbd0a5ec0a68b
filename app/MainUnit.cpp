/*
 * Runs the player's main window: it builds the skinned controls, the tray icon and its menus, and
 * drives a TCDAudio player, a TMMCDInfo disc monitor and Chain, the audio chain that carries the
 * disc's sound through the equalizer. Every transport button and tray item ends in
 * MediaPlayerClick, which moves the player and keeps the shared state in step: CurrentTrack,
 * DiscPresent, DeviceOpen, Paused, PlayStarted and ReadoutLive. The disc monitor's callbacks and
 * the player's notify report discs arriving and leaving and tracks ending, and a 100 ms timer
 * redraws the time readout and the display line. The constructor runs FormCreate, the first
 * requested show polls the disc monitor and runs FormShow, and closing runs FormClose before
 * OnClosed is called from the event loop.
 */
#include "app/MainUnit.h"

#include "cddb/CddbStore.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/PopupMenu.h"
#include "platform/TrayIcon.h"
#include "platform/audio/ConnectorIdle.h"
#include "platform/widgets/BitCheckBox.h"
#include "platform/widgets/LedControls.h"
#include "platform/widgets/MMLevel.h"
#include "platform/widgets/Skin.h"
#include "platform/widgets/SkinButtons.h"
#include "platform/widgets/SkinImages.h"
#include "settings/PropCfg.h"
#include "settings/SettingsStore.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

const QString kDeviceUnavailable = QStringLiteral("Device Unavailable");
const QString kNoDisc = QStringLiteral("No Disc");
// Width of the LED display line in characters; longer text scrolls (see SetDisplayText).
constexpr int kDisplayChars = 22;
// DiscText cuts "Artist/Title" to this many code points.
constexpr int kDiscTextChars = 99;
// How far FF and Rew jump within a track.
constexpr int kStepSeconds = 5;

QSize PrimaryScreenSize() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window's own size stands in, so DragStep pins the window at
    // (0,0) plus the drag delta.
    return screen ? screen->geometry().size() : QSize(TMainForm::kWidth, TMainForm::kHeight);
}

QRect PrimaryAvailableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen DefaultTopEdge gets a window-sized area and returns 0.
    return screen ? screen->availableGeometry()
                  : QRect(0, 0, TMainForm::kWidth, TMainForm::kHeight);
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// A packed readout value from whole seconds; a remaining time below zero reads 0:00.
uint32_t ReadoutValue(uint32_t track, int seconds) {
    // 125 seconds on track 3 gives MakeTMSF(3, 2, 5, 0), which reads 2:05; -3 seconds reads 0:00.
    seconds = std::max(seconds, 0);
    return MakeTMSF(track, static_cast<uint32_t>(seconds / 60), static_cast<uint32_t>(seconds % 60),
                    0);
}

} // namespace

QString TimeModeHint(int mode) {
    // Any mode other than 1 or 2 reads as elapsed track time, which matches the hint set on the
    // digits at creation.
    switch (mode) {
    case 1:
        return QStringLiteral("Timer Mode : Track Time Remaining");
    case 2:
        return QStringLiteral("Timer Mode : Disc Time Remaining");
    default:
        return QStringLiteral("Timer Mode : Track Time Elapsed");
    }
}

// ---- Window geometry -----------------------------------------------------------------------

int DefaultTopEdge(const QRect& available, int windowHeight) {
    // Centres vertically within the work area: a top of 0, a height of 1040 and a 120-pixel window
    // give 460; a window taller than the area sits at its top.
    return available.top() + std::max(0, (available.height() - windowHeight) / 2);
}

QPoint DragStep(const QPoint& topLeft, const QPoint& delta, const QSize& window,
                const QSize& screen) {
    // Clamps the current top-left into the screen and only then adds the delta: on an 800x600
    // screen with a 100x50 window, topLeft (-5,700) and delta (3,2) become (0,550) and give
    // (3,552).
    int top = topLeft.y(), left = topLeft.x();
    if (top <= 0)
        top = 0;
    if (left <= 0)
        left = 0;
    if (top >= screen.height() - window.height())
        top = screen.height() - window.height();
    if (left >= screen.width() - window.width())
        left = screen.width() - window.width();
    return QPoint(left + delta.x(), top + delta.y());
}

QPoint DockedBelow(const QPoint& mainTopLeft) {
    // The equalizer window sits flush under this one at the same x; dragging and opening both use
    // this.
    return mainTopLeft + QPoint(0, TMainForm::kHeight);
}

// ---- Creation ------------------------------------------------------------------------------

TMainForm::TMainForm(const TMainFormSetup& setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle(ApplicationTitle);
    setFixedSize(kWidth, kHeight);
    setFont(WindowFont(QStringLiteral("MS Sans Serif"), -11));

    // The player must exist before CdInfo (SetPlayer) and before any control handler can reach it.
    MediaPlayer = new TCDAudio(this);
    // A drive factory takes precedence over setup.Source.
    if (setup.DriveFactory)
        MediaPlayer->SetDriveFactory(setup.DriveFactory);
    else
        MediaPlayer->SetSource(setup.Source);
    MediaPlayer->OnNotify = [this](QObject* sender) { MediaPlayerNotify(sender); };

    CdInfo = new TMMCDInfo(this);
    CdInfo->SetPlayer(MediaPlayer);
    CdInfo->OnTimer = [this](QObject* sender) { CdInfoTimer(sender); };
    CdInfo->OnReady = [this](QObject* sender) { CdInfoReady(sender); };
    CdInfo->OnDoorOpen = [this](QObject* sender) { CdInfoDoorOpen(sender); };

    Chain.SetBackend(setup.MonitorBackend);
    // Each wave device closes itself once stopped, so a stopped chain holds no open device.
    Chain.WaveIn.OnStop = [](TWaveDevice& sender) { sender.Close(); };  // WaveInStop
    Chain.WaveOut.OnStop = [](TWaveDevice& sender) { sender.Close(); }; // WaveOutStop
    // Refreshes the level meters from Chain.Connector; the destructor deletes it explicitly so it
    // never outlives the chain.
    LevelRefresh = new TConnectorIdle(Chain.Connector, this);

    // The controls come before the menus because CreateMenus hands Display its popup menu.
    CreateControls();
    CreateMenus();

    TimeTimer = new QTimer(this);
    TimeTimer->setInterval(100);
    connect(TimeTimer, &QTimer::timeout, this, [this] { TimeTimerTimer(); });
    TimeTimer->start();

    // An error while opening the device or loading settings is shown, and the window is still
    // fully built.
    try {
        FormCreate();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

TMainForm::~TMainForm() {
    // The menus hold raw pointers to each other; take the submenu away before either goes.
    if (NoDisc1)
        NoDisc1->AttachMenu(nullptr);
    // The equalizer window goes with the window that owns it.
    delete EqForm.data();
    Chain.CloseMonitor();
    // The meters' refresh lets go of the chain's connector while the chain is still there (as a
    // child it would go only after the window's members).
    delete LevelRefresh;
    // Cleared so nothing afterwards sees a dangling pointer.
    LevelRefresh = nullptr;
}

void TMainForm::CreateControls() {
    // The skin background is created first and lowered at the end, so it stays behind every later
    // sibling.
    auto* fill = new TFormFill(this);
    fill->SetBitmap(SkinBitmap(sbBackground));
    fill->setGeometry(0, 0, kWidth, kHeight);

    const QFont small = SmallFont();
    TLedStyle led;
    led.DrawInactive = false;

    Display = new TLedLabel(this);
    Display->setGeometry(7, 10, 352, 20);
    Display->SetNumChars(kDisplayChars);
    Display->SetCaption(QStringLiteral("Scanning ..."));
    // Drags started on the display move the whole frameless window, like drags on the window
    // itself.
    Display->OnMouseDown = [this](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers k,
                                  const QPoint& p) { NotifyMouseDown(s, b, k, p); };
    Display->OnMouseMove = [this](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers k,
                                  const QPoint& p) { NotifyMouseMove(s, b, k, p); };
    Display->OnMouseUp = [this](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers k,
                                const QPoint& p) { NotifyMouseUp(s, b, k, p); };

    auto label = [&](const char* caption, int x, int y, int w, int h) {
        auto* l = new TTextLabel(QString::fromLatin1(caption), this);
        l->setGeometry(x, y, w, h);
        l->setFont(small);
        l->SetTextColor(SkinLime());
        // Clicks and drags on the captions fall through to the window, so they drag it.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    Label1 = label("Min", 29, 39, 16, 11);
    Label2 = label("Sec", 61, 39, 16, 11);
    Label3 = label("Song", 104, 39, 22, 11);
    Label4 = label("of", 131, 57, 9, 11);
    Label5 = label("Total", 144, 39, 22, 11);

    // Clicking the minus sign or any of the time digits cycles the timer mode.
    auto timeModeClick = [this](QWidget*) { TimeModeChange(); };
    Minus = new TLedDigit(TLedSymbol::Minus, this);
    Minus->setGeometry(13, 52, 11, 21);
    Minus->SetStyle(led);
    Minus->SetLit(false);
    Minus->OnClick = timeModeClick;

    auto panel = [&](int x) {
        auto* p = new TLedPanel(this);
        p->setGeometry(x, 52, 23, 21);
        p->SetStyle(led);
        p->SetNumDigits(2);
        p->SetRange(0, 100);
        return p;
    };
    dMin = panel(26);
    dColon = new TLedDigit(TLedSymbol::Colon, this);
    dColon->setGeometry(49, 52, 11, 21);
    dColon->SetStyle(led);
    dSec = panel(59);
    dTrack = panel(105);
    lTotal = panel(145);
    for (QWidget* w :
         {static_cast<QWidget*>(dMin), static_cast<QWidget*>(dColon), static_cast<QWidget*>(dSec)})
        w->setToolTip(TimeModeHint(0));
    dMin->OnClick = timeModeClick;
    dColon->OnClick = timeModeClick;
    dSec->OnClick = timeModeClick;

    Image1 = new TImage(this);
    Image1->setGeometry(174, 62, 6, 11);

    // Nine track labels in a 3x3 grid: k=4 (track 5) sits at (227,53). Tag holds the track number
    // that t1Click reads; tracks above 9 are reachable only from the tracks menu.
    for (int k = 0; k < 9; ++k) {
        auto* t = new TTextLabel(QString::number(k + 1), this);
        t->setGeometry(215 + 12 * (k % 3), 41 + 12 * (k / 3), 10, 10);
        t->Tag = k + 1;
        t->SetColor(SkinGreen());
        t->SetTextColor(SkinWhite());
        t->setFont(small);
        t->SetAlignment(Qt::AlignCenter);
        t->setCursor(Qt::PointingHandCursor);
        t->OnClick = [this](QWidget* sender) { t1Click(sender); };
        Tracks[static_cast<size_t>(k)] = t;
    }

    const QImage face = FlatButtonFace();
    // The handler is a member-function pointer called on click; a null hint leaves the button
    // without a tooltip, as for Cddb.
    auto flat = [&](const char* caption, const char* hint, int x, int y,
                    void (TMainForm::*handler)()) {
        auto* b = new TFlatButton(this);
        b->setGeometry(x, y, 32, 17);
        b->SetFace(face);
        b->SetCaption(QString::fromLatin1(caption));
        b->setFont(small);
        if (hint)
            b->setToolTip(QString::fromLatin1(hint));
        b->OnClick = [this, handler](QWidget*) { (this->*handler)(); };
        return b;
    };
    CddbBtn = flat("Cddb", nullptr, 260, 40, &TMainForm::CddbBtnClick);
    MinimizeBtn = flat("Min", "Minimizes Application", 293, 40, &TMainForm::MinimizeBtnClick);
    CloseBtn = flat("Close", "Closes the Application", 326, 40, &TMainForm::CloseBtnClick);
    Propbtn = flat("Prop", "Displays the disc informations", 260, 59, &TMainForm::PropbtnClick);
    btnEject = flat("Eject", "Ejects or load the disc", 293, 59, &TMainForm::btnEjectClick);
    EqBtn = flat("Eq", "Displays the Equalizer Window", 326, 59, &TMainForm::EqBtnClick);

    auto bitmap = [&](int index, int x, void (TMainForm::*handler)()) {
        auto* b = new TBitmapButton(this);
        b->SetAutoSize(true);
        b->SetGlyphs(SkinBitmap(index), 3);
        b->move(x, 83);
        b->OnClick = [this, handler](QWidget*) { (this->*handler)(); };
        return b;
    };
    btnStop = bitmap(sbStop, 8, &TMainForm::btnStopClick);
    btnPlay = bitmap(sbPlay, 58, &TMainForm::btnPlayClick);
    btnPause = bitmap(sbPause, 108, &TMainForm::btnPauseClick);
    btnPrev = bitmap(sbPrev, 158, &TMainForm::btnPrevClick);
    btnRew = bitmap(sbRew, 208, &TMainForm::btnRewClick);
    btnFF = bitmap(sbFF, 258, &TMainForm::btnFFClick);
    btnNext = bitmap(sbNext, 308, &TMainForm::btnNextClick);

    // Lowered after every sibling exists; lowering it earlier would leave later controls above it
    // anyway, but here it also goes below the earlier ones.
    fill->lower();
}

void TMainForm::CreateMenus() {
    // TracksMenu is filled by BuildTracksMenu and hangs under NoDisc1 while a disc is present.
    TracksMenu = new TPopupMenu(this);
    TrayPopup = new TPopupMenu(this);
    auto item = [&](const char* caption, void (TMainForm::*handler)()) {
        return TrayPopup->Add(QString::fromLatin1(caption),
                              [this, handler](TMenuItem*) { (this->*handler)(); });
    };
    // NoDisc1 is the tray menu's first item: its caption is the disc's artist and title or "No
    // Disc", and BuildTracksMenu attaches or detaches its submenu.
    NoDisc1 = TrayPopup->Add(kNoDisc);
    TrayPopup->AddSeparator(); // N5
    Eject1 = item("Eject", &TMainForm::btnEjectClick);
    TrayPopup->AddSeparator(); // N1
    Play1 = item("Play", &TMainForm::btnPlayClick);
    Pause1 = item("Pause", &TMainForm::btnPauseClick);
    Stop1 = item("Stop", &TMainForm::btnStopClick);
    PrevTrack1 = item("Prev Track", &TMainForm::btnPrevClick);
    NextTrack1 = item("Next Track", &TMainForm::btnNextClick);
    TrayPopup->AddSeparator(); // N2
    RetreiveCDDB1 = item("Retreive CDDB", &TMainForm::CddbBtnClick);
    TrayPopup->AddSeparator(); // N3
    Configuration1 = item("Configuration", &TMainForm::PropbtnClick);
    ShowEQ1 = item("Show EQ", &TMainForm::EqBtnClick);
    TrayPopup->AddSeparator(); // N4
    Exit1 = item("Exit", &TMainForm::Exit1Click);

    // The display line offers the same tracks menu that NoDisc1 carries in the tray.
    Display->SetPopupMenu(TracksMenu->Menu());

    CoolTrayIcon1 = new TTrayIcon(this);
    CoolTrayIcon1->SetIcon(TrayIcon());
    CoolTrayIcon1->SetHint(TrayHint);
    CoolTrayIcon1->SetPopupMenu(TrayPopup);
    // Double-clicking the tray icon restores and raises a hidden or minimised window.
    CoolTrayIcon1->OnDblClick = [this] { CoolTrayIcon1DblClick(); };
    CoolTrayIcon1->Show();
}

void TMainForm::FormCreate() {
    try {
        // A failed open leaves DeviceOpen false, and CdInfoTimer then retries at every tick of the
        // disc monitor.
        MediaPlayer->Open();
        DeviceOpen = true;
    } catch (const std::exception&) {
        Display->SetCaption(kDeviceUnavailable);
        DiscPresent = false;
        DeviceOpen = false;
    }
    // EqBtnClick reads this to enable the meters' connector when the equalizer opens.
    MonitorOn = true;
    try {
        // Only ERegistryError is caught here; any other exception reaches the constructor's
        // handler and skips the remaining steps.
        LoadEqPreset();
    } catch (const ERegistryError& e) {
        // A damaged preset must not leave the window half set up: start flat and say why.
        std::fprintf(stderr, "sonmira: %s; the equalizer starts flat\n", e.what());
    }
    BuildTracksMenu();
    // The devices and the sample rate are set before the mixer routing is attempted.
    Chain.SetPlaybackDevice(GetPlaybackDevice());
    Chain.SetRecordDevice(GetRecordDevice());
    Chain.SetMonitorSampleRate(GetSampleRate());
    try {
        // A routing failure is only reported: playback can still be tried.
        Chain.RouteCdToRecording();
    } catch (const std::exception&) {
        ShowMessageBox(TMessageType::Information,
                       QStringLiteral("Cannot set the mixer options ! Please consult the "
                                      "documentation and see how this problem can be fixed !"));
    }
    TApplication::SetHintPause(1);
    // PlayStarted false keeps Pause inert until the first Play.
    ShowIndicator(QStringLiteral("IND_STOP"));
    PlayStarted = false;
}

void TMainForm::FormShow() {
    // A stored value of another type counts as absent: settings never stop the window.
    auto stored = [](const char* name, int def) {
        const std::string key = SettingsKey;
        try {
            if (SettingValueExists(HKEY_CURRENT_USER, key + "\\" + name))
                return ReadSettingValue(HKEY_CURRENT_USER, key, name, def);
        } catch (const ERegistryError& e) {
            std::fprintf(stderr, "sonmira: %s; the window's default position is used\n", e.what());
        }
        return def;
    };
    // XPosName holds the top edge and YPosName the left edge, the same pairing that WritePosition
    // writes; without stored values the window is centred vertically at the left edge.
    const int top = stored(XPosName, DefaultTopEdge(PrimaryAvailableArea(), kHeight));
    const int left = stored(YPosName, 0);
    move(left, top);
    try {
        // Puts the player and the readout in their stopped state: track 1, the readout frozen, the
        // monitor closed.
        btnStopClick();
    } catch (const std::exception&) {
        // Typically "No MCI device open": the window shows the panels reset all the same.
    }
    dMin->SetValue(0);
    dSec->SetValue(0);
    // With a disc the Stop command has left it standing at the track Play starts.
    dTrack->SetValue(DiscPresent ? CurrentTrack : 0);
    // lTotal shows the disc's track count even before any play.
    lTotal->SetValue(CdInfo->NumTracks());
}

void TMainForm::FormClose() {
    try {
        Chain.RestoreCdPlayback();
    } catch (const std::exception&) {
    }
    if (!GetStopOnExit()) {
        try {
            MediaPlayer->Stop();
        } catch (const std::exception&) {
        }
    }
    // Unlike CloseMonitor, StopMonitor lets what the chain already holds play out before closing
    // (see MediaPlayerNotify).
    Chain.StopMonitor();
}

void TMainForm::ShowAtStart(bool equalizer) {
    show();
    // "Eq" does nothing before the window is visible, which show() has made it.
    if (equalizer)
        EqBtnClick();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show that the program asked for (start, restore from the tray); the window system's own
    // (un-minimising) does not count as becoming visible.
    if (event->spontaneous())
        return;
    if (!FFirstShowDone) {
        // The disc monitor takes its first look now rather than at its first tick, half a
        // second on: the first picture shows the disc in the drive, and Play works from it.
        FFirstShowDone = true;
        CdInfo->Poll();
    }
    // Runs on each requested show, the tray restore included, not only the first.
    FormShow();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The program always ends: an error of the closing steps (a sound card that has gone and
    // cannot stop) is shown, and the window still closes and the program still quits.
    try {
        FormClose();
    } catch (...) {
        ShowException(std::current_exception());
    }
    event->accept();
    // Hidden so the tray offers no menu for a window that is closing.
    CoolTrayIcon1->Hide();
    if (OnClosed)
        QTimer::singleShot(0, this, [this] {
            if (OnClosed)
                OnClosed();
        });
}

void TMainForm::CloseBtnClick() {
    close();
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::MinimizeBtnClick() {
    if (TTrayIcon::SystemTrayAvailable())
        hide();
    else
        showMinimized(); // without a tray there would be no way back to a hidden window
}

void TMainForm::CoolTrayIcon1DblClick() {
    // A minimised window is restored first; a hidden one (minimised to the tray) needs show().
    if (isMinimized())
        showNormal();
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void TMainForm::RaiseRequest() {
    CoolTrayIcon1DblClick();
}

void TMainForm::OpenSourceRequest(const std::string& source) {
    RaiseRequest();
    // An analogue source plays through the drive's own output, so no path is switched.
    if (MediaPlayer->Source().Analog)
        return;
    // The old disc is stopped and its chain closed before the player's source is replaced.
    if (DeviceOpen && DiscPresent)
        btnStopClick();
    if (Chain.MonitorRunning())
        Chain.CloseMonitor();
    // Only the path changes; the rest of the current source, its Analog flag included, is kept.
    TCdSource next = MediaPlayer->Source();
    next.Path = source;
    MediaPlayer->SetSource(next);
    // Stays false until the disc monitor reports the new disc through CdInfoReady.
    DiscPresent = false;
    try {
        MediaPlayer->Open();
        DeviceOpen = true;
    } catch (const std::exception& e) {
        DeviceOpen = false;
        Display->SetCaption(kDeviceUnavailable);
        lTotal->SetValue(0);
        BuildTracksMenu();
        ShowStopUnlessPlaying();
        ShowMessageBox(TMessageType::Error, QString::fromStdString(e.what()));
        return;
    }
    // The disc monitor identifies the new disc now rather than at its next tick.
    CdInfo->Rescan();
    CdInfo->Poll();
    // True only if the Poll above has already run CdInfoReady for the new disc.
    if (DiscPresent)
        btnPlayClick();
}

// ---- Dragging ------------------------------------------------------------------------------

void TMainForm::NotifyMouseDown(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers,
                                const QPoint& pos) {
    if (button != Qt::LeftButton)
        return;
    Dragging = true;
    // Stored in global coordinates because the window moves under the cursor; local points would
    // shift with each move.
    LastDragPoint = sender->mapToGlobal(pos);
}

void TMainForm::NotifyMouseMove(QWidget* sender, Qt::MouseButton, Qt::KeyboardModifiers,
                                const QPoint& pos) {
    if (!Dragging)
        return;
    const QPoint p = sender->mapToGlobal(pos);
    const QPoint d = p - LastDragPoint;
    const QPoint topLeft = DragStep(this->pos(), d, size(), PrimaryScreenSize());
    move(topLeft);
    if (EqForm) {
        // The equalizer follows, staying docked and the same size as this window.
        EqForm->move(DockedBelow(topLeft));
        EqForm->resize(size());
    }
    // Advances by exactly the delta applied, so the next move measures from this point.
    LastDragPoint += d;
    // Written at every step of the drag, so the last position survives an abrupt exit.
    WritePosition();
}

void TMainForm::WritePosition() {
    try {
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, XPosName, y());
        WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, YPosName, x());
    } catch (const ERegistryError&) {
        // The window simply starts at its old place next time.
    }
}

void TMainForm::NotifyMouseUp(QWidget*, Qt::MouseButton button, Qt::KeyboardModifiers,
                              const QPoint&) {
    if (button == Qt::LeftButton)
        Dragging = false;
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    NotifyMouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no pressed button; whether to drag depends only on Dragging.
    NotifyMouseMove(this, Qt::NoButton, event->modifiers(), event->position().toPoint());
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    NotifyMouseUp(this, event->button(), event->modifiers(), event->position().toPoint());
}

// ---- Transport -----------------------------------------------------------------------------

void TMainForm::btnPlayClick() {
    // A running chain means the disc is already playing or paused; Stop, Eject, the end of the
    // play list and an opened tray all close it so that Play works again.
    if (!DiscPresent || Chain.MonitorRunning())
        return;
    const int id = Chain.WaveIn.DeviceID();
    const TWaveFormat format = Chain.WaveIn.Format();
    // When recording and playback share one device, that device must run both ways at once in
    // WaveIn's format, or nothing plays.
    if (id == Chain.WaveOut.DeviceID() && !Chain.CanRunFullDuplex(id, &format)) {
        ShowMessage(QStringLiteral("Your WaveDevice cannot handle the current Wave Format in Full "
                                   "Duplex Mode !") +
                    QChar(13) + QStringLiteral("Consult the documentation about this problem !"));
        return;
    }
    ClickMediaPlayer(btPlay);
}

void TMainForm::btnPauseClick() {
    // Pause does nothing until something has played.
    if (PlayStarted)
        ClickMediaPlayer(btPause);
}

void TMainForm::btnStopClick() {
    ClickMediaPlayer(btStop);
}
void TMainForm::btnNextClick() {
    ClickMediaPlayer(btNext);
}
void TMainForm::btnPrevClick() {
    ClickMediaPlayer(btPrev);
}
void TMainForm::btnFFClick() {
    ClickMediaPlayer(btStep);
}
void TMainForm::btnRewClick() {
    ClickMediaPlayer(btBack);
}
void TMainForm::btnEjectClick() {
    ClickMediaPlayer(btEject);
}

void TMainForm::ClickMediaPlayer(TMPBtnType kind) {
    // doDefault is only an out-parameter; MediaPlayerClick clears it.
    bool doDefault = true;
    MediaPlayerClick(MediaPlayer, kind, doDefault);
}

uint32_t TMainForm::TrackStartPos(int track) const {
    // Track-relative position 0:00:00 of the track.
    return MakeTMSF(static_cast<uint32_t>(track), 0, 0, 0);
}

uint32_t TMainForm::TrackEndPos(int track) const {
    // Track 3 of length 4:05:10 gives TMSF(3, 4, 5, 10), the end of that track.
    const uint32_t length = MediaPlayer->TrackLength(track);
    return MakeTMSF(static_cast<uint32_t>(track), MSFMinute(length), MSFSecond(length),
                    MSFFrame(length));
}

void TMainForm::StartOfPlayback() {
    ShowIndicator(QStringLiteral("IND_PLAY"));
    // PlayStarted lets Pause act; ReadoutLive lets the timer update the digits.
    PlayStarted = true;
    ReadoutLive = true;
}

void TMainForm::StartMonitorWithReport() {
    try {
        Chain.StartMonitor();
    } catch (const std::exception& e) {
        // On failure the disc is stopped as well, so it does not go on playing with no sound chain
        // running.
        std::fprintf(stderr, "sonmira: cannot start the sound: %s\n", e.what());
        try {
            MediaPlayer->Stop();
        } catch (const std::exception&) {
        }
        ShowMessageBox(TMessageType::Error,
                       QStringLiteral("There was an error starting the wave recording device !"));
    }
}

void TMainForm::MediaPlayerClick(QObject*, TMPBtnType button, bool& doDefault) {
    doDefault = false;
    TCDAudio& mp = *MediaPlayer;
    switch (button) {
    case btPlay: {
        // The end position is set only below the disc's last track; the last track plays to the
        // end of the disc.
        const int t = static_cast<int>(TMSFTrack(mp.Position()));
        if (t < mp.Tracks())
            mp.SetEndPos(TrackEndPos(t));
        if (Paused) {
            // Resumes a pause and restarts a stop; any other mode only clears Paused.
            if (mp.Mode() == mpPaused)
                mp.Resume();
            else if (mp.Mode() == mpStopped)
                mp.Play();
            Paused = false;
            // A resume after Stop or after the end of the play list finds the chain idle: it
            // starts with the disc, so the equalizer is heard again.
            if (!Chain.MonitorRunning())
                StartMonitorWithReport();
        } else {
            mp.Play();
            if (!Chain.MonitorRunning())
                StartMonitorWithReport();
        }
        // Queues the next entry so play runs on into it without a seam.
        CueNextEntry();
        StartOfPlayback();
        break;
    }
    case btPause:
        // Pause toggles: when not playing it does what Play does.
        if (mp.Mode() == mpPlaying) {
            mp.Pause();
            Paused = true;
            ShowIndicator(QStringLiteral("IND_PAUSE"));
        } else {
            const int t = static_cast<int>(TMSFTrack(mp.Position()));
            if (t < mp.Tracks())
                mp.SetEndPos(TrackEndPos(t));
            if (mp.Mode() == mpPaused)
                mp.Resume();
            else if (mp.Mode() == mpStopped)
                mp.Play();
            Paused = false;
            if (!Chain.MonitorRunning())
                StartMonitorWithReport();
            CueNextEntry();
            StartOfPlayback();
        }
        break;
    case btStop:
        mp.Stop();
        // Stop always leaves the player at track 1, seeked there and with its readout frozen.
        CurrentTrack = 1;
        ChangeTrack(false);
        Chain.CloseMonitor();
        dMin->SetValue(0);
        dSec->SetValue(0);
        ShowIndicator(QStringLiteral("IND_STOP"));
        PlayStarted = false;
        break;
    case btNext:
        // Past the last entry of the play list, Next wraps to track 1 and stops.
        if (CurrentTrack < PlayCount()) {
            ++CurrentTrack;
        } else {
            // Past the last entry the player stands where Stop leaves it: a chain left running
            // (playing or paused) would keep Play from doing anything.
            CurrentTrack = 1;
            mp.Stop();
            Chain.CloseMonitor();
        }
        // The player plays the new track only if it was playing; after the wrap it is stopped, so
        // it only seeks.
        ChangeTrack(mp.Mode() == mpPlaying);
        break;
    case btPrev: {
        const uint32_t pos = mp.Position();
        const int t = static_cast<int>(TMSFTrack(pos));
        // Goes back one entry only when the position stands at the very second TrackPosition(t)
        // gives, otherwise the current track restarts from its start.
        if (CurrentTrack > 1 && TMSFToSeconds(mp.TrackPosition(t)) == TMSFToSeconds(pos))
            --CurrentTrack;
        ChangeTrack(mp.Mode() == mpPlaying);
        break;
    }
    case btStep: {
        if (mp.Mode() != mpPlaying)
            break;
        const uint32_t pos = mp.Position();
        const int t = static_cast<int>(TMSFTrack(pos));
        // At 3:50 in a 4:01 track, 235+5=240 fits within 241 and play jumps to 3:55; at 3:58, 243
        // does not fit and play moves to the next entry, wrapping to 1.
        const int target = TMSFToSeconds(pos) + kStepSeconds;
        const uint32_t end = TrackEndPos(t);
        if (TMSFToSeconds(end) >= target) {
            JumpTo(ReadoutValue(static_cast<uint32_t>(t), target));
        } else {
            CurrentTrack = CurrentTrack < PlayCount() ? CurrentTrack + 1 : 1;
            ChangeTrack(mp.Mode() == mpPlaying);
        }
        break;
    }
    case btBack: {
        if (mp.Mode() != mpPlaying)
            break;
        const uint32_t pos = mp.Position();
        int t = static_cast<int>(TMSFTrack(pos));
        // At 0:03 on entry 4, -2 moves to entry 3 at its length minus 5 seconds; on entry 1 it
        // restarts from 0:00.
        int target = TMSFToSeconds(pos) - kStepSeconds;
        if (target < 0) {
            if (CurrentTrack > 1) {
                --CurrentTrack;
                t = CurrentTrack;
                // Five seconds before the end of the previous track; the start of a track that
                // is shorter than that.
                target = std::max(0, TMSFToSeconds(TrackEndPos(t)) - kStepSeconds);
            } else {
                target = 0;
            }
        }
        JumpTo(ReadoutValue(static_cast<uint32_t>(t), target));
        break;
    }
    case btRecord:
        break;
    case btEject:
        // The chain is closed so that Play starts it afresh once a disc is back.
        if (Chain.MonitorRunning())
            Chain.CloseMonitor();
        EjectOrLoad();
        break;
    }
    // Runs after every button so that a refused or failed action leaves the stop indicator.
    ShowStopUnlessPlaying();
}

void TMainForm::EjectOrLoad() {
    // A device id of 0 means no device is open; the door is then left alone.
    if (MediaPlayer->DeviceID() == 0)
        return;
    // Passes true unless the player already reports mpOpen.
    MediaPlayer->SetDoor(MediaPlayer->Mode() != mpOpen);
}

void TMainForm::JumpTo(uint32_t point) {
    TCDAudio& mp = *MediaPlayer;
    // Plays from the point to the end of the point's own track, then queues the following entry.
    mp.SetStartPos(point);
    mp.SetEndPos(TrackEndPos(static_cast<int>(TMSFTrack(point))));
    mp.Play();
    CueNextEntry();
    if (OnMoved)
        OnMoved();
}

void TMainForm::ChangeTrack(bool play) {
    // Without a disc, track changes do nothing and CurrentTrack is kept.
    if (!DiscPresent)
        return;
    TCDAudio& mp = *MediaPlayer;
    mp.SetStartPos(TrackStartPos(CurrentTrack));
    if (play && CurrentTrack < mp.Tracks())
        mp.SetEndPos(TrackEndPos(CurrentTrack));
    if (play)
        mp.Play();
    else
        mp.Seek(TrackStartPos(CurrentTrack));
    if (play) {
        // The chain is closed and started again so that it begins with the new track.
        if (Chain.MonitorRunning())
            Chain.CloseMonitor();
        StartMonitorWithReport();
        CueNextEntry();
        StartOfPlayback();
        SetDisplayText(TrackTitle(CurrentTrack));
    } else {
        ReadoutLive = false;
        SetDisplayText(DiscText());
        // The readout is frozen while the disc stands; its track panel names the track that
        // Play starts.
        dTrack->SetValue(CurrentTrack);
    }
    if (OnMoved)
        OnMoved();
}

void TMainForm::t1Click(QObject* sender) {
    // Both the tray menu's items and the skin labels carry the track number in Tag; any other
    // sender is ignored.
    if (auto* item = qobject_cast<TMenuItem*>(sender))
        CurrentTrack = item->Tag;
    else if (auto* label = qobject_cast<TSkinControl*>(sender))
        CurrentTrack = label->Tag;
    else
        return;
    ChangeTrack(true);
    ShowStopUnlessPlaying();
}

void TMainForm::MediaPlayerNotify(QObject*) {
    // Only successful notifications count: the end of a play, or a seamless continue.
    if (MediaPlayer->NotifyValue() != nvSuccessful)
        return;
    if (MediaPlayer->Continued()) {
        // The disc has gone on into the next entry without a seam (queued when this one began)
        // and its first frame is being heard: the window changes track as it does for a track
        // that starts, and the chain plays on, its stream unbroken.
        ReadoutLive = false;
        ++CurrentTrack;
        StartOfPlayback();
        SetDisplayText(TrackTitle(CurrentTrack));
        CueNextEntry();
        if (OnMoved)
            OnMoved();
        ShowStopUnlessPlaying();
        return;
    }
    ReadoutLive = false;
    // The end of the play list, or a play that could not be continued: what the chain holds
    // still plays out before it closes.
    Chain.StopMonitor();
    // More entries: play the next one; otherwise return to track 1 and reopen the device before
    // seeking there.
    if (CurrentTrack < PlayCount()) {
        ++CurrentTrack;
        ChangeTrack(true);
    } else {
        CurrentTrack = 1;
        try {
            MediaPlayer->Open();
        } catch (const std::exception&) {
            // The drive went away: as when the disc monitor fails to open it, and the monitor
            // tries again at every tick.
            Display->SetCaption(kDeviceUnavailable);
            DiscPresent = false;
            DeviceOpen = false;
            BuildTracksMenu();
            ShowStopUnlessPlaying();
            return;
        }
        ChangeTrack(false);
    }
    // Set after ChangeTrack(false) has cleared it, so the readout stays live once the play list
    // has ended.
    ReadoutLive = true;
    ShowStopUnlessPlaying();
}

void TMainForm::CueNextEntry() {
    TCDAudio& mp = *MediaPlayer;
    // Cues only while playing and when a further entry exists: with CurrentTrack 2, PlayCount 5
    // and 10 tracks, it cues TrackEndPos(3); with CurrentTrack 9 of 10 tracks, it cues to the
    // disc's end.
    if (CurrentTrack < 1 || CurrentTrack >= PlayCount() || mp.Mode() != mpPlaying)
        return;
    const int next = CurrentTrack + 1;
    if (next < mp.Tracks())
        mp.Cue(TrackEndPos(next));
    else
        mp.CueToEnd();
}

void TMainForm::CdInfoReady(QObject*) {
    SetDisplayText(DiscText());
    lTotal->SetValue(CdInfo->NumTracks());
    DiscPresent = true;
    BuildTracksMenu();
    // A newly identified disc always starts from track 1 with a live readout.
    CurrentTrack = 1;
    ReadoutLive = true;
    EnableTrackButtons();
}

void TMainForm::EnableTrackButtons() {
    for (size_t k = 0; k < Tracks.size(); ++k)
        Tracks[k]->setEnabled(CdInfo->NumTracks() >= static_cast<int>(k + 1));
}

void TMainForm::CdInfoDoorOpen(QObject*) {
    // A tray opened with the drive's own button leaves no disc to record; a chain left running
    // would keep Play from doing anything once a disc is back (Eject closes it the same way).
    if (Chain.MonitorRunning())
        Chain.CloseMonitor();
    DiscPresent = false;
    SetDisplayText(kNoDisc);
    BuildTracksMenu();
    // CdInfoTimer reopens the device at the disc monitor's next tick.
    DeviceOpen = false;
    lTotal->SetValue(0);
    ReadoutLive = false;
    ShowStopUnlessPlaying();
}

void TMainForm::CdInfoTimer(QObject*) {
    // Only retries while the device is closed; an open device is left to the disc monitor.
    if (DeviceOpen)
        return;
    try {
        MediaPlayer->Open();
        DeviceOpen = true;
    } catch (const std::exception&) {
        Display->SetCaption(kDeviceUnavailable);
        DiscPresent = false;
        BuildTracksMenu();
        DeviceOpen = false;
        ShowStopUnlessPlaying();
    }
}

// ---- Readout and display text --------------------------------------------------------------

void TMainForm::TimeTimerTimer() {
    // Ticks every 100 ms; the digits move only while ReadoutLive, and the display line is
    // recomputed at every tick.
    if (MediaPlayer->DeviceID() != 0 && ReadoutLive)
        ShowTime(ReadoutTime());
    if (!DeviceOpen) {
        SetDisplayText(kDeviceUnavailable);
    } else if (!DiscPresent) {
        // A drive that has not yet looked at its disc may well hold one: the line keeps what it
        // shows ("Scanning ..." at start) until the drive knows.
        if (MediaPlayer->DiscKnown())
            SetDisplayText(kNoDisc);
    } else {
        UpdateDisplayText();
    }
    // The CDDB tray item is enabled only while a disc is present.
    RetreiveCDDB1->SetEnabled(DiscPresent);
    ShowStopUnlessPlaying();
}

uint32_t TMainForm::ReadoutTime() const {
    const int count = PlayCount();
    if (count == 0)
        return 0;
    const TCDAudio& mp = *MediaPlayer;
    const uint32_t pos = mp.Position();
    const uint32_t t = TMSFTrack(pos);
    switch (TimeMode) {
    case 1:
        // Mode 1: the current entry's length minus the position, so 4:00 at 1:30 reads 2:30.
        return ReadoutValue(t, MSFToSeconds(mp.TrackLength(CurrentTrack)) - TMSFToSeconds(pos));
    case 2: {
        int total = 0;
        // Mode 2 sums the lengths from the position's track to the last entry played: tracks 3 to
        // 5 of 200, 180 and 220 seconds at 0:40 give 560 seconds, which reads 9:20.
        for (int k = static_cast<int>(t); k <= count; ++k)
            total += MSFToSeconds(mp.TrackLength(k));
        return ReadoutValue(t, total - TMSFToSeconds(pos));
    }
    default:
        return pos;
    }
}

void TMainForm::ShowTime(uint32_t value) {
    if (MediaPlayer->DeviceID() == 0)
        return;
    // With the tray out, all three panels read zero.
    if (MediaPlayer->Mode() == mpOpen) {
        dTrack->SetValue(0);
        dMin->SetValue(0);
        dSec->SetValue(0);
    } else {
        dTrack->SetValue(static_cast<int>(TMSFTrack(value)));
        dMin->SetValue(static_cast<int>(TMSFMinute(value)));
        dSec->SetValue(static_cast<int>(TMSFSecond(value)));
    }
}

void TMainForm::TimeModeChange() {
    // Cycles 0 → 1 → 2 → 0; the minus sign lights for the two remaining-time modes.
    TimeMode = TimeMode == 0 ? 1 : TimeMode == 1 ? 2 : 0;
    Minus->SetLit(TimeMode == 1 || TimeMode == 2);
    const QString hint = TimeModeHint(TimeMode);
    dMin->setToolTip(hint);
    dColon->setToolTip(hint);
    dSec->setToolTip(hint);
}

void TMainForm::SetDisplayText(const QString& text) {
    if (LedTextLength(text) > kDisplayChars) {
        // Text longer than 22 characters is prefixed with 22 spaces and scrolls, so it starts off
        // blank and moves into view.
        const QString caption = QString(kDisplayChars, QLatin1Char(' ')) + text;
        // The timer calls this every 100 ms; an unchanged caption is left alone, and the title is
        // then not rewritten either.
        if (Display->Caption() == caption)
            return;
        Display->SetCaption(caption);
        Display->SetAutoScroll(true);
    } else {
        if (Display->Caption() == text)
            return;
        Display->SetCaption(text);
        Display->SetAutoScroll(false);
    }
    setWindowTitle(TitlePrefix + text);
}

void TMainForm::UpdateDisplayText() {
    if (MediaPlayer->Mode() == mpPlaying)
        SetDisplayText(TrackTitle(CurrentTrack));
    else
        SetDisplayText(DiscText());
}

void TMainForm::ShowIndicator(const QString& name) {
    // ShowStopUnlessPlaying checks the remembered name, not the picture.
    FIndicator = name;
    Image1->SetPicture(LoadBitmapResource(name));
}

void TMainForm::ShowStopUnlessPlaying() {
    // The play indicator lasts as long as the disc plays: a disc that stopped (at the end of the
    // play list, on a monitor failure, a refused play), a tray that went out or a device that went
    // away leaves the stop indicator. The pause indicator is Pause's own and stays.
    if (FIndicator != QLatin1String("IND_PLAY"))
        return;
    const TMPModes mode = MediaPlayer->Mode();
    if (mode != mpPlaying && mode != mpSeeking)
        ShowIndicator(QStringLiteral("IND_STOP"));
}

// ---- Menus ---------------------------------------------------------------------------------

void TMainForm::BuildTracksMenu() {
    if (DiscPresent) {
        const int tracks = MediaPlayer->DeviceID() != 0 ? MediaPlayer->Tracks() : 0;
        // The rebuild is skipped when the track count is unchanged, unless a CDDB lookup has just
        // renamed the tracks.
        if (TracksMenu->Count() == tracks && !CddbUpdated)
            return;
        NoDisc1->SetCaption(FromStd(CdInfo->Artist()) + QStringLiteral("\\n") +
                            FromStd(CdInfo->Title()));
        TracksMenu->Clear();
        for (int i = 1; i <= tracks; ++i)
            TracksMenu->Add(
                QString::number(i) + QStringLiteral(" - ") + TrackTitle(i),
                [this](TMenuItem* sender) { t1Click(sender); }, i);
        NoDisc1->AttachMenu(TracksMenu);
    } else {
        NoDisc1->SetCaption(kNoDisc);
        TracksMenu->Clear();
        NoDisc1->AttachMenu(nullptr);
    }
}

// ---- Other windows -------------------------------------------------------------------------

void TMainForm::CddbBtnClick() {
    // Cleared first so that a skipped or failed lookup does not force a rebuild of the menu later.
    CddbUpdated = false;
    if (!DiscPresent || CddbDialogOpen())
        return;
    if (RunCddbLookup(this, *MediaPlayer, *CdInfo)) {
        UpdateDisplayText();
        CddbUpdated = true;
        BuildTracksMenu();
    }
}

void TMainForm::PropbtnClick() {
    // A new dialog for every request; it frees itself when closed.
    auto* ConfigForm = new TConfigForm(this, Chain, MediaPlayer->Source().Path);
    ConfigForm->StopCd->SetChecked(GetStopOnExit());
    SelectListPosition(ConfigForm->WaveIn, GetRecordDevice());
    SelectListPosition(ConfigForm->WaveOut, GetPlaybackDevice());
    SelectListPosition(ConfigForm->CddbCOmbo, GetCddbIndex());
    ConfigForm->MusicBrainzFirst->SetChecked(GetMusicBrainz());
    ConfigForm->SampleRateGrp->SetItemIndex(SampleRateItem(GetSampleRate()));
    ConfigForm->show();
}

void TMainForm::EqBtnClick() {
    if (!isVisible() || FEqClosing)
        return;
    // First click: open the equalizer docked below, wire its two meters to the connector and
    // enable them as MonitorOn says.
    if (!EqForm) {
        EqForm = new TEqForm(this);
        EqForm->move(DockedBelow(pos()));
        EqForm->show();
        Chain.Connector.SetLevel1(EqForm->MMLevel1);
        Chain.Connector.SetLevel2(EqForm->MMLevel2);
        Chain.Connector.SetEnabled(MonitorOn);
        return;
    }
    // Slide it up behind this window. Window messages run after each step, so a handler of the
    // equalizer window may still be on the stack when the slide ends: the window is hidden now
    // and deleted once control is back in the event loop.
    FEqClosing = true;
    raise();
    const QPointer<TEqForm> form = EqForm;
    // 29 steps of 4 pixels slide the window 116 pixels up; the QPointer stops the loop if the
    // window has already been deleted.
    for (int step = 0; step < 29 && form; ++step) {
        form->move(form->x(), form->y() - 4);
        QCoreApplication::processEvents();
    }
    // The meters are unhooked before the window goes, so the connector never draws into a deleted
    // widget.
    Chain.Connector.SetLevel1(nullptr);
    Chain.Connector.SetLevel2(nullptr);
    Chain.Connector.SetEnabled(false);
    EqForm = nullptr;
    if (form) {
        form->hide();
        form->deleteLater();
    }
    FEqClosing = false;
}

// ---- Helpers -------------------------------------------------------------------------------

int TMainForm::PlayCount() const {
    int count = CdInfo->NumPlay();
    if (MediaPlayer->DeviceID() != 0) {
        const int tracks = MediaPlayer->Tracks();
        // The play count is capped at the disc's tracks: NumPlay 12 on a 10-track disc gives 10;
        // with no device open the count is used as it is.
        if (tracks > 0 && count > tracks)
            count = tracks;
    }
    return count;
}

QString TMainForm::TrackTitle(int track) const {
    const auto& titles = CdInfo->TrackTitles();
    if (track >= 1 && static_cast<size_t>(track) <= titles.size())
        return FromStd(titles[static_cast<size_t>(track) - 1]);
    // Tracks without a title, or out of range, read "Track N".
    return QStringLiteral("Track ") + QString::number(track);
}

QString TMainForm::DiscText() const {
    // Cut by characters (code points), never in the middle of one.
    const QString text = FromStd(CdInfo->Artist()) + QLatin1Char('/') + FromStd(CdInfo->Title());
    const QList<uint> codes = text.toUcs4();
    // A text of 120 code points is cut to its first 99.
    if (codes.size() <= kDiscTextChars)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()), kDiscTextChars);
}

bool TMainForm::GetStopOnExit() const {
    return ::GetStopOnExit();
}

int TMainForm::GetPlaybackDevice() const {
    // Passes the number of playback devices the chain reports.
    return ::GetPlaybackDevice(Chain.NumDevs(TWaveKind::Playback));
}

int TMainForm::GetRecordDevice() const {
    return ::GetRecordDevice(Chain.NumDevs(TWaveKind::Recording));
}

int TMainForm::GetCddbIndex() const {
    return ::GetCddbIndex();
}

int TMainForm::GetSampleRate() const {
    return ::GetSampleRate();
}

void TMainForm::LoadEqPreset() {
    uint8_t gains[10] = {};
    // The preset is 10 bytes, one per band; bands past the chain's filter count are skipped.
    ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, gains, 10);
    TMMEQFilterList& filters = Chain.Equalizer.Filters();
    for (int i = 0; i < 10 && i < filters.Count(); ++i)
        if (TMMEQFilter* band = filters[i])
            band->SetGain(static_cast<float>(static_cast<int8_t>(gains[i])));
}
