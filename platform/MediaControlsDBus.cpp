// The desktop's media controls as MPRIS2 on the D-Bus session bus, through Qt D-Bus. The object
// is a virtual object: every call to /org/mpris/MediaPlayer2 (the two MPRIS interfaces and the
// standard properties interface) is answered here, so each argument is checked before anything
// runs and each failure gets an error reply of its own.
#include "platform/MediaControls.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <exception>
#include <stdexcept>

#include <unistd.h>

namespace {

// The one object path this backend serves: Start registers it, the destructor unregisters it, and
// both PropertiesChanged and Seeked are emitted from it.
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Prefix of the object paths that name tracks: TrackId appends the decimal number, so track 3
// becomes this prefix followed by "3", and TrackOfId strips it again.
const QString kTrackPrefix = QStringLiteral("/org/sonmira/track/");

// Error names for the replies: each failure throws an EDBusReply carrying one of these, and
// handleMessage turns it into the error reply sent to the caller.
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString kFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");

// Description returned by introspect for the object path. Property answers these properties and
// Names lists them for GetAll, so adding or dropping a property means changing all three.
const char* const kIntrospection = R"(  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek">
      <arg name="Offset" type="x" direction="in"/>
    </method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri">
      <arg name="Uri" type="s" direction="in"/>
    </method>
    <signal name="Seeked">
      <arg name="Position" type="x"/>
    </signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
)";

// A request answered with a D-Bus error of the given name.
struct EDBusReply : std::runtime_error {
    // Keeps the D-Bus error name beside the text; what() holds the text, which handleMessage sends
    // as the error reply's message.
    EDBusReply(QString errorName, const QString& text)
        : std::runtime_error(text.toStdString()), Name(std::move(errorName)) {}
    QString Name;
};

// PlaybackStatus string for a status; any value other than Playing or Paused reads as "Stopped".
QString StatusText(TPlaybackStatus status) {
    switch (status) {
    case TPlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case TPlaybackStatus::Paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

// Metadata map for the current track, built fresh on each Get, GetAll or change; without a track
// the map is empty, so a player without a disc publishes no metadata at all.
QVariantMap MetadataOf(const TMediaState& state) {
    QVariantMap m;
    if (!state.Track)
        return m;
    const TMediaTrack& t = *state.Track;
    // The track id is the object path from TrackId, the same form SetPosition later parses back
    // with TrackOfId.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(TMediaControls::TrackId(t.Number))));
    // Cast to qlonglong so the length is sent as D-Bus type x, a 64-bit count of microseconds.
    m.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(t.LengthUs)));
    m.insert(QStringLiteral("xesam:title"), t.Title);
    m.insert(QStringLiteral("xesam:album"), t.Album);
    // xesam:artist is a list of strings, so the single artist goes out as a one-element list.
    m.insert(QStringLiteral("xesam:artist"), QStringList{t.Artist});
    m.insert(QStringLiteral("xesam:trackNumber"), t.Number);
    // An empty ArtUrl leaves the key out entirely instead of sending an empty string.
    if (!t.ArtUrl.isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), t.ArtUrl);
    return m;
}

// Formats microseconds for error texts, e.g. 1500000 becomes "1500000 µs".
QString Micro(int64_t us) {
    return QString::number(us) + QStringLiteral(" µs");
}

} // namespace

// The virtual object behind TMediaControls: it keeps the last published state in Current and the
// taken bus name in BusName, answers every method call on the object path, and emits the two
// signals. Its public fields are read directly by TMediaControls's forwarding methods.
class TMediaControlsBackend : public QDBusVirtualObject {
public:
    TMediaControlsBackend(TMediaControls& owner, QString name, QString identity,
                          QString desktopEntry)
        : Owner(owner), Name(std::move(name)), Identity(std::move(identity)),
          DesktopEntry(std::move(desktopEntry)) {}

