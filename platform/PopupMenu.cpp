// Pop-up menus with two-line items; see PopupMenu.h.
//
// QMenu lays out and draws every item on one line. Items whose text holds a line break are
// handled by a proxy style on the menu: it makes them one line taller and draws them as the
// underlying style's item (background, highlight, submenu arrow) with each line painted as an
// item of its own in the upper and lower half. Whatever style the desktop uses, the two-line
// items then match the others.
#include "platform/PopupMenu.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {

constexpr int kMaxCaption = 100;
constexpr int kMaxFirstLine = 51;

// The text as the menu shows it ('&' would otherwise mark an accelerator).
QString escapeMnemonics(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString unescapeMnemonics(QString text) {
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

class TTwoLineMenuStyle : public QProxyStyle {
public:
    TTwoLineMenuStyle() = default;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item || !item->text.contains(QLatin1Char('\n')))
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const QFontMetrics& fm = option->fontMetrics;
        const QStringList lines = unescapeMnemonics(item->text).split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        QString oneLine = unescapeMnemonics(item->text);
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QSize contents = size;
        contents.setWidth(std::max(0, size.width() - fm.horizontalAdvance(oneLine) + widest));
        QSize result = QProxyStyle::sizeFromContents(type, option, contents, widget);
        result.setHeight(result.height() + fm.lineSpacing() * (static_cast<int>(lines.size()) - 1));
        return result;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || !item->text.contains(QLatin1Char('\n'))) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The item without text: background, highlight, arrow.
        QStyleOptionMenuItem whole(*item);
        whole.text.clear();
        QProxyStyle::drawControl(element, &whole, painter, widget);

        // Each line as a plain, unselected item in its share of the height, with nothing behind
        // it and the text in the colour the selected item would have.
        const QStringList lines = item->text.split(QLatin1Char('\n'));
        const bool selected = (item->state & State_Selected) && (item->state & State_Enabled);
        QStyleOptionMenuItem line(*item);
        line.menuItemType = QStyleOptionMenuItem::Normal;
        line.state &= ~State_Selected;
        line.icon = QIcon();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
            line.palette.setBrush(role, Qt::transparent);
        if (selected) {
            const QColor text = item->palette.color(QPalette::HighlightedText);
            for (QPalette::ColorRole role :
                 {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                line.palette.setColor(role, text);
        }
        const int count = static_cast<int>(lines.size());
        const QRect r = item->rect;
        for (int i = 0; i < count; ++i) {
            const int top = r.top() + r.height() * i / count;
            const int bottom = r.top() + r.height() * (i + 1) / count;
            line.rect = QRect(r.left(), top, r.width(), bottom - top);
            line.text = lines.at(i);
            QProxyStyle::drawControl(element, &line, painter, widget);
        }
    }
};

} // namespace

// ---- TMenuItem ----------------------------------------------------------------------------

TMenuItem::TMenuItem(TPopupMenu* owner, const QString& caption, bool separator)
    : FCaption(caption), FSeparator(separator), FAction(new QAction(owner->Menu())) {
    if (FSeparator) {
        FAction->setSeparator(true);
    } else {
        FAction->setText(escapeMnemonics(DisplayText()));
        QObject::connect(FAction, &QAction::triggered, this, [this] { Click(); });
    }
}

void TMenuItem::SetCaption(const QString& caption) {
    FCaption = caption;
    if (!FSeparator)
        FAction->setText(escapeMnemonics(DisplayText()));
}

QString TMenuItem::DisplayText() const {
    const QString caption = FCaption.left(kMaxCaption);
    qsizetype split = caption.indexOf(QLatin1String("\\n"));
    qsizetype skip = 2;
    if (split < 0) {
        split = caption.indexOf(QLatin1Char('\r'));
        skip = 1;
    }
    if (split < 0)
        return caption;
    return caption.left(split).left(kMaxFirstLine) + QLatin1Char('\n') + caption.mid(split + skip);
}

bool TMenuItem::Enabled() const {
    return FAction->isEnabled();
}

void TMenuItem::SetEnabled(bool enabled) {
    FAction->setEnabled(enabled);
}

void TMenuItem::AttachMenu(TPopupMenu* menu) {
    QObject::disconnect(FAttachedGone);
    FAttached = menu;
    FAction->setMenu(menu ? menu->Menu() : static_cast<QMenu*>(nullptr));
    if (menu) {
        FAttachedGone = connect(menu, &TPopupMenu::destroying, this, [this] {
            FAttached = nullptr;
            FAction->setMenu(static_cast<QMenu*>(nullptr));
        });
    }
}

namespace {
// How many item clicks are being dispatched right now (menus run on one thread).
int gClickDepth = 0;
} // namespace

TMenuItem::~TMenuItem() {
    delete FAction;
}

void TMenuItem::Click() {
    if (FSeparator || !Enabled() || FAttached || !OnClick)
        return;
    ++gClickDepth;
    // A copy, so that the handler may replace or destroy this item's own OnClick.
    const TClick handler = OnClick;
    try {
        handler(this);
    } catch (...) {
        --gClickDepth;
        throw;
    }
    --gClickDepth;
}

// ---- TPopupMenu ---------------------------------------------------------------------------

TPopupMenu::TPopupMenu(QObject* parent) : QObject(parent), FMenu(std::make_unique<QMenu>()) {
    // The style is a child of this object, so it outlives the menu (destroyed with the members).
    auto* style = new TTwoLineMenuStyle;
    style->setParent(this);
    FMenu->setStyle(style);
}

TPopupMenu::~TPopupMenu() {
    emit destroying();
    FItems.clear();
    FRemoved.clear();
    FMenu.reset();
}

TMenuItem* TPopupMenu::Add(const QString& caption, TMenuItem::TClick onClick, int tag) {
    const bool separator = caption == QLatin1String("-");
    if (gClickDepth == 0)
        FRemoved.clear();
    auto item = std::unique_ptr<TMenuItem>(new TMenuItem(this, caption, separator));
    item->Tag = tag;
    item->OnClick = std::move(onClick);
    FMenu->addAction(item->Action());
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

TMenuItem* TPopupMenu::Item(int index) const {
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

void TPopupMenu::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    std::unique_ptr<TMenuItem> item = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    FMenu->removeAction(item->Action());
    buryOrDelete(std::move(item));
}

void TPopupMenu::buryOrDelete(std::unique_ptr<TMenuItem> item) {
    // During a click the item (or its action, which is emitting) may still be on the stack:
    // keep it until a later change of this menu made outside any click.
    if (gClickDepth > 0) {
        FRemoved.push_back(std::move(item));
        return;
    }
    FRemoved.clear();
}

void TPopupMenu::Clear() {
    while (!FItems.empty())
        Delete(0);
}

void TPopupMenu::Popup(const QPoint& globalPos) {
    if (!FMenu->isEmpty())
        FMenu->popup(globalPos);
}
