/*
 * Starts one dbus-daemon per process on first use and gives tests helpers around it: method calls
 * and property reads that keep the test's event loop running until the reply arrives, and a
 * recorder of MPRIS signals. The daemon lives in a function-local static, so PrivateBusAddress
 * starts it once and its destructor stops it at process exit. TSignalRecorder only appends
 * incoming messages to Messages. Changes and Seeks filter that list afresh on each call, and the
 * WaitFor methods poll them, so signals that arrive during a wait are seen.
 */
#include "tests/platform/PrivateBus.h"

#include "tests/platform/cdaudio/CdTestSupport.h"

#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <signal.h>
#include <stdlib.h>

namespace {

// The daemon runs detached from the test, on a socket in a folder of its own; it is ended, and
// the folder removed, when the process ends.
struct TDaemon {
    // Stays empty unless every step of the constructor succeeded, and that empty value is what
    // makes callers skip.
    QString Address;
    qint64 Pid = 0;
    std::string Folder;
    TDaemon() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        // mkdtemp rewrites the XXXXXX in place, so this must be a writable array rather than a
        // string literal.
        char folder[] = "/tmp/sonmira-bus-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        Folder = folder;
        const std::string socket = Folder + "/bus";
        const QString address = QStringLiteral("unix:path=") + QString::fromStdString(socket);
        // With --nofork the daemon stays the process whose pid startDetached reports, so the
        // destructor's SIGTERM reaches the daemon itself.
        if (!QProcess::startDetached(program,
                                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                      QStringLiteral("--nopidfile"),
                                      QStringLiteral("--address=") + address},
                                     {}, &Pid))
            return;
        // Listening once its socket is there (a hang, not a timing limit, after 20 s).
        for (int i = 0; i < 2000 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // When the socket never appears, Address stays empty, but Pid and Folder are already set,
        // so the destructor still ends the daemon and removes the folder.
        if (!std::filesystem::exists(socket))
            return;
        Address = address;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", Address.toUtf8().constData(), 1);
    }
    ~TDaemon() {
        if (Pid > 0)
            ::kill(static_cast<pid_t>(Pid), SIGTERM);
        if (!Folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Folder, ignored);
        }
    }
};

} // namespace

QString PrivateBusAddress() {
    // The daemon is built on the first call only. A failed start is not retried, and later calls
    // return the same empty address.
    static TDaemon daemon;
    return daemon.Address;
}

QDBusConnection TestClientBus() {
    // Because the connection name is fixed, Qt hands back the already open connection on later
    // calls, so every caller shares one client peer.
    return QDBusConnection::connectToBus(PrivateBusAddress(),
                                         QStringLiteral("sonmira-test-client"));
}

QDBusMessage CallAndWait(const QDBusConnection& bus, const QDBusMessage& call) {
    // The 20000 ms timeout turns a service that never answers into an error reply instead of an
    // endless wait.
    QDBusPendingCall pending = bus.asyncCall(call, 20000);
    WaitFor([&] { return pending.isFinished(); });
    return pending.reply();
}

QDBusMessage CallMethod(const QDBusConnection& bus, const QString& service, const QString& member,
                        const QList<QVariant>& args, const QString& iface) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/mpris/MediaPlayer2"), iface, member);
    call.setArguments(args);
    return CallAndWait(bus, call);
}

QVariant GetProperty(const QDBusConnection& bus, const QString& service, const QString& iface,
                     const QString& name) {
    const QDBusMessage reply = CallMethod(bus, service, QStringLiteral("Get"), {iface, name},
                                          QStringLiteral("org.freedesktop.DBus.Properties"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get answers with a variant. Unwrapping the QDBusVariant gives its content, which for maps or
    // arrays is still a QDBusArgument that ToMap has to unpack.
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

TSignalRecorder::TSignalRecorder(QDBusConnection bus) {
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    bus.connect({}, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(Record(QDBusMessage)));
    bus.connect({}, path, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Seeked"),
                this, SLOT(Record(QDBusMessage)));
}

std::vector<QVariantMap> TSignalRecorder::Changes() const {
    std::vector<QVariantMap> changes;
    // PropertiesChanged carries the interface name, the changed map and the invalidated names;
    // only the map at index 1 is kept.
    for (const QDBusMessage& m : Messages)
        if (m.member() == QLatin1String("PropertiesChanged") && m.arguments().size() == 3)
            changes.push_back(ToMap(m.arguments().at(1)));
    return changes;
}

std::vector<qlonglong> TSignalRecorder::Seeks() const {
    std::vector<qlonglong> seeks;
    for (const QDBusMessage& m : Messages)
        if (m.member() == QLatin1String("Seeked") && m.arguments().size() == 1)
            seeks.push_back(m.arguments().at(0).toLongLong());
    return seeks;
}

// from indexes Changes(), so it counts only PropertiesChanged signals and not the Seeked ones that
// are also in Messages.
bool TSignalRecorder::WaitForChange(const QString& key, const QVariant& value, size_t from) {
    return WaitFor([&] {
        const std::vector<QVariantMap> changes = Changes();
        for (size_t i = from; i < changes.size(); ++i)
            if (changes[i].contains(key) && (!value.isValid() || changes[i].value(key) == value))
                return true;
        return false;
    });
}

bool TSignalRecorder::WaitForSeek(size_t count) {
    // count is the total number of Seeked signals since the recorder was made, not the number of
    // new ones.
    return WaitFor([&] { return Seeks().size() >= count; });
}

bool TSignalRecorder::WaitForSeekIn(qlonglong from, qlonglong to) {
    return WaitFor([&] {
        // The range is half-open: WaitForSeekTo(5) asks for [5, 6), which only 5 meets.
        for (qlonglong position : Seeks())
            if (position >= from && position < to)
                return true;
        return false;
    });
}

QVariantMap ToMap(const QVariant& value) {
    QVariantMap map;
    // Values from a received message arrive as a QDBusArgument and are streamed out; a QVariantMap
    // built locally converts directly.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg >> map;
    } else {
        map = value.toMap();
    }
    // Values inside the map may still be marshalled. Nested maps recurse, "as" becomes a
    // QStringList, "o" becomes a QDBusObjectPath, and any other signature is left as it came.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->canConvert<QDBusArgument>()) {
            const QDBusArgument inner = it->value<QDBusArgument>();
            if (inner.currentType() == QDBusArgument::MapType)
                *it = ToMap(*it);
            else if (inner.currentSignature() == QLatin1String("as"))
                *it = qdbus_cast<QStringList>(inner);
            else if (inner.currentSignature() == QLatin1String("o"))
                *it = QVariant::fromValue(qdbus_cast<QDBusObjectPath>(inner));
        }
    }
    return map;
}
