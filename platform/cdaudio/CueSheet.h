// The data file of a CUE/BIN disc image, found from the cue sheet's own FILE line before libcdio
// reads the sheet. libcdio takes the data of "name.cue" from "name.bin" whatever the sheet names,
// so on its own it reports a missing file under that guessed name, and it reads the wrong file
// when the sheet names another one. Internal to platform/cdaudio; standard library only.
//
// Thread: any; each call works on its own arguments.
#pragma once

#include "platform/cdaudio/CdToc.h"

#include <memory>
#include <string>

// True when path names a cue sheet: its extension is ".cue" in any case.
bool IsCueSheetPath(const std::string& path);

// The text of the cue sheet at cuePath, at most 1 MB of it (a sheet is a few hundred bytes; the
// bound only limits a hostile one), without a UTF-8 byte order mark. False when it cannot be read.
bool ReadCueSheetText(const std::string& cuePath, std::string& text);

// What separates the words of a sheet's line, as libcdio reads them: space, tab, carriage return.
bool IsCueBlank(char c);

// A name or word from a sheet as one printable line (control characters become '?').
std::string CuePrintable(std::string text);

// Reads the cue sheet at cuePath and finds the data file its FILE line names: an absolute path
// as it stands, a relative one against the sheet's folder (a relative name written with
// Windows backslashes is tried with slashes too). On success dataFile is that file's path, or
// empty when the sheet has no FILE line at all (libcdio then looks for "name.bin" itself).
// Returns false with a one-line reason, which names the file concerned, when the sheet cannot
// be read, holds a zero byte or a line longer than 500 bytes, a FILE line is malformed, a named
// file is missing or is a folder, no TRACK line follows a FILE line (before the next FILE or the
// end), or the sheet spreads the disc over more than one data file. Words are separated by
// spaces, tabs and carriage returns, as libcdio separates them.
bool FindCueDataFile(const std::string& cuePath, std::string& dataFile, std::string& error);

// The CD-Text of the cue sheet at cuePath: its TITLE and PERFORMER lines before the first TRACK
// line (the disc's) and the TITLE line of each track (tracks counted from 1 in sheet order, at
// most 99). Values are quoted or run to the end of the line; each goes through CdTextToUtf8, so
// a sheet in UTF-8 and one in Latin-1 both read right. Empty when the sheet cannot be read or has
// no such lines.
TCdText ReadCueCdText(const std::string& cuePath);

// True when libcdio cannot read the cue sheet at cuePath as it stands, though it is sound: it
// begins with a UTF-8 byte order mark (as sheets written on Windows do), or has lines longer than
// libcdio's line buffer (a runaway TITLE). Such a sheet is read through a clean copy.
bool CueSheetNeedsCleanCopy(const std::string& cuePath);

// A private folder holding "image.cue" and "image.bin", links to a cue sheet and to the data
// file it names, so that libcdio, which reads "image.bin" for "image.cue", reads the named file.
// With cleanCopy, "image.cue" is a copy of the sheet without its byte order mark and without the
// lines libcdio cannot take (its CD-Text is read from the sheet itself). The folder goes with
// the object.
class TCueLinks {
public:
    ~TCueLinks();
    TCueLinks(const TCueLinks&) = delete;
    TCueLinks& operator=(const TCueLinks&) = delete;

    // Makes the folder in the system's temporary folder; null with a reason on failure.
    static std::unique_ptr<TCueLinks> Make(const std::string& cuePath, const std::string& dataFile,
                                           std::string& error, bool cleanCopy = false);

    // The link to the cue sheet, to be opened instead of it.
    const std::string& CuePath() const { return FCuePath; }
    // Puts the real cue sheet's and data file's paths in place of the links' in a message.
    std::string RealNames(std::string message) const;

private:
    TCueLinks() = default;

    std::string FFolder, FCuePath, FBinPath, FRealCue, FRealBin;
};
