// The slider; see MMSlider.h.
#include "platform/widgets/MMSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kDarkGrey(128, 128, 128);

// a * b / c rounded to the nearest integer (halves away from zero), for a, b, c >= 0, c > 0.
int MulDivRound(int64_t a, int64_t b, int64_t c) {
    // The sum is doubled and c added before the division so that halves round up. For example,
    // a=1, b=3, c=2 gives (6+2)/4 = 2, which is 1.5 rounded. The 64-bit product keeps values such
    // as a position range times a pixel travel from overflowing.
    return static_cast<int>((2 * a * b + c) / (2 * c));
}

// The pixels over which the thumb's leading edge can move. It is 0 when the thumb is at least as
// long as the track.
int Travel(int trackLength, int thumbLength) {
    return std::max(0, trackLength - thumbLength);
}

} // namespace

// ---- Geometry -----------------------------------------------------------------------------

int SliderThumbOffset(Qt::Orientation orientation, int trackLength, int thumbLength, int min,
                      int max, int position) {
    const int travel = Travel(trackLength, thumbLength);
    // An empty range leaves the thumb at the start of the track.
    if (max <= min)
        return 0;
    const int p = std::clamp(position, min, max);
    // A vertical slider has Max at the top, a horizontal one Min at the left.
    const int fromStart = orientation == Qt::Vertical ? max - p : p - min;
    // Example: track 107 and thumb 7 give travel 100; with range 0..10 and position 3, a
    // horizontal slider gives 3*100/10 = 30 and a vertical one gives 7*100/10 = 70. The range is
    // taken in 64 bits so that max - min cannot overflow.
    return MulDivRound(fromStart, travel, int64_t{max} - min);
}

int SliderPositionAt(Qt::Orientation orientation, int trackLength, int thumbLength, int min,
                     int max, int offset) {
    const int travel = Travel(trackLength, thumbLength);
    if (max <= min)
        return min;
    // With no travel, SliderThumbOffset puts every position at offset 0, which is the Max end of a
    // vertical slider and the Min end of a horizontal one.
    if (travel == 0)
        return orientation == Qt::Vertical ? max : min;
    const int o = std::clamp(offset, 0, travel);
    // Example: travel 100, range 0..10 and offset 34 give round(3.4) = 3, so position 3 when
    // horizontal and 7 when vertical.
    const int units = MulDivRound(o, int64_t{max} - min, travel);
    return orientation == Qt::Vertical ? max - units : min + units;
}

QRect SliderThumbRect(QSize size, Qt::Orientation orientation, const TSliderStyle& style, int min,
                      int max, int position) {
    if (orientation == Qt::Vertical) {
        const int y =
            SliderThumbOffset(orientation, size.height(), style.ThumbLength, min, max, position);
        // The thumb is centred across the track; an odd leftover pixel goes to the far side,
        // because the division rounds down.
        return QRect((size.width() - style.ThumbThickness) / 2, y, style.ThumbThickness,
                     style.ThumbLength);
    }
    const int x =
        SliderThumbOffset(orientation, size.width(), style.ThumbLength, min, max, position);
    return QRect(x, (size.height() - style.ThumbThickness) / 2, style.ThumbLength,
                 style.ThumbThickness);
}

std::vector<int> SliderTickPlaces(QSize size, Qt::Orientation orientation,
                                  const TSliderStyle& style, int min, int max) {
    std::vector<int> places;
    // With fewer than two ticks there is no spacing to divide by (last would be 0).
    if (style.TickCount < 2)
        return places;
    const int length = orientation == Qt::Vertical ? size.height() : size.width();
    const int travel = Travel(length, style.ThumbLength);
    const int last = style.TickCount - 1;
    places.reserve(static_cast<size_t>(style.TickCount));
    for (int i = 0; i <= last; ++i) {
        // Tick i stands for min + (max - min) * i / last; like the thumb, Max is at the top of a
        // vertical slider.
        const int fromStart = orientation == Qt::Vertical ? last - i : i;
        // Example: 21 ticks and travel 100 give offsets 5*i; an empty range puts every tick at the
        // thumb's only place, offset 0.
        const int offset = max > min ? MulDivRound(fromStart, travel, last) : 0;
        // Adding half the thumb puts the tick under the thumb's middle mark (see the mark drawn in
        // PaintSlider), so the thumb points at a tick when the position equals that tick's value.
        places.push_back(offset + style.ThumbLength / 2);
    }
    return places;
}

