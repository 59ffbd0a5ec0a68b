// Speed of the equalizer's DSP core, each figure beside FFTW measured in the same run:
//   - ComplexFFT at N = 512, in place, against fftwf planned with FFTW_MEASURE, in place;
//   - ProcessPCM on 8192-byte 44100 Hz stereo buffers against the same pipeline built on FFTW,
//     and how many times faster than real time it runs;
//   - one kernel design (SetBandGain) and a full UpdateFilters of the ten-band table (its eleven
//     band settings go into one design).
// After the usual table a summary prints the ratios. Run: build/bench/equalizer_bench
#include "equalizer/MMEQ.h"
#include "equalizer/MMFFT.h"
#include "equalizer/MMFFTFlt.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Four bytes per frame (two channels of 16-bit samples), so 8192 bytes are 2048 frames, which at
// 44100 Hz last about 46.4 ms; every x_realtime counter and the summary's real-time figure are
// built on this.
constexpr int kBufferBytes = 8192;
constexpr double kBufferSeconds = 2048.0 / 44100.0; // 2048 stereo frames

// Memory from fftwf_malloc has to go back through fftwf_free, so the work arrays are held by
// unique_ptr with this deleter rather than the default delete.
struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T> using FftwPtr = std::unique_ptr<T, FftwFree>;