    // BusName is set only by a successful Start, so name and object are released only when both
    // were taken.
    ~TMediaControlsBackend() override {
        if (!BusName.isEmpty()) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            bus.unregisterService(BusName);
            bus.unregisterObject(kObjectPath);
        }
    }

    // Steps run in order: session bus, object, then name. Every failure returns false with a
    // reason and leaves BusName empty, which keeps SetState and Seeked silent.
    bool Start(QString& error) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            const QString why = bus.lastError().message();
            // Example result: "no D-Bus session bus (reason)" when Qt gives a reason, otherwise
            // just "no D-Bus session bus".
            error = QStringLiteral("no D-Bus session bus") +
                    (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
            return false;
        }
        if (!bus.registerVirtualObject(kObjectPath, this)) {
            error = QStringLiteral("the object ") + kObjectPath +
                    QStringLiteral(" is already registered on the session bus");
            return false;
        }
        // With name "player" this asks for "org.mpris.MediaPlayer2.player"; if that is held and
        // the process id is 4242, the second try is "org.mpris.MediaPlayer2.player.instance4242".
        QString name = QStringLiteral("org.mpris.MediaPlayer2.") + Name;
        if (!bus.registerService(name)) {
            // Held by another player: the per-instance name MPRIS gives to a second one.
            name += QStringLiteral(".instance") + QString::number(::getpid());
            if (!bus.registerService(name)) {
                // The object registered above is withdrawn, so a failed Start leaves nothing
                // registered on the bus.
                bus.unregisterObject(kObjectPath);
                error = QStringLiteral("cannot take the name ") + name +
                        QStringLiteral(" on the session bus: ") + bus.lastError().message();
                return false;
            }
        }
        // Set last, only on success; it gates both signals and the destructor's cleanup.
        BusName = name;
        return true;
    }

    // Only the registered path has a description; any other path gets an empty string.
    QString introspect(const QString& path) const override {
        return path == kObjectPath ? QString::fromLatin1(kIntrospection) : QString();
    }

    // Returning true claims the message: every method call except introspection is answered here,
    // with either Dispatch's reply or an error reply. Signals and replies are not method calls and
    // are left to Qt by returning false.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QString iface = message.interface();
        if (iface == QLatin1String("org.freedesktop.DBus.Introspectable"))
            return false; // Qt answers from introspect()
        // A local handle on the same connection, since Dispatch takes it by non-const reference to
        // send the Quit reply itself.
        QDBusConnection bus(connection);
        try {
            // OnCall runs before dispatch so the player can publish its present state through
            // SetState; Dispatch then checks arguments against that Current. An exception thrown
            // by OnCall is answered like one from a command.
            Run(Owner.OnCall);
            const QDBusMessage reply = Dispatch(message, bus);
            // Dispatch returns a default, invalid message when it has already sent the reply
            // itself, as Quit does; nothing more is sent then.
            if (reply.type() != QDBusMessage::InvalidMessage)
                bus.send(reply);
        } catch (const EDBusReply& e) {
            bus.send(message.createErrorReply(e.Name, QString::fromStdString(e.what())));
        } catch (const std::exception& e) {
            bus.send(message.createErrorReply(kFailed, QString::fromStdString(e.what())));
        } catch (...) {
            bus.send(message.createErrorReply(kFailed, QStringLiteral("Unknown exception")));
        }
        return true;
    }

    // Current is stored even before Start, so State() and the argument checks see it; only after
    // Start is anything announced. Each published property is compared with the previous state and
    // only the changed ones go out, together in one PropertiesChanged for the Player interface.
    void SetState(const TMediaState& state) {
        const TMediaState old = Current;
        Current = state;
        if (BusName.isEmpty())
            return;
        QVariantMap changed;
        if (old.Status != state.Status)
            changed.insert(QStringLiteral("PlaybackStatus"), StatusText(state.Status));
        // Tracks compare field by field through the defaulted ==, so a change of any field, e.g.
        // ArtUrl alone, republishes the whole Metadata map. TrackCount has no property of its own
        // and is announced nowhere.
        if (old.Track != state.Track)
            changed.insert(QStringLiteral("Metadata"), MetadataOf(state));
        auto flag = [&](const char* name, bool before, bool now) {
            if (before != now)
                changed.insert(QString::fromLatin1(name), now);
        };
        flag("CanPlay", old.CanPlay, state.CanPlay);
        flag("CanPause", old.CanPause, state.CanPause);
        flag("CanGoNext", old.CanGoNext, state.CanGoNext);
        flag("CanGoPrevious", old.CanGoPrevious, state.CanGoPrevious);
        flag("CanSeek", old.CanSeek, state.CanSeek);
        if (changed.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface,
                                                         QStringLiteral("PropertiesChanged"));
        // Arguments in the order of the signal's signature: interface name, changed map, and an
        // empty list of invalidated properties.
        signal << kPlayerInterface << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }

    // Sent only after Start; the position travels as D-Bus type x in microseconds.
    void Seeked(int64_t positionUs) {
        if (BusName.isEmpty())
            return;
        QDBusMessage signal =
            QDBusMessage::createSignal(kObjectPath, kPlayerInterface, QStringLiteral("Seeked"));
        signal << qlonglong(positionUs);
        QDBusConnection::sessionBus().send(signal);
    }

    // Owner holds the callbacks; the backend lives in Owner's FBackend, so it never outlives the
    // object this reference names.
    TMediaControls& Owner;
    QString Name, Identity, DesktopEntry;
    QString BusName;
    TMediaState Current;

