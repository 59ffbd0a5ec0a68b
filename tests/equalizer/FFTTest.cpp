// The FFT routines against a direct DFT in double precision, on both code paths (the vector unit
// where the processor has one, and the portable code).
#include "equalizer/MMFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Cd = std::complex<double>;

// Lets a unique_ptr release plans through FreeFFTPlan, so a plan is freed even when an ASSERT
// leaves the test early.
struct PlanDeleter {
    void operator()(TFFTPlan* plan) const { FreeFFTPlan(plan); }
};
using PlanPtr = std::unique_ptr<TFFTPlan, PlanDeleter>;

// Returns 2 * complexCount floats as interleaved real and imaginary parts, uniform in [-1, 1). The
// fixed seed makes each run see the same signal.
std::vector<float> RandomSignal(size_t complexCount, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(2 * complexCount);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// X[k] = scale * sum x[n] e^(sign 2 pi i k n / N), for the bins listed.
std::vector<Cd> Dft(const std::vector<float>& x, int sign, double scale,
                    const std::vector<size_t>& bins) {
    // The data is interleaved, so half of the floats give the number of complex points.
    const size_t n = x.size() / 2;
    std::vector<Cd> out;
    for (size_t k : bins) {
        Cd sum = 0;
        for (size_t j = 0; j < n; ++j) {
            // The product k * j is reduced mod n before it becomes an angle, which keeps the angle
            // below 2 pi and keeps cos and sin accurate for large bins. For example, with N = 8, k
            // = 5 and j = 3, 15 % 8 = 7 gives the angle 2 pi * 7 / 8.
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((k * j) % n) /
                                 static_cast<double>(n);
            sum += Cd(x[2 * j], x[2 * j + 1]) * Cd(std::cos(angle), std::sin(angle));
        }
        out.push_back(sum * scale);
    }
    return out;
}

std::vector<size_t> AllBins(size_t n) {
    std::vector<size_t> bins(n);
    for (size_t k = 0; k < n; ++k)
        bins[k] = k;
    return bins;
}

// sqrt(sum |got - want|^2 / sum |want|^2) over the listed bins.
double RelativeError(const std::vector<float>& got, const std::vector<Cd>& want,
                     const std::vector<size_t>& bins) {
    // got is indexed by bin number in its interleaved layout, while want is indexed by position in
    // the bin list. This is how a sampled DFT over some bins lines up with a full FFT output.
    double err = 0, norm = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        const Cd g(got[2 * bins[i]], got[2 * bins[i] + 1]);
        err += std::norm(g - want[i]);
        norm += std::norm(want[i]);
    }
    return std::sqrt(err / norm);
}

// Sets the vector-unit choice for one test. The destructor always turns the vector unit back on,
// so later tests, including unparameterised ones that never set it, start from the default even
// when an ASSERT ends this test early.
class VectorUnitGuard {
public:
    explicit VectorUnitGuard(bool allowed) { SetFFTVectorUnit(allowed); }
    ~VectorUnitGuard() { SetFFTVectorUnit(true); }
};

// (m, vector unit allowed)
class FFTAgainstDft : public testing::TestWithParam<std::tuple<int, bool>> {};

// Three modes are expected. Mode 1 is the unscaled forward transform with sign -1. Mode -1 is the
// inverse with sign +1, scaled by 1/N. Mode -2 is the forward transform scaled by 1/N.
TEST_P(FFTAgainstDft, AllThreeModesWithinOnePartPerMillion) {
    const auto [m, vector] = GetParam();
    VectorUnitGuard guard(vector);
    const PlanPtr plan(CreateFFTPlan(m));
    ASSERT_NE(plan, nullptr);
    // n = 2^m, so m = 10 gives 1024 points.
    const size_t n = size_t{1} << m;
    ASSERT_EQ(FFTPlanLength(plan.get()), static_cast<long long>(n));
    const std::vector<float> input = RandomSignal(n, 1234u + static_cast<unsigned>(m));
    const std::vector<size_t> bins = AllBins(n);

    struct Mode {
        int mode, sign;
        double scale;
    };
    for (const Mode& mode : {Mode{1, -1, 1.0}, Mode{-1, +1, 1.0 / static_cast<double>(n)},
                             Mode{-2, -1, 1.0 / static_cast<double>(n)}}) {
        // ComplexFFT works in place, so each mode starts from a fresh copy of the input.
        std::vector<float> data = input;
        ComplexFFT(plan.get(), data.data(), mode.mode);
        const double error = RelativeError(data, Dft(input, mode.sign, mode.scale, bins), bins);
        EXPECT_LE(error, 1e-6) << "N=" << n << " mode " << mode.mode;
    }
}