// ---- Painting -----------------------------------------------------------------------------

void PaintSlider(QImage& image, const TSliderLook& look) {
    const TSliderStyle& s = look.Style;
    const bool vertical = look.Orientation == Qt::Vertical;
    // Length runs along the track and thickness across it, so the drawing below is written once
    // for both orientations.
    const int length = vertical ? image.height() : image.width();
    const int thickness = vertical ? image.width() : image.height();
    QPainter p(&image);
    // A line across the track at `along` (from `first` to `last` across it)...
    auto across = [&](int along, int first, int last, const QColor& color) {
        p.setPen(color);
        if (vertical)
            p.drawLine(first, along, last, along);
        else
            p.drawLine(along, first, along, last);
    };
    // ...and one along the track at `acrossAt`.
    auto alongLine = [&](int acrossAt, int first, int last, const QColor& color) {
        p.setPen(color);
        if (vertical)
            p.drawLine(acrossAt, first, acrossAt, last);
        else
            p.drawLine(first, acrossAt, last, acrossAt);
    };

    if (s.GrooveSize > 0) {
        // The groove's rows are centred across the track. Its ends match the ticks: for
        // ThumbLength 7 on a track of 107, it runs from 3 to 103.
        const int a0 = (thickness - s.GrooveSize) / 2;
        const int first = s.ThumbLength / 2;
        const int last = length - 1 - s.ThumbLength / 2;
        for (int a = a0; a < a0 + s.GrooveSize; ++a)
            alongLine(a, first, last, s.GrooveColor);
        // A sunken edge: dark grey on the top or left row and white on the opposite one. A
        // one-pixel groove keeps only its own colour.
        if (s.GrooveSize >= 2) {
            alongLine(a0, first, last, kDarkGrey);
            alongLine(a0 + s.GrooveSize - 1, first, last, kWhite);
        }
    }

    const QColor tick = look.Enabled ? s.TickColor : kDarkGrey;
    // Example: thickness 21 gives room 10, so ticks from either side cover 0..9 and 11..20 and
    // leave the middle pixel 10 free.
    const int room = (thickness - 1) / 2; // each side keeps clear of the middle line
    const std::vector<int> places =
        SliderTickPlaces(image.size(), look.Orientation, s, look.Min, look.Max);
    for (size_t i = 0; i < places.size(); ++i) {
        // Counting from tick 0 with EnlargeEvery 5 and 21 ticks, ticks 0, 5, 10, 15 and 20 are
        // enlarged: both ends and the middle.
        const bool enlarged = s.EnlargeEvery > 0 && i % static_cast<size_t>(s.EnlargeEvery) == 0;
        const int size = std::min(enlarged ? s.TickSize + 2 : s.TickSize, room);
        // A slider only one or two pixels thick, or a TickSize of 0 or less, draws no ticks.
        if (size <= 0)
            continue;
        if (s.Scale == TScalePosition::TopLeft || s.Scale == TScalePosition::Both)
            across(places[i], 0, size - 1, tick);
        if (s.Scale == TScalePosition::BottomRight || s.Scale == TScalePosition::Both)
            across(places[i], thickness - size, thickness - 1, tick);
    }

    const QRect r =
        SliderThumbRect(image.size(), look.Orientation, s, look.Min, look.Max, look.Position);
    // A ThumbThickness or ThumbLength of 0 or less leaves an empty rectangle, and then no thumb is
    // drawn.
    if (r.width() > 0 && r.height() > 0) {
        p.fillRect(r, s.ThumbColor);
        // Raised: light top and left edges, a black bottom and right edge with a grey one inside.
        p.setPen(kWhite);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // QRect's bottom() and right() are the last pixel row and column inside the rectangle. The
        // black lines are drawn after the white ones, so the bottom-left and top-right corners end
        // up black.
        p.setPen(kBlack);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        // The inner grey line needs at least one pixel inside the outer edges.
        if (r.width() > 2 && r.height() > 2) {
            p.setPen(kDarkGrey);
            p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
            p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
        }
        // The mark across the thumb's middle points at the scale.
        const QColor mark = look.Enabled ? kBlack : kDarkGrey;
        const int middle = (vertical ? r.top() : r.left()) + s.ThumbLength / 2;
        // The mark is inset 2 pixels from one edge and 3 from the other; a thumb 15 thick gets a
        // line from left+2 to left+11.
        const int first = (vertical ? r.left() : r.top()) + 2;
        const int last = (vertical ? r.right() : r.bottom()) - 3;
        if (last >= first)
            across(middle, first, last, mark);
    }

    if (s.ShowFocus && look.Focused) {
        QPen pen(kBlack);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        // A stroked rectangle covers its size plus the pen width, so the rectangle is shrunk by
        // one to keep the frame's right and bottom lines inside the image.
        p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    }
}

