// The desktop's media controls: the keyboard's media keys, the panel's player widget and any
// program that drives media players. The player publishes what it plays and how (SetState), the
// desktop calls its transport commands (the On... callbacks).
//
// Backend: MPRIS2 on the D-Bus session bus (MediaControlsDBus.cpp). The player appears as
// org.mpris.MediaPlayer2.<name> with the object /org/mpris/MediaPlayer2; when another program
// already holds that name, as org.mpris.MediaPlayer2.<name>.instance<pid>, as MPRIS asks of
// players that run more than once. Tracks are named by the object paths /org/sonmira/track/<n>.
//
// Thread: user-interface thread only. Calls from the bus arrive as events of its loop; each
// command callback runs there and the caller gets its answer when it returns.
// Failures: Start() says why there are no media controls (no session bus); the player then runs
// without them. A command callback that throws std::exception answers the caller with a D-Bus
// error carrying the exception's text; bad arguments (an unknown track, a position outside the
// track, a wrong argument type) are answered with an "invalid arguments" error and reach no
// callback. Nothing thrown by a command ever leaves the event loop.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

enum class TPlaybackStatus { Stopped, Playing, Paused };

// The track the player stands at.
struct TMediaTrack {
    int Number = 0; // 1-based
    QString Title;
    QString Album;
    QString Artist;
    int64_t LengthUs = 0;
    QString ArtUrl; // the disc's cover as a file:// URL; empty: none (no mpris:artUrl)
    bool operator==(const TMediaTrack&) const = default;
};

// What the desktop sees of the player.
struct TMediaState {
    TPlaybackStatus Status = TPlaybackStatus::Stopped;
    bool CanPlay = false;
    bool CanPause = false;
    bool CanGoNext = false;
    bool CanGoPrevious = false;
    bool CanSeek = false;
    int TrackCount = 0;               // tracks of the disc; 0 without one
    std::optional<TMediaTrack> Track; // none without a disc
    bool operator==(const TMediaState&) const = default;
};

class TMediaControlsBackend;

class TMediaControls : public QObject {
    Q_OBJECT
public:
    // name: the last part of the bus name; identity: the player's name for people;
    // desktopEntry: the base name of its .desktop file.
    TMediaControls(const QString& name, const QString& identity, const QString& desktopEntry,
                   QObject* parent = nullptr);
    ~TMediaControls() override;

    // Connects to the session bus and takes the player's name there. False, with the reason in
    // error, when there is no session bus or the object cannot be registered.
    bool Start(QString& error);
    // The bus name taken by Start (empty before).
    QString BusName() const;

    // Publishes the player's state: every property that differs from the last published state
    // is announced in one PropertiesChanged signal; nothing is sent when nothing changed.
    void SetState(const TMediaState& state);
    const TMediaState& State() const;
    // Announces a jump of the playing point (the Seeked signal), after SetState.
    void Seeked(int64_t positionUs);

    // Raised before each call from the bus is handled: the place to publish the player's state
    // as it is now, which the call is checked against.
    std::function<void()> OnCall;

    // Asked for the playing point within the current track when a caller reads Position.
    std::function<int64_t()> OnPosition;

    std::function<void()> OnRaise, OnQuit;
    std::function<void()> OnPlay, OnPause, OnPlayPause, OnStop, OnNext, OnPrevious;
    // Seek: a relative move in microseconds. Only called while CanSeek.
    std::function<void(int64_t offsetUs)> OnSeek;
    // SetPosition on the current track, a position within 0 ... its length. Only called while
    // CanSeek; a call naming another track of the disc is stale and ignored (as MPRIS says).
    std::function<void(int track, int64_t positionUs)> OnSetPosition;

    // The object path that names track n, and back (0 for a path that names no track).
    static QString TrackId(int track);
    static int TrackOfId(const QString& path);

private:
    std::unique_ptr<TMediaControlsBackend> FBackend;
};
