// Mouse routing of the skinned controls; see SkinControl.h.
#include "platform/widgets/SkinControl.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

// Only ever reached through the protected mouse handlers below or a direct Click() call; the base
// QWidget keeps all other state.
TSkinControl::TSkinControl(QWidget* parent) : QWidget(parent) {}

void TSkinControl::Click() {
    // The enabled check also covers menus and tests calling Click() directly; an empty OnClick
    // makes the click a no-op.
    if (isEnabled() && OnClick)
        OnClick(this);
}

void TSkinControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only the left button sets FDown, so right or middle presses never give the pressed look.
        FDown = true;
        update();
    }
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
    // Accepting the press stops it from going on to the parent widget.
    event->accept();
}

void TSkinControl::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(this, Qt::NoButton, event->modifiers(), event->position().toPoint());
    event->accept();
}

void TSkinControl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Computed before FDown is cleared. A press that started elsewhere, or a release outside the
    // rect, is no click: press at (5,5), drag to (-3,5), release gives none.
    const bool clicked = event->button() == Qt::LeftButton && FDown && rect().contains(pos);
    if (event->button() == Qt::LeftButton) {
        FDown = false;
        update();
    }
    // A handler may close or destroy the window this control sits on.
    QPointer<TSkinControl> self(this);
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), pos);
    // The QPointer becomes null if OnMouseUp deleted this control, so no member is touched after
    // that.
    if (!self)
        return;
    if (clicked)
        Click();
    if (!self)
        return;
    if (event->button() == Qt::RightButton && FPopupMenu && !FPopupMenu->isEmpty())
        FPopupMenu->popup(mapToGlobal(pos));
    event->accept();
}

void TSkinControl::enterEvent(QEnterEvent* event) {
    FHovered = true;
    update();
    QWidget::enterEvent(event);
}

void TSkinControl::leaveEvent(QEvent* event) {
    FHovered = false;
    update();
    QWidget::leaveEvent(event);
}

void TSkinControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A disabled widget gets no mouse release, so the pressed look is dropped here instead of
        // lingering after re-enabling.
        if (!isEnabled())
            FDown = false;
        update();
    }
    QWidget::changeEvent(event);
}