// ---- TMMSlider ----------------------------------------------------------------------------

TMMSlider::TMMSlider(QWidget* parent) : TSkinControl(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // The timer drives the held press on the track: mousePressEvent starts it, and RepeatStep or
    // mouseReleaseEvent stops it.
    connect(&FRepeat, &QTimer::timeout, this, [this] { RepeatStep(); });
}

void TMMSlider::SetOrientation(Qt::Orientation orientation) {
    FOrientation = orientation;
    update();
}

void TMMSlider::SetRange(int min, int max) {
    FMin = min;
    FMax = std::max(min, max);
    // The repaint is needed even when the position stays the same, because the thumb's place
    // depends on the range and SetPosition returns early without repainting.
    update();
    SetPosition(FPosition);
}

void TMMSlider::SetPosition(int value) {
    const int v = std::clamp(value, FMin, FMax);
    // An unchanged value raises no OnChange, so a handler that sets the same position does not
    // recurse.
    if (v == FPosition)
        return;
    // The position is stored before OnChange so that the handler reads the new value.
    FPosition = v;
    update();
    if (OnChange)
        OnChange(this);
}

void TMMSlider::StepBy(int delta) {
    // The sum is taken in 64 bits so that a step near the int limits, such as a maximum position
    // plus PageSize, cannot overflow before the clamp.
    const int64_t target = int64_t{FPosition} + delta;
    SetPosition(static_cast<int>(std::clamp<int64_t>(target, FMin, FMax)));
}

void TMMSlider::SetStyle(const TSliderStyle& style) {
    FStyle = style;
    update();
}

QRect TMMSlider::ThumbRect() const {
    return SliderThumbRect(size(), FOrientation, FStyle, FMin, FMax, FPosition);
}

int TMMSlider::TrackLength() const {
    return FOrientation == Qt::Vertical ? height() : width();
}

int TMMSlider::Along(const QPoint& pos) const {
    return FOrientation == Qt::Vertical ? pos.y() : pos.x();
}

int TMMSlider::SideOf(const QPoint& pos) const {
    const QRect r = ThumbRect();
    const int lead = FOrientation == Qt::Vertical ? r.top() : r.left();
    const int a = Along(pos);
    // Before the thumb is the top (Max) of a vertical slider, the left (Min) of a horizontal one.
    const int before = FOrientation == Qt::Vertical ? 1 : -1;
    if (a < lead)
        return before;
    if (a >= lead + FStyle.ThumbLength)
        return -before;
    return 0;
}

