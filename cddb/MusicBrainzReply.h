// The MusicBrainz web service's answer to a disc id lookup (/ws/2/discid/<id>, JSON), read into
// the releases the lookup offers, and the texts the lookup shows of them.
//
// Pure functions on bytes (QJsonDocument for the parsing); any thread. Nothing here throws: any
// bytes at all are a valid input, and a reply that is not what the service sends (not JSON, a
// missing field, a wrong type, an absurd track count) gives an error text instead of releases.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A release as the lookup uses it. Texts are UTF-8 without control characters (they become
// spaces, as the disc database's line format needs).
struct TMbRelease {
    std::string Id;      // the release's MBID (a UUID, checked)
    std::string Artist;  // the artist credit: each name followed by its join phrase
    std::string Title;   // the release title
    std::string Date;    // "" when not given
    std::string Country; // "" when not given
    std::string Format;  // the format of the medium that holds the disc ("CD"), "" when not given
    // The medium's track titles: Titles[i] for track i + 1 of the disc; nullopt for a track the
    // medium gives no title for. At most the disc's track count.
    std::vector<std::optional<std::string>> Titles;
    bool FrontArt = false; // the Cover Art Archive holds a front image for it
};

struct TMbReply {
    std::vector<TMbRelease> Releases; // in the service's order; empty when Error is set
    std::string Error;                // why the reply gives nothing ("" when it gives releases)
};

// Limits on what a reply may hold: more releases are not offered (the chooser lists at most
// this many), a medium with more tracks than a CD can hold is refused, a text is cut here.
constexpr std::size_t kMbMaxReleases = 200;
constexpr int kMbMaxTracks = 99;
constexpr std::size_t kMbMaxTextBytes = 1024;

// Reads a reply. discId: the disc id asked for; the medium of each release that lists it among its
// discs holds the disc (else, for a match on the table of contents alone, the first medium with
// trackCount tracks). A release without such a medium, or without an id, artist credit or title,
// is left out; a reply that leaves none out has Error set.
TMbReply ParseMusicBrainzReply(std::string_view json, const std::string& discId, int trackCount);

// The chooser's line for a release: "Artist / Title (date, country, format)", the parentheses
// holding only the parts that are given (none: no parentheses).
std::string MbChooserLine(const TMbRelease& release);

// Whether text is a MusicBrainz identifier (a UUID: 8-4-4-4-12 lower-case hexadecimal digits),
// the only form a release id takes in a URL or a file name here.
bool ValidMbid(std::string_view text);
