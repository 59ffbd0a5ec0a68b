// The block filter against the double-precision model of tests/equalizer/Reference.h: bin
// mapping, kernel, streaming with its zero regions, channel selection, clipping and reset.
#include "equalizer/MMFFTFlt.h"

#include "Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

// Lets a unique_ptr release filters through FreeFFTFilter, so a filter is freed when an ASSERT
// returns early.
struct FilterDeleter {
    void operator()(TEqFFTFilter* f) const { FreeFFTFilter(f); }
};
using FilterPtr = std::unique_ptr<TEqFFTFilter, FilterDeleter>;

// Builds a 16-bit PCM format. The fields follow the aggregate order of TWaveFormat: tag, channels,
// rate, bits.
TWaveFormat Pcm16(uint32_t rate, uint16_t channels) {
    return TWaveFormat{WAVE_FORMAT_PCM, channels, rate, 16};
}

// A plain cast, which holds only while both window enumerations list the same kinds with the same
// numeric values.
reference::Window RefWindow(TMMFFTWindow w) {
    return static_cast<reference::Window>(w);
}

// Uniform integers in [-amplitude, amplitude], seeded so every run gets the same noise.
std::vector<int16_t> Noise(size_t samples, int amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-amplitude, amplitude);
    std::vector<int16_t> v(samples);
    for (int16_t& s : v)
        s = static_cast<int16_t>(dist(rng));
    return v;
}

// A sine of the given frequency on every channel.
std::vector<int16_t> Sine(size_t frames, int channels, double hz, double rate, double amplitude) {
    // Interleaved frames that hold the same rounded sine value on every channel.
    std::vector<int16_t> v;
    for (size_t t = 0; t < frames; ++t)
        for (int c = 0; c < channels; ++c)
            v.push_back(static_cast<int16_t>(
                std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * t / rate))));
    return v;
}

struct StreamResult {
    std::vector<int16_t> out;
    std::vector<bool> clipped; // per call
};

// Sends the interleaved stream through ProcessPCM in buffers of bufferBytes.
StreamResult Stream(TEqFFTFilter* f, TMMChannel sel, const std::vector<int16_t>& in,
                    size_t bufferBytes) {
    // ProcessPCM filters bytes in place, so the stream is copied into a byte buffer and handed
    // over in slices of bufferBytes. The last slice is shorter when the size does not divide
    // evenly. Each call's clipping result is kept in call order.
    std::vector<uint8_t> bytes(in.size() * 2);
    std::memcpy(bytes.data(), in.data(), bytes.size());
    StreamResult r;
    for (size_t pos = 0; pos < bytes.size(); pos += bufferBytes) {
        const size_t len = std::min(bufferBytes, bytes.size() - pos);
        r.clipped.push_back(ProcessPCM(f, sel, bytes.data() + pos, static_cast<int>(len)));
    }
    r.out.resize(in.size());
    std::memcpy(r.out.data(), bytes.data(), bytes.size());
    return r;
}

// Largest difference between got and want over [from, to) samples.
int MaxDifference(const std::vector<int16_t>& got, const std::vector<int16_t>& want,
                  size_t from = 0, size_t to = SIZE_MAX) {
    // Compares only up to the shorter of the two vectors and the to bound, so a delivered stream
    // shorter than its reference is still checked over the part it has.
    int worst = 0;
    for (size_t i = from; i < std::min({got.size(), want.size(), to}); ++i)
        worst = std::max(worst, std::abs(got[i] - want[i]));
    return worst;
}

struct Band {
    float low, high, gainDb;
};

struct ReferenceCase {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    int requestedLength;
    int expectedN;
    TMMFFTWindow window;
    std::vector<Band> bands;                   // applied with SetBandGain, in order
    std::vector<reference::BinRange> expected; // the bins they must map to
    int amplitude;
};

class AgainstReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstReference, BinsAndOutputWithinOneLsb) {
    const ReferenceCase& c = GetParam();
    const FilterPtr f(CreateFFTFilter(Pcm16(c.rate, c.channels), c.requestedLength, 65536));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FilterBlockLength(f.get()), c.expectedN);
    const int n = c.expectedN;
    SetFilterWindow(f.get(), c.window);
    for (const Band& b : c.bands)
        SetBandGain(f.get(), b.low, b.high, b.gainDb);

    // Every bin from 0 to n/2 must match the reference magnitude to a relative 1e-6, before any
    // audio is compared.
    const std::vector<double> gains = reference::BinGains(n, c.expected);
    for (int k = 0; k <= n / 2; ++k)
        ASSERT_NEAR(FilterBinMagnitude(f.get(), k), reference::Magnitude(gains[k]),
                    1e-6 * reference::Magnitude(gains[k]))
            << "bin " << k;

    const std::vector<double> h = reference::Kernel(n, gains, RefWindow(c.window));
    // This is the byte size of one block of n frames, for example 2 * 2 * 512 = 2048 in stereo.
    // Buffers of four blocks feed whole blocks on every call, so by the ZeroRegions count no call
    // has a leading zero region and the output lines up sample for sample with reference::Filter.
    const size_t frameBytes = 2u * c.channels * static_cast<size_t>(n);
    const std::vector<int16_t> in =
        Noise(static_cast<size_t>(std::max(6 * n, 4096)) * c.channels, c.amplitude, 17u);
    const StreamResult r = Stream(f.get(), chBoth, in, 4 * frameBytes);
    for (int ch = 0; ch < c.channels; ++ch) {
        const auto want = reference::Filter(reference::Channel(in, c.channels, ch), h);
        EXPECT_LE(MaxDifference(reference::Channel(r.out, c.channels, ch), want), 1)
            << "channel " << ch;
    }
}

// Bin width 86.1328125 Hz at 44100 Hz and N = 512.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgainstReference,
    testing::Values(
        ReferenceCase{"Flat44100", 44100, 2, 512, 512, fwHamming, {}, {}, 20000},
        ReferenceCase{"Band4500To9000Plus6",
                      44100,
                      2,
                      512,
                      512,
                      fwHamming,
                      {{4500, 9000, 6}},
                      {{52, 104, 6}},
                      12000},
        ReferenceCase{"SharedEdgeBinGoesToTheLaterBand",
                      44100,
                      2,
                      512,
                      512,
                      fwHamming,
                      {{0, 120, -12}, {120, 250, 9}},
                      {{0, 1, -12}, {1, 2, 9}},
                      8000},
        ReferenceCase{"TenBandsHanning",
                      44100,
                      2,
                      512,
                      512,
                      fwHanning,
                      {{0, 120, 3},
                       {120, 250, -4},
                       {250, 460, 5},
                       {460, 800, -6},
                       {800, 2000, 7},
                       {2000, 4500, -8},
                       {4500, 9000, 9},
                       {9000, 13000, -10},
                       {13000, 18025, 2},
                       {18025, 22050, -20}},
                      {{0, 1, 3},
                       {1, 2, -4},
                       {2, 5, 5},
                       {5, 9, -6},
                       {9, 23, 7},
                       {23, 52, -8},
                       {52, 104, 9},
                       {104, 150, -10},
                       {150, 209, 2},
                       {209, 256, -20}},
                      6000},
        ReferenceCase{"Rectangular",
                      44100,
                      2,
                      512,
                      512,
                      fwRectangular,
                      {{4500, 9000, 6}},
                      {{52, 104, 6}},
                      8000},
        // 86.1328125 Hz bins at 22050 Hz and N = 256.
        ReferenceCase{"BlackmanMono22050",
                      22050,
                      1,
                      256,
                      256,
                      fwBlackman,
                      {{100, 1000, -10}, {5000, 11025, 8}},
                      {{1, 11, -10}, {58, 128, 8}},
                      8000},
        // 46.875 Hz bins at 48000 Hz and N = 1024 (asked for 2048).
        ReferenceCase{"Gaussian1024",
                      48000,
                      2,
                      2048,
                      1024,
                      fwGaussian,
                      {{1000, 3000, 12}, {20000, 30000, -20}},
                      {{21, 64, 12}, {426, 512, -20}},
                      6000},
        // 689.0625 Hz bins at N = 64.
        ReferenceCase{"Welch64",
                      44100,
                      2,
                      64,
                      64,
                      fwWelch,
                      {{0, 22050, -6}, {2000, 3000, 3}},
                      {{0, 32, -6}, {2, 4, 3}},
                      16000},
        ReferenceCase{
            "ParzenEightPoints", 8000, 1, 8, 8, fwParzen, {{0, 2500, 4}}, {{0, 2, 4}}, 8000}),
    [](const testing::TestParamInfo<ReferenceCase>& p) { return std::string(p.param.name); });

