// The CDDB identifier of the disc in the CD device, and the command `sonmira --discid`.
// User-interface thread (the thread that owns the device).
#pragma once

#include "cddb/functii.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class TCDAudio;

// The table of contents of the disc in player, whose device must be open: the track starts as
// absolute frames and the lead-out, which the device reports one frame short as the last track's
// length. The time format is switched to MSF for the reading and restored afterwards, also when
// the device throws (EMCIDeviceError, e.g. when it is not open).
TCdToc ReadDiscToc(TCDAudio& player);

// CddbDiscId and BuildQueryArgs of functii.h on the disc in player.
std::string CddbDiscId(TCDAudio& player, std::vector<std::string>& list, int& discSeconds);
std::string BuildQueryArgs(TCDAudio& player);

// Opens the drive (ChooseCdSource) and reads the table of contents of the audio disc it holds. A
// device node is given up to waitMs to report its disc. Without an audio disc (or without a
// source at all) writes one line "sonmira: ..." to err and returns nothing.
std::optional<TCdToc> ReadDriveToc(const std::string& drive, std::ostream& err, int waitMs);

// `sonmira --discid [--drive SOURCE]`: opens the drive (ChooseCdSource), and when it holds an
// audio disc writes its "cddb query" argument text and a line end to out and returns 0; else
// writes one line "sonmira: ..." to err and returns 1. A device node is given up to waitMs to
// report its disc.
int RunDiscIdCommand(const std::string& drive, std::ostream& out, std::ostream& err,
                     int waitMs = 5000);
