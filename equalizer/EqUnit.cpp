// The equalizer window; see EqUnit.h.
#include "equalizer/EqUnit.h"

#include "app/MainUnit.h"
#include "platform/Application.h"
#include "platform/widgets/BitCheckBox.h"
#include "platform/widgets/MMLevel.h"
#include "platform/widgets/MMSlider.h"
#include "platform/widgets/Skin.h"
#include "platform/widgets/SkinButtons.h"
#include "platform/widgets/SkinImages.h"
#include "settings/SettingsStore.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);

// Places of the sliders in Panel1; each caption is centred under its slider, at kCaptionY.
constexpr std::array<int, TEqForm::kBandCount> kBandX = {135, 158, 181, 203, 226,
                                                         249, 272, 294, 317, 339};
// Matches the sliders' width in CreateControls and is used to find each slider's centre for its
// caption.
constexpr int kSliderWidth = 15;
constexpr int kCaptionY = 92;
// Pixels a caption keeps from the panel's right edge.
constexpr int kCaptionEdgeGap = 2;

// With no primary screen, the window's own size stands in, so DragStep still gets a size to clamp
// against.
QSize PrimaryScreenSize() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(TEqForm::kWidth, TEqForm::kHeight);
}

// A gain as a whole number of dB: the nearest one, halves away from zero, within the int range
// (a gain that is not a number counts as 0).
int NearestWhole(float gain) {
    // NaN is caught first, because clamp and round would carry it into an undefined conversion to
    // int.
    if (std::isnan(gain))
        return 0;
    // Clamped into int range before rounding, so 1e12 gives 2147483647; std::round sends 2.5 to 3
    // and -2.5 to -3.
    const double limited = std::clamp(static_cast<double>(gain), -2147483648.0, 2147483647.0);
    return static_cast<int>(std::round(limited));
}

// value rounded to `digits` significant digits, halves to even.
double RoundSignificant(double value, int digits) {
    // Digits before the point. For 1250 this is floor(3.097) + 1 = 4; with 2 digits the scale is
    // 100, 12.5 rounds to 12 and the result is 1200. The value must be positive, which BandCaption
    // guarantees.
    const int magnitude = static_cast<int>(std::floor(std::log10(value))) + 1;
    const double scale = std::pow(10.0, magnitude - digits);
    return std::nearbyint(value / scale) * scale;
}

// A number without trailing zeros, with at most `decimals` decimals.
QString PlainNumber(double value, int decimals) {
    // Fixed notation, then trailing zeros and a bare point are stripped: 62.500 gives "62.5" and
    // 1.0400 gives "1.04". Text without a point keeps its zeros, so 100 stays "100".
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString BandCaption(float lowHz, float highHz) {
    // Taking min and max lets the bounds be passed in either order.
    const double low = std::min(lowHz, highHz), high = std::max(lowHz, highHz);
    const double centre = (low + high) / 2;
    // Written as !(centre > 0) so that NaN, zero and negative centres all give "0".
    if (!(centre > 0) || !std::isfinite(centre))
        return QStringLiteral("0");
    // Two significant digits read best; a narrow band takes more so as not to name a frequency
    // outside itself. Seven are always inside (a float holds no more).
    double shown = centre;
    // For a 1030–1050 Hz band the centre is 1040. With 2 digits this gives 1000, which is outside
    // the band; with 3 digits it gives 1040, which is inside, and the caption reads "1.04k".
    for (int digits = 2; digits <= 7; ++digits) {
        shown = RoundSignificant(centre, digits);
        if (shown >= low && shown <= high)
            break;
    }
    // Below 1000 the caption is a plain Hz number; above, it is kHz with a "k" suffix and no unit.
    if (shown < 1000)
        return PlainNumber(shown, 3);
    return PlainNumber(shown / 1000, 4) + QLatin1Char('k');
}

QString FrequencyText(float hz) {
    // abs keeps large negative values in kHz as well; 15500 gives "15.5 kHz".
    if (std::abs(hz) < 1000)
        return PlainNumber(hz, 3) + QStringLiteral(" Hz");
    return PlainNumber(hz / 1000.0, 3) + QStringLiteral(" kHz");
}

QString BandHint(float lowHz, float highHz, float gainDb) {
    // The gain is rounded before the sign is chosen, so 0.4 shows as "0" with no plus sign.
    // Negatives get their minus from arg(int).
    const int gain = NearestWhole(gainDb);
    const QString sign = gain > 0 ? QStringLiteral("+") : QString();
    // The three-string arg fills %1 to %3 and the last arg fills %4. For 60, 170 and 2.6 this
    // gives "60 Hz - 170 Hz" and "Gain +3 dB".
    return QStringLiteral("%1 - %2\nGain %3%4 dB")
        .arg(FrequencyText(std::min(lowHz, highHz)), FrequencyText(std::max(lowHz, highHz)), sign)
        .arg(gain);
}

std::array<uint8_t, TEqForm::kBandCount>
EqPresetBytes(const std::array<float, TEqForm::kBandCount>& gains) {
    std::array<uint8_t, TEqForm::kBandCount> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Clamped to the signed byte range and stored in two's complement, so -12 is saved as 244.
        const int whole = std::clamp(NearestWhole(gains[i]), -128, 127);
        bytes[i] = static_cast<uint8_t>(static_cast<int8_t>(whole));
    }
    return bytes;
}

