// The notification-area icon over QSystemTrayIcon; see TrayIcon.h.
#include "platform/TrayIcon.h"

#include "platform/PopupMenu.h"

#include <QCursor>
#include <QSystemTrayIcon>

// Tray activations go through the same Simulate methods the tests call, so a real click and a
// simulated one take one path; other reasons, such as a single click, do nothing.
TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), FIcon(new QSystemTrayIcon(this)) {
    connect(FIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    SimulateDoubleClick();
                else if (reason == QSystemTrayIcon::Context)
                    SimulateRightClick();
            });
}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::SystemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    FIcon->setIcon(icon);
}

void TTrayIcon::SetHint(const QString& tooltip) {
    // Kept here so Hint() returns the text as it was set.
    FHint = tooltip;
    FIcon->setToolTip(tooltip);
}

void TTrayIcon::Show() {
    FIcon->show();
}

void TTrayIcon::Hide() {
    FIcon->hide();
}

bool TTrayIcon::Visible() const {
    return FIcon->isVisible();
}

void TTrayIcon::SimulateDoubleClick() {
    if (OnDblClick)
        OnDblClick();
}

// Without a menu set, a right click does nothing; the menu opens at the current mouse position.
void TTrayIcon::SimulateRightClick() {
    if (FMenu)
        FMenu->Popup(QCursor::pos());
}