private:
    // An unset callback does nothing, so its command is still answered with success.
    static void Run(const std::function<void()>& command) {
        if (command)
            command();
    }

    // The whole signature string must match, so missing or extra arguments fail too; e.g. Seek
    // sent with an int32 gets "Seek takes one argument of type x (an offset in microseconds), not
    // the arguments (i)".
    static void Expect(const QDBusMessage& message, const char* signature, const char* usage) {
        if (message.signature() != QLatin1String(signature))
            throw EDBusReply(kInvalidArgs, message.member() + QStringLiteral(" takes ") +
                                               QString::fromLatin1(usage) +
                                               QStringLiteral(", not the arguments (") +
                                               message.signature() + QLatin1Char(')'));
    }

    // Routes a call by interface and member. An empty interface matches both MPRIS interfaces,
    // with root methods tried first. Returns the reply to send, or an invalid message when the
    // reply has already gone out; errors are thrown as EDBusReply.
    QDBusMessage Dispatch(const QDBusMessage& message, QDBusConnection& bus) {
        const QString iface = message.interface();
        const QString member = message.member();
        if (iface == kPropertiesInterface)
            return Properties(message);
        const bool root = iface.isEmpty() || iface == kRootInterface;
        const bool player = iface.isEmpty() || iface == kPlayerInterface;
        if (!root && !player)
            throw EDBusReply(kUnknownInterface, QStringLiteral("No interface ") + iface +
                                                    QStringLiteral(" on ") + kObjectPath);
        if (root && member == QLatin1String("Raise")) {
            Expect(message, "", "no arguments");
            Run(Owner.OnRaise);
            return message.createReply();
        }
        if (root && member == QLatin1String("Quit")) {
            Expect(message, "", "no arguments");
            // Answered first: the program ends once the window has closed.
            bus.send(message.createReply());
            QTimer::singleShot(0, &Owner, [this] { Run(Owner.OnQuit); });
            return {};
        }
        if (player) {
            // Member-function pointers into TMediaControls, so the six argument-less commands
            // share one check and one call through Owner.*command.
            const std::pair<const char*, std::function<void()> TMediaControls::*> commands[] = {
                {"Play", &TMediaControls::OnPlay},
                {"Pause", &TMediaControls::OnPause},
                {"PlayPause", &TMediaControls::OnPlayPause},
                {"Stop", &TMediaControls::OnStop},
                {"Next", &TMediaControls::OnNext},
                {"Previous", &TMediaControls::OnPrevious},
            };
            for (const auto& [name, command] : commands)
                if (member == QLatin1String(name)) {
                    Expect(message, "", "no arguments");
                    Run(Owner.*command);
                    return message.createReply();
                }
            if (member == QLatin1String("Seek")) {
                Expect(message, "x", "one argument of type x (an offset in microseconds)");
                // The CanSeek check is made here, not in the callback: a Seek while seeking is off
                // is answered with success and has no effect.
                const qlonglong offset = message.arguments().at(0).toLongLong();
                if (Current.CanSeek && Owner.OnSeek)
                    Owner.OnSeek(offset);
                return message.createReply();
            }
            if (member == QLatin1String("SetPosition")) {
                Expect(message, "ox",
                       "two arguments of types o and x (a track id and a position in "
                       "microseconds)");
                // The o argument arrives as a QDBusObjectPath inside the variant; only its path
                // string is passed on.
                SetPosition(message.arguments().at(0).value<QDBusObjectPath>().path(),
                            message.arguments().at(1).toLongLong());
                return message.createReply();
            }
            if (member == QLatin1String("OpenUri")) {
                // The signature is checked first, so a malformed OpenUri gets InvalidArgs rather
                // than NotSupported.
                Expect(message, "s", "one argument of type s (a URI)");
                throw EDBusReply(kNotSupported,
                                 QStringLiteral("Sonmira plays the disc in its drive; it opens no "
                                                "URIs"));
            }
        }
        // Reached by unknown members and by members called on the wrong interface; an empty
        // interface is reported as the Player interface.
        throw EDBusReply(kUnknownMethod, QStringLiteral("No method ") + member +
                                             QStringLiteral(" in ") +
                                             (iface.isEmpty() ? kPlayerInterface : iface));
    }

    // Checks in order: path form, track on the disc, current track, position. With 10 tracks and
    // track 4 current at 200000000 µs: track 12 gets InvalidArgs "The disc has no track 12 (it has
    // 10 tracks)", track 5 is ignored, track 4 at 250000000 gets InvalidArgs, track 4 at 50000000
    // reaches OnSetPosition.
    void SetPosition(const QString& trackId, qlonglong position) {
        const int track = TMediaControls::TrackOfId(trackId);
        if (track == 0)
            throw EDBusReply(kInvalidArgs, QStringLiteral("Unknown track id ") + trackId);
        if (track > Current.TrackCount)
            throw EDBusReply(kInvalidArgs, Current.TrackCount == 0
                                               ? QStringLiteral("No disc in the drive")
                                               : QStringLiteral("The disc has no track ") +
                                                     QString::number(track) +
                                                     QStringLiteral(" (it has ") +
                                                     QString::number(Current.TrackCount) +
                                                     QStringLiteral(" tracks)"));
        // A valid but no longer current track is answered with success and reaches no callback.
        if (!Current.Track || Current.Track->Number != track)
            return; // stale: the player has moved on to another track
        // Both ends are inclusive: a position equal to the track's length is accepted.
        if (position < 0 || position > Current.Track->LengthUs)
            throw EDBusReply(kInvalidArgs, QStringLiteral("Position ") + Micro(position) +
                                               QStringLiteral(" lies outside track ") +
                                               QString::number(track) + QStringLiteral(" (0 to ") +
                                               Micro(Current.Track->LengthUs) + QLatin1Char(')'));
        // With seeking off the call still succeeds but changes nothing.
        if (Current.CanSeek && Owner.OnSetPosition)
            Owner.OnSetPosition(track, position);
    }

    // Value of one property. An unknown interface throws UnknownInterface; a known interface with
    // an unknown name falls through to UnknownProperty. Fixed answers: quit and raise allowed, no
    // track list, no URI schemes or MIME types, rates and volume 1.0, CanControl true.
    QVariant Property(const QString& iface, const QString& name) const {
        if (iface == kRootInterface) {
            if (name == QLatin1String("CanQuit") || name == QLatin1String("CanRaise"))
                return true;
            if (name == QLatin1String("HasTrackList"))
                return false;
            if (name == QLatin1String("Identity"))
                return Identity;
            if (name == QLatin1String("DesktopEntry"))
                return DesktopEntry;
            if (name == QLatin1String("SupportedUriSchemes") ||
                name == QLatin1String("SupportedMimeTypes"))
                return QStringList();
        } else if (iface == kPlayerInterface) {
            if (name == QLatin1String("PlaybackStatus"))
                return StatusText(Current.Status);
            if (name == QLatin1String("Metadata"))
                return MetadataOf(Current);
            // Asked from the player on every read rather than stored, and 0 when no callback is
            // set; it is never part of PropertiesChanged.
            if (name == QLatin1String("Position"))
                return qlonglong(Owner.OnPosition ? Owner.OnPosition() : 0);
            if (name == QLatin1String("Rate") || name == QLatin1String("MinimumRate") ||
                name == QLatin1String("MaximumRate") || name == QLatin1String("Volume"))
                return 1.0;
            if (name == QLatin1String("CanGoNext"))
                return Current.CanGoNext;
            if (name == QLatin1String("CanGoPrevious"))
                return Current.CanGoPrevious;
            if (name == QLatin1String("CanPlay"))
                return Current.CanPlay;
            if (name == QLatin1String("CanPause"))
                return Current.CanPause;
            if (name == QLatin1String("CanSeek"))
                return Current.CanSeek;
            if (name == QLatin1String("CanControl"))
                return true;
        } else {
            throw EDBusReply(kUnknownInterface, QStringLiteral("No interface ") + iface +
                                                    QStringLiteral(" on ") + kObjectPath);
        }
        throw EDBusReply(kUnknownProperty,
                         QStringLiteral("No property ") + name + QStringLiteral(" in ") + iface);
    }

    // Property names GetAll walks; any interface other than the root one gets the Player list, and
    // Properties calls it only for the two MPRIS interfaces.
    static QStringList Names(const QString& iface) {
        if (iface == kRootInterface)
            return {QStringLiteral("CanQuit"),           QStringLiteral("CanRaise"),
                    QStringLiteral("HasTrackList"),      QStringLiteral("Identity"),
                    QStringLiteral("DesktopEntry"),      QStringLiteral("SupportedUriSchemes"),
                    QStringLiteral("SupportedMimeTypes")};
        return {QStringLiteral("PlaybackStatus"), QStringLiteral("Rate"),
                QStringLiteral("Metadata"),       QStringLiteral("Volume"),
                QStringLiteral("Position"),       QStringLiteral("MinimumRate"),
                QStringLiteral("MaximumRate"),    QStringLiteral("CanGoNext"),
                QStringLiteral("CanGoPrevious"),  QStringLiteral("CanPlay"),
                QStringLiteral("CanPause"),       QStringLiteral("CanSeek"),
                QStringLiteral("CanControl")};
    }

    // Answers Get, GetAll and Set of the standard properties interface; every property value comes
    // from Property, so all three see the same rules.
    QDBusMessage Properties(const QDBusMessage& message) const {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (member == QLatin1String("Get")) {
            Expect(message, "ss", "two arguments of type s (an interface and a property name)");
            const QVariant value = Property(args.at(0).toString(), args.at(1).toString());
            return message.createReply(QVariant::fromValue(QDBusVariant(value)));
        }
        if (member == QLatin1String("GetAll")) {
            Expect(message, "s", "one argument of type s (an interface name)");
            const QString iface = args.at(0).toString();
            QVariantMap all;
            // An empty interface name in GetAll yields an empty map instead of an error.
            if (iface == kRootInterface || iface == kPlayerInterface)
                for (const QString& name : Names(iface))
                    all.insert(name, Property(iface, name));
            else if (!iface.isEmpty())
                throw EDBusReply(kUnknownInterface, QStringLiteral("No interface ") + iface +
                                                        QStringLiteral(" on ") + kObjectPath);
            return message.createReply(all);
        }
        if (member == QLatin1String("Set")) {
            Expect(message, "ssv",
                   "three arguments of types s, s and v (an interface, a property and its value)");
            const QString iface = args.at(0).toString();
            const QString name = args.at(1).toString();
            const QVariant value = args.at(2).value<QDBusVariant>().variant();
            // Called only for its check: an unknown interface or property throws here before the
            // Set rules below.
            Property(iface, name); // an unknown interface or property is an error of its own
            // Rate accepts only a double exactly equal to 1.0, and is then answered with success
            // without any change; e.g. 1.5 gets InvalidArgs, an int32 1 gets InvalidArgs for its
            // type.
            if (iface == kPlayerInterface && name == QLatin1String("Rate")) {
                if (value.metaType().id() != QMetaType::Double)
                    throw EDBusReply(kInvalidArgs, QStringLiteral("Rate is a double"));
                if (value.toDouble() != 1.0)
                    throw EDBusReply(kInvalidArgs, QStringLiteral("A disc plays at rate 1.0 only"));
                return message.createReply();
            }
            if (iface == kPlayerInterface && name == QLatin1String("Volume"))
                throw EDBusReply(kNotSupported,
                                 QStringLiteral("Sonmira has no volume of its own; the sound "
                                                "system's mixer sets the volume"));
            // Every other known property, Volume aside, is read-only.
            throw EDBusReply(kReadOnly, QStringLiteral("The property ") + name +
                                            QStringLiteral(" is read-only"));
        }
        throw EDBusReply(kUnknownMethod, QStringLiteral("No method ") + member +
                                             QStringLiteral(" in ") + kPropertiesInterface);
    }
};

