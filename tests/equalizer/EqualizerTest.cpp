// The equalizer component: properties, band list, stage operations on a small chain of test
// stages, the main window's band table and the band container.
#include "equalizer/MMEQ.h"
#include "tests/equalizer/StreamSource.h"

#include "Reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Builds the format in the field order TWaveFormat takes: tag, channels, rate, bits. The defaults
// give 16-bit PCM. The refused-format table overrides the bits, the channel count or the tag one
// at a time.
TWaveFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits = 16,
                uint16_t tag = WAVE_FORMAT_PCM) {
    return TWaveFormat{tag, channels, rate, bits};
}

// Same seed, same samples within one build, so each failing case can be rerun. Values are drawn
// from the closed range [-amplitude, amplitude] and are read as interleaved stereo by the callers.
std::vector<int16_t> Noise(size_t samples, int amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-amplitude, amplitude);
    std::vector<int16_t> v(samples);
    for (int16_t& s : v)
        s = static_cast<int16_t>(dist(rng));
    return v;
}

// The stage after it: keeps what is pushed.
class TSink : public TMMStage {
public:
    // Appends BytesRecorded / 2 samples, because each int16_t takes two bytes. An odd trailing
    // byte would be dropped.
    void PushBuffer(TWaveHeader& header) override {
        const auto* p = reinterpret_cast<const int16_t*>(header.Data);
        Received.insert(Received.end(), p, p + header.BytesRecorded / 2);
    }
    std::vector<int16_t> Received;
};

// Pulls the whole stream through eq in buffers of bufferBytes.
std::vector<int16_t> Pull(TMMEqualizer& eq, size_t samples, size_t bufferBytes = 8192) {
    // Each round hands PullBuffer an empty header (capacity bufferBytes, nothing recorded) and
    // keeps only the BytesRecorded it reports. With the default 8192 bytes and full buffers, 6000
    // samples take two pulls (8192 samples), and the resize then trims the result back to 6000.
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(bufferBytes / 2);
    while (out.size() < samples) {
        TWaveHeader h{reinterpret_cast<char*>(buffer.data()), static_cast<uint32_t>(bufferBytes),
                      0};
        eq.PullBuffer(h);
        out.insert(out.end(), buffer.begin(), buffer.begin() + h.BytesRecorded / 2);
    }
    out.resize(samples);
    return out;
}

int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Only the common prefix is compared, so an empty vector gives 0. The subtraction is done in
    // int after promotion, so -32768 against 32767 gives 65535 rather than wrapping in int16_t.
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// A main-window equalizer, opened for 16-bit stereo at rate and linked after source.
struct OpenEqualizer {
    // The order matters: bands first, then the link to the source, the buffer size, and the
    // format. OpenStage needs an accepted format, and a stage opened without one stays closed.
    // Source is declared before Eq, so it is built first and destroyed last.
    explicit OpenEqualizer(uint32_t rate = 44100, std::vector<int16_t> stream = {})
        : Source(std::move(stream)) {
        ConfigureMainWindowEqualizer(Eq);
        LinkStages(&Source, &Eq);
        Eq.SetBufferSize(8192);
        const TWaveFormat f = Pcm(rate, 2);
        Eq.AcceptFormat(&f);
        Eq.OpenStage();
        Eq.StartStage();
    }
    TStreamSource Source;
    TMMEqualizer Eq;
};

double Db(TEqFFTFilter* f, int bin) {
    // With this 6 dB offset, a bin left at 0 dB gain reads 0 and a band set to 6 reads 6, which is
    // the scale every EXPECT_NEAR below is written in.
    return 20 * std::log10(FilterBinMagnitude(f, bin)) - 6.0;
}

// --- Properties ----------------------------------------------------------------------------

TEST(Equalizer, StartsWithItsDefaults) {
    // A bare equalizer has no bands and no block filter until it is configured and opened.
    TMMEqualizer eq;
    EXPECT_TRUE(eq.Enabled());
    EXPECT_EQ(eq.SampleRate(), 4000);
    EXPECT_EQ(eq.FFTLength(), 256);
    EXPECT_EQ(eq.Description(), "Untitled");
    EXPECT_EQ(eq.Filters().Count(), 0);
    EXPECT_TRUE(eq.Filters().OwnsItems());
    EXPECT_EQ(eq.Channel(), chBoth);
    EXPECT_EQ(eq.Window(), fwHamming);
    EXPECT_FALSE(eq.IsOpen());
    EXPECT_EQ(eq.BlockFilter(), nullptr);
}

// One row of the FFT-length rule: the value given to the setter and the length expected back.
struct ClampCase {
    int set, fftLength;
};
class FFTLengthRule : public testing::TestWithParam<ClampCase> {};
// The rows trace the rule. 3000 stays inside 8..4096 and rounds down to 2048. 5 and -7 are raised
// to 8. 100000 is cut to 4096. 511 rounds down to 256, while 512 is kept.
TEST_P(FFTLengthRule, ClampedThenRoundedDownToAPowerOfTwo) {
    TMMEqualizer eq;
    eq.SetFFTLength(GetParam().set);
    EXPECT_EQ(eq.FFTLength(), GetParam().fftLength);
}
INSTANTIATE_TEST_SUITE_P(Table, FFTLengthRule,
                         testing::Values(ClampCase{3000, 2048}, ClampCase{5, 8}, ClampCase{-7, 8},
                                         ClampCase{4096, 4096}, ClampCase{100000, 4096},
                                         ClampCase{512, 512}, ClampCase{511, 256}));