// The unscaled forward pass followed by the 1/N inverse pass must give back the original samples.
TEST_P(FFTAgainstDft, ForwardThenInverseGivesTheInputBack) {
    const auto [m, vector] = GetParam();
    VectorUnitGuard guard(vector);
    const PlanPtr plan(CreateFFTPlan(m));
    ASSERT_NE(plan, nullptr);
    const size_t n = size_t{1} << m;
    const std::vector<float> input = RandomSignal(n, 99u);
    std::vector<float> data = input;
    ComplexFFT(plan.get(), data.data(), 1);
    ComplexFFT(plan.get(), data.data(), -1);
    std::vector<Cd> want;
    for (size_t k = 0; k < n; ++k)
        want.emplace_back(input[2 * k], input[2 * k + 1]);
    EXPECT_LE(RelativeError(data, want, AllBins(n)), 1e-6);
}

// Range(1, 11) yields m = 1 to 10, that is N = 2 to 1024. Each length runs with the vector unit on
// and off, giving 20 instances with names such as N1024_vector.
INSTANTIATE_TEST_SUITE_P(LengthsTwoTo1024, FFTAgainstDft,
                         testing::Combine(testing::Range(1, 11), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& p) {
                             return "N" + std::to_string(1 << std::get<0>(p.param)) +
                                    (std::get<1>(p.param) ? "_vector" : "_portable");
                         });

// A full direct DFT costs N^2, so only every 61st bin plus the last one is checked. For N = 2048
// that is bins 0, 61, ..., 2013 and then 2047.
TEST(FFT, LongTransformsUseTheInPlaceRadix2Path) {
    // 2^11 and 2^13 points are beyond the Stockham passes; a sample of bins is checked.
    for (int m : {11, 13}) {
        const PlanPtr plan(CreateFFTPlan(m));
        ASSERT_NE(plan, nullptr);
        const size_t n = size_t{1} << m;
        const std::vector<float> input = RandomSignal(n, 7u);
        std::vector<size_t> bins;
        for (size_t k = 0; k < n; k += 61)
            bins.push_back(k);
        bins.push_back(n - 1);
        for (int mode : {1, -1, -2}) {
            std::vector<float> data = input;
            ComplexFFT(plan.get(), data.data(), mode);
            const double scale = mode < 0 ? 1.0 / static_cast<double>(n) : 1.0;
            // Only mode -1 uses sign +1. Both negative modes are scaled by 1/N.
            EXPECT_LE(RelativeError(data, Dft(input, mode == -1 ? 1 : -1, scale, bins), bins), 1e-6)
                << "N=" << n << " mode " << mode;
        }
    }
}

// Mode 2 must act like mode 1, and mode -5 must act like the forward transform scaled by 1/16,
// since N = 16 here.
TEST(FFT, UnknownModesTransformForwardAndScaleWhenNegative) {
    const PlanPtr plan(CreateFFTPlan(4));
    const std::vector<float> input = RandomSignal(16, 3u);
    std::vector<float> forward = input, modeTwo = input, minusFive = input;
    ComplexFFT(plan.get(), forward.data(), 1);
    ComplexFFT(plan.get(), modeTwo.data(), 2);
    ComplexFFT(plan.get(), minusFive.data(), -5);
    for (size_t i = 0; i < forward.size(); ++i) {
        EXPECT_FLOAT_EQ(modeTwo[i], forward[i]);
        EXPECT_NEAR(minusFive[i], forward[i] / 16.0f, 1e-6f);
    }
}