void TMMSlider::RepeatStep() {
    // The side is worked out again on every repeat from the latest mouse point, which
    // mouseMoveEvent keeps up to date.
    const int side = SideOf(FRepeatPoint);
    if (side == 0) {
        FRepeat.stop();
        return;
    }
    // The first timeout comes after kRepeatDelay; each later one comes after the shorter
    // kRepeatInterval.
    FRepeat.setInterval(kRepeatInterval);
    // With the thumb at an end and the mouse beyond it, the side stays non-zero, so the timer
    // keeps running while StepBy changes nothing.
    StepBy(side * FPageSize);
}

void TMMSlider::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // The transparent fill gives PaintSlider an empty picture, since it draws no background of its
    // own.
    image.fill(Qt::transparent);
    PaintSlider(image, {.Orientation = FOrientation,
                        .Min = FMin,
                        .Max = FMax,
                        .Position = FPosition,
                        .Style = FStyle,
                        .Enabled = isEnabled(),
                        .Focused = hasFocus()});
    QPainter(this).drawImage(0, 0, image);
}

void TMMSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // An ignored event passes on to the parent widget.
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int side = SideOf(pos);
    if (side == 0) {
        const QRect r = ThumbRect();
        FDragging = true;
        // Example: with the thumb's leading edge at 30, a press at 33 gives FGrab 3. A move to 53
        // then asks for the position whose thumb stands at 50, so the thumb does not jump under
        // the mouse.
        FGrab = Along(pos) - (FOrientation == Qt::Vertical ? r.top() : r.left());
    } else {
        FRepeatPoint = pos;
        StepBy(side * FPageSize);
        // The first step happens at once; the timer repeats it only if the button is still down
        // after kRepeatDelay.
        FRepeat.start(kRepeatDelay);
    }
    event->accept();
}

void TMMSlider::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (FDragging)
        SetPosition(SliderPositionAt(FOrientation, TrackLength(), FStyle.ThumbLength, FMin, FMax,
                                     Along(pos) - FGrab));
    else if (FRepeat.isActive())
        FRepeatPoint = pos;
    event->accept();
}

void TMMSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Releasing the left button ends either a drag or a repeat, whichever is running.
        FDragging = false;
        FRepeat.stop();
    }
    event->accept();
}

void TMMSlider::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // The vertical delta is used first and the horizontal one only when it is zero.
    const int d = delta.y() != 0 ? delta.y() : delta.x();
    if (d == 0) {
        event->ignore();
        return;
    }
    // Each event moves one LineSize, whatever the size of its delta.
    StepBy(d > 0 ? FLineSize : -FLineSize);
    event->accept();
}

void TMMSlider::keyPressEvent(QKeyEvent* event) {
    const bool vertical = FOrientation == Qt::Vertical;
    switch (event->key()) {
    // Up and Right always raise the position in both orientations; only Home and End follow the
    // slider's visual ends.
    case Qt::Key_Up:
    case Qt::Key_Right:
        StepBy(FLineSize);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        StepBy(-FLineSize);
        break;
    case Qt::Key_PageUp:
        StepBy(FPageSize);
        break;
    case Qt::Key_PageDown:
        StepBy(-FPageSize);
        break;
    case Qt::Key_Home:
        SetPosition(vertical ? FMax : FMin);
        break;
    case Qt::Key_End:
        SetPosition(vertical ? FMin : FMax);
        break;
    default:
        // Other keys go to the base class and return without accepting the event here.
        TSkinControl::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TMMSlider::focusInEvent(QFocusEvent* event) {
    // The repaint shows or removes the focus frame when ShowFocus is set.
    update();
    TSkinControl::focusInEvent(event);
}

void TMMSlider::focusOutEvent(QFocusEvent* event) {
    update();
    TSkinControl::focusOutEvent(event);
}