TEST(Equalizer, SampleRateIsLimitedTo4000To100000) {
    // Values outside 4000..100000 are pinned to the nearer end; values inside are stored as given.
    TMMEqualizer eq;
    eq.SetSampleRate(2000);
    EXPECT_EQ(eq.SampleRate(), 4000);
    eq.SetSampleRate(250000);
    EXPECT_EQ(eq.SampleRate(), 100000);
    eq.SetSampleRate(44100);
    EXPECT_EQ(eq.SampleRate(), 44100);
}

// --- Bands and the band list ---------------------------------------------------------------

TEST(EQFilter, NotifiesOnlyRealChanges) {
    // OnChange fires once per setter call that actually changes something. SetValues(0, 0, 0)
    // matches the defaults, so nothing fires. SetValues(100, 200, 3) changes three values and
    // fires once. Repeating each value through its own setter fires nothing.
    TMMEQFilter band;
    int calls = 0;
    band.OnChange = [&](TMMEQFilter* b) {
        EXPECT_EQ(b, &band);
        ++calls;
    };
    EXPECT_TRUE(band.Enabled());
    band.SetValues(0, 0, 0);
    EXPECT_EQ(calls, 0);
    band.SetValues(100, 200, 3);
    EXPECT_EQ(calls, 1);
    band.SetGain(3);
    band.SetLowFreq(100);
    band.SetHighFreq(200);
    EXPECT_EQ(calls, 1);
    band.SetGain(-2.5f);
    EXPECT_EQ(band.Gain(), -2.5f);
    EXPECT_EQ(band.LowFreq(), 100);
    EXPECT_EQ(calls, 2);
    band.SetEnabled(true);
    EXPECT_EQ(calls, 2);
    band.SetEnabled(false);
    EXPECT_EQ(calls, 3);
}

TEST(EQFilterList, ChangesNotifyTheEqualizerOnceOutsideABatch) {
    // A band's change reaches the equalizer through the list. Begin/EndUpdate nest as a counter:
    // only the outermost EndUpdate reports, and it reports once for the Add and Delete made
    // inside.
    TMMEqualizer eq;
    int changes = 0;
    eq.OnChange = [&](TMMEqualizer*) { ++changes; };
    TMMEQFilterList& list = eq.Filters();
    list.Add(new TMMEQFilter);
    EXPECT_EQ(changes, 1);
    list.Items(0)->SetGain(4); // band notification -> FilterChanged -> OnChange
    EXPECT_EQ(changes, 2);
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add(new TMMEQFilter);
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(changes, 2);
    list.EndUpdate();
    EXPECT_EQ(changes, 3);
    list.Clear();
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Items(0), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
}

TEST(EQFilterList, WithoutOwnsItemsRemovedBandsStayWithTheirOwner) {
    // With OwnsItems off, the unique_ptr keeps the band alive after Remove. Remove gives the index
    // it removed from (0), then -1 once the band is absent. A removed band's changes no longer
    // reach the equalizer.
    TMMEqualizer eq;
    int changes = 0;
    eq.OnChange = [&](TMMEqualizer*) { ++changes; };
    eq.Filters().SetOwnsItems(false);
    auto band = std::make_unique<TMMEQFilter>();
    eq.Filters().Add(band.get());
    EXPECT_EQ(eq.Filters().Remove(band.get()), 0);
    EXPECT_EQ(eq.Filters().Remove(band.get()), -1);
    changes = 0;
    band->SetGain(7); // no longer bound to the equalizer
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(band->Gain(), 7);
}

// --- Formats and the stage -----------------------------------------------------------------