// The same check runs with the vector unit off. It is switched back on by hand once streaming
// ends, so later tests use the default. The second band, 0 to 120 Hz, maps to bins 0 and 1.
TEST(FilterPortableCode, MatchesTheReferenceToo) {
    SetFFTVectorUnit(false);
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), 4500, 9000, 6);
    SetBandGain(f.get(), 0, 120, -8);
    const std::vector<int16_t> in = Noise(2 * 2048 * 4, 12000, 77u);
    const StreamResult r = Stream(f.get(), chBoth, in, 8192);
    SetFFTVectorUnit(true);
    const auto h = reference::Kernel(512, reference::BinGains(512, {{52, 104, 6}, {0, 1, -8}}),
                                     reference::Window::Hamming);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(MaxDifference(reference::Channel(r.out, 2, ch),
                                reference::Filter(reference::Channel(in, 2, ch), h)),
                  1);
}

class AllWindows : public testing::TestWithParam<TMMFFTWindow> {};

// With a flat response, each window must give a pure delay of n/4 = 128 frames and a scale of
// 0.997. The left impulse at t = 0 must appear at interleaved index 256 as 997, the right one at t
// = 7 at index 2 * 135 + 1 as -997, and every other sample must stay 0.
TEST_P(AllWindows, FlatResponseDelaysByAQuarterBlockAndScales) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetFilterWindow(f.get(), GetParam());
    std::vector<int16_t> in(2 * 2048, 0);
    in[0] = 1000;          // left, t = 0
    in[2 * 7 + 1] = -1000; // right, t = 7
    const StreamResult r = Stream(f.get(), chBoth, in, 8192);
    for (size_t i = 0; i < r.out.size(); ++i) {
        const int16_t want = i == 2 * 128 ? 997 : i == 2 * 135 + 1 ? -997 : 0;
        ASSERT_EQ(r.out[i], want) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AllWindows,
                         testing::Values(fwRectangular, fwHamming, fwHanning, fwBlackman,
                                         fwGaussian, fwWelch, fwParzen));

// Level change of a sine in dB, measured over whole periods after the filter has settled.
double SineGainDb(double hz) {
    // The band 4500 to 9000 Hz is raised by 6 dB. The energy of the left channel is compared over
    // 24576 frames, leaving out the first and last 4096 frames.
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), 4500, 9000, 6);
    const size_t frames = 2048 * 12;
    const std::vector<int16_t> in = Sine(frames, 2, hz, 44100, 4000);
    const StreamResult r = Stream(f.get(), chBoth, in, 8192);
    double eIn = 0, eOut = 0;
    for (size_t t = 4096; t < frames - 4096; ++t) {
        eIn += double(in[2 * t]) * in[2 * t];
        eOut += double(r.out[2 * t]) * r.out[2 * t];
    }
    return 10 * std::log10(eOut / eIn);
}

TEST(FilterResponse, SixDecibelBandRaisesItsCentreAndLeavesTheRest) {
    // 6750 Hz lies inside the band. The values outside it, -0.02 dB, are the flat scale: 20
    // log10(0.997631) is about -0.0206 dB.
    EXPECT_NEAR(SineGainDb(6750), 5.98, 0.03);
    EXPECT_NEAR(SineGainDb(1000), -0.02, 0.03);
    EXPECT_NEAR(SineGainDb(15000), -0.02, 0.03);
}

