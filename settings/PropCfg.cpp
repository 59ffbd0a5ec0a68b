// The configuration dialog; see PropCfg.h.
#include "settings/PropCfg.h"

#include "cddb/functii.h"
#include "equalizer/MonitorChain.h"
#include "platform/Application.h"
#include "platform/widgets/BitCheckBox.h"
#include "platform/widgets/Skin.h"
#include "settings/CdDriveDialog.h"
#include "settings/SettingsStore.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <iterator>

namespace {

// The ASCII escape code, the value CheckKey tests for.
constexpr char kEscape = 27;

// Runs the handler of a control's signal. An error escaping it goes to the application's general
// error report as one escaping an event handler would, but is caught here so that it never
// unwinds through Qt's own code between the control and the handler.
template <typename THandler> void Reported(THandler&& handler) {
    try {
        handler();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

// The character a key press types, as a control's key-press event sees it; nothing for keys
// that type none (arrows, function keys).
std::optional<char> TypedChar(const QKeyEvent& event) {
    // Escape, Return and Enter map to fixed codes whatever text the key carries.
    switch (event.key()) {
    case Qt::Key_Escape:
        return kEscape;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    default:
        break;
    }
    const QString text = event.text();
    // Only a single ASCII character counts: 'a' gives 'a', while an accented letter or an arrow's
    // empty text gives nothing.
    if (text.size() == 1 && text.at(0).unicode() < 0x80)
        return static_cast<char>(text.at(0).unicode());
    return std::nullopt;
}

// Returns the index of the last equal name, so with {"A","B","A"} and "A" it gives 2; no match
// gives nullopt.
std::optional<int> LastMatch(const std::vector<QString>& names, const QString& text) {
    std::optional<int> found;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            found = static_cast<int>(i);
    return found;
}

void WriteSetting(const char* name, const std::string& value) {
    // Every setting of the dialog goes under the same key of the current user.
    WriteSettingValue(HKEY_CURRENT_USER, SettingsKey, name, value);
}

} // namespace

// ---- TRadioGroup -------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), FColumns(std::max(1, columns)) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // Each button's index is captured, so ButtonClicked learns which item was clicked.
        connect(button, &QRadioButton::clicked, this, [this, i] { ButtonClicked(i); });
        FButtons.push_back(button);
    }
    PlaceButtons();
}

void TRadioGroup::SetItemIndex(int index) {
    // Any index out of range becomes -1, no item: with 4 items, index 4 selects none.
    if (index < -1 || index >= Count())
        index = -1;
    FItemIndex = index;
    // An exclusive group cannot uncheck its checked button, which "no item" needs.
    for (int i = 0; i < Count(); ++i) {
        QRadioButton* button = FButtons[static_cast<size_t>(i)];
        // setChecked does not emit clicked, so setting the index never raises OnClick.
        // Auto-exclusivity is restored so that user clicks stay exclusive.
        button->setAutoExclusive(false);
        button->setChecked(i == index);
        button->setAutoExclusive(true);
    }
}

QRadioButton* TRadioGroup::Button(int index) const {
    return index >= 0 && index < Count() ? FButtons[static_cast<size_t>(index)] : nullptr;
}

void TRadioGroup::ButtonClicked(int index) {
    // A click on the item already selected raises nothing; OnClick comes only on a change.
    if (index == FItemIndex)
        return;
    FItemIndex = index;
    if (OnClick)
        OnClick(this);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // The layout depends on the group's size, so it is redone on every resize.
    PlaceButtons();
}

