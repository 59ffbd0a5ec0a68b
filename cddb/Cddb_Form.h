// The CDDB lookup dialog: asks a CDDB server about the disc over TCP and shows its progress in one
// status line.
//
// The dialog computes the disc's query text when it is created, waits STimer's 2 seconds after it
// is shown, connects to the server (the settings' choice from CddbServers, or the command line's
// server), and drives the CDDB conversation of CddbProtocol.h on the lookup state of functii.h:
// greeting, "cddb hello" (with the settings' "CddbHello" when it holds a valid user@host),
// "proto 6", "cddb query", the chooser TForm2 for inexact matches, "cddb read", the entry up to its
// "." line, "quit". It ends with OK when the server closes the connection, and with cancel on an
// error (after a 2-second pause that shows the status; a refused hello shows the server's own
// text), on "Disc not found.", on the chooser's Escape and on the Cancel button.
//
// Unless the setting "MusicBrainz" is "0", the dialog first asks MusicBrainz about the disc
// (MusicBrainzClient.h) as soon as it is shown: one release is taken at once, several are listed
// in the chooser ("Artist / Title (date, country, format)"; Escape ends the dialog with cancel).
// The taken release's artist credit, title and track titles are the result, as a CDDB entry's
// would be; when the release has front art, its cover is fetched into the cover cache before the
// dialog ends with OK (a cover that does not come changes nothing else). When MusicBrainz has
// nothing (no release, an error, a time-out), the status line says why and the CDDB lookup
// follows as described above.
//
// Texts from the server are read as UTF-8 when it agreed to protocol level 6 (a line that is not
// valid UTF-8 is read as ISO-8859-1), else as ISO-8859-1 (protocol level 1); they are kept as
// UTF-8.
// User-interface thread only; the line client's notices arrive on it.
#pragma once

#include "cddb/CddbProtocol.h"
#include "cddb/MusicBrainzClient.h"
#include "cddb/functii.h"
#include "platform/LineClient.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TForm2;

class TCddbForm : public QDialog {
    Q_OBJECT
public:
    // FormCreate: resets the lookup state and takes the track count and query text from toc.
    explicit TCddbForm(const TCdToc& toc, QWidget* owner = nullptr);
    ~TCddbForm() override;

    // The result handed to the store step (see TCddbResult).
    TCddbResult Result() const;
    std::vector<std::optional<std::string>> ResultTitles;
    std::string ResultDiscTitle;

    // --- Controls (the window's definition) ---
    QGroupBox* GroupBox1;
    QLabel* status;
    QPushButton* TransparentButton1; // "Cancel"
    QPlainTextEdit* Memo1;           // the protocol log, below the visible area
    std::unique_ptr<TLineClient> CddbClient;
    QTimer* STimer; // 2000 ms, once, started when the dialog is shown
    TForm2* Form2;  // the chooser
    // The MusicBrainz lookup; null when the setting turns it off or the disc has no MusicBrainz
    // disc id. Tests change its options (servers, time-outs) before the dialog is shown.
    std::unique_ptr<TMusicBrainzClient> MusicBrainz;

    // The pause before an error closes the dialog, in milliseconds (2000). The user interface
    // does not respond during it. Tests shorten it.
    int PauseMs = 2000;

    // Where the lookup connects: the command line's server when one was given, else the
    // settings' choice from CddbServers on port 8880. Read when the dialog is shown.
    std::string Host() const { return FHost; }
    int Port() const { return FPort; }

    // --- Handlers ---
    void FormShow();
    void STimerTimer();
    void CddbClientConnect(TLineSocket& socket);
    void CddbClientTimeOut(TLineSocket& socket);
    void CddbClientDisconnect();
    void CddbClientLineReceived(TLineSocket& socket, const std::string& line);
    void TransparentButton1Click();
    void MusicBrainzLookupEnd(const TMbLookupEnd& end);
    void MusicBrainzCoverEnd(bool ok, const std::string& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Log(const std::string& text);
    // Carries out what a step of the conversation asks for (socket: where its lines go).
    void Apply(const TCddbStep& step, TLineSocket* socket);
    // Shows the status at once, waits PauseMs, ends the dialog with cancel.
    void PauseAndCancel();
    // Ends the dialog once; the connection is closed so that nothing follows.
    void EndDialog(int result);
    // Starts the CDDB lookup: "Connecting ..." and the 2-second start timer.
    void BeginCddb();
    // Takes a MusicBrainz release as the result, then fetches its cover or ends with OK.
    void TakeRelease(const TMbRelease& release);

    std::string FHost;
    int FPort = kCddbPort;
    bool FShown = false;
    bool FEnded = false;
    TCddbProtocol FProtocol;
    std::string FMbDiscId, FMbToc;
    int FMbTrackCount = 0;
    std::optional<TCddbResult> FMbResult; // the taken release
};

// The server index the settings choose ("CddbServer", 0 when missing or out of range).
int CddbServerIndex();
