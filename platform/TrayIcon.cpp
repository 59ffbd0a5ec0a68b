// The notification-area icon over QSystemTrayIcon; see TrayIcon.h.
#include "platform/TrayIcon.h"

#include "platform/PopupMenu.h"

#include <QCursor>
#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), icon_(new QSystemTrayIcon(this)) {
    connect(icon_, &QSystemTrayIcon::activated, this,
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
    icon_->setIcon(icon);
}

void TTrayIcon::SetHint(const QString& tooltip) {
    hint_ = tooltip;
    icon_->setToolTip(tooltip);
}

void TTrayIcon::Show() {
    icon_->show();
}

void TTrayIcon::Hide() {
    icon_->hide();
}

bool TTrayIcon::Visible() const {
    return icon_->isVisible();
}

void TTrayIcon::SimulateDoubleClick() {
    if (OnDblClick)
        OnDblClick();
}

void TTrayIcon::SimulateRightClick() {
    if (menu_)
        menu_->Popup(QCursor::pos());
}
