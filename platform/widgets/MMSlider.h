// The slider TMMSlider: a thumb that moves along a track between Min and Max, with a scale of
// ticks beside the track. A vertical slider has Max at the top, a horizontal one Min at the left.
//
// The picture comes from PaintSlider, a plain function that renders into a QImage; the geometry
// (where the thumb stands for a position, which position a thumb place means, where the ticks
// go) is in plain functions too. The widget keeps the state and turns mouse, wheel and keys into
// positions. All members run on the user-interface thread.
#pragma once

#include "platform/widgets/SkinControl.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <vector>

// Which sides of the track carry the scale (top or left, bottom or right, both).
enum class TScalePosition { None, TopLeft, BottomRight, Both };

// The look of a slider beyond its range and position.
struct TSliderStyle {
    int ThumbThickness = 15; // across the track (the thumb's width on a vertical slider)
    int ThumbLength = 7;     // along the track (its height on a vertical slider)
    int GrooveSize = 0;      // thickness of the groove down the track's middle; 0 draws none
    QColor GrooveColor = QColor(192, 192, 192);
    QColor ThumbColor = QColor(192, 192, 192);
    TScalePosition Scale = TScalePosition::Both;
    int TickCount = 21;   // ticks spread evenly from Min to Max; fewer than 2 draws none
    int EnlargeEvery = 5; // every n-th tick, counted from the first, is longer; 0: none is
    int TickSize = 5;     // length of an ordinary tick; an enlarged one is 2 pixels longer
    QColor TickColor = QColor(0, 0, 0);
    bool ShowFocus = false; // a dotted frame around the control while it has the focus
};

// ---- Geometry -----------------------------------------------------------------------------

// Distance in pixels from the start of the track (the top of a vertical slider, the left of a
// horizontal one) to the thumb's leading edge for position. The thumb travels over
// trackLength - thumbLength pixels; positions outside min..max are taken at the nearest end.
int SliderThumbOffset(Qt::Orientation orientation, int trackLength, int thumbLength, int min,
                      int max, int position);

// The position whose thumb stands nearest to a thumb at `offset` (the inverse of
// SliderThumbOffset), within min..max.
int SliderPositionAt(Qt::Orientation orientation, int trackLength, int thumbLength, int min,
                     int max, int offset);

// The thumb's rectangle in a slider of `size`: centred across the track.
QRect SliderThumbRect(QSize size, Qt::Orientation orientation, const TSliderStyle& style, int min,
                      int max, int position);

// Where the ticks of the scale stand along the track (pixel of each tick's line, in order from
// Min to Max), each at the middle of the thumb placed on the tick's value.
std::vector<int> SliderTickPlaces(QSize size, Qt::Orientation orientation,
                                  const TSliderStyle& style, int min, int max);

// ---- Painting -----------------------------------------------------------------------------

struct TSliderLook {
    Qt::Orientation Orientation = Qt::Vertical;
    int Min = 0;
    int Max = 10;
    int Position = 0;
    TSliderStyle Style;
    bool Enabled = true;
    bool Focused = false;
};

// Paints the slider over what the image holds (the slider has no background of its own): the
// groove, the ticks of the scale and the raised thumb with a line across its middle. A
// disabled slider draws its ticks and the thumb's line grey.
void PaintSlider(QImage& image, const TSliderLook& look);

// ---- The control --------------------------------------------------------------------------

// Operation:
// - mouse: pressing the thumb drags it (the position follows the mouse); pressing the track
//   beside the thumb moves it one PageSize toward the mouse, and, while the button stays down,
//   again every kRepeatInterval ms until the thumb reaches the mouse; the wheel moves it by
//   LineSize per notch (up: toward Max);
// - keys, while focused: Up and Right raise the position by LineSize, Down and Left lower it;
//   Page Up and Page Down by PageSize; Home and End go to the top and bottom end of a vertical
//   slider (Max and Min), the left and right end of a horizontal one (Min and Max).
// The slider takes the focus from Tab and from a click.
class TMMSlider : public TSkinControl {
    Q_OBJECT
public:
    explicit TMMSlider(QWidget* parent = nullptr);

    Qt::Orientation Orientation() const { return FOrientation; }
    void SetOrientation(Qt::Orientation orientation);

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // Sets the range (a max below min is taken as min) and brings the position into it, with
    // OnChange when that moves it.
    void SetRange(int min, int max);

    int Position() const { return FPosition; }
    // Limits value to Min..Max; then, unless it equals the current position, stores it, repaints
    // and raises OnChange, exactly as a move by the user does.
    void SetPosition(int value);

    int LineSize() const { return FLineSize; }
    void SetLineSize(int value) { FLineSize = value > 0 ? value : 1; }
    int PageSize() const { return FPageSize; }
    void SetPageSize(int value) { FPageSize = value > 0 ? value : 1; }

    const TSliderStyle& Style() const { return FStyle; }
    void SetStyle(const TSliderStyle& style);

    // The thumb's place now.
    QRect ThumbRect() const;
    // True while the thumb is being dragged with the mouse.
    bool Dragging() const { return FDragging; }

    // The pause before a held press on the track repeats, and between repeats.
    static constexpr int kRepeatDelay = 400;
    static constexpr int kRepeatInterval = 80;
    // One repeat of a held press on the track: one PageSize toward the mouse, unless the thumb
    // has reached it. What the repeat timer does; tests call it instead of waiting.
    void RepeatStep();
    bool Repeating() const { return FRepeat.isActive(); }

    // Raised on every change of the position, whether by the user or by SetPosition.
    TNotify OnChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Moves the position by delta (limited to the range).
    void StepBy(int delta);
    int TrackLength() const;
    // The mouse's coordinate along the track.
    int Along(const QPoint& pos) const;
    // +1 when the point lies on the Max side of the thumb, -1 on the Min side, 0 on the thumb.
    int SideOf(const QPoint& pos) const;

    Qt::Orientation FOrientation = Qt::Vertical;
    int FMin = 0;
    int FMax = 10;
    int FPosition = 0;
    int FLineSize = 1;
    int FPageSize = 5;
    TSliderStyle FStyle;
    bool FDragging = false;
    int FGrab = 0; // the mouse's distance from the thumb's leading edge when the drag began
    QPoint FRepeatPoint;
    QTimer FRepeat;
};
