// The sine of a known frequency that best fits a stretch of a recording (least squares on its
// sine and cosine parts), and how far the worst sample lies from it: a sample lost, repeated or
// put in anywhere in the stretch turns the sine's phase there, and shows as a large residual.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

struct TSineFit {
    double Amplitude = 0;
    double Worst = 0;   // the largest distance of a sample from the fitted sine
    size_t WorstAt = 0; // the frame it lies in
};

// samples are interleaved frames of `channels`; every channel is held to the one sine (fitted on
// the first) over frames [from, to).
inline TSineFit FitSine(const std::vector<int16_t>& samples, int channels, double hz, double rate,
                        size_t from, size_t to) {
    const auto at = [&](size_t i, int ch) {
        return static_cast<double>(
            samples[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)]);
    };
    const double w = 2 * std::numbers::pi * hz / rate;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = std::sin(w * static_cast<double>(i));
        const double c = std::cos(w * static_cast<double>(i));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += at(i, 0) * s;
        yc += at(i, 0) * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    TSineFit fit;
    fit.Amplitude = std::hypot(a, b);
    for (size_t i = from; i < to; ++i) {
        const double model =
            a * std::sin(w * static_cast<double>(i)) + b * std::cos(w * static_cast<double>(i));
        for (int ch = 0; ch < channels; ++ch) {
            const double e = std::abs(at(i, ch) - model);
            if (e > fit.Worst) {
                fit.Worst = e;
                fit.WorstAt = i;
            }
        }
    }
    return fit;
}