// Returns 2n floats as interleaved real and imaginary pairs in [-1, 1). The fixed seed gives every
// run and both transforms the same input.
std::vector<float> RandomComplex(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(2 * static_cast<size_t>(n));
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Fills exactly one 8192-byte buffer (4096 samples, left and right interleaved) with values within
// ±12000; the fixed seed makes both pipelines filter identical noise.
std::vector<int16_t> NoiseBuffer() {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> dist(-12000, 12000);
    std::vector<int16_t> v(kBufferBytes / 2);
    for (int16_t& s : v)
        s = static_cast<int16_t>(dist(rng));
    return v;
}

// --- The transform -------------------------------------------------------------------------
// Each iteration copies the same input into the work array (4 KB, from L1) and transforms it in
// place, so that repeated transforms neither overflow nor sink into denormals. The copy alone is
// measured too and taken off in the summary.

void BM_Copy512(benchmark::State& state) {
    // Measures only the 4 KB refill that the two transform benchmarks also do each iteration.
    // DoNotOptimize and ClobberMemory keep the compiler from dropping the copy, so the summary can
    // take this time off both.
    const std::vector<float> input = RandomComplex(512);
    FftwPtr<float> work(static_cast<float*>(fftwf_malloc(sizeof(float) * 1024)));
    for (auto _ : state) {
        std::memcpy(work.get(), input.data(), sizeof(float) * 1024);
        benchmark::DoNotOptimize(work.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy512);

void BM_ComplexFFT512(benchmark::State& state) {
    const std::vector<float> input = RandomComplex(512);
    FftwPtr<float> work(static_cast<float*>(fftwf_malloc(sizeof(float) * 1024)));
    TFFTPlan* plan = CreateFFTPlan(9);
    for (auto _ : state) {
        std::memcpy(work.get(), input.data(), sizeof(float) * 1024);
        ComplexFFT(plan, work.get(), 1);
        benchmark::DoNotOptimize(work.get());
        benchmark::ClobberMemory();
    }
    FreeFFTPlan(plan);
    // The label records which code path ComplexFFT took in this run, so a ratio can be read
    // against the right implementation.
    state.SetLabel(FFTVectorUnitInUse() ? "AVX2/FMA" : "portable");
}
BENCHMARK(BM_ComplexFFT512);

void BM_FftwComplex512(benchmark::State& state) {
    const std::vector<float> input = RandomComplex(512);
    FftwPtr<fftwf_complex> work(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 512)));
    // The plan is made before the loop because FFTW_MEASURE runs trial transforms on the array
    // during planning; the loop then refills it, and planning time stays out of the measurement.
    const fftwf_plan plan =
        fftwf_plan_dft_1d(512, work.get(), work.get(), FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        // An fftwf_complex is two floats, so the 1024 interleaved floats from RandomComplex fill
        // the 512 complex values in the same order.
        std::memcpy(work.get(), input.data(), sizeof(float) * 1024);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(work.get());
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}
BENCHMARK(BM_FftwComplex512);

// --- The block filter ----------------------------------------------------------------------

// Ten bands at the main window's edges with gains across the slider range.
void ApplyTenBands(TEqFFTFilter* f) {
    // Band i runs from edges[i] to edges[i + 1], so eleven edges bound ten bands; 22050 is half
    // the 44100 Hz rate.
    const float edges[11] = {0, 120, 250, 460, 800, 2000, 4500, 9000, 13000, 18025, 22050};
    const float gains[10] = {6, 3, -2, -6, 0, 4, 9, -3, 2, -12};
    // The whole range is first set to 0, so the ten band gains land on a flat filter.
    SetBandGain(f, 0, 22050, 0);
    for (int i = 0; i < 10; ++i)
        SetBandGain(f, edges[i], edges[i + 1], gains[i]);
}

void BM_ProcessPCM(benchmark::State& state) {
    const TWaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 16};
    TEqFFTFilter* f = CreateFFTFilter(format, 512, 65536);
    ApplyTenBands(f);
    const std::vector<int16_t> source = NoiseBuffer();
    std::vector<int16_t> buffer(source.size());
    for (auto _ : state) {
        // The buffer is restored before each call, so every iteration filters the same noise and
        // never its own earlier output.
        std::memcpy(buffer.data(), source.data(), kBufferBytes);
        benchmark::DoNotOptimize(ProcessPCM(f, chBoth, buffer.data(), kBufferBytes));
        benchmark::ClobberMemory();
    }
    FreeFFTFilter(f);
    // With kIsRate the total audio time (iterations × 46.4 ms) is divided by the run's time: 10000
    // iterations in 0.25 s give about 1857 times real time.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBufferSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessPCM);

// The same pipeline with FFTW's transforms: byte accumulators, per-channel blocks of N samples
// with two half-blocks in one complex transform, the response multiply under a lock, overlap-add,
// truncation, 16-bit limiting and the copy back. The response is designed the same way.
class TFftwBlockFilter {
public:
    TFftwBlockFilter() {
        FScratch.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kN)));
        FForward =
            fftwf_plan_dft_1d(kN, FScratch.get(), FScratch.get(), FFTW_FORWARD, FFTW_MEASURE);
        FBackward =
            fftwf_plan_dft_1d(kN, FScratch.get(), FScratch.get(), FFTW_BACKWARD, FFTW_MEASURE);
        FIn.assign(2 * 65536, 0);
        FOut.assign(2 * 65536, 0);
        DesignTenBands();
    }
    ~TFftwBlockFilter() {
        fftwf_destroy_plan(FForward);
        fftwf_destroy_plan(FBackward);
    }

    // Input is collected in FIn and consumed in groups of kN stereo frames (2048 bytes). An
    // 8192-byte call with nothing left over makes four groups, so in steady state each call
    // returns exactly its own length, delayed.
    bool Process(uint8_t* data, size_t bytes) {
        const std::lock_guard<std::mutex> lock(FStreamLock);
        constexpr size_t frameBytes = 2 * 2 * kN;
        bool clipped = false;
        std::memcpy(FIn.data() + FInCount, data, bytes);
        FInCount += bytes;
        const size_t frames = FInCount / frameBytes;
        for (int ch = 0; ch < 2; ++ch) {
            for (size_t fr = 0; fr < frames; ++fr) {
                // Byte offset of channel ch's first sample in group fr; that channel's samples
                // then lie 4 bytes apart in the interleaved stream.
                const size_t base = 2 * (fr * kN * 2 + ch);
                for (int s = 0; s < kN; ++s) {
                    int16_t v;
                    std::memcpy(&v, FIn.data() + base + 4 * s, 2);
                    FWork[ch][s] = v;
                }
                FilterBlock(ch);
                for (int s = 0; s < kN; ++s) {
                    int32_t v = FWork[ch][s];
                    // The block comes back clamped to -32769..32768, one past each limit, so a
                    // clipped sample still lands outside the int16 range here and sets the flag.
                    if (v > 32767 || v < -32768) {
                        v = std::clamp(v, -32768, 32767);
                        clipped = true;
                    }
                    const int16_t out = static_cast<int16_t>(v);
                    std::memcpy(FOut.data() + FOutCount + base + 4 * s, &out, 2);
                }
            }
        }
        const size_t produced = frames * frameBytes;
        FOutCount += produced;
        FInCount -= produced;
        // The bytes of an incomplete group move to the front and wait for the next call.
        std::memmove(FIn.data(), FIn.data() + produced, FInCount);
        const size_t avail = std::min(bytes, FOutCount);
        // While fewer output bytes exist than were passed in, the front of data is zeroed and the
        // output is placed at its end: a first call of 1000 bytes returns 1000 bytes of silence.
        std::memset(data, 0, bytes - avail);
        std::memcpy(data + bytes - avail, FOut.data(), avail);
        FOutCount -= avail;
        std::memmove(FOut.data(), FOut.data() + avail, FOutCount);
        return clipped;
    }

