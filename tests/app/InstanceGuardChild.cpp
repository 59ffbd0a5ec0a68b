// A stand-in for a starting player, for the instance guard tests: takes the guard in the
// directory given as its argument, says on stdout how that went ("first", "running" or
// "unavailable"), and, when it is the first, stays up and prints "raised" for every request
// to bring its window forward. A later start exits with status 0.
#include "app/OnlyOne.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: instance_guard_child DIR\n");
        return 2;
    }
    TInstanceGuard guard(InstanceGuardName, QString::fromLocal8Bit(argv[1]));
    guard.OnRaiseRequest = [] {
        std::puts("raised");
        std::fflush(stdout);
    };
    switch (guard.Acquire()) {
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
