// A ripped disc: a cue sheet over audio files (WAV, FLAC, AIFF) instead of a raw data file, read
// as the disc that was ripped. The disc is the sheet's files one after another, each as many
// sectors as it holds samples (a file whose length is not a whole number of sectors ends in a
// sector padded with silence, as a ripper that writes such files means it), with the silence of
// a PREGAP line put in before its track. Tracks start at their INDEX 01, the first sector of the
// disc is the absolute frame address 150, so the table of contents is the pressed disc's: the
// same audio as a BIN image gives the same disc identifiers. Files are decoded with libsndfile;
// only 44100 Hz 16-bit stereo PCM (what a disc holds) is accepted.
//
// A FILE name is looked for only in the sheet's own folder: whatever path the sheet writes
// (absolute, with folders, with Windows backslashes), only its last part is used.
//
// Standard library and libsndfile only. Thread: any; one TCueRip is used by one thread at a time
// (its files keep their reading positions).
#pragma once

#include "platform/cdaudio/CdToc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// True when the cue sheet at cuePath names audio files rather than a raw data file: a FILE line
// of type WAVE, AIFF, FLAC or MP3, or whose name ends in .wav, .flac, .aiff or .aif (any case),
// as rippers write them (a FLAC file is usually given the type WAVE), unless the name ends in
// .bin, .img or .raw (a raw image whose type was written wrongly). False when the sheet cannot be
// read.
bool CueNamesAudioFiles(const std::string& cuePath);

class TCueRip {
public:
    ~TCueRip();
    TCueRip(const TCueRip&) = delete;
    TCueRip& operator=(const TCueRip&) = delete;

    // Reads the sheet at cuePath, opens every file it names and builds the table of contents
    // (CD-Text from the sheet's TITLE and PERFORMER lines). Null with a one-line reason naming the
    // sheet, and the file where one is concerned, when the sheet cannot be read or is malformed
    // (a FILE line without a name, a TRACK without INDEX 01, an index that does not rise or lies
    // beyond its file's end, a data track, no track, more than 99 tracks or files), a file is
    // missing, is not audio libsndfile reads, is anything but 44100 Hz 16-bit stereo PCM (the
    // reason says what it is), or is truncated or damaged at its end (its last samples cannot be
    // decoded).
    // note (may be null) receives a line for the user when the sheet's REM DISCID disagrees with
    // the disc's CDDB identifier, else "".
    static std::unique_ptr<TCueRip> Open(const std::string& cuePath, std::string& error,
                                         std::string* note = nullptr);

    const TCdToc& Toc() const { return FToc; }

    // Reads count frames from absolute address first on into out (count x 588 stereo samples).
    // Padding, PREGAP silence and frames outside the disc are silence. A frame that cannot be
    // decoded (a damaged FLAC frame, a file cut short since it was opened) is silence with bad[i]
    // set; the others have it cleared. Never throws.
    void Read(int32_t first, int count, int16_t* out, bool* bad);

private:
    struct TFile;
    // A run of the disc's sectors: from a file (File >= 0, from its sector FileSector on) or
    // silence (File < 0).
    struct TSegment {
        int64_t Start = 0; // first sector on the disc (0: the disc's first, address 150)
        int64_t Length = 0;
        int File = -1;
        int64_t FileSector = 0;
    };

    TCueRip() = default;
    // Reads the file's frame at sector into frame; false when it cannot be decoded.
    bool ReadFileSector(int file, int64_t sector, int16_t* frame);

    TCdToc FToc;
    std::vector<std::unique_ptr<TFile>> FFiles;
    std::vector<TSegment> FSegments;
};

// The CDDB disc identifier of toc (its first track at toc.Start[0], the lead-out at toc.LeadOut,
// both absolute frame addresses), as cd-discid and every CDDB client compute it.
uint32_t CueRipCddbId(const TCdToc& toc);
