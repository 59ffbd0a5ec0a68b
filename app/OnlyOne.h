// The single-instance guard. The first instance of the program holds a lock file in the
// user's runtime directory and listens on a local socket beside it; a later start finds the
// lock held, asks the running instance through the socket to bring its window forward (and,
// when it was given a disc to play, to play that one), and ends quietly (exit status 0). The lock
// is a kernel lock on the file (flock), which ends with the process that holds it, so a guard left
// behind by a killed or crashed instance never blocks the next start, and a stale socket file is
// replaced. User-interface thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

// "Orvane`s Sonmira(TM) Standard Edition" (with a backquote after the maker's name).
extern const QString InstanceGuardName;

// The guard name made safe as a file name: every run of characters other than ASCII letters,
// digits, '.', '-' and '_' becomes one '_' ("Orvane_s_Sonmira_TM_Standard_Edition").
QString InstanceGuardFileName(const QString& guardName);

enum class TGuardResult {
    First,          // this process is the only instance; the guard is held until destroyed
    AlreadyRunning, // another instance runs and was asked to raise its window: exit with 0
    Unavailable,    // the runtime directory is unusable; run unguarded
};

class TInstanceGuard : public QObject {
    Q_OBJECT
public:
    // directory: where the lock and socket live; empty means the user's runtime directory
    // ($XDG_RUNTIME_DIR, or the fallback Qt makes for it).
    explicit TInstanceGuard(const QString& guardName = InstanceGuardName,
                            const QString& directory = {}, QObject* parent = nullptr);
    ~TInstanceGuard() override; // releases the guard

    // Takes the guard, or asks the instance holding it to raise its window and, when source is
    // not empty, to play that source (made absolute against this process's working folder, as
    // the running instance has its own). Blocks at most about two seconds (a first instance
    // that is still starting gets that long to listen). A source longer than kMaxSourceBytes
    // in UTF-8, or holding a line break, only raises the window.
    TGuardResult Acquire(const QString& source = {});

    static constexpr int kMaxSourceBytes = 4096;

    // Raised in the first instance when a later start asks it to bring its window forward.
    std::function<void()> OnRaiseRequest;
    // Raised in the first instance, instead of OnRaiseRequest (when set), when a later start
    // asks it to play source (an absolute path, as the later start was given it).
    std::function<void(const QString& source)> OnOpenRequest;

    QString LockPath() const;
    QString SocketPath() const;

private:
    void onConnection();

    QString FName;
    QString FDirectory;
    int FLockFd = -1; // the open, locked lock file while this process holds the guard
    QLocalServer* FServer = nullptr;
};