// ---- Creation ------------------------------------------------------------------------------

TEqForm::TEqForm(TMainForm* owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FOwner(owner) {
    setWindowTitle(QStringLiteral("Equalizer"));
    setFixedSize(kWidth, kHeight);
    setFont(WindowFont(QStringLiteral("MS Sans Serif"), -11));
    CreateControls();
    try {
        // A failing preset read is reported instead of aborting construction, so the window still
        // exists with its controls.
        FormCreate();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

TEqForm::~TEqForm() {
    // Without an owner, nothing was ever attached to a connector.
    if (!FOwner)
        return;
    TMMConnector& connector = FOwner->Chain.Connector;
    // Detaches only meters that are still this window's, leaving those of another equalizer window
    // untouched; after closeEvent both are already null.
    if (connector.Level1() == MMLevel1)
        connector.SetLevel1(nullptr);
    if (connector.Level2() == MMLevel2)
        connector.SetLevel2(nullptr);
}

void TEqForm::CreateControls() {
    Image1 = new TImage(this);
    Image1->setGeometry(0, 0, kWidth, kHeight);
    Image1->SetPicture(EqBackground());

    Panel1 = new TPanel(this);
    Panel1->setGeometry(6, 6, 355, 103);
    Panel1->SetColor(kSilver);
    Panel1->OnMouseDown = [this](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers k,
                                 const QPoint& p) { NotifyMouseDown(s, b, k, p); };
    Panel1->OnMouseMove = [this](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers k,
                                 const QPoint& p) { NotifyMouseMove(s, b, k, p); };
    Panel1->OnMouseUp = [this](QWidget* s, Qt::MouseButton b, Qt::KeyboardModifiers k,
                               const QPoint& p) { NotifyMouseUp(s, b, k, p); };

    // The captions (see UpdateBandTexts); presses on them reach the panel (a drag).
    const QFont small = SmallFont();
    for (size_t i = 0; i < Labels.size(); ++i) {
        auto* label = new TTextLabel(QString(), Panel1);
        label->setFont(small);
        label->SetTextColor(kBlack);
        label->SetAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Lets presses on a caption fall through to Panel1, where they start a window drag.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        Labels[i] = label;
    }

    TSliderStyle style;
    style.ThumbThickness = 15;
    style.ThumbLength = 7;
    style.GrooveSize = 0;
    style.GrooveColor = kSilver;
    style.ThumbColor = kSilver;
    style.Scale = TScalePosition::Both;
    style.TickCount = 21;
    style.EnlargeEvery = 5;
    style.TickSize = 5;
    style.TickColor = kBlack;
    style.ShowFocus = false;
    // Created in band order, which is also their tab order.
    for (size_t i = 0; i < Bands.size(); ++i) {
        auto* slider = new TMMSlider(Panel1);
        slider->setGeometry(kBandX[i], 7, 15, 85);
        slider->SetOrientation(Qt::Vertical);
        slider->SetRange(kMinGain, kMaxGain);
        slider->SetStyle(style);
        // Tag is the band index; all ten sliders share Band1Change, which uses Tag to find its
        // filter and caption.
        slider->Tag = static_cast<int>(i);
        slider->OnChange = [this](QWidget* sender) { Band1Change(sender); };
        Bands[i] = slider;
    }
    Band1 = Bands[0];
    Band2 = Bands[1];
    Band3 = Bands[2];
    Band4 = Bands[3];
    Band5 = Bands[4];
    Band6 = Bands[5];
    Band7 = Bands[6];
    Band8 = Bands[7];
    Band9 = Bands[8];
    Band10 = Bands[9];

    auto level = [&](int x) {
        auto* meter = new TMMLevel(Panel1);
        meter->setGeometry(x, 4, 17, 97);
        meter->SetOrientation(Qt::Vertical);
        TLevelStyle look;
        look.Bevel = TBevelKind::Lowered;
        look.BevelWidth = 1;
        look.SpotSize = 3;
        look.Active = {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
        look.Inactive = {QColor(0, 128, 0), QColor(128, 128, 0), QColor(128, 0, 0)};
        look.Point1 = 50;
        look.Point2 = 85;
        meter->SetStyle(look);
        meter->SetDecayMode(dmStepUp);
        meter->SetDecay(7);
        return meter;
    };
    MMLevel1 = level(4);
    MMLevel2 = level(26);

    auto checkBox = [&](const char* caption, int y, bool checked, void (TEqForm::*handler)()) {
        auto* box = new TBitCheckBox(Panel1);
        box->setGeometry(48, y, 77, 17);
        box->SetCaption(QString::fromLatin1(caption));
        box->SetTextColor(kBlack);
        box->SetGlyph(cbChecked, CheckBoxGlyph(cgTicked));
        box->SetGlyph(cbUnchecked, CheckBoxGlyph(cgUnticked));
        box->SetGlyph(cbGrayed, CheckBoxGlyph(cgGreyed));
        box->SetChecked(checked);
        box->OnClick = [this, handler](QWidget*) { (this->*handler)(); };
        return box;
    };
    // These starting states are overwritten by FormShow from the owner's MonitorOn and the
    // equalizer's state.
    Monitor = checkBox("  Monitor  ", 86, true, &TEqForm::MonitorClick);
    Bypass = checkBox("  Bypass  ", 67, false, &TEqForm::BypassClick);

    Panel2 = new TPanel(Panel1);
    Panel2->setGeometry(58, 4, 59, 58);
    Panel2->SetColor(kBlack);

    const QImage face = EqButtonFace();
    auto button = [&](const char* caption, int y, int height, TEqButtonGlyph glyph,
                      void (TEqForm::*handler)()) {
        auto* b = new TTransparentButton(Panel2);
        b->setGeometry(1, y, 57, height);
        b->SetFace(face);
        b->SetGlyph(EqButtonGlyph(glyph));
        b->SetCaption(QString::fromLatin1(caption));
        b->setFont(small);
        b->OnClick = [this, handler](QWidget*) { (this->*handler)(); };
        return b;
    };
    ResetEqBtn = button("Reset Eq", 2, 17, egReset, &TEqForm::ResetEqBtnClick);
    SaveBtn = button("Save EQ", 21, 16, egSave, &TEqForm::SaveBtnClick);
    LoadEqBtn = button("Load Eq", 39, 17, egLoad, &TEqForm::LoadEqBtnClick);

    // Captions and hints are built before the first show; without an owner they stay empty.
    for (int i = 0; i < kBandCount; ++i)
        UpdateBandTexts(i);
}

void TEqForm::UpdateBandTexts(int i) {
    TTextLabel* label = Labels[static_cast<size_t>(i)];
    TMMSlider* slider = Bands[static_cast<size_t>(i)];
    const TMMEQFilter* band = nullptr;
    if (FOwner) {
        const TMMEQFilterList& filters = FOwner->Chain.Equalizer.Filters();
        // A filter list with fewer than ten entries leaves the remaining bands without caption or
        // hint.
        band = i < filters.Count() ? filters[i] : nullptr;
    }
    if (!band) {
        label->SetCaption(QString());
        slider->setToolTip(QString());
        return;
    }
    slider->setToolTip(BandHint(band->LowFreq(), band->HighFreq(), band->Gain()));
    const QString caption = BandCaption(band->LowFreq(), band->HighFreq());
    // The hint is refreshed every time because the gain may have changed; the caption is laid out
    // again only when its text differs.
    if (caption == label->Caption())
        return;
    // Centred under the slider, a little clear of the panel's right edge.
    label->SetCaption(caption);
    const QFontMetrics metrics(label->font());
    const int width = metrics.horizontalAdvance(caption) + 2;
    const int centre = kBandX[static_cast<size_t>(i)] + kSliderWidth / 2;
    // Centred under the slider unless that would pass the panel's edge. For the last band the
    // centre is 346; a 30-pixel caption would start at 331, but 355 − 2 − 30 = 323 wins.
    const int x = std::min(centre - width / 2, Panel1->width() - kCaptionEdgeGap - width);
    const int height =
        metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::TextSingleLine, caption).height();
    label->setGeometry(x, kCaptionY, width, height);
}

void TEqForm::FormCreate() {
    // The stored preset is loaded at creation, so the filters, sliders and captions agree with the
    // settings before the window is first shown.
    LoadEqBtnClick();
}

void TEqForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show the program asked for; the window system's own (un-minimising) does not count.
    if (!event->spontaneous())
        FormShow();
}

void TEqForm::closeEvent(QCloseEvent* event) {
    event->accept();
    // Only the window the owner still records as its equalizer detaches the meters and turns the
    // connector off. deleteLater destroys it once event handling is done.
    if (FOwner && FOwner->EqForm == this) {
        FOwner->EqForm = nullptr;
        TMMConnector& connector = FOwner->Chain.Connector;
        connector.SetLevel1(nullptr);
        connector.SetLevel2(nullptr);
        connector.SetEnabled(false);
    }
    deleteLater();
}

void TEqForm::FormShow() {
    TMonitorChain& chain = FOwner->Chain;
    Monitor->SetChecked(FOwner->MonitorOn);
    Bypass->SetChecked(!chain.Equalizer.Enabled());
    // The connector follows the checkbox, which was just set from the owner's MonitorOn.
    chain.Connector.SetEnabled(Monitor->Checked());
    const TMMEQFilterList& filters = chain.Equalizer.Filters();
    for (int i = 0; i < kBandCount && i < filters.Count(); ++i)
        if (const TMMEQFilter* band = filters[i])
            Bands[static_cast<size_t>(i)]->SetPosition(NearestWhole(band->Gain()));
    for (int i = 0; i < kBandCount; ++i)
        UpdateBandTexts(i);
}

// ---- Bands and presets ---------------------------------------------------------------------

void TEqForm::Band1Change(QWidget* sender) {
    auto* slider = qobject_cast<TMMSlider*>(sender);
    if (!slider)
        return;
    TMMEQFilterList& filters = FOwner->Chain.Equalizer.Filters();
    if (slider->Tag < 0 || slider->Tag >= filters.Count())
        return;
    if (TMMEQFilter* band = filters[slider->Tag])
        band->SetGain(static_cast<float>(slider->Position()));
    // Tag is checked again because Labels and Bands hold only kBandCount entries, while the filter
    // list may hold more.
    if (slider->Tag < kBandCount)
        UpdateBandTexts(slider->Tag);
}

void TEqForm::MonitorClick() {
    const bool on = Monitor->Checked();
    FOwner->Chain.Connector.SetEnabled(on);
    // Remembered on the owner so that the next FormShow restores it.
    FOwner->MonitorOn = on;
    if (!on) {
        // Not fed any more: the meters go dark rather than freeze at the last peak.
        MMLevel1->ResetData();
        MMLevel2->ResetData();
    }
}

void TEqForm::BypassClick() {
    // A checked Bypass disables the equalizer.
    FOwner->Chain.Equalizer.SetEnabled(!Bypass->Checked());
}

void TEqForm::ResetEqBtnClick() {
    for (TMMSlider* slider : Bands)
        slider->SetPosition(0);
    TMMEQFilterList& filters = FOwner->Chain.Equalizer.Filters();
    for (int i = 0; i < kBandCount && i < filters.Count(); ++i)
        if (TMMEQFilter* band = filters[i])
            band->SetGain(0);
    for (int i = 0; i < kBandCount; ++i)
        UpdateBandTexts(i);
}

void TEqForm::SaveBtnClick() {
    std::array<float, kBandCount> gains{};
    const TMMEQFilterList& filters = FOwner->Chain.Equalizer.Filters();
    for (int i = 0; i < kBandCount && i < filters.Count(); ++i)
        if (const TMMEQFilter* band = filters[i])
            gains[static_cast<size_t>(i)] = band->Gain();
    // Gains are saved as whole dB clamped to -128…127, one byte per band.
    const auto bytes = EqPresetBytes(gains);
    WriteSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, bytes.data(),
                      static_cast<int>(bytes.size()));
}

void TEqForm::LoadEqBtnClick() {
    // A missing value leaves the zeros: every band at 0 dB. A value of another type or longer
    // than ten bytes throws here, before anything has changed.
    std::array<uint8_t, kBandCount> bytes{};
    ReadSettingBytes(HKEY_CURRENT_USER, SettingsKey, EqPresetName, bytes.data(),
                     static_cast<int>(bytes.size()));
    std::array<int, kBandCount> gains{};
    for (size_t i = 0; i < bytes.size(); ++i)
        gains[i] = static_cast<int8_t>(bytes[i]);
    TMMEQFilterList& filters = FOwner->Chain.Equalizer.Filters();
    for (int i = 0; i < kBandCount && i < filters.Count(); ++i)
        if (TMMEQFilter* band = filters[i])
            band->SetGain(static_cast<float>(gains[static_cast<size_t>(i)]));
    // Sliders take the stored gains for every band, including bands without a filter.
    for (size_t i = 0; i < Bands.size(); ++i)
        Bands[i]->SetPosition(gains[i]);
    for (int i = 0; i < kBandCount; ++i)
        UpdateBandTexts(i);
}

// ---- Dragging ------------------------------------------------------------------------------

void TEqForm::NotifyMouseDown(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers,
                              const QPoint& pos) {
    if (button != Qt::LeftButton)
        return;
    Dragging = true;
    // Global coordinates, because the window moves under the mouse during the drag and local
    // positions would shift with it.
    LastDragPoint = sender->mapToGlobal(pos);
}

// The mirror of the player window's drag: this window moves (clamped onto the screen before the
// step, as there), and the player window follows, 115 pixels above it and of this window's size.
void TEqForm::NotifyMouseMove(QWidget* sender, Qt::MouseButton, Qt::KeyboardModifiers,
                              const QPoint& pos) {
    if (!Dragging)
        return;
    const QPoint p = sender->mapToGlobal(pos);
    const QPoint d = p - LastDragPoint;
    // DragStep gives the new top-left from the current place, the mouse step, the window size and
    // the screen size.
    const QPoint topLeft = DragStep(this->pos(), d, size(), PrimaryScreenSize());
    move(topLeft);
    // The player window is placed one player-window height above this window.
    FOwner->move(topLeft - QPoint(0, TMainForm::kHeight));
    FOwner->resize(size());
    // Advanced by d, so the next move measures from this point.
    LastDragPoint += d;
    // The player window keeps its place for the next start, as after its own drag.
    FOwner->WritePosition();
}

void TEqForm::NotifyMouseUp(QWidget*, Qt::MouseButton button, Qt::KeyboardModifiers,
                            const QPoint&) {
    // Only releasing the left button ends the drag, matching NotifyMouseDown.
    if (button == Qt::LeftButton)
        Dragging = false;
}
