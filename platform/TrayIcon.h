// The notification-area icon: an icon with a tooltip, a pop-up menu on the right button and a
// double-click notice. Where the desktop has no system tray (and under the offscreen platform)
// the icon is simply not seen; SystemTrayAvailable() tells the owner so it can minimise
// instead of hiding. All members run on the user-interface thread.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QSystemTrayIcon;
class TPopupMenu;

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    // Whether the desktop shows tray icons at all.
    static bool SystemTrayAvailable();

    void SetIcon(const QIcon& icon);
    QString Hint() const { return FHint; }
    void SetHint(const QString& tooltip);

    // The menu shown on a right click, at the mouse. The icon does not own it. We pop the menu
    // up ourselves (instead of handing it to the tray) so two-line items look the same
    // everywhere.
    void SetPopupMenu(TPopupMenu* menu) { FMenu = menu; }
    TPopupMenu* PopupMenu() const { return FMenu; }

    // Double click on the icon.
    std::function<void()> OnDblClick;

    void Show();
    void Hide();
    bool Visible() const;

    // What a double click or a right click on the icon does; for tests.
    void SimulateDoubleClick();
    void SimulateRightClick();

private:
    QSystemTrayIcon* FIcon;
    TPopupMenu* FMenu = nullptr;
    QString FHint;
};