struct LengthCase {
    int requested, n;
};
class RequestedLength : public testing::TestWithParam<LengthCase> {};

// The block length is the largest power of two not above the request, capped at 1024. So 1000
// gives 512 and 9 gives 8, while requests below 4 give no filter.
TEST_P(RequestedLength, IsTheLargestPowerOfTwoUpTo1024) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), GetParam().requested, 65536));
    if (GetParam().n == 0) {
        EXPECT_EQ(f, nullptr);
        return;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FilterBlockLength(f.get()), GetParam().n);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestedLength,
                         testing::Values(LengthCase{2048, 1024}, LengthCase{1024, 1024},
                                         LengthCase{1000, 512}, LengthCase{512, 512},
                                         LengthCase{9, 8}, LengthCase{4, 4}, LengthCase{3, 0},
                                         LengthCase{0, 0}, LengthCase{-512, 0}));

// Only one or two channels of 16-bit samples at a nonzero rate are accepted. A new filter reports
// its format and uses the Hamming window.
TEST(CreateFFTFilter, RefusesWhatItCannotFilter) {
    EXPECT_EQ(CreateFFTFilter(Pcm16(44100, 3), 512, 65536), nullptr);
    EXPECT_EQ(CreateFFTFilter(Pcm16(44100, 0), 512, 65536), nullptr);
    EXPECT_EQ(CreateFFTFilter(TWaveFormat{WAVE_FORMAT_PCM, 2, 44100, 8}, 512, 65536), nullptr);
    EXPECT_EQ(CreateFFTFilter(Pcm16(0, 2), 512, 65536), nullptr);
    const FilterPtr f(CreateFFTFilter(Pcm16(22050, 1), 512, 65536));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FilterSampleRate(f.get()), 22050);
    EXPECT_EQ(FilterChannels(f.get()), 1);
    EXPECT_EQ(FilterWindow(f.get()), fwHamming);
}

struct EdgeCase {
    const char* name;
    float low, high;
    int first, last; // bins expected to change; all others stay at 0 dB
};
class BandEdges : public testing::TestWithParam<EdgeCase> {};

// A -7 dB band must change exactly the bins first to last inclusive. With first > last, as for the
// band below zero, no bin changes.
TEST_P(BandEdges, MapToTheseBins) {
    const EdgeCase& c = GetParam();
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), c.low, c.high, -7);
    for (int k = 0; k <= 256; ++k) {
        const double want = reference::Magnitude(k >= c.first && k <= c.last ? -7 : 0);
        ASSERT_NEAR(FilterBinMagnitude(f.get(), k), want, 1e-6 * want) << "bin " << k;
    }
}

// For 10000 to 30000 Hz, 10000 / 86.13 = 116.1 gives 116, and the high edge is cut to the Nyquist
// bin 256. A band at or above Nyquist still changes bins 255 and 256. Reversed edges are swapped,
// and a negative low edge starts at bin 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, BandEdges,
    testing::Values(EdgeCase{"HighEdgeCutToNyquist", 10000, 30000, 116, 256},
                    EdgeCase{"LowEdgeAtNyquist", 22050, 22050, 255, 256},
                    EdgeCase{"BothAboveNyquist", 30000, 25000, 255, 256},
                    EdgeCase{"ReversedEdgesSwapped", 9000, 4500, 52, 104},
                    EdgeCase{"EqualEdgesOneHzApart", 1000, 1000, 11, 11},
                    EdgeCase{"NegativeLowEdgeStartsAtBinZero", -500, 100, 0, 1},
                    EdgeCase{"WholeBandBelowZeroChangesNothing", -900, -500, 1, 0}),
    [](const testing::TestParamInfo<EdgeCase>& p) { return std::string(p.param.name); });