private:
    static constexpr int kN = 512;

    // Two 256-sample half-blocks share one transform, one as real parts and one as imaginary
    // parts. Because the response comes from a real kernel, the results stay apart in the real and
    // imaginary parts. The zeroed upper half leaves room for each half-block's convolution tail.
    void FilterBlock(int ch) {
        fftwf_complex* s = FScratch.get();
        for (int i = 0; i < kN / 2; ++i) {
            s[i][0] = static_cast<float>(FWork[ch][i]);
            s[i][1] = static_cast<float>(FWork[ch][kN / 2 + i]);
        }
        std::memset(s + kN / 2, 0, sizeof(fftwf_complex) * kN / 2);
        fftwf_execute(FForward);
        {
            const std::lock_guard<std::mutex> lock(FResponseLock);
            for (int k = 0; k < kN; ++k) {
                const float re = s[k][0] * FResponse[k][0] - s[k][1] * FResponse[k][1];
                const float im = s[k][0] * FResponse[k][1] + s[k][1] * FResponse[k][0];
                s[k][0] = re;
                s[k][1] = im;
            }
        }
        fftwf_execute(FBackward);
        // FFTW's backward transform is unnormalized, so the result is scaled by 1/kN.
        constexpr float scale = 1.0f / kN;
        // Overlap-add: the first half adds the tail carried from the previous block, the second
        // half joins the first half-block's tail (real part) to the second half-block's head
        // (imaginary part), and the second half-block's tail is kept for the next block.
        for (int i = 0; i < kN / 2; ++i) {
            FWork[ch][i] = static_cast<int32_t>(
                std::clamp(s[i][0] * scale + FTail[ch][i], -32769.0f, 32768.0f));
            FWork[ch][kN / 2 + i] = static_cast<int32_t>(
                std::clamp((s[kN / 2 + i][0] + s[i][1]) * scale, -32769.0f, 32768.0f));
            FTail[ch][i] = s[kN / 2 + i][1] * scale;
        }
    }

    // Window method with the ten bands' magnitudes, as the engine designs its kernel.
    void DesignTenBands() {
        const double edges[11] = {0, 120, 250, 460, 800, 2000, 4500, 9000, 13000, 18025, 22050};
        const double gains[10] = {6, 3, -2, -6, 0, 4, 9, -3, 2, -12};
        // Bins outside every band keep 10^0.3, which is the value a band at gain 0 gets. A band at
        // gain 6 gets 10^0.6, about 3.98.
        std::vector<double> magnitude(kN / 2 + 1, std::pow(10.0, 0.3));
        // Bins are 44100/512 ≈ 86.13 Hz wide; 120 to 250 Hz covers bins 1 and 2. A bin on a shared
        // edge takes the later band's value.
        for (int b = 0; b < 10; ++b)
            for (int k = static_cast<int>(edges[b] / (44100.0 / kN));
                 k <= std::min(kN / 2, static_cast<int>(edges[b + 1] / (44100.0 / kN))); ++k)
                magnitude[k] = std::pow(10.0, (gains[b] + 6) * 0.05);
        fftwf_complex* s = FScratch.get();
        std::memset(s, 0, sizeof(fftwf_complex) * kN);
        for (int k = 0; k <= kN / 2; ++k) {
            // Only bins 0..256 are filled, halving the DC and top bins, so the real part of the
            // transform comes out as the real kernel. The phase πk/2 puts the kernel's peak at
            // sample 128.
            const double m = magnitude[k] * ((k == 0 || k == kN / 2) ? 0.5 : 1.0);
            s[k][0] = static_cast<float>(m * std::cos(k * std::numbers::pi / 2));
            s[k][1] = static_cast<float>(m * std::sin(k * std::numbers::pi / 2));
        }
        fftwf_execute(FForward);
        for (int n = 0; n < kN; ++n) {
            // The kernel is windowed over samples 0..256 around its peak at 128 and zeroed beyond,
            // which is short enough for the zero-padded half-blocks of FilterBlock.
            s[n][0] = n <= kN / 2 ? WindowValue(fwHamming, n, kN / 2) * s[n][0] : 0.0f;
            s[n][1] = 0.0f;
        }
        fftwf_execute(FForward);
        for (int k = 0; k < kN; ++k) {
            FResponse[k][0] = s[k][0] / kN;
            FResponse[k][1] = s[k][1] / kN;
        }
    }

    FftwPtr<fftwf_complex> FScratch;
    fftwf_plan FForward, FBackward;
    float FResponse[kN][2];
    int32_t FWork[2][kN] = {};
    // Per channel, the second half-block's convolution tail, carried between blocks and between
    // calls to Process.
    float FTail[2][kN / 2] = {};
    std::vector<uint8_t> FIn, FOut;
    size_t FInCount = 0, FOutCount = 0;
    std::mutex FStreamLock, FResponseLock;
};

