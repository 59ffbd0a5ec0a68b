// A disc's table of contents and the CD-Text that comes with it, as the drives read them and the
// disc identifiers use them. Standard library only; immutable once built, so any thread may read
// a shared one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The CD-Text of a disc (from the disc's lead-in, or the TITLE and PERFORMER lines of a cue
// sheet), as UTF-8 without control characters. Empty texts: the disc does not give them.
struct TCdText {
    std::string Performer;           // the disc's artist
    std::string Title;               // the disc's title
    std::vector<std::string> Tracks; // Tracks[i]: title of track i + 1 (may be shorter)

    bool Empty() const;
    // The title of track t (1-based); "" when the disc gives none.
    const std::string& Track(int t) const;
};

// The table of contents, in absolute frame addresses (75 frames to the second; a disc that starts
// at sector 0 has its first track at frame 150, 00:02:00). Tracks are numbered from 1 in disc
// order, whatever number the disc gives its first track.
struct TCdToc {
    std::vector<int32_t> Start; // Start[i]: first frame of track i + 1
    std::vector<bool> Audio;    // Audio[i]: track i + 1 carries audio (not data)
    int32_t LeadOut = 0;        // first frame after the last track
    TCdText Text;               // the disc's CD-Text, if it has any

    int Count() const { return static_cast<int>(Start.size()); }
    // The end (exclusive) of track t, 1-based: the next track's start, or the lead-out.
    int32_t End(int t) const { return t < Count() ? Start[t] : LeadOut; }
};

// The longest CD-Text field kept, in characters; a disc's block holds at most a few kilobytes.
constexpr std::size_t kMaxCdTextChars = 160;

// A CD-Text field as it arrives (UTF-8, or Latin-1 when the bytes are not UTF-8) as UTF-8 of at
// most kMaxCdTextChars characters, control characters turned into spaces, outer blanks trimmed.
std::string CdTextToUtf8(std::string_view bytes);
