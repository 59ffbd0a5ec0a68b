// The MusicBrainz disc identifier of the disc in the CD device, and the command
// `sonmira --musicbrainz-discid`.
//
// The identifier is libdiscid's (discid_put) on the table of contents DiscToc.h reads, the one the
// CDDB identifier is computed on. Trailing data tracks (the second session of an enhanced CD) are
// left out as MusicBrainz counts discs: the audio session ends 11400 frames before the data
// track's start.
// Any thread for the table-of-contents functions; RunMusicBrainzDiscIdCommand on the thread that
// owns the device.
#pragma once

#include "platform/cdaudio/CdToc.h"

#include <iosfwd>
#include <string>

// The table of contents as MusicBrainz counts it: first track (1), last audio track, lead-out,
// then each track's start, all in frames including the 150-frame lead-in, separated by single
// spaces (the web service's "toc" parameter). Empty when toc has no audio track at its start or
// more than 99 tracks.
std::string MusicBrainzToc(const TCdToc& toc);

// The MusicBrainz disc identifier (28 characters of MusicBrainz's base-64 alphabet) of toc,
// computed by libdiscid. Empty when MusicBrainzToc is empty or libdiscid refuses the table (a
// start after the lead-out, starts out of order).
std::string MusicBrainzDiscId(const TCdToc& toc);

// `sonmira --musicbrainz-discid [--drive SOURCE]`: opens the drive as --discid does, and when it
// holds an audio disc writes "<identifier> <toc>" and a line end to out and returns 0; else
// writes one line "sonmira: ..." to err and returns 1.
int RunMusicBrainzDiscIdCommand(const std::string& drive, std::ostream& out, std::ostream& err,
                                int waitMs = 5000);
