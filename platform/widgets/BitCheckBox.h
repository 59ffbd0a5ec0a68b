// The bitmap check box TBitCheckBox: a glyph bitmap for each of its three states (ticked,
// unticked, greyed) with a caption beside it. Painting is in a plain function into a QImage; the
// widget keeps the state. User-interface thread only.
#pragma once

#include "platform/widgets/SkinControl.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <array>

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// Paints the glyph at the left edge, centred from top to bottom, and the caption after it,
// left-aligned and centred from top to bottom (blanks in the caption keep their width). A
// disabled box draws its glyph faded and its caption grey. With `focused` a dotted frame goes
// around the caption. The image is not cleared first.
void PaintBitCheckBox(QImage& image, const QImage& glyph, const QString& caption, const QFont& font,
                      const QColor& textColor, bool enabled, bool focused);

// A click (left button pressed and released over the box, or the space bar while it has the
// focus) toggles the state (unticked -> ticked -> unticked; greyed -> ticked, or unticked ->
// greyed with AllowGrayed) and then raises OnClick. Setting the state from code raises nothing.
// The box takes the focus from Tab, not from a click.
class TBitCheckBox : public TSkinControl {
    Q_OBJECT
public:
    explicit TBitCheckBox(QWidget* parent = nullptr);

    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState state);
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool allow) { FAllowGrayed = allow; }

    // The glyph shown in `state`.
    const QImage& Glyph(TCheckBoxState state) const { return FGlyphs[state]; }
    void SetGlyph(TCheckBoxState state, const QImage& glyph);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor& color);
    // The caption's font is the widget's font() (setFont()).

    // Toggles as described above, then raises OnClick. Nothing while disabled.
    void Click() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TCheckBoxState FState = cbUnchecked;
    bool FAllowGrayed = false;
    std::array<QImage, 3> FGlyphs;
    QString FCaption;
    QColor FTextColor = QColor(0, 0, 0);
};
