// The application object: Qt's QApplication with the behaviour of the original platform's
// application object. An exception that escapes an event handler is shown in an error box
// (through ShowMessageBox) and the program goes on with the next event. Also sets the pause
// before tooltips appear and registers the stand-ins for the window fonts.
#pragma once

#include <QApplication>

#include <exception>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // Delivers the event; an exception escaping the receiver's handler is caught here, its text
    // (what() of a std::exception, "Unknown exception" otherwise) shown in an error box, and the
    // event counts as handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // The pause before a tooltip is shown, in ms (Qt's default is 700).
    static void SetHintPause(int ms);
    static int HintPause();
};

// Shows an exception caught outside the event loop the same way (used by notify(); callable
// from any catch block on the user-interface thread).
void ShowException(const std::exception_ptr& error);