struct FormatCase {
    // The name becomes the suffix of the generated test name.
    const char* name;
    TWaveFormat format;
};
class RefusedFormat : public testing::TestWithParam<FormatCase> {};
TEST_P(RefusedFormat, IsInvalidAndChangesNothing) {
    // Accepting 22050 Hz first overrides the 44100 set just before, so the asserts can tell a
    // refused format apart from a merely unchanged sample rate.
    TMMEqualizer eq;
    eq.SetSampleRate(44100);
    const TWaveFormat good = Pcm(22050, 2);
    eq.AcceptFormat(&good);
    try {
        eq.AcceptFormat(&GetParam().format);
        FAIL() << "accepted";
    } catch (const EMMEqualizerError& e) {
        EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
    EXPECT_EQ(eq.SampleRate(), 22050);
    ASSERT_NE(eq.WaveFormat(), nullptr);
    EXPECT_EQ(eq.WaveFormat()->SamplesPerSec, 22050u);
}
// Together with the mono format accepted further down, the rows mark the accepted range: 16 bits,
// one or two channels, the PCM tag, and 4000..100000 Hz inclusive. Each row crosses exactly one of
// these limits.
INSTANTIATE_TEST_SUITE_P(Table, RefusedFormat,
                         testing::Values(FormatCase{"EightBit", Pcm(44100, 2, 8)},
                                         FormatCase{"ThreeChannels", Pcm(44100, 3)},
                                         FormatCase{"NoChannels", Pcm(44100, 0)},
                                         FormatCase{"TwentyFourBit", Pcm(44100, 2, 24)},
                                         FormatCase{"NotPcm", Pcm(44100, 2, 16, 3)},
                                         FormatCase{"Below4000Hz", Pcm(3999, 2)},
                                         FormatCase{"Above100000Hz", Pcm(100001, 2)}),
                         [](const testing::TestParamInfo<FormatCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(EqualizerStage, AcceptedFormatSetsTheSampleRateAndNullIsRecorded) {
    // An accepted format also sets SampleRate. A null format is stored as null, and OpenStage then
    // leaves the stage closed.
    TMMEqualizer eq;
    const TWaveFormat f = Pcm(100000, 1);
    eq.AcceptFormat(&f);
    EXPECT_EQ(eq.SampleRate(), 100000);
    eq.AcceptFormat(nullptr);
    EXPECT_EQ(eq.WaveFormat(), nullptr);
    eq.OpenStage(); // no format: stays closed
    EXPECT_FALSE(eq.IsOpen());
}

TEST(EqualizerStage, ClosedStagePassesBuffersUnchanged) {
    // No format was accepted and no bands were configured, so the stage never opens and PullBuffer
    // returns the source's samples bit for bit.
    const std::vector<int16_t> in = Noise(4096 * 2, 20000, 3u);
    TStreamSource source(in);
    TMMEqualizer eq;
    LinkStages(&source, &eq);
    eq.OpenStage();
    EXPECT_EQ(Pull(eq, in.size()), in);
}

TEST(EqualizerStage, BufferCapacityIsAtLeast64K) {
    // Opening sizes the buffer to the larger of SetBufferSize and 65536: 8192 gives 65536 and
    // 100000 gives 100000. A new size only takes effect at the next OpenStage.
    TMMEqualizer eq;
    const TWaveFormat f = Pcm(44100, 2);
    eq.AcceptFormat(&f);
    eq.SetBufferSize(8192);
    eq.OpenStage();
    EXPECT_EQ(eq.BufferCapacity(), 65536u);
    eq.CloseStage();
    eq.SetBufferSize(100000);
    eq.OpenStage();
    EXPECT_EQ(eq.BufferCapacity(), 100000u);
}

TEST(EqualizerStage, AllBandsAtZeroDelayBy128AndScale) {
    // An impulse of ±1000 at frame 0 on both channels. With all bands at 0 dB it comes out at
    // interleaved indices 256/257, that is frame 128, scaled to ±997. Every other sample must be
    // exactly zero.
    std::vector<int16_t> in(2 * 2048 * 2, 0);
    in[0] = 1000;
    in[1] = -1000;
    OpenEqualizer c(44100, in);
    ASSERT_EQ(FilterBlockLength(c.Eq.BlockFilter()), 512);
    const std::vector<int16_t> out = Pull(c.Eq, in.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i == 256 ? 997 : i == 257 ? -997 : 0) << i;
}

TEST(EqualizerStage, NoiseThroughTheTenBandsMatchesTheReference) {
    // The gains are stored first and then applied together by UpdateFilters, so the bands are
    // written in list order.
    const std::vector<int16_t> in = Noise(2 * 2048 * 6, 12000, 8u);
    OpenEqualizer c(44100, in);
    const float gains[10] = {3, -2, 5, -6, 1, 8, -9, 4, -3, 2};
    for (int i = 0; i < 10; ++i)
        c.Eq.Filters()[i]->SetGain(gains[i]);
    c.Eq.UpdateFilters();
    // Bins at 44100 Hz and N = 512; the later band owns each shared edge bin.
    const std::vector<double> bins = reference::BinGains(512, {{0, 1, 3},
                                                               {1, 2, -2},
                                                               {2, 5, 5},
                                                               {5, 9, -6},
                                                               {9, 23, 1},
                                                               {23, 52, 8},
                                                               {52, 104, -9},
                                                               {104, 150, 4},
                                                               {150, 209, -3},
                                                               {209, 256, 2}});
    // Hamming matches the default window shown by StartsWithItsDefaults. Each channel is compared
    // separately against the reference convolution, allowing one unit of rounding.
    const auto h = reference::Kernel(512, bins, reference::Window::Hamming);
    const std::vector<int16_t> out = Pull(c.Eq, in.size());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(MaxDifference(reference::Channel(out, 2, ch),
                                reference::Filter(reference::Channel(in, 2, ch), h)),
                  1);
}

TEST(EqualizerStage, PushBufferFiltersThenHandsOn) {
    // The impulse sits at index 2, the left sample of frame 1, so it reappears 128 frames (256
    // samples) later at index 258. PushBuffer filters in place without StartStage and hands on the
    // same sample count.
    std::vector<int16_t> in(2 * 2048, 0);
    in[2] = 1000;
    TMMEqualizer eq;
    ConfigureMainWindowEqualizer(eq);
    TSink sink;
    LinkStages(&eq, &sink);
    const TWaveFormat f = Pcm(44100, 2);
    eq.AcceptFormat(&f);
    eq.OpenStage();
    // A header that claims more than its buffer holds is taken for its buffer only.
    TWaveHeader h{reinterpret_cast<char*>(in.data()), 8192, 8192};
    eq.PushBuffer(h);
    ASSERT_EQ(sink.Received.size(), in.size());
    EXPECT_EQ(sink.Received[2 + 256], 997);
}

TEST(EqualizerStage, SingleBandChangeOwnsTheSharedBinUntilUpdateFilters) {
    // Bins are 44100/512 ≈ 86.13 Hz wide, and edges round down: 4500 Hz is 52.2, so bin 52. A
    // single band's change writes only that band's bins, edges inclusive. The last band written
    // owns a shared edge until UpdateFilters restores list order.
    OpenEqualizer c;
    TMMEQFilterList& bands = c.Eq.Filters();
    bands[6]->SetGain(6); // 4500-9000 Hz: bins 52-104
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 52), 6, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 104), 6, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 105), 0, 1e-4);
    bands[5]->SetGain(-3); // 2000-4500 Hz: bins 23-52, applied alone: owns bin 52 now
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 52), -3, 1e-4);
    c.Eq.UpdateFilters(); // list order: band 6 comes later and takes bin 52 back
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 52), 6, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 51), -3, 1e-4);
}