// SetBinGain takes bin indices, not hertz. A range that lies fully above 256 changes nothing, and
// -10 to 2000 is clamped to 0 to 256. FilterBinMagnitude returns 0 outside 0 to 256.
TEST(SetBinGain, LimitsTheRangeToTheTable) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBinGain(f.get(), 600, 700, 5); // nothing in range
    EXPECT_NEAR(FilterBinMagnitude(f.get(), 256), reference::Magnitude(0), 1e-6);
    SetBinGain(f.get(), -10, 2000, 5);
    for (int k : {0, 128, 256})
        EXPECT_NEAR(FilterBinMagnitude(f.get(), k), reference::Magnitude(5), 1e-5);
    EXPECT_EQ(FilterBinMagnitude(f.get(), 257), 0.0f);
    EXPECT_EQ(FilterBinMagnitude(f.get(), -1), 0.0f);
}

// Bin 1 holds 120 Hz, the shared edge of both bands, and whichever band is set last owns it.
// Setting the first band again takes back bin 1 but leaves bin 2 at -5 dB.
TEST(SetBandGain, LaterCallOwnsTheSharedBin) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), 0, 120, 5);
    SetBandGain(f.get(), 120, 250, -5);
    EXPECT_NEAR(FilterBinMagnitude(f.get(), 1), reference::Magnitude(-5), 1e-6);
    SetBandGain(f.get(), 0, 120, 5);
    EXPECT_NEAR(FilterBinMagnitude(f.get(), 1), reference::Magnitude(5), 1e-6);
    EXPECT_NEAR(FilterBinMagnitude(f.get(), 2), reference::Magnitude(-5), 1e-6);
}

// The batch includes a flat reset, reversed edges and a band above Nyquist. It must give
// magnitudes that are bit-identical to one call per band, and the same output bytes.
TEST(SetBandGains, GivesTheResponseOfTheCallsOneAfterTheOther) {
    const TBandGain bands[] = {
        {0, 22050, 0}, {0, 120, 4}, {120, 250, -3}, {9000, 4500, 8}, {30000, 20000, -10}};
    const FilterPtr batch(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    const FilterPtr single(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGains(batch.get(), bands, 5);
    for (const TBandGain& b : bands)
        SetBandGain(single.get(), b.LowHz, b.HighHz, b.GainDb);
    for (int k = 0; k <= 256; ++k)
        ASSERT_EQ(FilterBinMagnitude(batch.get(), k), FilterBinMagnitude(single.get(), k)) << k;
    const std::vector<int16_t> in = Noise(2 * 2048 * 2, 15000, 4u);
    EXPECT_EQ(Stream(batch.get(), chBoth, in, 8192).out,
              Stream(single.get(), chBoth, in, 8192).out);
}

// The byte counts of the algorithm: per call, how many bytes come out as leading zeros.
std::vector<size_t> ZeroRegions(size_t frameBytes, size_t bufferBytes, int calls) {
    size_t in = 0, out = 0;
    std::vector<size_t> zeros;
    for (int i = 0; i < calls; ++i) {
        in += bufferBytes;
        const size_t produced = in / frameBytes * frameBytes;
        in -= produced;
        out += produced;
        const size_t avail = std::min(bufferBytes, out);
        zeros.push_back(bufferBytes - avail);
        out -= avail;
    }
    return zeros;
}

TEST(ProcessPCM, ThreeThousandByteBuffersDeliverEverySampleOnceAfterTheirZeroRegions) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), 4500, 9000, 6);
    const int calls = 40;
    // 40 calls of 1500 samples each, that is 3000 bytes, in stereo.
    const std::vector<int16_t> in = Noise(calls * 1500, 10000, 5u);
    const StreamResult r = Stream(f.get(), chBoth, in, 3000);

    const std::vector<size_t> zeros = ZeroRegions(2048, 3000, calls);
    EXPECT_EQ(zeros[0], 952u);
    EXPECT_EQ(zeros[1], 952u);
    EXPECT_EQ(zeros[2], 0u);
    EXPECT_EQ(zeros[14], 88u);

    // Take the filtered part of every call, in order; together they are the filtered stream.
    std::vector<int16_t> delivered;
    for (int i = 0; i < calls; ++i) {
        const size_t start = static_cast<size_t>(i) * 1500;
        for (size_t s = 0; s < zeros[i] / 2; ++s)
            ASSERT_EQ(r.out[start + s], 0) << "call " << i + 1;
        // Each call's output after its zero region, joined in order, must form the continuous
        // filtered stream. It is shorter than the input, and MaxDifference compares only the
        // overlap.
        delivered.insert(delivered.end(), r.out.begin() + start + zeros[i] / 2,
                         r.out.begin() + start + 1500);
    }
    const auto h = reference::Kernel(512, reference::BinGains(512, {{52, 104, 6}}),
                                     reference::Window::Hamming);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(MaxDifference(reference::Channel(delivered, 2, ch),
                                reference::Filter(reference::Channel(in, 2, ch), h)),
                  1);
}