void TRadioGroup::PlaceButtons() {
    if (FButtons.empty())
        return;
    // Items fill a column top-down before the next; rows share the height below the caption.
    const int perColumn = (Count() + FColumns - 1) / FColumns;
    const int textHeight = fontMetrics().height();
    // At least one pixel per row. With a text height of 13, a 71-high group gets free 53,
    // rowHeight 26, and topMargin 13 + 1 + (53 % 2) / 2 = 14.
    const int free = std::max(perColumn, height() - textHeight - 5);
    const int rowHeight = free / perColumn;
    const int topMargin = textHeight + 1 + (free % perColumn) / 2;
    // Columns share the width less 10, never narrower than one pixel; buttons start 8 pixels in.
    const int columnWidth = std::max(1, (width() - 10) / FColumns);
    for (int i = 0; i < Count(); ++i) {
        // Item i goes to column i / perColumn and row i % perColumn: with 2 per column, item 3
        // lands in column 1, row 1.
        FButtons[static_cast<size_t>(i)]->setGeometry(8 + (i / perColumn) * columnWidth,
                                                      topMargin + (i % perColumn) * rowHeight,
                                                      columnWidth, rowHeight);
    }
}

// ---- Helpers -----------------------------------------------------------------------------

QString DeviceListName(const std::string& name) {
    const QString text = QString::fromStdString(name);
    qsizetype units = 0;
    // Counts characters, not UTF-16 units, so a surrogate pair counts as one and is never cut in
    // half. A name within the limit comes back whole.
    for (int chars = 0; chars < MaxDeviceNameChars && units < text.size(); ++chars)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

void SelectListPosition(QComboBox* list, int position) {
    // A position outside the list clears the selection instead of picking an item.
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

int SampleRateItem(int hz) {
    const auto* rate = std::find(std::begin(SampleRates), std::end(SampleRates), hz);
    // A rate not in SampleRates maps to item 3, the fourth radio item ("44 Khz"). Otherwise the
    // item is the rate's index in the table.
    return rate == std::end(SampleRates) ? 3 : static_cast<int>(rate - std::begin(SampleRates));
}

// ---- Creation ----------------------------------------------------------------------------

QImage DialogCheckBoxGlyph(bool checked, bool enabled) {
    // Draws the same 13 x 13 framed box and three-pixel tick as CheckBoxGlyph, for the
    // TBitCheckBox glyphs.
    constexpr int n = 13;
    QImage image(n, n, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128)); // the frame
    QPainter p(&image);
    p.fillRect(1, 1, n - 2, n - 2, enabled ? QColor(255, 255, 255) : QColor(212, 208, 200));
    if (checked) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(enabled ? QColor(0, 0, 0) : QColor(128, 128, 128));
        // A tick three pixels thick: down from (3,5) to (5,7), then up to (9,3).
        for (int dy = 0; dy < 3; ++dy) {
            p.drawLine(3, 5 + dy, 5, 7 + dy);
            p.drawLine(5, 7 + dy, 9, 3 + dy);
        }
    }
    return image;
}

// Qt::Dialog makes the form its own top-level window, owned by owner, with a fixed-size frame.
TConfigForm::TConfigForm(QWidget* owner, TMonitorChain& chain, const std::string& sourceInUse)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FChain(chain),
      FSourceInUse(sourceInUse) {
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("Configuration"));
    setFont(WindowFont(QStringLiteral("MS Sans Serif"), -11));
    setFixedSize(kClientWidth, kClientHeight);
    // Centred in the primary screen's available area; with no screen the position is left to Qt.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - kClientWidth) / 2,
             area.top() + (area.height() - kClientHeight) / 2);
    }
    // The controls must exist before FormCreate fills the wave device lists.
    CreateControls();
    FormCreate();
}

TConfigForm::~TConfigForm() = default;