void BM_FftwProcessPCM(benchmark::State& state) {
    // The filter is built before the loop, so planning and kernel design stay out of the measured
    // time; its accumulators and tails carry over from one iteration to the next.
    auto filter = std::make_unique<TFftwBlockFilter>();
    const std::vector<int16_t> source = NoiseBuffer();
    std::vector<int16_t> buffer(source.size());
    for (auto _ : state) {
        std::memcpy(buffer.data(), source.data(), kBufferBytes);
        benchmark::DoNotOptimize(
            filter->Process(reinterpret_cast<uint8_t*>(buffer.data()), kBufferBytes));
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBufferSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FftwProcessPCM);

// --- Kernel designs ------------------------------------------------------------------------

void BM_SetBandGain(benchmark::State& state) {
    const TWaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 16};
    TEqFFTFilter* f = CreateFFTFilter(format, 512, 65536);
    float gain = 0;
    for (auto _ : state) {
        SetBandGain(f, 4500, 9000, gain);
        // Steps through the 41 values -20..20 and starts again, so no two calls in a row design
        // the same gain.
        gain = gain > 19 ? -20 : gain + 1;
    }
    FreeFFTFilter(f);
}
BENCHMARK(BM_SetBandGain)->Unit(benchmark::kMicrosecond);

void BM_UpdateFilters(benchmark::State& state) {
    TMMEqualizer eq;
    ConfigureMainWindowEqualizer(eq);
    // Gains run from -9 to +9 in steps of 2, one for each of the ten filters.
    for (int i = 0; i < 10; ++i)
        eq.Filters()[i]->SetGain(static_cast<float>(2 * i - 9));
    const TWaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 16};
    eq.AcceptFormat(&format);
    eq.SetBufferSize(kBufferBytes);
    eq.OpenStage();
    for (auto _ : state)
        eq.UpdateFilters();
    eq.CloseStage();
}
BENCHMARK(BM_UpdateFilters)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration (in seconds) for the summary. CPU time, not
// wall time: on a shared machine the wall time also counts the time other processes held the
// core, which says nothing about this code.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    // Only plain iteration runs that succeeded are kept, not aggregates such as mean or median.
    // Dividing by the unit's multiplier turns the per-iteration CPU time into seconds: 3.2
    // reported in microseconds becomes 3.2e-6.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                Seconds[run.benchmark_name()] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments the benchmark library did not consume end the program with status 1 before
    // anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& t = reporter.Seconds;
    // A benchmark left out by a filter has no entry, so its summary line is skipped.
    const auto has = [&](const char* name) { return t.count(name) > 0; };
    std::printf("\nSummary, CPU time per call (targets: FFT <= 2x FFTW, ProcessPCM <= 2x FFTW "
                "and at least 1000x real time)\n");
    if (has("BM_ComplexFFT512") && has("BM_FftwComplex512")) {
        // Without the copy benchmark nothing is taken off, and the adjusted ratio equals the plain
        // one.
        const double copy = has("BM_Copy512") ? t.at("BM_Copy512") : 0.0;
        const double ours = t.at("BM_ComplexFFT512"), fftw = t.at("BM_FftwComplex512");
        std::printf("  ComplexFFT N=512 in place:  %.0f ns vs FFTW %.0f ns: ratio %.2f "
                    "(%.2f without the %.0f ns input copy)\n",
                    ours * 1e9, fftw * 1e9, ours / fftw, (ours - copy) / (fftw - copy), copy * 1e9);
    }
    if (has("BM_ProcessPCM") && has("BM_FftwProcessPCM")) {
        const double ours = t.at("BM_ProcessPCM"), fftw = t.at("BM_FftwProcessPCM");
        std::printf("  ProcessPCM 8192 B stereo:   %.1f us vs FFTW pipeline %.1f us: ratio %.2f; "
                    "%.0fx real time\n",
                    ours * 1e6, fftw * 1e6, ours / fftw, kBufferSeconds / ours);
    }
    if (has("BM_SetBandGain"))
        std::printf("  SetBandGain (one kernel design, N=512): %.2f us\n",
                    t.at("BM_SetBandGain") * 1e6);
    if (has("BM_UpdateFilters"))
        std::printf("  UpdateFilters (flat reset and ten bands, one design): %.1f us\n",
                    t.at("BM_UpdateFilters") * 1e6);
    return 0;
}
