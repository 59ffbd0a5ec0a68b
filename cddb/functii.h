// The CDDB disc identifier, the "cddb query" and "cddb read" command lines, the state of the
// running lookup and the table of CDDB servers.
//
// Standard library only. The identifier is computed on a table of contents (DiscToc.h reads one
// from the CD device), so it can be checked without a drive.
#pragma once

#include "platform/LineClient.h"
#include "platform/cdaudio/CdToc.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sum of the decimal digits of n.
uint32_t DigitSum(uint32_t n);

// The CDDB disc identifier of toc, as 8 lower-case hexadecimal digits: bits 24-31 the sum of the
// digit sums of the track start seconds modulo 255, bits 8-23 the playing time in seconds,
// bits 0-7 the track count. list receives the track offsets in frames and then the disc seconds
// (the lead-out in whole seconds), as decimal texts; discSeconds receives the latter.
std::string CddbDiscId(const TCdToc& toc, std::vector<std::string>& list, int& discSeconds);

// The "cddb query" argument text: identifier, track count, offsets and disc seconds, separated by
// single spaces, e.g. "1502b003 3 150 18783 36005 690".
std::string BuildQueryArgs(const TCdToc& toc);

// Parses a match line ("[code ]category discid artist / title") into MatchCategory, MatchDiscId
// and MatchDiscTitle of CddbLookup and sends "cddb read <category> <discid>" through
// CddbLookup.CddbSocket (when it is set). hasCode: the line begins with a response code.
void SendReadCommand(const std::string& line, bool hasCode);

struct TCddbLookup;
// The parsing half of SendReadCommand: fills lookup's MatchCategory, MatchDiscId and
// MatchDiscTitle from line and returns the read command "cddb read <category> <discid>".
std::string ParseMatchLine(TCddbLookup& lookup, const std::string& line, bool hasCode);

// Splits a disc title at its first "/": the artist before it, the title after it, untrimmed.
// Without a slash the whole text is the artist and the title is empty.
void SplitDiscTitle(const std::string& discTitle, std::string& artist, std::string& title);

// --- The running lookup (one for the program; reset for every lookup dialog) ---

// Protocol states of the lookup.
enum TCddbState : uint8_t {
    csIdle = 0,       // no lookup running
    csConnecting = 1, // connecting, then waiting for the greeting
    csHello = 2,      // waiting for the reply to the hello
    csQuery = 3,      // waiting for the reply to the query
    csMatches = 4,    // collecting a list of inexact matches
    csEntry = 5,      // collecting the entry
    csDone = 6,       // entry complete, waiting for the server to close
    csProto = 7,      // hello accepted, waiting for the reply to "proto 6"
};

struct TCddbLookup {
    uint8_t CddbState = csIdle;
    int32_t CddbTrackCount = 0; // the disc's track count when the dialog was created
    std::string QueryArgs;      // the "cddb query" argument text
    std::string MatchCategory, MatchDiscId, MatchDiscTitle; // the match chosen for reading
    std::vector<std::string> MatchLines;                    // lines of an inexact-match reply
    std::vector<std::string> EntryLines;                    // lines of the entry being read
    // The extracted track titles; an entry without a line for a track leaves nullopt there.
    std::vector<std::optional<std::string>> CddbTitles;
    TLineSocket* CddbSocket = nullptr; // the connected socket, for sending commands

    // How much of a reply is kept: a server that sends more than this is not followed further
    // (see Cddb_Form.cpp). Real entries are a few kilobytes; real match lists a few lines.
    static constexpr std::size_t kMaxMatchLines = 200;
    static constexpr std::size_t kMaxEntryBytes = 256 * 1024;
    static constexpr std::size_t kMaxEntryLines = 4000;
    std::size_t EntryBytes = 0; // bytes held in EntryLines
};

extern TCddbLookup CddbLookup;

// CddbState := 0 and MatchLines, EntryLines and CddbTitles emptied (the match fields too), on
// lookup; ResetCddbSession does it on the dialog's CddbLookup.
void ResetCddbLookup(TCddbLookup& lookup);
void ResetCddbSession();

// The track titles of lines for tracks 1 ... trackCount: for track i + 1 the first line that
// contains "TTITLE<i>" anywhere, without its first (length of that key + 1) characters; nullopt
// when no line contains the key. Continuation lines are not joined, and TTITLE1 also occurs in
// TTITLE10 ... TTITLE19: in xmcd order the line of track 2 comes first.
std::vector<std::optional<std::string>> ExtractTitles(const std::vector<std::string>& lines,
                                                      int trackCount);

// --- Servers ---

constexpr int kCddbPort = 8880;
constexpr int kCddbServerCount = 11;

// CDDB servers that answer the CDDB protocol on port 8880 (or did); index 0 is the default, the
// one that still answers today, and the configuration dialog lists them in this order.
extern const std::array<const char*, kCddbServerCount> CddbServers;

// A server named on the command line, used for every lookup of this run instead of the table's.
struct TCddbServerOverride {
    std::string Host; // empty: none
    int Port = kCddbPort;
};
extern TCddbServerOverride CddbServerOverride;

// The text of the CDDB hello command: "cddb hello smruser <site> smr v1.0".
std::string CddbHelloLine();

// Whether userAtHost can stand in the hello for user and site: exactly one "@" with text on
// both sides, printable ASCII only (no spaces, no control characters).
bool ValidCddbHello(const std::string& userAtHost);

// The hello for the setting "CddbHello" (text user@host; servers such as gnudb ask for a real
// e-mail address): "cddb hello <user> <host> smr v1.0". An empty setting gives the fixed hello;
// an invalid one gives the fixed hello too, with one line on stderr saying so.
std::string CddbHelloLine(const std::string& userAtHost);

// A line the server sent, in ISO-8859-1 as protocol level 1 has it, as UTF-8. The bytes
// 0x80-0x9F, which servers in practice fill from Windows-1252, are read as Windows-1252, and
// control characters (which would break the disc database's line format) become spaces.
std::string DecodeServerText(std::string_view bytes);

// A line the server sent at protocol level 6 (after it agreed to "proto 6"), as UTF-8: the bytes
// as they are when they are well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF, nothing cut short); any other line is read as at level 1 (DecodeServerText). Control
// characters (C0, DEL, C1) become spaces either way.
std::string DecodeServerUtf8Text(std::string_view bytes);
