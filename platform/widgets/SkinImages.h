// The plain skinned controls: the form background fill, the picture control, the text label
// (the readout's captions and the track buttons) and the panel. Painting in plain functions into a
// QImage; the widgets keep the state. User-interface thread only.
#pragma once

#include "platform/widgets/SkinControl.h"

#include <QColor>
#include <QFont>
#include <QImage>

// Fills the whole image with the bitmap, tiled from (0, 0) (a bitmap of the image's size
// simply covers it). A null bitmap leaves black.
void PaintFormFill(QImage& image, const QImage& bitmap);

// Paints text in font and colour, aligned in the image (Qt::Alignment flags). An invalid
// background colour leaves the image's pixels as they are (a transparent label drawn over
// what is below it); a valid one fills the image first.
void PaintTextLabel(QImage& image, const QString& text, const QFont& font, const QColor& textColor,
                    const QColor& background, Qt::Alignment alignment);

// The window background: a child that covers its parent with the skin bitmap. It lets mouse
// events through to the parent (Qt::WA_TransparentForMouseEvents), so the form's own mouse
// handlers see presses on the background; call lower() after creating the other controls (or
// create it first) so it stays behind them. It follows the parent's size.
class TFormFill : public QWidget {
    Q_OBJECT
public:
    explicit TFormFill(QWidget* parent);

    void SetBitmap(const QImage& bitmap);
    const QImage& Bitmap() const { return FBitmap; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage FBitmap;
};

// A picture drawn at (0, 0), unscaled; the rest of the control is transparent.
class TImage : public TSkinControl {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FPicture;
};

// A one-line caption: transparent by default (Color invalid), or on a solid colour. With a
// Tag and OnClick it serves as the player's track buttons.
class TTextLabel : public TSkinControl {
    Q_OBJECT
public:
    explicit TTextLabel(const QString& caption = {}, QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor& color);
    // An invalid colour (the default) leaves the background transparent.
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment alignment);
    // The caption's font is the widget's font() (setFont()).

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FCaption;
    QColor FTextColor = QColor(0, 0, 0);
    QColor FColor;
    Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignTop;
};

// A panel: a plain area of one colour that holds other controls. Its own mouse notices
// (TSkinControl) also see presses on children that let them through.
class TPanel : public TSkinControl {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FColor = QColor(192, 192, 192);
};