class OneChannel : public testing::TestWithParam<TMMChannel> {};

// The unselected channel must come back bit for bit unchanged. The selected one is filtered with
// 800 to 2000 Hz, which maps to bins 9 to 23 (800 / 86.13 = 9.3, 2000 / 86.13 = 23.2).
TEST_P(OneChannel, FiltersTheSelectedChannelAndLeavesTheOther) {
    const TMMChannel sel = GetParam();
    const int filtered = sel == chLeft ? 0 : 1;
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), 800, 2000, -9);
    const std::vector<int16_t> in = Noise(2 * 2048 * 5, 12000, 23u);
    const auto h =
        reference::Kernel(512, reference::BinGains(512, {{9, 23, -9}}), reference::Window::Hamming);
    const StreamResult r = Stream(f.get(), sel, in, 8192);
    EXPECT_EQ(reference::Channel(r.out, 2, 1 - filtered), reference::Channel(in, 2, 1 - filtered));
    EXPECT_LE(MaxDifference(reference::Channel(r.out, 2, filtered),
                            reference::Filter(reference::Channel(in, 2, filtered), h)),
              1);
}

TEST_P(OneChannel, ZeroRegionSilencesOnlyTheSelectedChannel) {
    const TMMChannel sel = GetParam();
    const int filtered = sel == chLeft ? 0 : 1;
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    const std::vector<int16_t> in = Noise(1500 * 3, 12000, 29u);
    const StreamResult r = Stream(f.get(), sel, in, 3000);
    EXPECT_EQ(reference::Channel(r.out, 2, 1 - filtered), reference::Channel(in, 2, 1 - filtered));
    // 952 bytes are 238 four-byte stereo frames, so only the selected channel's first 238 samples
    // are zero.
    for (size_t t = 0; t < 238; ++t) // the first call's 952 zero bytes
        EXPECT_EQ(r.out[2 * t + filtered], 0);
}

INSTANTIATE_TEST_SUITE_P(LeftOrRight, OneChannel, testing::Values(chLeft, chRight));

// The input is a full-scale square wave that switches every 50 frames, raised by 20 dB on every
// bin. Each of the four calls must report clipping, the output must reach both int16 limits, and
// it must still be within one step of the reference.
TEST(ProcessPCM, FullScaleSquareThroughTwentyDecibelsIsLimitedAndReported) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), 0, 22050, 20);
    std::vector<int16_t> in;
    for (size_t t = 0; t < 2048 * 4; ++t) {
        const int16_t v = (t / 50) % 2 ? -32768 : 32767;
        in.push_back(v);
        in.push_back(v);
    }
    const StreamResult r = Stream(f.get(), chBoth, in, 8192);
    EXPECT_EQ(r.clipped, std::vector<bool>(4, true));
    const auto h = reference::Kernel(512, reference::BinGains(512, {{0, 256, 20}}),
                                     reference::Window::Hamming);
    EXPECT_LE(MaxDifference(reference::Channel(r.out, 2, 0),
                            reference::Filter(reference::Channel(in, 2, 0), h)),
              1);
    EXPECT_EQ(*std::max_element(r.out.begin(), r.out.end()), 32767);
    EXPECT_EQ(*std::min_element(r.out.begin(), r.out.end()), -32768);

    // A quiet buffer after the loud ones still carries their last tail, then nothing clips.
    const StreamResult quiet =
        Stream(f.get(), chBoth, std::vector<int16_t>(2 * 2048 * 2, 100), 8192);
    // Only the second quiet call is checked. The first one may still carry the loud stream's last
    // tail.
    EXPECT_FALSE(quiet.clipped[1]);
}

