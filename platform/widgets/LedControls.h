// The LED controls of the player window: the scrolling text label, the two-digit panels and
// the single colon or minus digit. They keep the state and route events; the pictures come
// from LedPaint.h. All members run on the user-interface thread.
#pragma once

#include "platform/widgets/LedPaint.h"
#include "platform/widgets/SkinControl.h"

#include <QTimer>

// A line of NumChars dot-matrix characters. With AutoScroll off it shows the caption from its
// first character; with AutoScroll on it moves the caption one character to the left every
// ScrollInterval ms (a step), and after the last character has gone it starts over from the
// first. Give a caption leading blanks to make it enter from the right. Characters are those of
// the LED font (a letter with its combining marks, a surrogate pair: one cell each).
class TLedLabel : public TSkinControl {
    Q_OBJECT
public:
    explicit TLedLabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    // A changed caption restarts from its first character. An equal caption changes nothing.
    void SetCaption(const QString& caption);

    int NumChars() const { return FNumChars; }
    void SetNumChars(int count); // at least 1

    bool AutoScroll() const { return FAutoScroll; }
    // Switching it on starts the scrolling from the caption's first character; switching it off
    // shows the caption from its start again. Setting the current value changes nothing.
    void SetAutoScroll(bool on);

    int ScrollInterval() const { return FTimer.interval(); }
    void SetScrollInterval(int ms);

    // One scroll step, as the timer does it: while AutoScroll is on, the position advances by
    // one character and wraps to 0 at the caption's length. Tests call it instead of waiting.
    void Step();
    // Index of the caption's character shown in the first cell.
    int ScrollPosition() const { return FPosition; }
    // The characters the label shows now (NumChars of them).
    QString VisibleText() const;

    const TLedStyle& Style() const { return FStyle; }
    void SetStyle(const TLedStyle& style);

    // True while the scroll timer runs (only while AutoScroll is on, the caption has text and
    // the label is shown: hidden, it stands still and costs nothing).
    bool Scrolling() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QString FCaption;
    int FCaptionLength = 0; // in characters
    int FNumChars = 22;
    bool FAutoScroll = false;
    int FPosition = 0;
    TLedStyle FStyle{.DrawInactive = true};
    QTimer FTimer;
};

// A panel of NumDigits seven-segment digits showing Value with leading zeros. Value is kept
// within MinValue..MaxValue; with two digits a value of 100 shows as "00".
class TLedPanel : public TSkinControl {
    Q_OBJECT
public:
    explicit TLedPanel(QWidget* parent = nullptr);

    int Value() const { return FValue; }
    void SetValue(int value); // clamped to MinValue..MaxValue; an equal value changes nothing

    int NumDigits() const { return FNumDigits; }
    void SetNumDigits(int count); // at least 1
    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    void SetRange(int minValue, int maxValue); // re-clamps Value

    const TLedStyle& Style() const { return FStyle; }
    void SetStyle(const TLedStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FValue = 0;
    int FNumDigits = 2;
    int FMinValue = 0;
    int FMaxValue = 100;
    TLedStyle FStyle;
};

// One LED digit that shows a fixed colon or minus sign, lit or dark. Lit is the control's
// "enabled" look; unlike QWidget::setEnabled it does not stop clicks, so a dark minus sign can
// still be clicked.
class TLedDigit : public TSkinControl {
    Q_OBJECT
public:
    explicit TLedDigit(TLedSymbol symbol = TLedSymbol::Colon, QWidget* parent = nullptr);

    TLedSymbol Symbol() const { return FSymbol; }
    void SetSymbol(TLedSymbol symbol);
    bool Lit() const { return FLit; }
    void SetLit(bool lit);

    const TLedStyle& Style() const { return FStyle; }
    void SetStyle(const TLedStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TLedSymbol FSymbol;
    bool FLit = true;
    TLedStyle FStyle;
};