TEST(EqualizerStage, DisabledBandIsWrittenAsZeroAndSkippedByUpdateFilters) {
    // Disabling a band rewrites its bins at 0 dB. UpdateFilters then leaves disabled bands out
    // entirely, so bin 52, shared with band 5, keeps -4 instead of being reset.
    OpenEqualizer c;
    TMMEQFilterList& bands = c.Eq.Filters();
    bands[5]->SetGain(-3);
    bands[6]->SetGain(6);
    bands[6]->SetEnabled(false); // its own notification writes 0 dB over bins 52-104
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 52), 0, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 80), 0, 1e-4);
    bands[5]->SetGain(-4); // re-applies band 5 alone: bin 52 becomes -4
    c.Eq.UpdateFilters();  // band 6 skipped: bin 52 keeps band 5's gain
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 52), -4, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 53), 0, 1e-4);
}

TEST(EqualizerStage, At22050HzTheTopBandsCollapseOntoTheLastBins) {
    // Bins are 22050/512 ≈ 43.07 Hz wide. Band 7 starts at 9000 Hz, which is about 208.98, so bin
    // 208; 207 stays flat. Bands 8 and 9 lie above the 11025 Hz Nyquist and land on bins 255-256,
    // the same way the 8000 Hz case spells out. Band 9 is written last and keeps them.
    OpenEqualizer c(22050);
    EXPECT_EQ(c.Eq.SampleRate(), 22050);
    TMMEQFilterList& bands = c.Eq.Filters();
    bands.BeginUpdate();
    bands[7]->SetGain(5);
    bands[8]->SetGain(-7);
    bands[9]->SetGain(9);
    bands.EndUpdate(); // UpdateFilters
    TEqFFTFilter* f = c.Eq.BlockFilter();
    EXPECT_NEAR(Db(f, 207), 0, 1e-4);
    for (int k = 208; k <= 254; ++k)
        EXPECT_NEAR(Db(f, k), 5, 1e-4) << k;
    EXPECT_NEAR(Db(f, 255), 9, 1e-4);
    EXPECT_NEAR(Db(f, 256), 9, 1e-4);
}

TEST(EqualizerStage, At8000HzBandsSixToNineCollapseTheSameWay) {
    // Band 5 has gain 1, and its upper edge of 4500 Hz is held at the 4000 Hz Nyquist, giving
    // 2000/15.625 = 128 through 256. Bands 6-9 then overwrite bins 255-256, and band 9 (gain 5) is
    // the last to do so.
    OpenEqualizer c(8000); // bins of 15.625 Hz, Nyquist 4000 Hz
    TMMEQFilterList& bands = c.Eq.Filters();
    bands.BeginUpdate();
    for (int i = 5; i <= 9; ++i)
        bands[i]->SetGain(static_cast<float>(i - 4));
    bands.EndUpdate();
    TEqFFTFilter* f = c.Eq.BlockFilter();
    EXPECT_NEAR(Db(f, 128), 1, 1e-4); // band 5: 2000-4000 Hz, bins 128-256
    EXPECT_NEAR(Db(f, 254), 1, 1e-4);
    EXPECT_NEAR(Db(f, 255), 5, 1e-4); // bands 6-9: 3999-4000 Hz, bins 255-256; band 9 last
    EXPECT_NEAR(Db(f, 256), 5, 1e-4);
}

TEST(EqualizerStage, LeftChannelOnlyLeavesTheRightUnchanged) {
    // With chLeft, the right channel must come out bit for bit as it went in. The left channel is
    // compared against band 2 alone, 250-460 Hz, which is bins 2-5 at -12 dB.
    const std::vector<int16_t> in = Noise(2 * 2048 * 4, 15000, 12u);
    OpenEqualizer c(44100, in);
    c.Eq.SetChannel(chLeft);
    c.Eq.Filters()[2]->SetGain(-12);
    const std::vector<int16_t> out = Pull(c.Eq, in.size());
    EXPECT_EQ(reference::Channel(out, 2, 1), reference::Channel(in, 2, 1));
    const auto h =
        reference::Kernel(512, reference::BinGains(512, {{2, 5, -12}}), reference::Window::Hamming);
    EXPECT_LE(MaxDifference(reference::Channel(out, 2, 0),
                            reference::Filter(reference::Channel(in, 2, 0), h)),
              1);
}

