// The skinned buttons: bitmap buttons whose picture comes from a strip of glyphs, and flat
// buttons that draw a shared face bitmap with a caption over it. Painting is in plain
// functions into a QImage; the widgets keep the state. User-interface thread only.
#pragma once

#include "platform/widgets/SkinControl.h"

#include <QFont>
#include <QImage>

// Glyph order in a strip, left to right, each glyph strip.width() / numGlyphs wide.
enum class TGlyphState { Up = 0, Disabled = 1, Down = 2 };

// Paints glyph `state` of the strip at (0, 0) of image. A strip with fewer glyphs than the
// state's index uses its first glyph. Pixels of image outside the glyph are left alone.
void PaintBitmapButton(QImage& image, const QImage& strip, int numGlyphs, TGlyphState state);

// How a flat button looks at a moment.
struct TFlatButtonLook {
    bool Enabled = true;
    bool Hovered = false; // the caption lights up
    bool Down = false;    // the face darkens and the caption moves one pixel down and right
};

// Paints a flat button: the face bitmap centred on the image (a face larger than the button
// is cut evenly on all sides), then the caption centred in font. Text colours are fixed by the
// skin: grey-green, bright green when hovered, dark grey when disabled. With a glyph, the glyph
// stands 3 pixels from the left edge, centred from top to bottom, and the caption is centred in
// the space right of it; glyph and caption move one pixel down and right while the button is
// down.
void PaintFlatButton(QImage& image, const QImage& face, const QString& caption, const QFont& font,
                     const TFlatButtonLook& look, const QImage& glyph = QImage());

// A button painted from a strip of NumGlyphs glyphs: Up normally, Down while the left button
// is held over it, Disabled while disabled. With AutoSize (the default) it takes the size of
// one glyph whenever the strip is set.
class TBitmapButton : public TSkinControl {
    Q_OBJECT
public:
    explicit TBitmapButton(QWidget* parent = nullptr);

    void SetGlyphs(const QImage& strip, int numGlyphs = 3);
    const QImage& Glyphs() const { return FStrip; }
    int NumGlyphs() const { return FNumGlyphs; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool on);

    // The glyph shown now.
    TGlyphState State() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FStrip;
    int FNumGlyphs = 3;
    bool FAutoSize = true;
};

// A flat button: the face bitmap with a caption and, if set, a glyph. The tooltip is the
// widget's toolTip().
class TFlatButton : public TSkinControl {
    Q_OBJECT
public:
    explicit TFlatButton(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    void SetFace(const QImage& face);
    const QImage& Face() const { return FFace; }
    void SetGlyph(const QImage& glyph);
    const QImage& Glyph() const { return FGlyph; }

    TFlatButtonLook Look() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FCaption;
    QImage FFace;
    QImage FGlyph;
};

// The flat skinned button under the name the window definitions give it.
using TTransparentButton = TFlatButton;
