// The lookup as the player window starts it ("Cddb" button, tray menu) and the store step that
// writes its result into the disc's entry and the disc database. User-interface thread.
#pragma once

#include "cddb/Cddb_Form.h"

#include <string>

class QWidget;
class TCDAudio;
class TMMCDInfo;

// The store step: when result is complete, sets the disc's Artist and Title (cut to 49
// characters by the monitor) from its disc title and the track titles it brought (a track the
// entry had no title for keeps its own), and has the monitor write the disc's section
// (SaveDiscInfo). A result that names artist and title apart (MusicBrainz) stores them in the
// form a CDDB disc title "artist / title" gives ("artist " and " title"), and its release id with
// them; a CDDB result clears the release id. NumTracks, NumPlay and PlayOrder stay. Returns whether
// it stored anything; an incomplete result changes nothing. When the write fails (EProfileError)
// the entry in memory is put back as it was and the error is passed on.
bool StoreCddbResult(const TCddbResult& result, TMMCDInfo& info);

// TMainForm.CddbBtnClick without the window's own part: unless a lookup dialog is open already,
// shows the lookup dialog (owned by owner) for the disc in player and stores what it brought,
// unless info's disc was taken out or replaced while the dialog was open. Returns true when the
// entry changed; the caller then refreshes its display text and, with CddbUpdated set, its track
// menus. The dialog is destroyed before this returns.
bool RunCddbLookup(QWidget* owner, TCDAudio& player, TMMCDInfo& info);

// A lookup dialog exists (the guard against a second lookup, e.g. from the tray menu).
bool CddbDialogOpen();
