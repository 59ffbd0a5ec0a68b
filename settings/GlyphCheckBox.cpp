// The glyph check box; see GlyphCheckBox.h.
#include "settings/GlyphCheckBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// Also sets where the caption's text rect starts: 13 + 4 = 17 pixels from the left.
constexpr int kCaptionGap = 4; // pixels between the glyph and the caption

} // namespace

QImage CheckBoxGlyph(bool checked, bool enabled) {
    const int n = TGlyphCheckBox::kGlyphSize;
    QImage image(n, n, QImage::Format_RGB32);
    // The later fill, inset by one pixel, overwrites all but a one-pixel frame round the edge.
    image.fill(QColor(128, 128, 128)); // the frame
    QPainter p(&image);
    p.fillRect(1, 1, n - 2, n - 2, enabled ? QColor(255, 255, 255) : QColor(212, 208, 200));
    if (checked) {
        // Antialiasing off keeps the tick to whole pixels on the small glyph.
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(enabled ? QColor(0, 0, 0) : QColor(128, 128, 128));
        pen.setWidth(1);
        p.setPen(pen);
        // A tick three pixels thick: down from (3,5) to (5,7), then up to (9,3).
        for (int dy = 0; dy < 3; ++dy) {
            p.drawLine(3, 5 + dy, 5, 7 + dy);
            p.drawLine(5, 7 + dy, 9, 3 + dy);
        }
    }
    return image;
}

TGlyphCheckBox::TGlyphCheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent) {
    // QCheckBox emits clicked only for a user's mouse click or space bar, never for setChecked.
    connect(this, &QCheckBox::clicked, this, [this] {
        if (OnClick)
            OnClick(this);
    });
}

void TGlyphCheckBox::SetChecked(bool checked) {
    // clicked() comes only from the user; setChecked raises toggled() alone.
    setChecked(checked);
}

void TGlyphCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Centres the glyph: a 17-pixel-high box puts it at top = 2; the division rounds down.
    const int top = (height() - kGlyphSize) / 2;
    p.drawImage(0, top, CheckBoxGlyph(isChecked(), isEnabled()));

    const QRect textRect(kGlyphSize + kCaptionGap, 0, width() - kGlyphSize - kCaptionGap, height());
    // The palette's WindowText role is drawn greyed by the style when the box is disabled.
    style()->drawItemText(&p, textRect, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          text(), QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame hugs the caption's actual text, widened by one pixel on each side.
        focus.rect = style()
                         ->itemTextRect(fontMetrics(), textRect, Qt::AlignLeft | Qt::AlignVCenter,
                                        isEnabled(), text())
                         .adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

bool TGlyphCheckBox::hitButton(const QPoint& pos) const {
    // The whole widget counts as the button, including the gap and the empty space right of the
    // caption.
    return rect().contains(pos);
}