// Only m from 1 to 31 yields a plan, and FreeFFTPlan must accept a null pointer.
TEST(FFT, PlansExistOnlyForOneTo31Bits) {
    EXPECT_EQ(CreateFFTPlan(0), nullptr);
    EXPECT_EQ(CreateFFTPlan(-3), nullptr);
    EXPECT_EQ(CreateFFTPlan(32), nullptr);
    FreeFFTPlan(nullptr); // ignored
}

class ComplexMultiplyLengths : public testing::TestWithParam<std::tuple<int, bool>> {};

// One complex value more than n is allocated, so the check can see that ComplexMultiply writes
// only the first n products in place. The lengths 0, 1, 3, 4, 7 and 512 mix multiples of four with
// lengths that are not.
TEST_P(ComplexMultiplyLengths, MatchesTheComplexProduct) {
    const auto [n, vector] = GetParam();
    VectorUnitGuard guard(vector);
    const std::vector<float> a = RandomSignal(static_cast<size_t>(n) + 1, 5u);
    const std::vector<float> b = RandomSignal(static_cast<size_t>(n) + 1, 6u);
    std::vector<float> data = a;
    ComplexMultiply(n, data.data(), b.data());
    for (int k = 0; k <= n; ++k) {
        const Cd want = k < n ? Cd(a[2 * k], a[2 * k + 1]) * Cd(b[2 * k], b[2 * k + 1])
                              : Cd(a[2 * k], a[2 * k + 1]); // one past the end stays
        EXPECT_NEAR(data[2 * k], want.real(), 1e-6) << k;
        EXPECT_NEAR(data[2 * k + 1], want.imag(), 1e-6) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTail, ComplexMultiplyLengths,
                         testing::Combine(testing::Values(0, 1, 3, 4, 7, 512), testing::Bool()));

struct WindowCase {
    TMMFFTWindow kind;
    double atZero; // value at j = 0 for M = 256
};

class WindowValues : public testing::TestWithParam<WindowCase> {};

// The window must be exactly 1 at j = M/2 and symmetric about it. Steps of 17 from 0 to 255 test
// 16 points against their mirror M - j.
TEST_P(WindowValues, OneAtTheCentreSymmetricAndKnownAtTheEdge) {
    const WindowCase c = GetParam();
    const int M = 256;
    EXPECT_EQ(WindowValue(c.kind, M / 2, M), 1.0f);
    EXPECT_NEAR(WindowValue(c.kind, 0, M), c.atZero, 1e-6);
    for (int j = 0; j <= M; j += 17)
        EXPECT_NEAR(WindowValue(c.kind, j, M), WindowValue(c.kind, M - j, M), 1e-6) << j;
}

// The expected edge values are: Hamming 0.08, Hanning and Blackman 0, Gaussian exp(-5), Welch 1 -
// (256/257)^2 and Parzen 1 - 256/257. The value 7, which is none of the named kinds, must behave
// like the rectangular window and give 1.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, WindowValues,
    testing::Values(WindowCase{fwRectangular, 1.0}, WindowCase{fwHamming, 0.08},
                    WindowCase{fwHanning, 0.0}, WindowCase{fwBlackman, 0.0},
                    WindowCase{fwGaussian, std::exp(-5.0)},
                    WindowCase{fwWelch, 1.0 - (256.0 / 257.0) * (256.0 / 257.0)},
                    WindowCase{fwParzen, 1.0 - 256.0 / 257.0},
                    WindowCase{static_cast<TMMFFTWindow>(7), 1.0}));

TEST(WindowValue, HammingAtAQuarter) {
    // 0.54 - 0.46 cos(pi/2) = 0.54
    EXPECT_NEAR(WindowValue(fwHamming, 64, 256), 0.54, 1e-7);
    // Blackman 0.42 - 0.5 cos(2 pi j / M) + 0.08 cos(4 pi j / M) at j = 64 gives 0.42 - 0 - 0.08 =
    // 0.34.
    EXPECT_NEAR(WindowValue(fwBlackman, 64, 256), 0.42 - 0.08, 1e-7);
}

} // namespace
