// A disc image whose tracks carry one continuous sine: its phase runs on across the track
// boundaries, as music that runs from track to track does.
#pragma once

#include "tools/demodisc/DiscImage.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

// Writes cuePath (and its data file beside it): tracks tracks of trackFrames CD frames each.
inline bool WriteToneDisc(const std::string& cuePath, int tracks, int trackFrames, double hz,
                          int amplitude, std::string& error) {
    std::vector<TImageTrack> image;
    size_t n = 0;
    for (int t = 0; t < tracks; ++t) {
        std::vector<int16_t> samples(static_cast<size_t>(trackFrames) * 588 * 2);
        for (size_t i = 0; i < samples.size() / 2; ++i, ++n)
            samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(
                amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 44100)));
        image.push_back(TImageTrack{samples, false});
    }
    return WriteCueBin(cuePath, image, error);
}