TEST(EqualizerStage, OverflowFiresOncePerClippedBuffer) {
    // A full-scale square wave flipping every 40 frames, three buffers long. Pull's 8192-byte
    // buffers each hold 2048 stereo frames. Boosting every band by 20 dB makes each of those
    // buffers clip.
    std::vector<int16_t> in;
    for (size_t t = 0; t < 2048 * 3; ++t)
        for (int ch = 0; ch < 2; ++ch)
            in.push_back((t / 40) % 2 ? -32768 : 32767);
    in.resize(in.size() + 2 * 2048 * 2, 0); // then two buffers of silence (after the tail)
    in.resize(in.size() + 2 * 2048, 0);
    OpenEqualizer c(44100, in);
    int overflows = 0;
    c.Eq.OnPcmOverflow = [&](TMMEqualizer* e) {
        EXPECT_EQ(e, &c.Eq);
        ++overflows;
    };
    for (int i = 0; i < 10; ++i)
        c.Eq.Filters()[i]->SetGain(20);
    Pull(c.Eq, 2 * 2048 * 3);
    // One event per clipped buffer, not per clipped sample. Of the next three buffers only the
    // first clips, because the overlap tail of the last loud block carries into it.
    EXPECT_EQ(overflows, 3);
    Pull(c.Eq, 2 * 2048 * 3);
    EXPECT_EQ(overflows, 4); // the tail of the last loud block spills into the next buffer
}

TEST(EqualizerThreaded, OverflowOnAWorkerThreadRunsThroughTheMainThreadRunner) {
    // The runner counts its calls and then runs the call at once on the calling thread. Only a
    // thread registered as a stage worker sends the overflow through it; an unregistered caller
    // reaches OnPcmOverflow directly. Both calls end in the handler, so the count is 2.
    struct Log {
        int runs = 0;
    } log;
    SetMainThreadRunner(
        [](void* context, void (*call)(void*), void* argument) {
            ++static_cast<Log*>(context)->runs;
            call(argument);
        },
        &log);
    TMMEqualizer eq;
    int overflows = 0;
    eq.OnPcmOverflow = [&](TMMEqualizer*) { ++overflows; };
    eq.PcmOverflow(); // not a worker: direct
    EXPECT_EQ(log.runs, 0);
    std::thread worker([&] {
        RegisterStageWorkerThread(true);
        eq.PcmOverflow();
        RegisterStageWorkerThread(false);
    });
    worker.join();
    SetMainThreadRunner(nullptr, nullptr);
    EXPECT_EQ(log.runs, 1);
    EXPECT_EQ(overflows, 2);
}

TEST(EqualizerStage, SwitchingOffPassesBuffersAndSwitchingOnStartsFromSilence) {
    // After filtering, switching off hands the input through unchanged and without delay: samples
    // 8192 onward match the source exactly. Switching on again drops the old overlap tail, so from
    // there the output equals the reference filter started fresh on the rest of the input. Band 4,
    // 800-2000 Hz, is bins 9-23.
    const std::vector<int16_t> in = Noise(2 * 2048 * 8, 12000, 21u);
    OpenEqualizer c(44100, in);
    c.Eq.Filters()[4]->SetGain(-8);
    Pull(c.Eq, 2 * 2048 * 2); // filtered, leaves an overlap tail
    c.Eq.SetEnabled(false);
    const std::vector<int16_t> passed = Pull(c.Eq, 2 * 2048 * 2);
    EXPECT_TRUE(std::equal(passed.begin(), passed.end(), in.begin() + 2 * 2048 * 2));
    c.Eq.SetEnabled(true);
    const std::vector<int16_t> out = Pull(c.Eq, 2 * 2048 * 4);
    const std::vector<int16_t> rest(in.begin() + 2 * 2048 * 4, in.end());
    const auto h =
        reference::Kernel(512, reference::BinGains(512, {{9, 23, -8}}), reference::Window::Hamming);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(MaxDifference(reference::Channel(out, 2, ch),
                                reference::Filter(reference::Channel(rest, 2, ch), h)),
                  1);
}

TEST(EqualizerStage, FFTLengthChangeWhileOpenRebuildsAndReappliesTheBands) {
    // A new length while open rebuilds the block filter at once and reapplies the stored gains.
    // 3000 becomes 2048, and bins shrink to 44100/1024 ≈ 43.07 Hz, so band 6 moves to bins
    // 104-207, with 208 going to band 7.
    OpenEqualizer c;
    c.Eq.Filters()[6]->SetGain(6);
    c.Eq.SetFFTLength(3000);
    EXPECT_EQ(c.Eq.FFTLength(), 2048);
    ASSERT_EQ(FilterBlockLength(c.Eq.BlockFilter()), 1024);
    // 43.06640625 Hz bins: 4500-9000 Hz is bins 104-208.
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 103), 0, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 104), 6, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 207), 6, 1e-4);
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 208), 0, 1e-4); // shared with band 7, which comes later
    EXPECT_EQ(FilterWindow(c.Eq.BlockFilter()), fwHamming);
}

