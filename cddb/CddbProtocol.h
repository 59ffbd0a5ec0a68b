// The CDDB lookup's conversation with its server, without any window or socket: what to send,
// what each reply means, and when the lookup has ended and with what.
//
// The conversation: greeting, "cddb hello", "proto 6" (the server's texts come in UTF-8 when it
// agrees with "201"; any other reply keeps protocol level 1 and ISO-8859-1), "cddb query", the
// chooser's list or an exact match, "cddb read", the entry up to its "." line, "quit".
//
// The lookup dialog (Cddb_Form.h) feeds it the line client's notices (connect, each line,
// time-out, disconnect) and the chooser's answer, and carries out what each step asks for: the
// lines to send (in order), the log lines, the status texts (in order; the last one stays), the
// chooser to show for a list of inexact matches, and the end of the dialog. It works on a
// TCddbLookup (the program's CddbLookup for the dialog; a private one for tests and fuzzing).
//
// Standard library only. Runs on the calling thread; the dialog calls it on the UI thread.
// Nothing here fails: any bytes at all are a valid input, and memory stays bounded by the
// limits of TCddbLookup.
#pragma once

#include "cddb/functii.h"

#include <optional>
#include <string>
#include <vector>

// What a lookup brought: the disc title as the server wrote it ("artist / title") and the track
// titles (nullopt for a track the entry had no line for). Complete only when the whole entry,
// up to its "." line, arrived; anything else must not be stored.
struct TCddbResult {
    bool Complete = false;
    std::string DiscTitle;
    std::vector<std::optional<std::string>> Titles;
    // Set by a source that names artist and title apart (MusicBrainz): they are taken as they are
    // instead of splitting DiscTitle at its first "/" (an artist may hold one, "AC/DC").
    std::optional<std::string> Artist, Title;
    // The MusicBrainz release the entry came from (a UUID); "" for a CDDB entry.
    std::string ReleaseId;
};

// How a step ends the lookup.
enum class TCddbEnd {
    None,        // the lookup goes on
    Ok,          // the server closed the connection: end with OK (see Result())
    PauseCancel, // an error: show the status, pause, end with cancel
    Cancel,      // the user cancelled the chooser: end with cancel at once
};

// What one step asks the driver to do, in this order: log, set the status texts, send the lines,
// then show the chooser (Choose) or end (End).
struct TCddbStep {
    std::vector<std::string> Log;      // protocol log lines ("> ..." received, "< ..." sent)
    std::vector<std::string> Statuses; // status texts in the order they were set
    std::vector<std::string> Send;     // lines to send, without their CR LF
    bool Choose = false; // show the chooser with Lookup().MatchLines, then call Chosen
    TCddbEnd End = TCddbEnd::None;
};

class TCddbProtocol {
public:
    // Resets lookup (ResetCddbSession's work) and takes the track count and query text of toc.
    // hello: the hello line to send after the greeting (see CddbHelloLine).
    TCddbProtocol(TCddbLookup& lookup, const TCdToc& toc, std::string hello);

    // The dialog was shown: "Connecting ...", waiting for the connection and the greeting.
    TCddbStep Begin();
    // The connection could not even be started.
    TCddbStep OpenFailed();
    // The connect notice: error 0 when the connection is up.
    TCddbStep Connected(int error);
    // A time-out notice; one without an error is ignored.
    TCddbStep TimedOut(int error);
    // One line from the server, as received, without its line end: bytes in ISO-8859-1 until
    // the server agreed to "proto 6", then UTF-8 (a line that is not falls back to ISO-8859-1).
    TCddbStep LineReceived(const std::string& bytes);
    // The chooser's answer to a Choose step: the chosen match line, or nullopt when cancelled.
    TCddbStep Chosen(const std::optional<std::string>& line);
    // The server closed the connection.
    TCddbStep Disconnected();

    // The lookup has ended (no further step does anything).
    bool Ended() const { return FEnded; }
    // The server agreed to protocol level 6: its lines are read as UTF-8.
    bool Utf8() const { return FUtf8; }
    // What the lookup brought so far; Complete once the entry's "." arrived within the limits.
    TCddbResult Result() const {
        TCddbResult result;
        result.Complete = FComplete;
        result.DiscTitle = FDiscTitle;
        result.Titles = FTitles;
        return result;
    }
    const TCddbLookup& Lookup() const { return FLookup; }

private:
    TCddbStep Finish(TCddbStep step, TCddbEnd end);

    TCddbLookup& FLookup;
    std::string FHello;
    bool FEnded = false;
    bool FComplete = false;
    bool FUtf8 = false;         // the server agreed to "proto 6"
    bool FEntryTooLong = false; // the entry passed the limits of TCddbLookup: not stored
    std::string FDiscTitle;
    std::vector<std::optional<std::string>> FTitles;
};
