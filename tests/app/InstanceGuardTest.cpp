// The single-instance guard: a later start sees the first and asks it to raise its window,
// a guard left by a killed instance never blocks the next start, and only the one request is
// understood.
#include "app/OnlyOne.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

// Gives the whole test program one QCoreApplication, made before the first test and deleted after
// the last, so that waitUntil and the tests have an event loop to drive for the guard's local
// server and sockets.
class TCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // lives, so locals of SetUp would dangle once it returns.
        static int argc = 1;
        static char name[] = "instance_guard_tests";
        static char* argv[] = {name, nullptr};
        FApp = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    // Owned here: made in SetUp and deleted in TearDown.
    QCoreApplication* FApp = nullptr;
};

// Registering during static initialisation puts the environment in place before RUN_ALL_TESTS;
// googletest owns and deletes it, and the variable exists only to make the call.
[[maybe_unused]] ::testing::Environment* const CoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new TCoreEnvironment);

// Runs the event loop until done() holds; gives up after 20 s (a hang, not a speed limit).
bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each pass handles events for at most 10 ms, so a first instance living on this thread
        // can accept and answer connections while done() is polled.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Takes the guard on another thread (as a second process would, while this thread's event
// loop keeps the first instance answering).
TGuardResult acquireElsewhere(const QString& dir, const QString& source = {}) {
    std::atomic<bool> done = false;
    TGuardResult result = TGuardResult::Unavailable;
    // Acquire on the other thread blocks until the first instance answers, and that answer needs
    // this thread's event loop; joining at once would stall both, so the loop runs until done.
    std::thread other([&] {
        TInstanceGuard guard(InstanceGuardName, dir);
        result = guard.Acquire(source);
        done = true;
    });
    waitUntil([&] { return done.load(); });
    // After the join, result is safe to read on this thread.
    other.join();
    return result;
}

// A child process holding (or trying to take) the guard in dir.
struct TChild {
    QProcess Process;
    explicit TChild(const QString& dir, const QStringList& more = {},
                    const QString& workingFolder = {}) {
        Process.setProgram(QStringLiteral(INSTANCE_GUARD_CHILD));
        Process.setArguments(QStringList{dir} + more);
        // Relative sources are resolved against this folder by the child, so tests can give it a
        // folder other than the test's own.
        if (!workingFolder.isEmpty())
            Process.setWorkingDirectory(workingFolder);
        Process.start();
    }
    ~TChild() {
        // No child outlives its test; a child that still holds the guard would block later tests
        // on the same directory.
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished();
        }
    }
    // The next line it prints, or "" if it ends without one.
    QString ReadLine() {
        const QDeadlineTimer deadline(20000);
        // Polls in 100 ms steps for up to 20 s overall, stopping early once the child has ended;
        // readLine then yields an empty string if no whole line came.
        while (!Process.canReadLine() && !deadline.hasExpired()) {
            if (!Process.waitForReadyRead(100) && Process.state() == QProcess::NotRunning)
                break;
        }
        return QString::fromLocal8Bit(Process.readLine()).trimmed();
    }
};

} // namespace

struct TNameCase {
    QString Name;
    QString FileName;
};

class GuardFileNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(GuardFileNameTest, KeepsLettersDigitsDotsAndDashesAndNothingThatWalksPaths) {
    EXPECT_EQ(InstanceGuardFileName(GetParam().Name), GetParam().FileName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, GuardFileNameTest,
    ::testing::Values(TNameCase{InstanceGuardName,
                                QStringLiteral("Orvane_s_Sonmira_TM_Standard_Edition")},
                      TNameCase{QStringLiteral("plain-name.1"), QStringLiteral("plain-name.1")},
                      TNameCase{QStringLiteral("../../etc/x"), QStringLiteral("guard.._.._etc_x")},
                      TNameCase{QStringLiteral("a / b"), QStringLiteral("a_b")},
                      TNameCase{QStringLiteral("\u00e9t\u00e9"), QStringLiteral("_t")},
                      TNameCase{QString(), QStringLiteral("guard")}));

TEST(InstanceGuard, TheNameKeepsItsBackquote) {
    EXPECT_EQ(InstanceGuardName, QStringLiteral("Orvane`s Sonmira(TM) Standard Edition"));
    // The backquote sits at index 6, after "Orvane"; code 96 pins it as that exact character.
    EXPECT_EQ(InstanceGuardName.at(6).unicode(), 96);
}

TEST(InstanceGuard, ASecondStartSeesTheFirstAndAsksItToRaiseItsWindow) {
    QTemporaryDir dir;
    TInstanceGuard first(InstanceGuardName, dir.path());
    int raised = 0;
    first.OnRaiseRequest = [&] { ++raised; };
    // A first instance leaves both a lock file and a socket file, with the socket named by
    // InstanceGuardFileName plus ".socket".
    ASSERT_EQ(first.Acquire(), TGuardResult::First);
    EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
    EXPECT_TRUE(QFileInfo::exists(first.SocketPath()));
    EXPECT_TRUE(first.SocketPath().endsWith(
        QStringLiteral("/Orvane_s_Sonmira_TM_Standard_Edition.socket")));

    // Each later start raises the first exactly once, so raised goes 1 then 2.
    EXPECT_EQ(acquireElsewhere(dir.path()), TGuardResult::AlreadyRunning);
    EXPECT_TRUE(waitUntil([&] { return raised == 1; }));
    EXPECT_EQ(acquireElsewhere(dir.path()), TGuardResult::AlreadyRunning);
    EXPECT_TRUE(waitUntil([&] { return raised == 2; }));
    EXPECT_EQ(first.Acquire(), TGuardResult::First); // asking again changes nothing
}

TEST(InstanceGuard, ASecondStartWithADiscHandsItsAbsolutePathToTheFirst) {
    QTemporaryDir dir;
    TInstanceGuard first(InstanceGuardName, dir.path());
    int raised = 0;
    QStringList opened;
    first.OnRaiseRequest = [&] { ++raised; };
    first.OnOpenRequest = [&](const QString& source) { opened << source; };
    ASSERT_EQ(first.Acquire(), TGuardResult::First);

    // Spaces and parentheses in the path must reach the first instance unchanged.
    const QString sheet = dir.filePath(QStringLiteral("My Album (Disc 1).cue"));
    EXPECT_EQ(acquireElsewhere(dir.path(), sheet), TGuardResult::AlreadyRunning);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], sheet);
    // Without a disc, or with one whose path cannot be a line of the request: only raised.
    EXPECT_EQ(acquireElsewhere(dir.path()), TGuardResult::AlreadyRunning);
    // A newline in the path would split the request, so this start only raises; raised becomes 2
    // from the starts above while opened stays at 1.
    EXPECT_EQ(acquireElsewhere(dir.path(), QStringLiteral("/a\nb.cue")),
              TGuardResult::AlreadyRunning);
    EXPECT_TRUE(waitUntil([&] { return raised == 2; }));
    EXPECT_EQ(opened.size(), 1);

    // A relative path in the request is not taken (the first instance has its own folder).
    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    ASSERT_TRUE(socket.waitForConnected(20000));
    // Sent by hand, a relative path is neither opened nor counted as a raise, and the connection
    // is then closed.
    socket.write("open album.cue\n");
    socket.flush();
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(raised, 2);
}

TEST(InstanceGuard, ASecondProcessHandsOnARelativePathMadeAbsoluteInItsOwnFolder) {
    QTemporaryDir dir, folder;
    TChild first(dir.path());
    ASSERT_EQ(first.ReadLine(), QStringLiteral("first"));
    // The second child runs in folder, not dir, so the path the first receives proves the second
    // made it absolute against its own working folder.
    TChild second(dir.path(), {QStringLiteral("album.cue")}, folder.path());
    EXPECT_EQ(second.ReadLine(), QStringLiteral("running"));
    ASSERT_TRUE(second.Process.waitForFinished());
    EXPECT_EQ(second.Process.exitCode(), 0);
    EXPECT_EQ(first.ReadLine(),
              QStringLiteral("open ") + QDir(folder.path()).filePath(QStringLiteral("album.cue")));
}

TEST(InstanceGuard, AReleasedGuardCanBeTakenAgain) {
    QTemporaryDir dir;
    QString socketPath;
    {
        TInstanceGuard first(InstanceGuardName, dir.path());
        ASSERT_EQ(first.Acquire(), TGuardResult::First);
        socketPath = first.SocketPath();
    }
    // Leaving the scope destroys the guard, which removes its socket file.
    EXPECT_FALSE(QFileInfo::exists(socketPath));
    TInstanceGuard next(InstanceGuardName, dir.path());
    EXPECT_EQ(next.Acquire(), TGuardResult::First);
}

TEST(InstanceGuard, ASecondProcessEndsWithStatusZeroAndTheFirstIsRaised) {
    QTemporaryDir dir;
    TChild first(dir.path());
    ASSERT_EQ(first.ReadLine(), QStringLiteral("first"));
    TChild second(dir.path());
    EXPECT_EQ(second.ReadLine(), QStringLiteral("running"));
    ASSERT_TRUE(second.Process.waitForFinished());
    EXPECT_EQ(second.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.Process.exitCode(), 0);
    EXPECT_EQ(first.ReadLine(), QStringLiteral("raised"));
}

