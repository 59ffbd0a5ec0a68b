// The plain skinned controls; see SkinImages.h.
#include "platform/widgets/SkinImages.h"

#include <QEvent>
#include <QPainter>

void PaintFormFill(QImage& image, const QImage& bitmap) {
    // Fills first, so pixels no tile reaches, and the whole image for a null bitmap, are black
    // rather than uninitialised.
    image.fill(Qt::black);
    if (bitmap.isNull())
        return;
    QPainter p(&image);
    // Tiles step by the bitmap's size and the image edge clips the last ones: a 100-wide image
    // with a 40-wide bitmap gets tiles at x 0, 40 and 80, the last showing 20 columns.
    for (int y = 0; y < image.height(); y += bitmap.height())
        for (int x = 0; x < image.width(); x += bitmap.width())
            p.drawImage(x, y, bitmap);
}

void PaintTextLabel(QImage& image, const QString& text, const QFont& font, const QColor& textColor,
                    const QColor& background, Qt::Alignment alignment) {
    // An invalid colour skips the fill, so what the caller put in the image (TTextLabel's
    // transparency) stays under the text.
    if (background.isValid())
        image.fill(background);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(textColor);
    // Qt::TextSingleLine keeps any line breaks in the text from making a second line.
    p.drawText(image.rect(), static_cast<int>(alignment) | Qt::TextSingleLine, text);
}

// ---- TFormFill ----------------------------------------------------------------------------

TFormFill::TFormFill(QWidget* parent) : QWidget(parent) {
    // Opaque paint is declared because paintEvent covers every pixel, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent) {
        // Without a parent there is nothing to cover or follow, and the geometry stays Qt's
        // default.
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

void TFormFill::SetBitmap(const QImage& bitmap) {
    FBitmap = bitmap;
    update();
}

void TFormFill::paintEvent(QPaintEvent*) {
    // PaintFormFill writes every pixel, so the uninitialised RGB32 image needs no clearing here.
    QImage image(size(), QImage::Format_RGB32);
    PaintFormFill(image, FBitmap);
    QPainter(this).drawImage(0, 0, image);
}

bool TFormFill::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resizes are acted on, and the event is passed on unconsumed, so the parent
    // still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// ---- TImage -------------------------------------------------------------------------------

TImage::TImage(QWidget* parent) : TSkinControl(parent) {}

void TImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    // A null picture paints nothing, leaving whatever lies behind the control visible.
    if (!FPicture.isNull())
        QPainter(this).drawImage(0, 0, FPicture);
}

// ---- TTextLabel ---------------------------------------------------------------------------

TTextLabel::TTextLabel(const QString& caption, QWidget* parent)
    : TSkinControl(parent), FCaption(caption) {}

void TTextLabel::SetCaption(const QString& caption) {
    FCaption = caption;
    update();
}

void TTextLabel::SetTextColor(const QColor& color) {
    FTextColor = color;
    update();
}

void TTextLabel::SetColor(const QColor& color) {
    FColor = color;
    update();
}

void TTextLabel::SetAlignment(Qt::Alignment alignment) {
    FAlignment = alignment;
    update();
}

void TTextLabel::paintEvent(QPaintEvent*) {
    // A premultiplied transparent start lets the parent show through wherever the label paints no
    // background.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A disabled label (a track button past the disc's last track) shows its caption greyed.
    const QColor text = isEnabled() ? FTextColor : QColor(128, 128, 128);
    PaintTextLabel(image, FCaption, font(), text, FColor, FAlignment);
    QPainter(this).drawImage(0, 0, image);
}

// ---- TPanel -------------------------------------------------------------------------------

TPanel::TPanel(QWidget* parent) : TSkinControl(parent) {
    // Opaque paint is declared because paintEvent fills the whole rect with FColor.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::SetColor(const QColor& color) {
    FColor = color;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), FColor);
}