TEST(EqualizerStage, FFTLengthRebuildKeepsTheOpenFormat) {
    // The rebuild uses the rate the stage was opened with (22050 Hz), not the null format accepted
    // afterwards.
    OpenEqualizer c(22050);
    c.Eq.AcceptFormat(nullptr); // a later format does not change the open stream's
    c.Eq.SetFFTLength(64);
    ASSERT_NE(c.Eq.BlockFilter(), nullptr);
    EXPECT_EQ(FilterSampleRate(c.Eq.BlockFilter()), 22050);
    EXPECT_EQ(FilterBlockLength(c.Eq.BlockFilter()), 64);
}

TEST(EqualizerStage, WindowChangeWhileOpenReachesTheBlockFilter) {
    // While open, SetWindow reaches the live filter. While closed, the window is only stored and
    // is used at the next OpenStage.
    OpenEqualizer c;
    c.Eq.SetWindow(fwBlackman);
    EXPECT_EQ(FilterWindow(c.Eq.BlockFilter()), fwBlackman);
    c.Eq.CloseStage();
    c.Eq.SetWindow(fwWelch);
    c.Eq.OpenStage();
    EXPECT_EQ(FilterWindow(c.Eq.BlockFilter()), fwWelch);
}

TEST(EqualizerStage, CloseDiscardsTheFilterAndKeepsTheBands) {
    // StopStage keeps the stage open; only CloseStage discards the filter. Gains changed while
    // closed are kept, and the next OpenStage applies them: band 3, 460-800 Hz, is bins 5-9, so
    // bin 7 reads -6.
    OpenEqualizer c;
    c.Eq.Filters()[3]->SetGain(-5);
    c.Eq.StopStage();
    EXPECT_TRUE(c.Eq.IsOpen());
    c.Eq.CloseStage();
    EXPECT_FALSE(c.Eq.IsOpen());
    EXPECT_EQ(c.Eq.BlockFilter(), nullptr);
    int changes = 0;
    c.Eq.OnChange = [&](TMMEqualizer*) { ++changes; };
    c.Eq.Filters()[3]->SetGain(-6); // closed: only stored and notified
    EXPECT_EQ(changes, 1);
    c.Eq.OpenStage();
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 7), -6, 1e-4); // 460-800 Hz: bins 5-9
}

// --- The band container --------------------------------------------------------------------

TEST(BandContainer, MainWindowTableIsTenFlatBands) {
    // 273 bytes is the header of 15 plus 8 for "Untitled" plus 10 bands of 25 each. The configured
    // equalizer must write back exactly this table.
    const auto& table = MainWindowBandTable();
    EXPECT_EQ(table.size(), 273u);
    TMMEqualizer eq;
    ConfigureMainWindowEqualizer(eq);
    EXPECT_EQ(eq.SampleRate(), 44100);
    EXPECT_EQ(eq.FFTLength(), 512);
    EXPECT_EQ(eq.Description(), "Untitled");
    EXPECT_TRUE(eq.Filters().OwnsItems());
    const float edges[11] = {0, 120, 250, 460, 800, 2000, 4500, 9000, 13000, 18025, 22050};
    ASSERT_EQ(eq.Filters().Count(), 10);
    for (int i = 0; i < 10; ++i) {
        const TMMEQFilter* band = eq.Filters()[i];
        EXPECT_EQ(band->LowFreq(), edges[i]);
        EXPECT_EQ(band->HighFreq(), edges[i + 1]);
        EXPECT_EQ(band->Gain(), 0);
        EXPECT_TRUE(band->Enabled());
    }
    const std::vector<uint8_t> written = eq.WriteBands();
    EXPECT_EQ(written, std::vector<uint8_t>(table.begin(), table.end()));
}

TEST(BandContainer, RoundTripKeepsEveryField) {
    // The list does not own its items, so the bands are kept in unique_ptrs here. The expected
    // size is 15 + 10 + 75 = 100. Reading it into a fresh equalizer must restore OwnsItems, every
    // value and the disabled flag, and must report a single change.
    TMMEqualizer eq;
    eq.SetDescription("Late night");
    eq.SetFFTLength(1024);
    eq.Filters().SetOwnsItems(false);
    std::vector<std::unique_ptr<TMMEQFilter>> owned;
    for (int i = 0; i < 3; ++i) {
        owned.push_back(std::make_unique<TMMEQFilter>());
        owned.back()->SetValues(100.5f * i, 3000.25f + i, -7.5f + i);
        eq.Filters().Add(owned.back().get());
    }
    owned[1]->SetEnabled(false);
    const std::vector<uint8_t> bytes = eq.WriteBands();
    EXPECT_EQ(bytes.size(), 15u + 10 + 3 * 25); // "Late night" is 10 characters

    TMMEqualizer copy;
    int changes = 0;
    copy.OnChange = [&](TMMEqualizer*) { ++changes; };
    copy.ReadBands(bytes.data(), bytes.size());
    EXPECT_EQ(changes, 1); // one batch
    EXPECT_EQ(copy.Description(), "Late night");
    EXPECT_EQ(copy.FFTLength(), 1024);
    EXPECT_FALSE(copy.Filters().OwnsItems());
    ASSERT_EQ(copy.Filters().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.Filters()[i]->LowFreq(), owned[i]->LowFreq());
        EXPECT_EQ(copy.Filters()[i]->HighFreq(), owned[i]->HighFreq());
        EXPECT_EQ(copy.Filters()[i]->Gain(), owned[i]->Gain());
        EXPECT_EQ(copy.Filters()[i]->Enabled(), i != 1);
    }
    EXPECT_EQ(copy.WriteBands(), bytes);
    // The bands the reader made are freed with the list although it does not own its items.
}

