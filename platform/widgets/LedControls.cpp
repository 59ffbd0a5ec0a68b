// The LED controls; see LedControls.h.
#include "platform/widgets/LedControls.h"

#include <QPainter>

#include <algorithm>

namespace {

// Paints a control's picture through a plain paint function at the widget's size.
template <typename Paint> void paintThrough(QWidget* widget, Paint paint) {
    // The image is not cleared, and the paint function gets the full widget size to cover. The
    // constructors' WA_OpaquePaintEvent relies on that, since Qt then erases nothing underneath.
    QImage image(widget->size(), QImage::Format_RGB32);
    paint(image);
    QPainter p(widget);
    p.drawImage(0, 0, image);
}

} // namespace

// ---- TLedLabel ----------------------------------------------------------------------------

TLedLabel::TLedLabel(QWidget* parent) : TSkinControl(parent) {
    // Qt skips erasing the background because paintThrough draws over the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, &TLedLabel::Step);
}

void TLedLabel::SetCaption(const QString& caption) {
    if (caption == FCaption)
        return;
    FCaption = caption;
    // The length counts LED cells, not QChar units: an e followed by a combining mark is one cell.
    // The position restarts, and the timer is rechecked because an empty caption stops it.
    FCaptionLength = LedTextLength(FCaption);
    FPosition = 0;
    updateTimer();
    update();
}

void TLedLabel::SetNumChars(int count) {
    // The count is clamped before the comparison, so asking for 0 when the label already has 1
    // changes nothing.
    count = std::max(count, 1);
    if (count == FNumChars)
        return;
    FNumChars = count;
    update();
}

void TLedLabel::SetAutoScroll(bool on) {
    if (on == FAutoScroll)
        return;
    FAutoScroll = on;
    FPosition = 0;
    updateTimer();
    update();
}

void TLedLabel::SetScrollInterval(int ms) {
    // The interval is at least 1 ms, so 0 or a negative value becomes 1.
    FTimer.setInterval(std::max(ms, 1));
}

void TLedLabel::Step() {
    // Step can be called directly without the timer, so it guards the modulo against a zero
    // length.
    if (!FAutoScroll || FCaptionLength == 0)
        return;
    // With a caption of 5 cells, position 4 steps back to 0.
    FPosition = (FPosition + 1) % FCaptionLength;
    update();
}

QString TLedLabel::VisibleText() const {
    return LedTextWindow(FCaption, FAutoScroll ? FPosition : 0, FNumChars);
}

void TLedLabel::SetStyle(const TLedStyle& style) {
    FStyle = style;
    update();
}

void TLedLabel::updateTimer() {
    // The timer runs only while there is something to scroll and someone to see it, so an idle
    // or hidden label costs nothing.
    if (FAutoScroll && !FCaption.isEmpty() && isVisible())
        FTimer.start(); // (re)starts the interval, so the first step comes a full interval later
    else
        FTimer.stop();
}

void TLedLabel::showEvent(QShowEvent* event) {
    // The base handler runs first. By then isVisible() is true here and false in hideEvent, so
    // updateTimer starts or stops the timer.
    TSkinControl::showEvent(event);
    updateTimer();
}

void TLedLabel::hideEvent(QHideEvent* event) {
    TSkinControl::hideEvent(event);
    updateTimer();
}

void TLedLabel::paintEvent(QPaintEvent*) {
    paintThrough(this,
                 [&](QImage& image) { PaintLedText(image, VisibleText(), FNumChars, FStyle); });
}

// ---- TLedPanel ----------------------------------------------------------------------------

TLedPanel::TLedPanel(QWidget* parent) : TSkinControl(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLedPanel::SetValue(int value) {
    // The clamp comes before the comparison: with range 0..100 and Value at 100, SetValue(150)
    // clamps to 100 and does not repaint.
    value = std::clamp(value, FMinValue, FMaxValue);
    if (value == FValue)
        return;
    FValue = value;
    update();
}

void TLedPanel::SetNumDigits(int count) {
    // Unlike SetValue, this repaints even when the count is unchanged.
    FNumDigits = std::max(count, 1);
    update();
}

void TLedPanel::SetRange(int minValue, int maxValue) {
    FMinValue = minValue;
    // A maximum below the minimum collapses the range: SetRange(10, 5) gives 10..10 and moves
    // Value to 10.
    FMaxValue = std::max(minValue, maxValue);
    FValue = std::clamp(FValue, FMinValue, FMaxValue);
    update();
}

void TLedPanel::SetStyle(const TLedStyle& style) {
    FStyle = style;
    update();
}

void TLedPanel::paintEvent(QPaintEvent*) {
    paintThrough(this, [&](QImage& image) { PaintLedDigits(image, FValue, FNumDigits, FStyle); });
}

// ---- TLedDigit ----------------------------------------------------------------------------

TLedDigit::TLedDigit(TLedSymbol symbol, QWidget* parent) : TSkinControl(parent), FSymbol(symbol) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLedDigit::SetSymbol(TLedSymbol symbol) {
    FSymbol = symbol;
    update();
}

void TLedDigit::SetLit(bool lit) {
    if (lit == FLit)
        return;
    FLit = lit;
    update();
}

void TLedDigit::SetStyle(const TLedStyle& style) {
    FStyle = style;
    update();
}

void TLedDigit::paintEvent(QPaintEvent*) {
    paintThrough(this, [&](QImage& image) { PaintLedSymbol(image, FSymbol, FLit, FStyle); });
}
