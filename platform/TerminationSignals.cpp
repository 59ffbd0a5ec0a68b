// SIGTERM and SIGINT through a self-pipe; see TerminationSignals.h.
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end for the handler; -1 while no instance is installed.
volatile sig_atomic_t gWriteFd = -1;
// The handlers that were in place before installation; the destructor, or a failed install, puts
// them back.
struct sigaction gOldTerm;
struct sigaction gOldInt;

extern "C" void onTerminationSignal(int signal) {
    // Only async-signal-safe calls here: one write of one byte, errno kept.
    const int savedErrno = errno;
    const int fd = gWriteFd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
    if (gWriteFd >= 0)
        return; // another instance has the signals
    // Nonblocking on both ends, so the handler never waits on a full socket and readSignal's read
    // returns at once when nothing is queued; close-on-exec keeps both descriptors out of child
    // processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, FFds) != 0) {
        FFds[0] = FFds[1] = -1;
        return;
    }
    // Set before the handlers are installed, so a signal arriving right after sigaction already
    // finds the write end.
    gWriteFd = FFds[0];
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts, instead of having them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &gOldTerm) != 0 ||
        ::sigaction(SIGINT, &action, &gOldInt) != 0) {
        ::sigaction(SIGTERM, &gOldTerm, nullptr);
        gWriteFd = -1;
        ::close(FFds[0]);
        ::close(FFds[1]);
        FFds[0] = FFds[1] = -1;
        return;
    }
    // Every failure path above returns before this line, so a non-null notifier means the handlers
    // are installed; Installed() and the destructor test exactly that.
    FNotifier = new QSocketNotifier(FFds[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::readSignal);
}

// An instance that found the signals taken has no notifier and leaves the other instance's
// handlers alone.
TTerminationSignals::~TTerminationSignals() {
    if (!FNotifier)
        return;
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGINT, &gOldInt, nullptr);
    // Cleared before the descriptors close, so a late signal does not write to a closed
    // descriptor.
    gWriteFd = -1;
    delete FNotifier;
    ::close(FFds[0]);
    ::close(FFds[1]);
}

void TTerminationSignals::readSignal() {
    // One read takes up to 16 queued signal numbers; any more stay in the socket and the notifier
    // fires again for them.
    unsigned char numbers[16];
    const ssize_t count = ::read(FFds[1], numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i) {
        const int signal = numbers[i];
        if (OnTerminate)
            OnTerminate(signal);
        emit terminationRequested(signal);
    }
}