TEST(BandContainer, ReadingWhileOpenAppliesTheNewTable) {
    // Reading bands into an open equalizer applies them to the live filter; bin 80 lies inside
    // band 6's bins 52-104.
    OpenEqualizer c;
    TMMEqualizer other;
    ConfigureMainWindowEqualizer(other);
    other.Filters()[6]->SetGain(6);
    const std::vector<uint8_t> bytes = other.WriteBands();
    c.Eq.ReadBands(bytes.data(), bytes.size());
    EXPECT_NEAR(Db(c.Eq.BlockFilter(), 80), 6, 1e-4);
}

// A writable copy of the reference table for the corruption cases below.
std::vector<uint8_t> Table() {
    const auto& t = MainWindowBandTable();
    return {t.begin(), t.end()};
}

// Little-endian, least significant byte first: 1024 is written as 00 04 00 00.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The offsets used below assume the table's layout. The magic starts the table, the description
// length sits at 5, the 2-byte band count at 21-22, and the 25-byte bands start at 23.
struct BadContainer {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
    int bandsAfter; // bands in the list afterwards; -1: the list as it was (2 bands)
};

// A bad magic is refused before anything is read, so the two existing bands survive (-1).
BadContainer WrongMagic() {
    auto b = Table();
    b[2] = 'X';
    return {"WrongMagic", b, "Invalid Object stream", -1};
}
// Two bytes cannot even hold the magic; this is rejected as an invalid stream, not as a read
// error.
BadContainer ShorterThanTheMagic() {
    return {"ShorterThanTheMagic", {'E', 'Q'}, "Invalid Object stream", -1};
}
BadContainer Empty() {
    return {"Empty", {}, "Invalid Object stream", -1};
}
// The class name follows a one-byte length in each band, hence +1. The two bands before it are
// read and kept.
BadContainer UnknownClass() {
    auto b = Table();
    std::memcpy(b.data() + 23 + 2 * 25 + 1, "TMMXYFilter", 11); // the third band
    return {"UnknownClass", b, "Class <TMMXYFilter> not registered", 2};
}
BadContainer NegativeBandCount() {
    // Bytes FF FF read as the signed count -1. It is refused as invalid after the list was
    // cleared, so 0 bands remain.
    auto b = Table();
    b[21] = 0xff;
    b[22] = 0xff;
    return {"NegativeBandCount", b, "Invalid Object stream", 0};
}
BadContainer HugeBandCount() {
    // All 10 real bands are read before the stream runs dry on the 11th, so 10 remain.
    auto b = Table();
    b[21] = 0xff;
    b[22] = 0x7f; // 32767 announced, 10 present
    return {"HugeBandCount", b, "Stream read error", 10};
}
BadContainer HugeDescription() {
    // The length points far past the end, so the read fails before any band is reached and the
    // list is left empty.
    auto b = Table();
    Put32(b, 5, 0x7fffffff);
    return {"HugeDescription", b, "Stream read error", 0};
}
BadContainer LongTag() {
    // Only the message prefix is checked, since the rest depends on the bytes the oversized tag
    // swallows.
    auto b = Table();
    b[23] = 200; // a tag running past the end of the bands
    return {"LongTag", b, "Class <TMMEQFilter", 0};
}

class BadBandContainer : public testing::TestWithParam<BadContainer> {};

TEST_P(BadBandContainer, FailsWithItsErrorAndStillEndsTheBatch) {
    // Whatever the failure, ReadBands must end its batch: exactly one OnChange, and the next Add
    // notifies normally. The exception type is checked against the message prefix: "Class..."
    // means EClassNotFound, anything else EStreamError.
    const BadContainer& c = GetParam();
    TMMEqualizer eq;
    eq.Filters().Add(new TMMEQFilter);
    eq.Filters().Add(new TMMEQFilter);
    int changes = 0;
    eq.OnChange = [&](TMMEqualizer*) { ++changes; };
    try {
        eq.ReadBands(c.bytes.data(), c.bytes.size());
        FAIL() << "read";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        if (std::string(c.message).rfind("Class", 0) == 0) {
            EXPECT_NE(dynamic_cast<const EClassNotFound*>(&e), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<const EStreamError*>(&e), nullptr);
        }
    }
    EXPECT_EQ(eq.Filters().Count(), c.bandsAfter < 0 ? 2 : c.bandsAfter);
    EXPECT_EQ(changes, 1); // the batch ended
    eq.Filters().Add(new TMMEQFilter);
    EXPECT_EQ(changes, 2); // and notifications are back
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBandContainer,
                         testing::Values(WrongMagic(), ShorterThanTheMagic(), Empty(),
                                         UnknownClass(), NegativeBandCount(), HugeBandCount(),
                                         HugeDescription(), LongTag()),
                         [](const testing::TestParamInfo<BadContainer>& p) {
                             return std::string(p.param.name);
                         });