TEST(ResetFilterState, TheNextBlockStartsFromSilence) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    SetBandGain(f.get(), 0, 4000, 10);
    // 300 samples past four whole blocks leave 600 bytes of a partial frame pending. The reset
    // must drop them along with the filter history, or the next stream would be shifted against
    // the reference.
    Stream(f.get(), chBoth, Noise(2 * 2048 * 2 + 300, 15000, 1u), 8192); // leaves a partial frame
    ResetFilterState(f.get());
    const std::vector<int16_t> in = Noise(2 * 2048 * 3, 9000, 2u);
    const StreamResult r = Stream(f.get(), chBoth, in, 8192);
    const auto h =
        reference::Kernel(512, reference::BinGains(512, {{0, 46, 10}}), reference::Window::Hamming);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(MaxDifference(reference::Channel(r.out, 2, ch),
                                reference::Filter(reference::Channel(in, 2, ch), h)),
                  1);
}

// With capacity 4096, each buffer is split into parts of at most 6144 bytes. The odd sizes split
// samples and frames across calls, so pending bytes must carry over from call to call.
TEST(ProcessPCM, OddAndOversizedBuffersKeepTheStreamAndStayInBounds) {
    // Capacity 4096 bytes: a pass takes at most 2 * 4096 - 2048 bytes, larger buffers are split.
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 4096));
    const FilterPtr whole(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    for (TEqFFTFilter* x : {f.get(), whole.get()})
        SetBandGain(x, 2000, 4500, -4);
    const std::vector<size_t> sizes = {1, 3, 4097, 10001, 2, 777, 8192, 5, 6144, 6145, 13, 2047};
    size_t total = 0;
    for (size_t s : sizes)
        total += s;
    std::vector<uint8_t> stream(total + 8192 * 4);
    // One extra sample covers the odd byte count: 37427 + 32768 = 70195 bytes need 35098 samples.
    const std::vector<int16_t> noise = Noise((stream.size() + 1) / 2, 12000, 31u);
    std::memcpy(stream.data(), noise.data(), stream.size());

    // Whole-frame buffers give the filtered byte stream itself.
    std::vector<uint8_t> filtered = stream;
    for (size_t pos = 0; pos + 8192 <= filtered.size(); pos += 8192)
        ProcessPCM(whole.get(), chBoth, filtered.data() + pos, 8192);

    // Each pass: its zero region, then the next filtered bytes in order.
    size_t in = 0, out = 0, next = 0, pos = 0;
    for (size_t s : sizes) {
        std::vector<uint8_t> buffer(stream.begin() + pos, stream.begin() + pos + s);
        ProcessPCM(f.get(), chBoth, buffer.data(), static_cast<int>(s));
        size_t offset = 0;
        // The same bookkeeping as ZeroRegions, applied to each part. The part's leading bytes must
        // be zero, and the rest must be the next unread bytes of the expected stream.
        for (size_t left = s; left > 0;) {
            const size_t part = std::min<size_t>(left, 6144);
            in += part;
            const size_t produced = in / 2048 * 2048;
            in -= produced;
            out += produced;
            const size_t avail = std::min(part, out);
            out -= avail;
            for (size_t k = 0; k < part - avail; ++k)
                ASSERT_EQ(buffer[offset + k], 0) << "buffer of " << s;
            for (size_t k = 0; k < avail; ++k)
                ASSERT_EQ(buffer[offset + part - avail + k], filtered[next++]) << "buffer of " << s;
            offset += part;
            left -= part;
        }
        pos += s;
    }
    EXPECT_GT(next, 30000u); // of 37427 bytes sent
}

