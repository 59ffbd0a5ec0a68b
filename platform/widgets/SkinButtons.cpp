// The skinned buttons; see SkinButtons.h.
#include "platform/widgets/SkinButtons.h"

#include <QPainter>

void PaintBitmapButton(QImage& image, const QImage& strip, int numGlyphs, TGlyphState state) {
    if (strip.isNull() || numGlyphs <= 0)
        return;
    // The strip holds numGlyphs glyphs side by side; a 151-wide strip with 3 glyphs gives glyphs
    // 50 wide, and its last column is never drawn.
    const int glyphW = strip.width() / numGlyphs;
    int index = static_cast<int>(state);
    // A state beyond the strip's glyphs falls back to the first glyph.
    if (index >= numGlyphs)
        index = 0;
    QPainter p(&image);
    // The glyph is drawn unscaled at the top-left corner of the image.
    p.drawImage(QPoint(0, 0), strip, QRect(index * glyphW, 0, glyphW, strip.height()));
}

void PaintFlatButton(QImage& image, const QImage& face, const QString& caption, const QFont& font,
                     const TFlatButtonLook& look, const QImage& glyph) {
    QPainter p(&image);
    if (!face.isNull()) {
        // The face is centred and not scaled; a face larger than the button is cropped evenly on
        // both sides.
        p.drawImage(
            QPoint((image.width() - face.width()) / 2, (image.height() - face.height()) / 2), face);
    }
    if (look.Down)
        p.fillRect(image.rect(), QColor(0, 0, 0, 70));
    QColor text(176, 200, 176);
    // Disabled wins over hovered or down; pressing also lights the text even when the mouse is not
    // over the button.
    if (!look.Enabled)
        text = QColor(84, 90, 84);
    else if (look.Hovered || look.Down)
        text = QColor(0, 255, 0);
    p.setFont(font);
    p.setPen(text);
    // Pressing shifts the glyph and the caption one pixel right and down.
    const int shift = look.Down ? 1 : 0;
    QRect textArea = image.rect();
    if (!glyph.isNull()) {
        constexpr int kGlyphLeft = 3;
        if (!look.Enabled)
            p.setOpacity(0.45);
        p.drawImage(QPoint(kGlyphLeft + shift, (image.height() - glyph.height()) / 2 + shift),
                    glyph);
        // The opacity is restored before the caption, so a disabled caption is dimmed only by its
        // colour.
        p.setOpacity(1);
        // Example: a glyph 9 wide gives a text area starting at x 12, and the caption is centred
        // in what is left.
        textArea.setLeft(kGlyphLeft + glyph.width());
    }
    p.drawText(textArea.translated(shift, shift), Qt::AlignCenter | Qt::TextSingleLine, caption);
}

// ---- TBitmapButton ------------------------------------------------------------------------

TBitmapButton::TBitmapButton(QWidget* parent) : TSkinControl(parent) {}

void TBitmapButton::SetGlyphs(const QImage& strip, int numGlyphs) {
    FStrip = strip;
    // A count of 0 or less is taken as 1, which keeps the width division in SetGlyphs, SetAutoSize
    // and PaintBitmapButton from dividing by zero.
    FNumGlyphs = numGlyphs > 0 ? numGlyphs : 1;
    // Auto size makes the button exactly one glyph in size.
    if (FAutoSize && !FStrip.isNull())
        resize(FStrip.width() / FNumGlyphs, FStrip.height());
    update();
}

void TBitmapButton::SetAutoSize(bool on) {
    FAutoSize = on;
    if (FAutoSize && !FStrip.isNull())
        resize(FStrip.width() / FNumGlyphs, FStrip.height());
}

TGlyphState TBitmapButton::State() const {
    // Disabled takes priority over pressed.
    if (!isEnabled())
        return TGlyphState::Disabled;
    return IsDown() ? TGlyphState::Down : TGlyphState::Up;
}

void TBitmapButton::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    PaintBitmapButton(image, FStrip, FNumGlyphs, State());
    QPainter(this).drawImage(0, 0, image);
}

// ---- TFlatButton --------------------------------------------------------------------------

TFlatButton::TFlatButton(QWidget* parent) : TSkinControl(parent) {}

void TFlatButton::SetCaption(const QString& caption) {
    FCaption = caption;
    update();
}

void TFlatButton::SetFace(const QImage& face) {
    FFace = face;
    update();
}

void TFlatButton::SetGlyph(const QImage& glyph) {
    FGlyph = glyph;
    update();
}

TFlatButtonLook TFlatButton::Look() const {
    return {.Enabled = isEnabled(), .Hovered = IsHovered(), .Down = IsDown()};
}

void TFlatButton::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    PaintFlatButton(image, FFace, FCaption, font(), Look(), FGlyph);
    QPainter(this).drawImage(0, 0, image);
}
