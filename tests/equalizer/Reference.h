// An independent model of the equalizer's block filter, in double precision, for the tests:
// the kernel from the bin magnitudes by the window method, written out as its defining sum, and
// the filter as a direct convolution with it. Nothing here calls the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace reference {

enum class Window { Rectangular, Hamming, Hanning, Blackman, Gaussian, Welch, Parzen };

inline double WindowAt(Window w, double j, double m) {
    const double pi = std::numbers::pi;
    switch (w) {
    case Window::Rectangular:
        return 1.0;
    case Window::Hamming:
        return 0.54 - 0.46 * std::cos(2 * pi * j / m);
    case Window::Hanning:
        return 0.5 - 0.5 * std::cos(2 * pi * j / m);
    case Window::Blackman:
        return 0.42 - 0.5 * std::cos(2 * pi * j / m) + 0.08 * std::cos(4 * pi * j / m);
    case Window::Gaussian:
        return std::exp(-5.0 * (2 * j - m) * (2 * j - m) / (m * m));
    case Window::Welch:
        return 1.0 - ((2 * j - m) / (m + 1)) * ((2 * j - m) / (m + 1));
    case Window::Parzen:
        return 1.0 - std::abs(2 * j - m) / (m + 1);
    }
    return 1.0;
}

// Linear magnitude of a bin at gainDb: 10^((g + 6)/20).
inline double Magnitude(double gainDb) {
    return std::pow(10.0, (gainDb + 6.0) / 20.0);
}

// Gains in dB of bins 0..n/2, all at 0 dB, then each range set in order (later ranges win).
struct BinRange {
    int first, last;
    double gainDb;
};
inline std::vector<double> BinGains(int n, const std::vector<BinRange>& ranges) {
    std::vector<double> g(static_cast<size_t>(n / 2 + 1), 0.0);
    for (const BinRange& r : ranges)
        for (int b = std::max(r.first, 0); b <= std::min(r.last, n / 2); ++b)
            g[static_cast<size_t>(b)] = r.gainDb;
    return g;
}

// The taps h[t]/N, t = 0..n/2: w(t) * sum_k M_k cos(2 pi k (t - n/4)/n) / n, end bins halved.
inline std::vector<double> Kernel(int n, const std::vector<double>& binGainsDb, Window w) {
    std::vector<double> h(static_cast<size_t>(n / 2 + 1));
    for (int t = 0; t <= n / 2; ++t) {
        double sum = 0;
        for (int k = 0; k <= n / 2; ++k) {
            double m = Magnitude(binGainsDb[static_cast<size_t>(k)]);
            if (k == 0 || k == n / 2)
                m *= 0.5;
            sum += m * std::cos(2 * std::numbers::pi * k * (t - n / 4) / n);
        }
        h[static_cast<size_t>(t)] = WindowAt(w, t, n / 2) * sum / n;
    }
    return h;
}

// One channel through the kernel from silence: trunc toward zero, limited to 16 bits.
inline std::vector<int16_t> Filter(const std::vector<int16_t>& x, const std::vector<double>& h) {
    std::vector<int16_t> y(x.size());
    for (size_t t = 0; t < x.size(); ++t) {
        double sum = 0;
        for (size_t k = 0; k < h.size() && k <= t; ++k)
            sum += h[k] * x[t - k];
        const double v = std::clamp(std::trunc(sum), -32768.0, 32767.0);
        y[t] = static_cast<int16_t>(v);
    }
    return y;
}

// Channel ch of an interleaved stream, and back.
inline std::vector<int16_t> Channel(const std::vector<int16_t>& s, int channels, int ch) {
    std::vector<int16_t> out;
    for (size_t i = static_cast<size_t>(ch); i < s.size(); i += static_cast<size_t>(channels))
        out.push_back(s[i]);
    return out;
}

} // namespace reference
