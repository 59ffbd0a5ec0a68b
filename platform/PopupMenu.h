// Pop-up menus for the tray icon and the track list: items with a caption, a Tag and a click
// handler, separators, and an item that opens another menu as its submenu. A caption may hold
// the two characters backslash and 'n' (or, where those are absent, a carriage return) to
// break the item into two lines; the menu draws such items two lines high. An '&' in a caption
// shows as itself (no keyboard accelerators). All members run on the user-interface thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class TPopupMenu;

class TMenuItem : public QObject {
    Q_OBJECT
public:
    using TClick = std::function<void(TMenuItem* sender)>;

    // The caption as given ("-" makes a separator when passed to TPopupMenu::Add).
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    // The text the menu shows: the line break sequence turned into a real line break, the first
    // line cut to 51 characters and the whole to 100.
    QString DisplayText() const;

    int Tag = 0;
    TClick OnClick;

    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool IsSeparator() const { return FSeparator; }

    // Shows `menu` as this item's submenu; nullptr takes it away. The item does not own it; a
    // submenu that is destroyed first is taken away by itself.
    void AttachMenu(TPopupMenu* menu);
    TPopupMenu* AttachedMenu() const { return FAttached; }

    ~TMenuItem() override;

    // Raises OnClick as choosing the item would (nothing while disabled or with a submenu).
    void Click();

    QAction* Action() const { return FAction; }

private:
    friend class TPopupMenu;
    TMenuItem(TPopupMenu* owner, const QString& caption, bool separator);

    QString FCaption;
    bool FSeparator;
    QAction* FAction;
    TPopupMenu* FAttached = nullptr;
    QMetaObject::Connection FAttachedGone;
};

class TPopupMenu : public QObject {
    Q_OBJECT
public:
    explicit TPopupMenu(QObject* parent = nullptr);
    ~TPopupMenu() override;

    // Appends an item (a separator when caption is "-"). The menu owns it until Delete/Clear.
    TMenuItem* Add(const QString& caption, TMenuItem::TClick onClick = {}, int tag = 0);
    TMenuItem* AddSeparator() { return Add(QStringLiteral("-")); }

    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Item(int index) const; // nullptr when out of range
    // Removes and destroys one item, or all of them. Called from inside an item's OnClick, the
    // items leave the menu at once and are destroyed after the click, so a click handler may
    // rebuild the menu it sits in.
    void Delete(int index);
    void Clear();

    // Shows the menu at a screen position (does nothing while the menu is empty).
    void Popup(const QPoint& globalPos);

    // The Qt menu behind it (for a widget's right-click menu or as a submenu).
    QMenu* Menu() const { return FMenu.get(); }

signals:
    // Raised first thing in the destructor, while the Qt menu still exists.
    void destroying();

private:
    std::unique_ptr<QMenu> FMenu;
    void buryOrDelete(std::unique_ptr<TMenuItem> item);
    std::vector<std::unique_ptr<TMenuItem>> FItems;
    std::vector<std::unique_ptr<TMenuItem>> FRemoved; // taken out during a click, freed after it
    friend class TMenuItem;
};
