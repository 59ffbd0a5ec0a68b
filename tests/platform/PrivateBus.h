// A private D-Bus session bus for the tests (a dbus-daemon of their own, started on first use),
// a client connection to it, calls that let the test's own event loop run while they wait, and
// a recorder of signals.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <vector>

// The address of this process's private session bus; empty when dbus-daemon cannot be started
// (the tests that need it skip). The first call also points DBUS_SESSION_BUS_ADDRESS at it, so
// QDBusConnection::sessionBus() in this process is that bus; make it before anything asks for
// the session bus. The daemon ends with the process.
QString PrivateBusAddress();

// A connection of the test's own to the private bus (another peer than sessionBus()).
QDBusConnection TestClientBus();

// Sends a method call on bus and runs the event loop until its answer is in (so an object of
// this same process can answer it).
QDBusMessage CallAndWait(const QDBusConnection& bus, const QDBusMessage& call);
QDBusMessage CallMethod(const QDBusConnection& bus, const QString& service, const QString& member,
                        const QList<QVariant>& args = {},
                        const QString& iface = QStringLiteral("org.mpris.MediaPlayer2.Player"));
// Properties.Get through CallAndWait; an invalid QVariant when the call failed.
QVariant GetProperty(const QDBusConnection& bus, const QString& service, const QString& iface,
                     const QString& name);

// Records the signals of /org/mpris/MediaPlayer2 that a connection receives.
class TSignalRecorder : public QObject {
    Q_OBJECT
public:
    explicit TSignalRecorder(QDBusConnection bus);
    std::vector<QDBusMessage> Messages;
    // The "changed" maps of the PropertiesChanged signals so far, in order.
    std::vector<QVariantMap> Changes() const;
    // The positions of the Seeked signals so far, in order.
    std::vector<qlonglong> Seeks() const;
    // Runs the event loop until a PropertiesChanged after the first `from` signals holds key with
    // value (any value when value is invalid). True when it came.
    bool WaitForChange(const QString& key, const QVariant& value = {}, size_t from = 0);
    bool WaitForSeek(size_t count);
    // Runs the event loop until a Seeked to a position in [from, to) has come.
    bool WaitForSeekIn(qlonglong from, qlonglong to);
    bool WaitForSeekTo(qlonglong position) { return WaitForSeekIn(position, position + 1); }

public slots:
    void Record(const QDBusMessage& message) { Messages.push_back(message); }
};

// Unpacks a D-Bus a{sv} (as it arrives in a signal or a reply) into a map of plain values.
QVariantMap ToMap(const QVariant& value);
