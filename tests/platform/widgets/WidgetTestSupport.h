// Helpers for driving the skinned widgets in tests: synthetic mouse events, a bounded wait on
// the event loop, and rendering a widget the way the screen would show it.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <functional>

// A press holds `button`; a move holds the left button (a drag), so that it is delivered to
// widgets without mouse tracking; a release holds nothing.
inline void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Qt::MouseButtons held;
    if (type == QEvent::MouseButtonPress)
        held = button;
    else if (type == QEvent::MouseMove)
        held = Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

inline void ClickWidget(QWidget* widget, Qt::MouseButton button = Qt::LeftButton,
                        QPoint pos = QPoint(2, 2)) {
    SendMouse(widget, QEvent::MouseButtonPress, button, pos);
    SendMouse(widget, QEvent::MouseButtonRelease, button, pos);
}

// Runs the event loop until done() holds. Gives up after 20 s: that is a hang, not a
// measured speed.
inline bool WaitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline QImage Render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Text is drawn only where the machine has some font; the checks that look for the ink of a
// caption skip themselves on a machine without any.
inline bool HaveAnyFont() {
    return !QFontDatabase::families().isEmpty();
}
