// Writes CUE/BIN disc images: one BIN file holding every track's sectors back to back (audio as
// 16-bit little-endian stereo at 44100 Hz, 2352 bytes a sector) and a cue sheet naming it.
// Used by the demo disc generator and by the tests. Standard library only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TImageTrack {
    // Interleaved stereo samples (left, right, ...). Padded with silence to whole sectors.
    std::vector<int16_t> Samples;
    // A data track (MODE1/2352) instead of audio; Samples then give its bytes' count only.
    bool Data = false;
};

// Writes cuePath and, beside it, the BIN file (cuePath with ".bin" in place of its extension).
// Returns false with a reason in error when a file cannot be written.
bool WriteCueBin(const std::string& cuePath, const std::vector<TImageTrack>& tracks,
                 std::string& error);

// A track of frames CD frames (sectors) holding a quiet sine tone of hz.
TImageTrack ToneTrack(int frames, double hz);
