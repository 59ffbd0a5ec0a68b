// The base of the skinned controls: a custom-painted QWidget that turns Qt's mouse events into
// the single-subscriber callbacks the player window hangs its handlers on.
//
// Every control here paints through a plain function that renders into a QImage (see
// LedPaint.h, SkinButtons.h, SkinImages.h); the widget only routes events and keeps state.
// All members run on the user-interface thread.
#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

class QMenu;

// A mouse notice: the control it happened on, the button that went down or up (Qt::NoButton
// for a move), the keyboard modifiers held, and the position in the control's own coordinates
// (map it with sender->mapToGlobal() for screen coordinates).
using TMouseNotify = std::function<void(QWidget* sender, Qt::MouseButton button,
                                        Qt::KeyboardModifiers shift, const QPoint& pos)>;

// A click notice (left button pressed and released over the same control).
using TNotify = std::function<void(QWidget* sender)>;

class TSkinControl : public QWidget {
    Q_OBJECT
public:
    explicit TSkinControl(QWidget* parent = nullptr);

    // Free number for the owner (a track button's track number, a menu handler's tell-apart).
    int Tag = 0;

    // Left press then release inside the control. Not raised while the control is disabled.
    TNotify OnClick;
    // Raw mouse notices, raised for every button, before OnClick. Move is raised for every
    // move while a button is held (and, with mouse tracking on, without one).
    TMouseNotify OnMouseDown;
    TMouseNotify OnMouseMove;
    TMouseNotify OnMouseUp;

    // The menu shown on a right click (release), at the mouse. An empty menu is not shown.
    // The control does not own it. nullptr (the default) shows none.
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }
    QMenu* PopupMenu() const { return FPopupMenu; }

    // True while the left button is held down over the control (drives "pressed" looks).
    bool IsDown() const { return FDown; }
    // True while the mouse is over the control.
    bool IsHovered() const { return FHovered; }

    // Raises OnClick as a user's click would (does nothing while disabled). For menus and tests.
    // A control whose click does more (a check box toggles) overrides it.
    virtual void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QMenu* FPopupMenu = nullptr;
    bool FDown = false;
    bool FHovered = false;
};
