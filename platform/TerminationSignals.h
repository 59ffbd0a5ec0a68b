// SIGTERM and SIGINT as a Qt-side request: the signal handler only writes the signal number
// into a self-pipe; a QSocketNotifier on the user-interface thread reads it and raises
// OnTerminate (and the terminationRequested signal), where the owner closes its main window as
// the user's "Exit" would. Only one instance may exist at a time; it puts the previous
// handlers back when destroyed.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers for SIGTERM and SIGINT. Construct on the user-interface thread.
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;

    // Raised on the user-interface thread with the signal number, once per delivered signal.
    std::function<void(int signal)> OnTerminate;

    // False when the pipe or the handlers could not be set up (the signals then keep their
    // default action: the process ends).
    bool Installed() const { return FNotifier != nullptr; }

signals:
    void terminationRequested(int signal);

private:
    void readSignal();

    int FFds[2] = {-1, -1};
    QSocketNotifier* FNotifier = nullptr;
};
