// The application object; see Application.h.
#include "platform/Application.h"

#include "platform/MessageBox.h"
#include "platform/widgets/Skin.h"

#include <QProxyStyle>
#include <QStyleHintReturn>

#include <exception>

namespace {

int& hintPause() {
    static int ms = 700;
    return ms;
}

// Answers the tooltip wake-up delay from SetHintPause and leaves all else to the style below.
class THintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return hintPause();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void ShowException(const std::exception_ptr& error) {
    QString text = QStringLiteral("Unknown exception");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    ShowMessageBox(TMessageType::Error, text);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The proxy takes over the current style; the application owns it from here on.
    setStyle(new THintStyle(QApplication::style()->name()));
    InstallFontSubstitutes();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return true;
    }
}

void TApplication::SetHintPause(int ms) {
    hintPause() = ms < 0 ? 0 : ms;
}

int TApplication::HintPause() {
    return hintPause();
}