void TConfigForm::CreateControls() {
    // Each button is placed at fixed pixel coordinates in its parent; no layout manages the form.
    auto flatButton = [](const QString& caption, QWidget* parent, int x, int y, int w, int h) {
        auto* b = new QPushButton(caption, parent);
        b->setGeometry(x, y, w, h);
        b->setFlat(true);
        // Flat, with a light frame that darkens under the mouse and while pressed.
        b->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid palette(midlight); border-radius: 2px; }"
            "QPushButton:hover { border-color: palette(mid); }"
            "QPushButton:pressed { border-color: palette(dark); background: palette(midlight); }"
            "QPushButton:focus { border-color: palette(highlight); }"));
        return b;
    };
    auto label = [](const QString& caption, QWidget* parent, int x, int y) {
        auto* l = new QLabel(caption, parent);
        l->move(x, y);
        // adjustSize sizes the label to its text; the wave device lists use that width just below.
        l->adjustSize();
        return l;
    };
    auto dropDown = [](QWidget* parent, int x, int y, int w, int h) {
        auto* c = new QComboBox(parent);
        c->setGeometry(x, y, w, h);
        c->setEditable(false);
        return c;
    };

    PageControl1 = new QTabWidget(this);
    // Tab, buttons and groups all sit at fixed pixel positions within the fixed client size.
    PageControl1->setGeometry(16, 14, 469, 232);
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Preferences"));
    // Group boxes with their caption on the frame line, so that the controls' places inside a
    // box count from its outer top-left corner.
    TabSheet1->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; "
        "top: 0px; background: palette(window); }"));

    btnOk = flatButton(QStringLiteral("&OK"), this, 322, 254, 75, 25);
    btnCancel = flatButton(QStringLiteral("&Cancel"), this, 402, 254, 75, 25);

    GroupBox1 = new QGroupBox(QStringLiteral("  General Properties  "), TabSheet1);
    GroupBox1->setGeometry(10, 10, 213, 105);
    StopCd = new TBitCheckBox(GroupBox1);
    StopCd->SetCaption(QStringLiteral("  Don't Stop CD On Exit  "));
    StopCd->SetGlyph(cbChecked, DialogCheckBoxGlyph(true, true));
    StopCd->SetGlyph(cbUnchecked, DialogCheckBoxGlyph(false, true));
    // The greyed state shows the checked box drawn disabled.
    StopCd->SetGlyph(cbGrayed, DialogCheckBoxGlyph(true, false));
    StopCd->setGeometry(10, 18, 197, 17);
    // The button as wide as its caption needs in the stand-in font (at least its 116 pixels),
    // and two pixels lower than 25, so that the note's three lines fit below it in the box.
    const QFontMetrics metrics(font());
    const QString cdCaption = QStringLiteral("CD-ROM Properties");
    CdBtn = flatButton(cdCaption, GroupBox1, 8, 37,
                       std::max(116, metrics.horizontalAdvance(cdCaption) + 14), 23);
    Label15 = new QLabel(
        QStringLiteral("(NOTE : Changing the CD-Drive will affect after you restart this program."),
        GroupBox1);
    // Wrapped at the box's edge, from just below the button down to the box's frame.
    Label15->setWordWrap(true);
    Label15->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // 42 pixels from y 61 reach the box's 105-pixel height less its bottom frame.
    Label15->setGeometry(5, 61, 203, 42);

    GroupBox2 = new QGroupBox(QStringLiteral("  Wave Device Setup  "), TabSheet1);
    GroupBox2->setGeometry(10, 118, 213, 71);
    // The lists start right of the longer caption (at 72 or further), so that no caption runs
    // under them, and end where they did.
    Label1 = label(QStringLiteral("Wave In :"), GroupBox2, 11, 19);
    Label14 = label(QStringLiteral("Wave Out :"), GroupBox2, 11, 47);
    // With labels 50 and 56 wide, 11 + 56 + 4 = 71, so the lists start at 72. Their width is 206 -
    // waveX, so the right edge stays at 206.
    const int waveX = std::max(72, 11 + std::max(Label1->width(), Label14->width()) + 4);
    WaveIn = dropDown(GroupBox2, waveX, 15, 72 + 134 - waveX, 21);
    WaveOut = dropDown(GroupBox2, waveX, 43, 72 + 134 - waveX, 21);

    GroupBox3 = new QGroupBox(QStringLiteral("  CDDB Settings  "), TabSheet1);
    GroupBox3->setGeometry(234, 10, 213, 105);
    Label13 = label(QStringLiteral("Server :"), GroupBox3, 10, 50);
    const int serverX = std::max(58, 10 + Label13->width() + 4);
    // As with the wave lists, the right edge stays at 203 wherever the list starts.
    CddbCOmbo = dropDown(GroupBox3, serverX, 46, 58 + 145 - serverX, 21);
    for (const char* host : CddbServers)
        CddbCOmbo->addItem(QString::fromLatin1(host));
    MusicBrainzFirst = new TBitCheckBox(GroupBox3);
    MusicBrainzFirst->setObjectName(QStringLiteral("MusicBrainzFirst"));
    MusicBrainzFirst->SetCaption(QStringLiteral("  MusicBrainz first  "));
    MusicBrainzFirst->SetGlyph(cbChecked, DialogCheckBoxGlyph(true, true));
    MusicBrainzFirst->SetGlyph(cbUnchecked, DialogCheckBoxGlyph(false, true));
    MusicBrainzFirst->SetGlyph(cbGrayed, DialogCheckBoxGlyph(true, false));
    MusicBrainzFirst->setGeometry(10, 18, 193, 17);

    SampleRateGrp = new TRadioGroup(QStringLiteral("  Sample Rate  "),
                                    {QStringLiteral("8 Khz"), QStringLiteral("11 Khz"),
                                     QStringLiteral("22 Khz"), QStringLiteral("44 Khz")},
                                    2, TabSheet1);
    SampleRateGrp->setGeometry(234, 118, 213, 71);
    // The default choice; SetItemIndex raises no OnClick, so nothing is written.
    SampleRateGrp->SetItemIndex(3);

    // The handlers, each reported as an event handler's error would be.
    connect(btnOk, &QPushButton::clicked, this, [this] { Reported([this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { Reported([this] { btnCancelClick(); }); });
    StopCd->OnClick = [this](QWidget*) { Reported([this] { StopCdClick(); }); };
    connect(CdBtn, &QPushButton::clicked, this, [this] { Reported([this] { CdBtnClick(); }); });
    // activated comes only from a user's choice, so filling or selecting the lists in code writes
    // no setting.
    connect(WaveIn, &QComboBox::activated, this, [this] { Reported([this] { WaveInChange(); }); });
    connect(WaveOut, &QComboBox::activated, this,
            [this] { Reported([this] { WaveOutChange(); }); });
    connect(CddbCOmbo, &QComboBox::activated, this,
            [this] { Reported([this] { CddbCOmboChange(); }); });
    MusicBrainzFirst->OnClick = [this](QWidget*) { Reported([this] { MusicBrainzFirstClick(); }); };
    SampleRateGrp->OnClick = [this](QObject*) { Reported([this] { SampleRateGrpClick(); }); };
    for (QWidget* control : {static_cast<QWidget*>(StopCd), static_cast<QWidget*>(WaveIn),
                             static_cast<QWidget*>(WaveOut), static_cast<QWidget*>(CddbCOmbo),
                             static_cast<QWidget*>(MusicBrainzFirst)})
        control->installEventFilter(this);
}

// ---- The dialog's own events --------------------------------------------------------------

void TConfigForm::FormCreate() {
    // Items follow the chain's device order, so a list position matches the index in
    // DeviceListNames.
    for (const QString& name : DeviceListNames(true))
        WaveIn->addItem(name);
    for (const QString& name : DeviceListNames(false))
        WaveOut->addItem(name);
}

void TConfigForm::FormShow() {
    // Puts the focus on the first check box each time the form is shown.
    StopCd->setFocus();
}

void TConfigForm::FormClose() {
    // Set during the close, so the form, with its children and any open CD drive dialog, is
    // deleted once closed.
    setAttribute(Qt::WA_DeleteOnClose);
}

void TConfigForm::CheckKey(QObject*, char& key) {
    // Only Escape acts; key is passed by reference, and eventFilter stops a key that comes back as
    // 0.
    if (key == kEscape)
        close();
}

void TConfigForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows, from the window system, skip FormShow; only the program's own show()
    // moves the focus.
    if (!event->spontaneous())
        FormShow();
}

void TConfigForm::closeEvent(QCloseEvent* event) {
    FormClose();
    // Accepting lets the close go ahead, so the form hides and is then deleted.
    event->accept();
}

void TConfigForm::keyPressEvent(QKeyEvent* event) {
    // Only keys that reach the form itself: those of a focused control that passes a key on
    // (the radio buttons, the buttons) are not the form's.
    QWidget* focus = focusWidget();
    if (!focus || focus == this) {
        if (std::optional<char> typed = TypedChar(*event)) {
            char key = *typed;
            Reported([&] { CheckKey(this, key); });
            // After Escape has closed the form, the key goes no further.
            if (!isVisible())
                return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool TConfigForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == StopCd || watched == WaveIn || watched == WaveOut || watched == CddbCOmbo)) {
        // The type check above makes the event a QKeyEvent.
        if (std::optional<char> typed = TypedChar(*static_cast<QKeyEvent*>(event))) {
            char key = *typed;
            Reported([&] { CheckKey(watched, key); });
            // A key the handler swallowed, or one that closed the dialog, goes no further.
            if (key == 0 || !isVisible())
                return true;
        }
    }
    // All other events and keys go on to the control as usual.
    return QWidget::eventFilter(watched, event);
}

// ---- Handlers ----------------------------------------------------------------------------

void TConfigForm::StopCdClick() {
    // Each handler writes its setting at once; btnOkClick and btnCancelClick both only close.
    WriteSetting(StopOnExitName, StopCd->Checked() ? "1" : "0");
}

void TConfigForm::CdBtnClick() {
    // A CD drive dialog already open is brought forward instead of opening a second one.
    if (CdProps) {
        CdProps->raise();
        CdProps->activateWindow();
        return;
    }
    CdProps = new TCdDriveDialog(this, FSourceInUse);
    // open() shows the dialog modal to this form and returns at once; the dialog deletes itself
    // when closed.
    CdProps->open();
}

void TConfigForm::WaveInChange() {
    const std::optional<int> device = FindRecordDeviceByName(WaveIn->currentText());
    // A name not found, or the device already in use, changes nothing and writes nothing.
    if (!device || *device == FChain.WaveIn.DeviceID())
        return;
    FChain.SetRecordDevice(*device);
    // The mixer follows the recording device's index.
    FChain.RouteCdToRecording();
    // The stored value is the list position, not the device number.
    WriteSetting(RecordDevName, std::to_string(WaveIn->currentIndex()));
}

void TConfigForm::WaveOutChange() {
    const std::optional<int> device = FindPlaybackDeviceByName(WaveOut->currentText());
    if (!device || *device == FChain.WaveOut.DeviceID())
        return;
    FChain.SetPlaybackDevice(*device);
    // The routing is redone after a playback change as well.
    FChain.RouteCdToRecording();
    WriteSetting(PlaybackDevName, std::to_string(WaveOut->currentIndex()));
}

void TConfigForm::CddbCOmboChange() {
    WriteSetting(CddbServerName, std::to_string(CddbCOmbo->currentIndex()));
}

void TConfigForm::MusicBrainzFirstClick() {
    WriteSetting(MusicBrainzName, MusicBrainzFirst->Checked() ? "1" : "0");
}

void TConfigForm::SampleRateGrpClick() {
    const int item = SampleRateGrp->ItemIndex();
    // No item (-1) changes nothing; otherwise the item indexes SampleRates.
    if (item < 0)
        return;
    FChain.SetMonitorSampleRate(SampleRates[item]);
    WriteSetting(SampleRateName, std::to_string(item));
}

void TConfigForm::btnOkClick() {
    close();
}

void TConfigForm::btnCancelClick() {
    close();
}

std::optional<int> TConfigForm::FindRecordDeviceByName(const QString& text) const {
    // The names are read from the chain on each call, shortened as the lists show them, so the
    // list text compares equal.
    return LastMatch(DeviceListNames(true), text);
}

std::optional<int> TConfigForm::FindPlaybackDeviceByName(const QString& text) const {
    return LastMatch(DeviceListNames(false), text);
}

std::vector<QString> TConfigForm::DeviceListNames(bool recording) const {
    std::vector<QString> names;
    // Each name is shortened by DeviceListName, so the combo texts and the lookups use the same
    // form.
    for (const std::string& name :
         FChain.DeviceNames(recording ? TWaveKind::Recording : TWaveKind::Playback))
        names.push_back(DeviceListName(name));
    return names;
}