TEST(InstanceGuard, AGuardLeftByAKilledInstanceDoesNotBlockTheNextStart) {
    QTemporaryDir dir;
    // Never acquired; used only to learn the lock and socket paths for dir.
    TInstanceGuard probe(InstanceGuardName, dir.path());
    {
        TChild killed(dir.path());
        ASSERT_EQ(killed.ReadLine(), QStringLiteral("first"));
        killed.Process.kill(); // SIGKILL: no clean-up of any kind
        ASSERT_TRUE(killed.Process.waitForFinished());
    }
    // What it left behind: the lock file and the socket file.
    ASSERT_TRUE(QFileInfo::exists(probe.LockPath()));
    ASSERT_TRUE(QFileInfo::exists(probe.SocketPath()));

    TInstanceGuard next(InstanceGuardName, dir.path());
    int raised = 0;
    next.OnRaiseRequest = [&] { ++raised; };
    ASSERT_EQ(next.Acquire(), TGuardResult::First);
    // The new instance answers on a fresh socket.
    TChild later(dir.path());
    TGuardResult laterResult = TGuardResult::Unavailable;
    // Waits until the later child has ended and the new instance has been raised once; only then
    // is the child's whole output read.
    ASSERT_TRUE(waitUntil([&] {
        if (later.Process.state() == QProcess::NotRunning && raised == 1) {
            laterResult = later.Process.readAllStandardOutput().trimmed() == "running"
                              ? TGuardResult::AlreadyRunning
                              : TGuardResult::Unavailable;
            return true;
        }
        return false;
    }));
    EXPECT_EQ(laterResult, TGuardResult::AlreadyRunning);
    EXPECT_EQ(later.Process.exitCode(), 0);
}

TEST(InstanceGuard, ALockFileThatNoProcessHoldsDoesNotBlock) {
    // Left by an instance that ended without clean-up, recording a process that cannot be
    // checked from here (another host name) or whose number now belongs to another program.
    QTemporaryDir dir;
    TInstanceGuard first(InstanceGuardName, dir.path());
    {
        QFile stale(first.LockPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // The record names this test process, which is alive, but under another host name; taking
        // the guard must still succeed.
        stale.write(QByteArray::number(QCoreApplication::applicationPid()) +
                    "\nsonmira\nanother-host\n");
    }
    EXPECT_EQ(first.Acquire(), TGuardResult::First);
    // After taking over the stale lock, the guard works normally for a later start.
    EXPECT_EQ(acquireElsewhere(dir.path()), TGuardResult::AlreadyRunning);
}

TEST(InstanceGuard, AStaleSocketFileAloneIsReplaced) {
    QTemporaryDir dir;
    TInstanceGuard probe(InstanceGuardName, dir.path());
    {
        // An empty plain file where the socket should be, with no lock file beside it.
        QFile stale(probe.SocketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    TInstanceGuard first(InstanceGuardName, dir.path());
    int raised = 0;
    first.OnRaiseRequest = [&] { ++raised; };
    ASSERT_EQ(first.Acquire(), TGuardResult::First);
    EXPECT_EQ(acquireElsewhere(dir.path()), TGuardResult::AlreadyRunning);
    EXPECT_TRUE(waitUntil([&] { return raised == 1; }));
}

TEST(InstanceGuard, OnlyTheRaiseRequestIsUnderstood) {
    QTemporaryDir dir;
    TInstanceGuard first(InstanceGuardName, dir.path());
    int raised = 0;
    first.OnRaiseRequest = [&] { ++raised; };
    ASSERT_EQ(first.Acquire(), TGuardResult::First);

    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    ASSERT_TRUE(socket.waitForConnected(20000));
    // The first line, 4096 bytes of 'x', is no known request; the raise after it must not be acted
    // on.
    socket.write(QByteArray(4096, 'x') + "\nraise\n");
    socket.flush();
    // The first instance reads once and hangs up, without raising.
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(raised, 0);
}

TEST(InstanceGuard, ARequestArrivingInPiecesIsStillUnderstood) {
    QTemporaryDir dir;
    TInstanceGuard first(InstanceGuardName, dir.path());
    int raised = 0;
    first.OnRaiseRequest = [&] { ++raised; };
    ASSERT_EQ(first.Acquire(), TGuardResult::First);

    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    ASSERT_TRUE(socket.waitForConnected(20000));
    socket.write("rai");
    socket.flush();
    // Let the first instance see the first piece on its own.
    QDeadlineTimer pause(200);
    while (!pause.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A partial line must not make the first instance hang up.
    ASSERT_EQ(socket.state(), QLocalSocket::ConnectedState);
    socket.write("se\n");
    socket.flush();
    EXPECT_TRUE(waitUntil([&] { return raised == 1; }));
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
}

TEST(InstanceGuard, AConnectionThatSendsNothingIsDropped) {
    QTemporaryDir dir;
    TInstanceGuard first(InstanceGuardName, dir.path());
    int raised = 0;
    first.OnRaiseRequest = [&] { ++raised; };
    ASSERT_EQ(first.Acquire(), TGuardResult::First);

    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    ASSERT_TRUE(socket.waitForConnected(20000));
    // The first instance closes an idle connection by itself within the 20 s wait, and nothing is
    // raised.
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(raised, 0);
}

TEST(InstanceGuard, AnUnusableDirectoryLetsTheProgramRunUnguarded) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-a-directory"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The runtime directory would have to be made inside a plain file, which cannot be, so Acquire
    // reports Unavailable rather than failing the start.
    TInstanceGuard guard(InstanceGuardName, file + QStringLiteral("/runtime"));
    EXPECT_EQ(guard.Acquire(), TGuardResult::Unavailable);
}
