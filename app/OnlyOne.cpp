// The single-instance guard; see OnlyOne.h.
#include "app/OnlyOne.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString InstanceGuardName = QStringLiteral("Orvane`s Sonmira(TM) Standard Edition");

namespace {

// What a later start sends ("raise", or "open " and a source's path in UTF-8, as one line), and
// the most the first instance reads from a connection.
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kOpenRequest = QByteArrayLiteral("open ");
constexpr qint64 kMaxRequest = TInstanceGuard::kMaxSourceBytes + 64;
// How long a later start waits in all for the first instance to answer.
constexpr int kAnswerWaitMs = 2000;

// Opens the lock file at path (created user-only) and locks it without waiting. Returns the
// descriptor, or -1 with busy set when another process holds the lock (and cleared on any other
// failure). The kernel drops the lock when its holder ends in any way, so no lock is ever stale.
int lockGuardFile(const QString& path, bool& busy) {
    busy = false;
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            busy = errno == EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
        // The holder before may have removed the file between our open and our lock; the lock
        // then sits on a file no one else sees, so try again with the file now at the path.
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(fd, &opened) == 0 && ::stat(name.constData(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            // The holder's process id, for people looking at the file.
            const QByteArray pid = QByteArray::number(::getpid()) + '\n';
            if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
                const ssize_t written = ::write(fd, pid.constData(), pid.size());
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

} // namespace

QString InstanceGuardFileName(const QString& guardName) {
    QString safe;
    bool lastWasUnderscore = false;
    for (QChar ch : guardName) {
        const char16_t c = ch.unicode();
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        if (plain) {
            safe += ch;
            lastWasUnderscore = c == u'_';
        } else if (!lastWasUnderscore) {
            safe += QLatin1Char('_');
            lastWasUnderscore = true;
        }
    }
    while (safe.endsWith(QLatin1Char('_')))
        safe.chop(1);
    // Never a hidden or empty name, and never "." or "..".
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.')))
        safe.prepend(QLatin1String("guard"));
    return safe;
}

TInstanceGuard::TInstanceGuard(const QString& guardName, const QString& directory, QObject* parent)
    : QObject(parent), FName(InstanceGuardFileName(guardName)), FDirectory(directory) {
    if (FDirectory.isEmpty())
        FDirectory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

TInstanceGuard::~TInstanceGuard() {
    if (FServer) {
        FServer->close(); // removes the socket file
        delete FServer;
    }
    if (FLockFd >= 0) {
        // Removed while still locked, so no later start can lock the file that goes away.
        ::unlink(QFile::encodeName(LockPath()).constData());
        ::close(FLockFd);
    }
}

QString TInstanceGuard::LockPath() const {
    return QDir(FDirectory).filePath(FName + QLatin1String(".lock"));
}

QString TInstanceGuard::SocketPath() const {
    return QDir(FDirectory).filePath(FName + QLatin1String(".socket"));
}

TGuardResult TInstanceGuard::Acquire(const QString& source) {
    if (FLockFd >= 0)
        return TGuardResult::First;
    if (FDirectory.isEmpty() || !QDir().mkpath(FDirectory))
        return TGuardResult::Unavailable;

    bool busy = false;
    FLockFd = lockGuardFile(LockPath(), busy);
    if (FLockFd >= 0) {
        // Only the lock holder touches the socket: a file left by a dead holder goes first.
        QLocalServer::removeServer(SocketPath());
        FServer = new QLocalServer;
        FServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(FServer, &QLocalServer::newConnection, this, &TInstanceGuard::onConnection);
        if (!FServer->listen(SocketPath())) {
            // Still the only instance; later starts just cannot raise this one.
            delete FServer;
            FServer = nullptr;
        }
        return TGuardResult::First;
    }
    if (!busy)
        return TGuardResult::Unavailable; // no permission, or some other trouble with the file

    // Another instance holds the guard. It may still be starting, so give it a moment to
    // listen; either way this start ends without showing anything.
    QByteArray request = kRaiseRequest;
    if (!source.isEmpty()) {
        const QByteArray path = QFileInfo(source).absoluteFilePath().toUtf8();
        if (path.size() <= kMaxSourceBytes && !path.contains('\n') && !path.contains('\0'))
            request = kOpenRequest + path + '\n';
    }
    const QDeadlineTimer deadline(kAnswerWaitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(request);
            socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            // Wait for the first instance to close the connection, so the request is read.
            if (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForDisconnected(static_cast<int>(deadline.remainingTime()));
            break;
        }
        QThread::msleep(50);
    }
    return TGuardResult::AlreadyRunning;
}

void TInstanceGuard::onConnection() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        // Only the user can reach the socket (it lives in the user's runtime directory, mode
        // 0700, and is created user-only); still, anything but the two requests is ignored.
        // The request may arrive in pieces: it is collected up to its line end, never more than
        // kMaxRequest bytes, and a connection that has not sent it in time is dropped, so no
        // peer can hold a connection open.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received] {
            *received += socket->read(kMaxRequest - received->size());
            const qsizetype end = received->indexOf('\n');
            if (end < 0 && received->size() < kMaxRequest)
                return; // wait for the rest of the line
            const QByteArray line = end >= 0 ? received->left(end + 1) : QByteArray();
            const bool raise = line == kRaiseRequest;
            QString source;
            if (line.startsWith(kOpenRequest) && line.size() > kOpenRequest.size() + 1)
                source = QString::fromUtf8(
                    line.mid(kOpenRequest.size(), line.size() - kOpenRequest.size() - 1));
            socket->disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
            socket->disconnectFromServer();
            // Only an absolute path is taken: the running instance has its own working folder.
            if (!source.isEmpty() && QFileInfo(source).isAbsolute() &&
                !source.contains(QChar(u'\0'))) {
                if (OnOpenRequest)
                    OnOpenRequest(source);
                else if (OnRaiseRequest)
                    OnRaiseRequest();
            } else if (raise && OnRaiseRequest) {
                OnRaiseRequest();
            }
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kAnswerWaitMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}
