// The program's command line.
//
//   sonmira [--drive SOURCE | SOURCE] [--analog] [--cddb-server HOST[:PORT]] [--equalizer]
//   sonmira --discid [--drive SOURCE | SOURCE]
//   sonmira --musicbrainz-discid [--drive SOURCE | SOURCE]
//
// A bare SOURCE (any argument not starting with '-', or every argument after "--") is the same
// as --drive SOURCE; one source at most. --equalizer opens the equalizer window at start, as
// the Eq button does.
//   sonmira --help | --version
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TCommandLine {
    bool Help = false;
    bool Version = false;
    bool DiscId = false;
    bool MusicBrainzDiscId = false;
    bool Analog = false;
    bool Equalizer = false; // --equalizer: the equalizer window open from the start
    std::string
        Drive; // --drive or the bare path; empty: the first CD drive found, else the demo disc
    std::string CddbHost; // empty: the server chosen in the settings
    uint16_t CddbPort = 8880;
};

// Parses argv[1..]. On a bad command line returns nothing and puts a one-line reason in error.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                             std::string& error);

// What the CD device plays at this start: --drive's source when given; else the source chosen
// in the CD drive dialog (the "CdSource" setting); else "", for which ChooseCdSource takes the
// first CD drive found, else the demo disc. A stored source that no longer opens is still
// returned: the device then reports it unavailable and says why, as for --drive.
std::string StartupDrive(const TCommandLine& line);

// The usage text printed by --help (to stdout) and after a bad option (to stderr).
std::string UsageText();