TEST(BandContainer, EveryTruncationFailsAndKeepsTheBandsReadSoFar) {
    // Every shorter length must fail. Under 4 bytes it is an invalid stream, otherwise a read
    // error, and the list keeps only the whole bands read. For example, 100 bytes gives (100 - 23)
    // / 25 = 3 bands, and 22 bytes gives none.
    const std::vector<uint8_t> full = Table();
    for (size_t size = 0; size < full.size(); ++size) {
        TMMEqualizer eq;
        try {
            eq.ReadBands(full.data(), size);
            FAIL() << "read " << size << " bytes";
        } catch (const EStreamError& e) {
            EXPECT_STREQ(e.what(), size < 4 ? "Invalid Object stream" : "Stream read error")
                << size;
        }
        const int whole = size < 23 ? 0 : static_cast<int>((size - 23) / 25);
        EXPECT_EQ(eq.Filters().Count(), whole) << size;
    }
}

TEST(BandContainer, DescriptionLengthZeroOrNegativeKeepsTheDescription) {
    // A minimal stream: the five-byte magic, the description length at 5, FFTLength at 9, and a
    // zero band count at 13-14. A length of zero or below reads no text and keeps the old
    // description, but FFTLength is still taken.
    for (int32_t length : {0, -5}) {
        std::vector<uint8_t> b = {'E', 'Q', 'U', 0, 1};
        b.resize(9);
        Put32(b, 5, length);
        b.resize(15);
        Put32(b, 9, 1024); // FFTLength
        b[13] = 0;         // no bands
        b[14] = 0;
        TMMEqualizer eq;
        eq.SetDescription("Mine");
        eq.ReadBands(b.data(), b.size());
        EXPECT_EQ(eq.Description(), "Mine");
        EXPECT_EQ(eq.FFTLength(), 1024);
    }
}

// Only the reported class name differs from a normal band, which is enough to make the writer
// refuse it.
class TUnregisteredBand : public TMMEQFilter {
public:
    std::string ClassName() const override { return "TMyBand"; }
};

TEST(BandContainer, WritingNeedsRegisteredBandsOnly) {
    // Writing fails on the first band whose class is not registered, and on a null entry in the
    // list.
    TMMEqualizer eq;
    eq.Filters().Add(new TUnregisteredBand);
    try {
        eq.WriteBands();
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Source Class <TMyBand> not registered");
    }
    eq.Filters().Clear();
    eq.Filters().Add(nullptr);
    try {
        eq.WriteBands();
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Nil Source Class!");
    }
}

// --- Threads -------------------------------------------------------------------------------

// The main thread moves band gains, switches Enabled and Channel; a device thread pulls buffers.
// Afterwards the equalizer must still filter exactly.
TEST(EqualizerThreaded, BandGainsMoveWhileBuffersStream) {
    // The source stream is pulled only at the end. The worker uses PushBuffer, which does not draw
    // from the source, so the final comparison starts at sample 0.
    const std::vector<int16_t> in = Noise(2 * 2048 * 8, 8000, 41u);
    OpenEqualizer c(44100, in);
    std::atomic<bool> done{false};
    std::atomic<int> pulled{0};
    std::thread device([&] {
        RegisterStageWorkerThread(true);
        // 4096 samples fill exactly 8192 bytes. The buffer is refilled every round so each push
        // starts from the same input, whatever the previous push left in it.
        std::vector<int16_t> buffer(4096);
        while (!done.load()) {
            std::fill(buffer.begin(), buffer.end(), int16_t{3000});
            TWaveHeader h{reinterpret_cast<char*>(buffer.data()), 8192, 8192};
            c.Eq.PushBuffer(h); // filters without asking the source
            ++pulled;
        }
        RegisterStageWorkerThread(false);
    });
    // At least 400 changes, and more until the worker has pushed 50 buffers, so the two threads
    // are sure to overlap. Gains run from -20 to 20. Enabled flips every 50 rounds, and Channel
    // switches every 70: round 0 chooses chRight and round 70 chBoth.
    for (int i = 0; i < 400 || pulled.load() < 50; ++i) {
        c.Eq.Filters()[i % 10]->SetGain(static_cast<float>(i % 41 - 20));
        if (i % 50 == 0)
            c.Eq.SetEnabled(!c.Eq.Enabled());
        if (i % 70 == 0)
            c.Eq.SetChannel(i % 140 ? chBoth : chRight);
    }
    done = true;
    device.join();

    // Both channels are restored and switched off and on, which drops any overlap left by the
    // worker. The new gains are then applied in list order, so the output must match the reference
    // computed from scratch.
    c.Eq.SetChannel(chBoth);
    c.Eq.SetEnabled(false);
    c.Eq.SetEnabled(true); // starts from silence
    for (int i = 0; i < 10; ++i)
        c.Eq.Filters()[i]->SetGain(static_cast<float>(i - 5));
    c.Eq.UpdateFilters();
    const std::vector<double> bins = reference::BinGains(512, {{0, 1, -5},
                                                               {1, 2, -4},
                                                               {2, 5, -3},
                                                               {5, 9, -2},
                                                               {9, 23, -1},
                                                               {23, 52, 0},
                                                               {52, 104, 1},
                                                               {104, 150, 2},
                                                               {150, 209, 3},
                                                               {209, 256, 4}});
    const auto h = reference::Kernel(512, bins, reference::Window::Hamming);
    const std::vector<int16_t> out = Pull(c.Eq, in.size());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE(MaxDifference(reference::Channel(out, 2, ch),
                                reference::Filter(reference::Channel(in, 2, ch), h)),
                  1);
}

} // namespace
