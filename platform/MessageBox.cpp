// The program's message box; see MessageBox.h.
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

TMessageBoxHandler& installedHandler() {
    static TMessageBoxHandler handler;
    return handler;
}

// The caption of a plain box: the application title, which the main window carries as its
// window title; the application name before a main window exists.
QString plainCaption() {
    if (QWidget* window = QApplication::activeWindow(); window && !window->windowTitle().isEmpty())
        return window->windowTitle();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && !w->windowTitle().isEmpty() && !w->inherits("QMenu"))
            return w->windowTitle();
    }
    return QApplication::applicationDisplayName();
}

} // namespace

void ShowMessageBox(TMessageType type, const QString& text) {
    if (const TMessageBoxHandler& handler = installedHandler()) {
        handler(type, text);
        return;
    }
    QMessageBox box;
    switch (type) {
    case TMessageType::Plain:
        box.setIcon(QMessageBox::NoIcon);
        box.setWindowTitle(plainCaption());
        break;
    case TMessageType::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Information"));
        break;
    case TMessageType::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("Error"));
        break;
    }
    // Message texts are plain text; a CR (as Windows texts break lines) is a line break.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
    TMessageBoxHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

TMessageRecorder::TMessageRecorder() {
    FPrevious = SetMessageBoxHandler([this](TMessageType type, const QString& text) {
        FEntries.push_back({type, text});
    });
}

TMessageRecorder::~TMessageRecorder() {
    SetMessageBoxHandler(std::move(FPrevious));
}