// The backend exists from construction, so SetState, State and BusName work before Start, with
// BusName empty until then.
TMediaControls::TMediaControls(const QString& name, const QString& identity,
                               const QString& desktopEntry, QObject* parent)
    : QObject(parent),
      FBackend(std::make_unique<TMediaControlsBackend>(*this, name, identity, desktopEntry)) {}

TMediaControls::~TMediaControls() = default;

bool TMediaControls::Start(QString& error) {
    return FBackend->Start(error);
}

QString TMediaControls::BusName() const {
    return FBackend->BusName;
}

void TMediaControls::SetState(const TMediaState& state) {
    FBackend->SetState(state);
}

const TMediaState& TMediaControls::State() const {
    return FBackend->Current;
}

void TMediaControls::Seeked(int64_t positionUs) {
    FBackend->Seeked(positionUs);
}

QString TMediaControls::TrackId(int track) {
    return kTrackPrefix + QString::number(track);
}

// Inverse of TrackId: "/org/sonmira/track/7" gives 7, while a path with another prefix,
// "/org/sonmira/track/0" or "/org/sonmira/track/x" gives 0, which callers read as no track.
int TMediaControls::TrackOfId(const QString& path) {
    if (!path.startsWith(kTrackPrefix))
        return 0;
    // The digits after the prefix; an empty remainder fails toInt and yields 0.
    const QString number = path.mid(kTrackPrefix.size());
    bool ok = false;
    const int track = number.toInt(&ok);
    // Only the canonical form names a track: "/org/sonmira/track/03" does not.
    if (!ok || track < 1 || number != QString::number(track))
        return 0;
    return track;
}

#include "moc_MediaControls.cpp"
