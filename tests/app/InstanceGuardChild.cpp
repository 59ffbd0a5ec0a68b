// A stand-in for a starting player, for the instance guard tests: takes the guard in the
// directory given as its argument (handing on the source given as a second argument, as a
// player started with a disc does), says on stdout how that went ("first", "running" or
// "unavailable"), and, when it is the first, stays up and prints "raised" for every request
// to bring its window forward and "open PATH" for every request to play a source. A later
// start exits with status 0.
#include "app/OnlyOne.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: instance_guard_child DIR [SOURCE]\n");
        return 2;
    }
    TInstanceGuard guard(InstanceGuardName, QString::fromLocal8Bit(argv[1]));
    guard.OnRaiseRequest = [] {
        std::puts("raised");
        std::fflush(stdout);
    };
    guard.OnOpenRequest = [](const QString& source) {
        std::printf("open %s\n", qPrintable(source));
        std::fflush(stdout);
    };
    switch (guard.Acquire(argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString())) {
    case TGuardResult::AlreadyRunning:
        std::puts("running");
        return 0;
    case TGuardResult::Unavailable:
        std::puts("unavailable");
        return 1;
    case TGuardResult::First:
        break;
    }
    std::puts("first");
    std::fflush(stdout);
    return app.exec();
}
