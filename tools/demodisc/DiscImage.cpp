/*
 * Writes a CUE/BIN image by deriving the BIN path from the cue path, then appending each track to
 * the BIN as whole zero-padded sectors. Each track's cue entry gives its start as the running
 * sector count in minutes:seconds:sectors form. ToneTrack builds a sine test track sized in
 * sectors.
 */
#include "tools/demodisc/DiscImage.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace {

constexpr size_t kSectorBytes = 2352;
// 1176 int16 values a sector, that is 588 stereo frames.
constexpr size_t kSectorSamples = kSectorBytes / 2;

// At 75 sectors a second, 4500 make a minute: sector 4576 gives "01:01:01".
std::string Msf(size_t sector) {
    char text[32];
    std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", sector / 4500, sector / 75 % 60,
                  sector % 75);
    return text;
}

} // namespace

bool WriteCueBin(const std::string& cuePath, const std::vector<TImageTrack>& tracks,
                 std::string& error) {
    std::string binPath = cuePath;
    size_t slash = binPath.find_last_of('/');
    size_t dot = binPath.find_last_of('.');
    // Only a dot after the last slash counts as an extension, so "a.d/disc" becomes
    // "a.d/disc.bin", not "a.bin".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        binPath.erase(dot);
    binPath += ".bin";
    std::string binName = slash == std::string::npos ? binPath : binPath.substr(slash + 1);

    std::ofstream bin(binPath, std::ios::binary | std::ios::trunc);
    std::ofstream cue(cuePath, std::ios::trunc);
    if (!bin || !cue) {
        error = "cannot write " + (bin ? cuePath : binPath);
        return false;
    }
    cue << "FILE \"" << binName << "\" BINARY\n";
    size_t sector = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        const TImageTrack& track = tracks[t];
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", t + 1);
        cue << "  TRACK " << number << (track.Data ? " MODE1/2352\n" : " AUDIO\n");
        cue << "    INDEX 01 " << Msf(sector) << "\n";
        // Rounds up to whole sectors, and an empty track still takes one, so the next track's
        // INDEX always moves forward.
        size_t sectors = (track.Samples.size() + kSectorSamples - 1) / kSectorSamples;
        if (sectors == 0)
            sectors = 1;
        std::vector<char> bytes(sectors * kSectorBytes, 0);
        // Data tracks are written as zero bytes only.
        if (!track.Data)
            for (size_t i = 0; i < track.Samples.size(); ++i) {
                // Low byte first: little-endian samples.
                auto v = static_cast<uint16_t>(track.Samples[i]);
                bytes[2 * i] = static_cast<char>(v & 0xFF);
                bytes[2 * i + 1] = static_cast<char>(v >> 8);
            }
        bin.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        sector += sectors;
    }
    bin.flush();
    cue.flush();
    // Checked after flushing, so buffered write failures are reported too.
    if (!bin || !cue) {
        error = "cannot write " + (bin ? cuePath : binPath);
        return false;
    }
    return true;
}

TImageTrack ToneTrack(int frames, double hz) {
    TImageTrack track;
    // 588 stereo frames fill exactly one sector.
    size_t samples = static_cast<size_t>(frames) * 588;
    track.Samples.resize(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        auto v = static_cast<int16_t>(std::lround(
            8000.0 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0)));
        track.Samples[2 * i] = v;
        track.Samples[2 * i + 1] = v;
    }
    return track;
}
