// The bitmap check box; see BitCheckBox.h.
#include "platform/widgets/BitCheckBox.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

// The glyph goes at the left edge and the caption's area starts right after it, so without a glyph
// the caption starts at x = 0. The glyph is centred from top to bottom, e.g. a 16-pixel glyph in a
// 40-pixel image lands at y = 12.
void PaintBitCheckBox(QImage& image, const QImage& glyph, const QString& caption, const QFont& font,
                      const QColor& textColor, bool enabled, bool focused) {
    QPainter p(&image);
    int x = 0;
    if (!glyph.isNull()) {
        if (!enabled)
            p.setOpacity(0.45);
        p.drawImage(QPoint(0, (image.height() - glyph.height()) / 2), glyph);
        p.setOpacity(1);
        x = glyph.width();
    }
    p.setFont(font);
    p.setPen(enabled ? textColor : QColor(128, 128, 128));
    const QRect textArea(x, 0, image.width() - x, image.height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(textArea, flags, caption);
    // The frame encloses only the trimmed caption: lead is the width of its leading blanks, e.g.
    // two spaces for "  Play". The bounding rect is shifted right by lead and widened one pixel to
    // the left. A blank caption gets no frame.
    if (focused && !caption.trimmed().isEmpty()) {
        // Around the caption's ink, blanks left out.
        const QFontMetrics metrics(font);
        const QString ink = caption.trimmed();
        const int lead = metrics.horizontalAdvance(caption.left(caption.indexOf(ink)));
        const QRect inkRect = metrics.boundingRect(textArea, flags, ink);
        QPen pen(enabled ? textColor : QColor(128, 128, 128));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawRect(inkRect.translated(lead, 0).adjusted(-1, 0, 0, -1));
    }
}

TBitCheckBox::TBitCheckBox(QWidget* parent) : TSkinControl(parent) {
    setFocusPolicy(Qt::TabFocus);
}

// Only a real change repaints, and nothing is raised here.
void TBitCheckBox::SetState(TCheckBoxState state) {
    if (state == FState)
        return;
    FState = state;
    update();
}

void TBitCheckBox::SetGlyph(TCheckBoxState state, const QImage& glyph) {
    FGlyphs[state] = glyph;
    update();
}

void TBitCheckBox::SetCaption(const QString& caption) {
    FCaption = caption;
    update();
}

void TBitCheckBox::SetTextColor(const QColor& color) {
    FTextColor = color;
    update();
}

void TBitCheckBox::Click() {
    if (!isEnabled())
        return;
    // The new state is set before TSkinControl::Click, so OnClick handlers see it.
    switch (FState) {
    case cbUnchecked:
        SetState(FAllowGrayed ? cbGrayed : cbChecked);
        break;
    case cbChecked:
        SetState(cbUnchecked);
        break;
    case cbGrayed:
        SetState(cbChecked);
        break;
    }
    TSkinControl::Click();
}

void TBitCheckBox::paintEvent(QPaintEvent*) {
    // PaintBitCheckBox does not clear its image, so it gets a transparent one here.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    PaintBitCheckBox(image, FGlyphs[FState], FCaption, font(), FTextColor, isEnabled(), hasFocus());
    QPainter(this).drawImage(0, 0, image);
}

void TBitCheckBox::keyPressEvent(QKeyEvent* event) {
    // Auto-repeats are ignored, so holding the space bar toggles the box once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        Click();
        event->accept();
        return;
    }
    TSkinControl::keyPressEvent(event);
}

void TBitCheckBox::focusInEvent(QFocusEvent* event) {
    // The dotted frame depends on hasFocus(), so a focus change needs a repaint.
    update();
    TSkinControl::focusInEvent(event);
}

void TBitCheckBox::focusOutEvent(QFocusEvent* event) {
    update();
    TSkinControl::focusOutEvent(event);
}
