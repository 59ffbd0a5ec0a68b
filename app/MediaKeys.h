// The player window on the desktop's media controls (media keys, the panel's player widget;
// see platform/MediaControls.h). Each command from the desktop runs the window's own command,
// the one its button and its tray item run, so the window, the tray and the desktop never
// disagree:
//
//   Play        Play (btnPlayClick); while paused, Pause, which is how the window resumes
//   Pause       Pause (btnPauseClick), only while playing
//   PlayPause   Pause while playing or paused, else Play
//   Stop, Next, Previous   Stop, Next Track, Prev Track
//   Seek, SetPosition      the jump fast forward and rewind make (TMainForm::JumpTo); a point
//               past the track's end goes on as Next does, one before its start is its start
//   Raise       what a second start of the program does; Quit: "Exit"
//
// What the desktop sees is read from the window: the play state from its indicator (the
// window's own picture of playing, paused and stopped), the track from its current track, the
// titles from the disc monitor's entry and the lengths from the CD device; the cover is the
// cached front cover of the MusicBrainz release the entry came from, when the cache holds it. It is
// published after every command and on every tick of the window's readout timer, so a change made
// in the window reaches the desktop within 100 ms.
//
// Thread: user-interface thread only.
#pragma once

#include "platform/MediaControls.h"

#include <QObject>
#include <QString>

#include <functional>

class TMainForm;

class TMediaKeys : public QObject {
    Q_OBJECT
public:
    explicit TMediaKeys(TMainForm& form, QObject* parent = nullptr);
    ~TMediaKeys() override;

    // Offers the window to the desktop. Without a session bus the player goes on without media
    // controls; the reason is returned in error. A taken bus name is not an error: the controls
    // answer under the per-instance name, which note then tells.
    bool Start(QString& error, QString& note);

    // The window's state as the desktop sees it, and the playing point within the current track.
    TMediaState State() const;
    int64_t PositionUs() const;
    // Publishes the window's state now.
    void Refresh();

    TMediaControls* Controls() const { return FControls; }

private:
    // A command for the desktop that runs the window's handler, then publishes the state.
    std::function<void()> Command(void (TMainForm::*handler)());
    void RunCommand(void (TMainForm::*handler)());
    void Seek(int64_t offsetUs);
    void MoveTo(int track, int64_t frames);

    TMainForm& FForm;
    TMediaControls* FControls;
    bool FJumped = false;
};
