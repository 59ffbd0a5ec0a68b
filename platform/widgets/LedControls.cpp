// The LED controls; see LedControls.h.
#include "platform/widgets/LedControls.h"

#include <QPainter>

#include <algorithm>

namespace {

// Paints a control's picture through a plain paint function at the widget's size.
template <typename Paint> void paintThrough(QWidget* widget, Paint paint) {
    QImage image(widget->size(), QImage::Format_RGB32);
    paint(image);
    QPainter p(widget);
    p.drawImage(0, 0, image);
}

} // namespace

// ---- TLedLabel ----------------------------------------------------------------------------

TLedLabel::TLedLabel(QWidget* parent) : TSkinControl(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TLedLabel::Step);
}

void TLedLabel::SetCaption(const QString& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    captionLength_ = LedTextLength(caption_);
    position_ = 0;
    updateTimer();
    update();
}

void TLedLabel::SetNumChars(int count) {
    count = std::max(count, 1);
    if (count == numChars_)
        return;
    numChars_ = count;
    update();
}

void TLedLabel::SetAutoScroll(bool on) {
    if (on == autoScroll_)
        return;
    autoScroll_ = on;
    position_ = 0;
    updateTimer();
    update();
}

void TLedLabel::SetScrollInterval(int ms) {
    timer_.setInterval(std::max(ms, 1));
}

void TLedLabel::Step() {
    if (!autoScroll_ || captionLength_ == 0)
        return;
    position_ = (position_ + 1) % captionLength_;
    update();
}

QString TLedLabel::VisibleText() const {
    return LedTextWindow(caption_, autoScroll_ ? position_ : 0, numChars_);
}

void TLedLabel::SetStyle(const TLedStyle& style) {
    style_ = style;
    update();
}

void TLedLabel::updateTimer() {
    // The timer runs only while there is something to scroll, so an idle label costs nothing.
    if (autoScroll_ && !caption_.isEmpty())
        timer_.start(); // (re)starts the interval, so the first step comes a full interval later
    else
        timer_.stop();
}

void TLedLabel::paintEvent(QPaintEvent*) {
    paintThrough(this,
                 [&](QImage& image) { PaintLedText(image, VisibleText(), numChars_, style_); });
}

// ---- TLedPanel ----------------------------------------------------------------------------

TLedPanel::TLedPanel(QWidget* parent) : TSkinControl(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLedPanel::SetValue(int value) {
    value = std::clamp(value, minValue_, maxValue_);
    if (value == value_)
        return;
    value_ = value;
    update();
}

void TLedPanel::SetNumDigits(int count) {
    numDigits_ = std::max(count, 1);
    update();
}

void TLedPanel::SetRange(int minValue, int maxValue) {
    minValue_ = minValue;
    maxValue_ = std::max(minValue, maxValue);
    value_ = std::clamp(value_, minValue_, maxValue_);
    update();
}

void TLedPanel::SetStyle(const TLedStyle& style) {
    style_ = style;
    update();
}

void TLedPanel::paintEvent(QPaintEvent*) {
    paintThrough(this, [&](QImage& image) { PaintLedDigits(image, value_, numDigits_, style_); });
}

// ---- TLedDigit ----------------------------------------------------------------------------

TLedDigit::TLedDigit(TLedSymbol symbol, QWidget* parent) : TSkinControl(parent), symbol_(symbol) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLedDigit::SetSymbol(TLedSymbol symbol) {
    symbol_ = symbol;
    update();
}

void TLedDigit::SetLit(bool lit) {
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

void TLedDigit::SetStyle(const TLedStyle& style) {
    style_ = style;
    update();
}

void TLedDigit::paintEvent(QPaintEvent*) {
    paintThrough(this, [&](QImage& image) { PaintLedSymbol(image, symbol_, lit_, style_); });
}
