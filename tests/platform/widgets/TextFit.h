// Whether a window shows each of its texts whole: every caption of a label, check box, radio or
// push button, flat button, group box, tab and drop-down list in the window is measured with
// the font it is drawn in (QFontMetrics) and must lie inside the area its widget draws it in,
// inside every parent (which clips its children), and under no sibling stacked above it.
// A screenshot of the window can be kept for a person to look at.
//
// User-interface thread; the widgets must be laid out (shown, or at least polished).
#pragma once

#include "platform/widgets/BitCheckBox.h"
#include "platform/widgets/SkinButtons.h"
#include "platform/widgets/SkinImages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

// One text the window shows: which widget, the text, and where it needs to be, in the widget.
struct TShownText {
    const QWidget* Widget = nullptr;
    QString Text;
    QRect Needed; // the text's rectangle as the font lays it out
    QRect Area;   // where the widget draws it; Needed must lie inside
};

namespace text_fit_detail {

inline QString WithoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Leading blanks place a caption; trailing ones show nothing.
inline QString WithoutTrailingBlanks(QString text) {
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

inline void AddSingleLine(std::vector<TShownText>& out, const QWidget* w, const QString& text,
                          const QRect& area, int alignment) {
    if (text.trimmed().isEmpty())
        return;
    const QFontMetrics metrics(w->font());
    out.push_back(
        {w, text, metrics.boundingRect(area, alignment | Qt::TextSingleLine, text), area});
}

inline void Collect(const QWidget* w, std::vector<TShownText>& out) {
    const QFontMetrics metrics(w->font());
    if (const auto* label = qobject_cast<const TTextLabel*>(w)) {
        AddSingleLine(out, w, WithoutTrailingBlanks(label->Caption()), w->rect(),
                      static_cast<int>(label->Alignment()));
    } else if (const auto* box = qobject_cast<const TBitCheckBox*>(w)) {
        // The caption stands right of the glyph, left-aligned and centred from top to bottom.
        const int x = box->Glyph(box->State()).width();
        AddSingleLine(out, w, WithoutTrailingBlanks(box->Caption()),
                      QRect(x, 0, w->width() - x, w->height()), Qt::AlignLeft | Qt::AlignVCenter);
    } else if (const auto* flat = qobject_cast<const TFlatButton*>(w)) {
        // Centred right of the glyph, which stands 3 pixels from the left edge.
        QRect area = w->rect();
        if (!flat->Glyph().isNull())
            area.setLeft(3 + flat->Glyph().width());
        AddSingleLine(out, w, flat->Caption(), area, Qt::AlignCenter);
    } else if (const auto* qlabel = qobject_cast<const QLabel*>(w)) {
        const QString text = qlabel->text();
        if (text.trimmed().isEmpty())
            return;
        const QRect area = qlabel->contentsRect().adjusted(qlabel->margin(), qlabel->margin(),
                                                           -qlabel->margin(), -qlabel->margin());
        const int flags = static_cast<int>(qlabel->alignment()) |
                          (qlabel->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine);
        out.push_back({w, text, metrics.boundingRect(area, flags, text), area});
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        int alignment = Qt::AlignCenter;
        if (qobject_cast<const QRadioButton*>(w)) {
            contents = QStyle::SE_RadioButtonContents;
            alignment = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (qobject_cast<const QCheckBox*>(w)) {
            contents = QStyle::SE_CheckBoxContents;
            alignment = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (const auto* push = qobject_cast<const QPushButton*>(w); push && push->isFlat()) {
            option.features |= QStyleOptionButton::Flat;
        }
        const QRect area = w->style()->subElementRect(contents, &option, w);
        AddSingleLine(out, w, WithoutMnemonic(button->text()), area, alignment);
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = group->alignment();
        const QRect title =
            w->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, w);
        // The title's own rectangle must hold the text and stay inside the box.
        AddSingleLine(out, w, WithoutTrailingBlanks(WithoutMnemonic(group->title())),
                      title.intersected(w->rect()), Qt::AlignLeft | Qt::AlignVCenter);
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            AddSingleLine(out, w, WithoutMnemonic(tabs->tabText(i)),
                          tabs->tabRect(i).intersected(w->rect()), Qt::AlignCenter);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        // Each entry must fit the closed list's text field when it is the one chosen.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field = w->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, w);
        for (int i = 0; i < combo->count(); ++i)
            AddSingleLine(out, w, combo->itemText(i), field, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

inline void CollectTree(const QWidget* w, const QWidget* window, std::vector<TShownText>& out) {
    if (w != window && !w->isVisibleTo(window))
        return;
    Collect(w, out);
    for (const QObject* child : w->children())
        if (const auto* cw = qobject_cast<const QWidget*>(child); cw && !cw->isWindow())
            CollectTree(cw, window, out);
}

} // namespace text_fit_detail

// Every text window shows (its visible widgets, window included).
inline std::vector<TShownText> ShownTexts(const QWidget& window) {
    std::vector<TShownText> out;
    text_fit_detail::CollectTree(&window, &window, out);
    return out;
}

// The texts of window that are not shown whole, each as one line that says why; empty when all
// are. Ink beyond the layout rectangle (an italic overhang) is not counted.
inline std::vector<std::string> ClippedTexts(const QWidget& window) {
    std::vector<std::string> problems;
    for (const TShownText& t : ShownTexts(window)) {
        const QString name = t.Widget->objectName().isEmpty()
                                 ? QString::fromLatin1(t.Widget->metaObject()->className())
                                 : t.Widget->objectName();
        const auto say = [&](const QString& why) {
            problems.push_back(
                QStringLiteral("\"%1\" (%2): %3").arg(t.Text, name, why).toStdString());
        };
        auto rectText = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        if (!t.Area.contains(t.Needed)) {
            say(QStringLiteral("needs %1, drawn in %2").arg(rectText(t.Needed), rectText(t.Area)));
            continue;
        }
        // Each parent clips: the text must lie inside every one of them, up to the window, and
        // no sibling stacked above the widget (or above one of its parents) may cover it.
        const QWidget* w = t.Widget;
        QRect needed = t.Needed;
        while (w != &window && w->parentWidget()) {
            const QWidget* parent = w->parentWidget();
            const QRect inParent = needed.translated(w->pos());
            if (!parent->rect().contains(inParent)) {
                say(QStringLiteral("needs %1 of %2, which is %3 wide and %4 high")
                        .arg(rectText(inParent),
                             parent->objectName().isEmpty()
                                 ? QString::fromLatin1(parent->metaObject()->className())
                                 : parent->objectName())
                        .arg(parent->width())
                        .arg(parent->height()));
                break;
            }
            const QObjectList& siblings = parent->children();
            for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size();
                 ++i) {
                const auto* above = qobject_cast<const QWidget*>(siblings[i]);
                if (above && !above->isWindow() && above->isVisibleTo(parent) &&
                    above->geometry().intersects(inParent)) {
                    say(QStringLiteral("covered by %1")
                            .arg(above->objectName().isEmpty()
                                     ? QString::fromLatin1(above->metaObject()->className())
                                     : above->objectName()));
                }
            }
            needed = inParent;
            w = parent;
        }
    }
    return problems;
}

// Keeps a picture of window as the screen shows it, as NAME.png in the folder that the
// environment variable SONMIRA_SCREENSHOTS names (nothing when it is unset), for a person to
// look at.
inline void KeepScreenshot(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("SONMIRA_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