// An odd capacity gives parts that are no whole number of stereo samples; with one channel
// selected the other must still pass untouched, and the selected one stay in step.
TEST_P(OneChannel, OversizedBuffersWithAnOddCapacityKeepTheChannelsApart) {
    const TMMChannel sel = GetParam();
    const int filtered = sel == chLeft ? 0 : 1;
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 4097));
    SetBandGain(f.get(), 800, 2000, -9);
    const std::vector<int16_t> in = Noise(2 * 2048 * 8, 12000, 37u);
    const StreamResult r = Stream(f.get(), sel, in, 16384);
    EXPECT_EQ(reference::Channel(r.out, 2, 1 - filtered), reference::Channel(in, 2, 1 - filtered));
    const auto h =
        reference::Kernel(512, reference::BinGains(512, {{9, 23, -9}}), reference::Window::Hamming);
    // Parts of whole frames fill every buffer: no zero region, the filtered channel in step.
    EXPECT_LE(MaxDifference(reference::Channel(r.out, 2, filtered),
                            reference::Filter(reference::Channel(in, 2, filtered), h)),
              1);
}

// A null filter, a zero or negative length, or null data must return false and leave the data as
// it was.
TEST(ProcessPCM, NothingToDo) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    int16_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(ProcessPCM(nullptr, chBoth, data, sizeof data));
    EXPECT_FALSE(ProcessPCM(f.get(), chBoth, data, 0));
    EXPECT_FALSE(ProcessPCM(f.get(), chBoth, data, -8));
    EXPECT_FALSE(ProcessPCM(f.get(), chBoth, nullptr, 8));
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[3], 4);
}

// One thread switches the whole response between 0 dB and -6 dB while another streams a
// constant. A flat response is a pure delay, so every output sample is the input times one of
// the two gains: a block that saw half of one response and half of the other would not be.
TEST(FilterThreaded, BlocksSeeTheOldOrTheNewResponseNeverAMixture) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int i = 0; !done.load(); ++i)
            SetBandGain(f.get(), 0, 22050, i % 2 ? -6.0f : 0.0f);
    });
    // loud is the flat scale 0.997631 applied to 10000. soft is that value 6 dB lower, about 4999.
    // A sample within 2 of either one matches a single whole response.
    const double loud = 10000 * 0.997631, soft = loud * std::pow(10.0, -6.0 / 20);
    std::vector<int16_t> buffer(4096);
    for (int call = 0; call < 300; ++call) {
        std::fill(buffer.begin(), buffer.end(), int16_t{10000});
        ProcessPCM(f.get(), chBoth, buffer.data(), 8192);
        // The first call's first 256 samples are the 128-frame delay, which comes before any
        // filtered output.
        for (size_t i = call == 0 ? 256 : 0; i < buffer.size(); ++i)
            ASSERT_TRUE(std::abs(buffer[i] - loud) <= 2 || std::abs(buffer[i] - soft) <= 2)
                << "call " << call << " sample " << i << ": " << buffer[i];
    }
    done = true;
    mover.join();
}

// Reset from another thread while buffers stream: never out of step, never torn.
TEST(FilterThreaded, ResetWhileStreaming) {
    const FilterPtr f(CreateFFTFilter(Pcm16(44100, 2), 512, 65536));
    std::atomic<bool> done{false};
    std::thread resetter([&] {
        while (!done.load())
            ResetFilterState(f.get());
    });
    std::vector<int16_t> buffer(1500);
    for (int call = 0; call < 300; ++call) {
        std::fill(buffer.begin(), buffer.end(), int16_t{1000});
        ProcessPCM(f.get(), chBoth, buffer.data(), 3000);
        for (int16_t v : buffer)
            ASSERT_TRUE(v == 0 || v == 997) << v; // silence or the delayed constant
    }
    done = true;
    resetter.join();
}

} // namespace
