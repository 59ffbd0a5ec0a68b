// The equalizer's FFT block filter.
//
// Kernel design (window method): the bin magnitudes M_k (k = 0..N/2, the two end bins halved)
// with the phase k*pi/2 are transformed forward; the real part of sample n is then
// sum M_k cos(2 pi k (n - N/4) / N), a kernel symmetric about n = N/4. Windowed and cut to the
// N/2 + 1 taps n = 0..N/2, its forward transform scaled by 1/N is the response H that every
// block is multiplied with. A bin at g dB holds 10^((g + 6)/20): the 6 dB make up for the half
// spectrum, so 0 dB everywhere gives y[t] = 0.997631 x[t - N/4].
//
// Blocks: N samples of one channel; the first half goes into the real parts of a complex
// transform, the second half into the imaginary parts. Because the kernel is real the two
// convolutions stay apart, and N/2 samples convolved with N/2 + 1 taps fill exactly N samples,
// so nothing wraps around; the second half of each result is added to the next one (overlap-add).
#include "equalizer/MMFFTFlt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr int kMaxBlockLength = 1024;
constexpr int kTableEntries = kMaxBlockLength + 2; // bins 0..N/2 and blocks of N, with room

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Zero-filled, 64-byte aligned storage for count values of T; empty when memory is short.
template <typename T> std::unique_ptr<T[], FreeDeleter> AllocateZeroed(size_t count) {
    const size_t bytes = std::max<size_t>(64, (count * sizeof(T) + 63) / 64 * 64);
    void* p = std::aligned_alloc(64, bytes);
    if (p)
        std::memset(p, 0, bytes);
    return std::unique_ptr<T[], FreeDeleter>(static_cast<T*>(p));
}

inline int16_t LoadSample(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreSample(uint8_t* p, int16_t v) {
    std::memcpy(p, &v, sizeof v);
}

// trunc(v) toward zero, limited to what a work block needs: anything beyond the 16-bit range
// is only ever limited further, so the value is held at one step outside it.
inline int32_t TruncateSample(float v) {
    if (!(v > -32769.0f))
        return -32769;
    if (!(v < 32768.0f))
        return 32768;
    return static_cast<int32_t>(v);
}

} // namespace

class TEqFFTFilter {
public:
    int Rate = 0;
    int Channels = 0;
    int N = 0;
    int HalfN = 0;
    TFFTPlan* Plan = nullptr;

    // Stream state: touched only under StreamLock.
    size_t AccumulatorSize = 0; // bytes of each accumulator
    size_t ChunkLimit = 0;      // largest part of a buffer taken in one pass
    std::unique_ptr<uint8_t[], FreeDeleter> InputAccumulator;
    std::unique_ptr<uint8_t[], FreeDeleter> OutputAccumulator;
    size_t InputCount = 0;
    size_t OutputCount = 0;
    std::unique_ptr<int32_t[], FreeDeleter> Work[2];
    std::unique_ptr<float[], FreeDeleter> OverlapTail[2];
    std::unique_ptr<float[], FreeDeleter> BlockScratch; // N complex values
    mutable std::mutex StreamLock;

    // Design state: touched only under DesignLock.
    TMMFFTWindow Window = fwHamming;
    std::unique_ptr<float[], FreeDeleter> MagnitudeTable; // bins 0..N/2
    std::unique_ptr<float[], FreeDeleter> WindowTable;    // taps 0..N/2
    std::unique_ptr<float[], FreeDeleter> DesignScratch;  // N complex values
    mutable std::mutex DesignLock;

    // The response every block is multiplied with: written and read under ResponseLock.
    std::unique_ptr<float[], FreeDeleter> ActiveResponse; // N complex values
    mutable std::mutex ResponseLock;

    ~TEqFFTFilter() { FreeFFTPlan(Plan); }
};

namespace {

void ComputeWindowTable(TEqFFTFilter* f) {
    for (int n = 0; n <= f->HalfN; ++n)
        f->WindowTable[n] = WindowValue(f->Window, n, f->HalfN);
}

// Builds the response from MagnitudeTable and WindowTable into DesignScratch, then publishes it.
// Runs under DesignLock.
void DesignKernel(TEqFFTFilter* f) {
    const int n = f->N, half = f->HalfN;
    float* s = f->DesignScratch.get();
    std::memset(s, 0, sizeof(float) * 2 * static_cast<size_t>(n));
    // M_k (cos(k pi/2) + i sin(k pi/2)): the phase cycles through 1, i, -1, -i exactly.
    for (int k = 0; k <= half; ++k) {
        float m = f->MagnitudeTable[k];
        if (k == 0 || k == half)
            m *= 0.5f;
        switch (k & 3) {
        case 0:
            s[2 * k] = m;
            break;
        case 1:
            s[2 * k + 1] = m;
            break;
        case 2:
            s[2 * k] = -m;
            break;
        default:
            s[2 * k + 1] = -m;
            break;
        }
    }
    ComplexFFT(f->Plan, s, 1);
    for (int t = 0; t <= half; ++t) {
        s[2 * t] *= f->WindowTable[t];
        s[2 * t + 1] = 0.0f;
    }
    std::memset(s + 2 * (half + 1), 0, sizeof(float) * 2 * static_cast<size_t>(n - half - 1));
    ComplexFFT(f->Plan, s, -2);

    const std::lock_guard<std::mutex> lock(f->ResponseLock);
    std::memcpy(f->ActiveResponse.get(), s, sizeof(float) * 2 * static_cast<size_t>(n));
}

// Filters channel ch's work block of N samples in place, carrying the overlap tail.
void FilterBlock(TEqFFTFilter* f, int ch) {
    const int n = f->N, half = f->HalfN;
    float* s = f->BlockScratch.get();
    int32_t* work = f->Work[ch].get();
    float* tail = f->OverlapTail[ch].get();
    for (int i = 0; i < half; ++i) {
        s[2 * i] = static_cast<float>(work[i]);
        s[2 * i + 1] = static_cast<float>(work[half + i]);
    }
    std::memset(s + n, 0, sizeof(float) * static_cast<size_t>(n));
    ComplexFFT(f->Plan, s, 1);
    {
        const std::lock_guard<std::mutex> lock(f->ResponseLock);
        ComplexMultiply(n, s, f->ActiveResponse.get());
    }
    ComplexFFT(f->Plan, s, -1);
    for (int i = 0; i < half; ++i) {
        work[i] = TruncateSample(s[2 * i] + tail[i]);
        work[half + i] = TruncateSample(s[2 * (half + i)] + s[2 * i + 1]);
        tail[i] = s[2 * (half + i) + 1];
    }
}

// One pass of ProcessPCM over at most ChunkLimit bytes. Runs under StreamLock.
bool ProcessChunk(TEqFFTFilter* f, TMMChannel sel, uint8_t* data, size_t bytes) {
    const int c = f->Channels, n = f->N;
    const size_t frameBytes = 2u * static_cast<size_t>(c) * static_cast<size_t>(n);
    bool clipped = false;

    uint8_t* in = f->InputAccumulator.get();
    uint8_t* out = f->OutputAccumulator.get();
    std::memcpy(in + f->InputCount, data, bytes);
    f->InputCount += bytes;
    const size_t frames = f->InputCount / frameBytes;

    const int first = (c == 2 && sel == chRight) ? 1 : 0;
    const int last = sel == chLeft ? 0 : c - 1;
    uint8_t* outEnd = out + f->OutputCount;
    for (int ch = first; ch <= last; ++ch) {
        int32_t* work = f->Work[ch].get();
        for (size_t fr = 0; fr < frames; ++fr) {
            const size_t base = 2 * (fr * static_cast<size_t>(n) * c + ch);
            for (int s = 0; s < n; ++s)
                work[s] = LoadSample(in + base + 2 * static_cast<size_t>(s) * c);
            FilterBlock(f, ch);
            for (int s = 0; s < n; ++s) {
                int32_t v = work[s];
                if (v > 32767 || v < -32768) {
                    v = std::clamp(v, -32768, 32767);
                    clipped = true;
                }
                StoreSample(outEnd + base + 2 * static_cast<size_t>(s) * c,
                            static_cast<int16_t>(v));
            }
        }
    }

    const size_t produced = frames * frameBytes;
    if (produced > 0) {
        f->OutputCount += produced;
        f->InputCount -= produced;
        std::memmove(in, in + produced, f->InputCount);
    }

    // Filtered bytes go to the end of the buffer; what they do not fill becomes silence. With one
    // channel of a stereo stream selected, only that channel's samples are written (every second
    // 16-bit sample, starting with the selected channel), so the other channel passes untouched.
    const size_t avail = std::min(bytes, f->OutputCount);
    const size_t zeros = bytes - avail;
    const bool oneOfTwo = c == 2 && sel != chBoth;
    if (!oneOfTwo) {
        std::memset(data, 0, zeros);
        std::memcpy(data + zeros, out, avail);
    } else {
        for (size_t k = 0; k < zeros; ++k)
            if (static_cast<int>((k / 2) % 2) == first)
                data[k] = 0;
        for (size_t k = 0; k < avail; ++k)
            if (static_cast<int>((k / 2) % 2) == first)
                data[zeros + k] = out[k];
    }
    f->OutputCount -= avail;
    std::memmove(out, out + avail, f->OutputCount);
    return clipped;
}

} // namespace

TEqFFTFilter* CreateFFTFilter(const TWaveFormat& format, int requestedLength, int capacityBytes) {
    if (format.Channels < 1 || format.Channels > 2 || format.BitsPerSample != 16 ||
        format.SamplesPerSec < 1 || format.SamplesPerSec > 0x7fffffffu || requestedLength < 4)
        return nullptr;
    std::unique_ptr<TEqFFTFilter> f(new (std::nothrow) TEqFFTFilter);
    if (!f)
        return nullptr;
    f->Rate = static_cast<int>(format.SamplesPerSec);
    f->Channels = format.Channels;
    int m = 0;
    while (m < 10 && (2 << m) <= std::min(requestedLength, kMaxBlockLength))
        ++m;
    f->N = 1 << m;
    f->HalfN = f->N / 2;
    f->Plan = CreateFFTPlan(m);

    // Both accumulators hold twice the capacity, and never less than two frames, so that a
    // part of up to AccumulatorSize - frame bytes always fits beside a partial frame. Parts are
    // whole frames, so that every part starts with the first channel of a sample.
    const size_t frameBytes = 2u * static_cast<size_t>(f->Channels) * static_cast<size_t>(f->N);
    const size_t capacity = static_cast<size_t>(std::max(capacityBytes, 0));
    f->AccumulatorSize = std::max(2 * capacity, 2 * frameBytes);
    f->ChunkLimit = (f->AccumulatorSize - frameBytes) / frameBytes * frameBytes;
    f->InputAccumulator = AllocateZeroed<uint8_t>(f->AccumulatorSize);
    f->OutputAccumulator = AllocateZeroed<uint8_t>(f->AccumulatorSize);
    for (int ch = 0; ch < 2; ++ch) {
        f->Work[ch] = AllocateZeroed<int32_t>(kTableEntries);
        f->OverlapTail[ch] = AllocateZeroed<float>(kTableEntries);
    }
    f->MagnitudeTable = AllocateZeroed<float>(kTableEntries);
    f->WindowTable = AllocateZeroed<float>(kTableEntries);
    f->ActiveResponse = AllocateZeroed<float>(2 * kTableEntries);
    f->DesignScratch = AllocateZeroed<float>(2 * kTableEntries);
    f->BlockScratch = AllocateZeroed<float>(2 * kTableEntries);
    if (!f->Plan || !f->InputAccumulator || !f->OutputAccumulator || !f->Work[0] || !f->Work[1] ||
        !f->OverlapTail[0] || !f->OverlapTail[1] || !f->MagnitudeTable || !f->WindowTable ||
        !f->ActiveResponse || !f->DesignScratch || !f->BlockScratch)
        return nullptr;

    f->Window = fwHamming;
    ComputeWindowTable(f.get());
    SetBandGain(f.get(), 0.0f, static_cast<float>(f->Rate / 2), 0.0f);
    return f.release();
}

void FreeFFTFilter(TEqFFTFilter* filter) {
    delete filter;
}

namespace {

struct TBinRange {
    int First, Last;
};

// The bins from lowHz to highHz: the edges brought into 0..rate/2, then divided by the bin
// width and truncated toward zero.
TBinRange MapBand(const TEqFFTFilter* filter, float lowHz, float highHz) {
    const float nyquist = static_cast<float>(filter->Rate / 2);
    if (!(lowHz < nyquist))
        lowHz = nyquist - 1.0f;
    if (highHz > nyquist)
        highHz = nyquist;
    if (lowHz > highHz)
        std::swap(lowHz, highHz);
    if (lowHz == highHz)
        highHz = highHz + 1.0f;
    const float binWidth = static_cast<float>(filter->Rate) / static_cast<float>(filter->N);
    // Values beyond the table (or not numbers) only need to stay outside it.
    const auto toBin = [&](float hz) {
        const float b = hz / binWidth;
        if (!(b > -2.0f))
            return -2;
        if (!(b < static_cast<float>(filter->N)))
            return filter->N;
        return static_cast<int>(b);
    };
    return {toBin(lowHz), toBin(highHz)};
}

// Sets the magnitudes of bins first..last (limited to the table). Runs under DesignLock.
void SetBins(TEqFFTFilter* filter, int firstBin, int lastBin, float gainDb) {
    const float magnitude = static_cast<float>(std::pow(10.0, (gainDb + 6.0) * 0.05));
    const int from = std::max(firstBin, 0), to = std::min(lastBin, filter->HalfN);
    for (int b = from; b <= to; ++b)
        filter->MagnitudeTable[b] = magnitude;
}

} // namespace

void SetBandGain(TEqFFTFilter* filter, float lowHz, float highHz, float gainDb) {
    if (!filter)
        return;
    const TBinRange bins = MapBand(filter, lowHz, highHz);
    SetBinGain(filter, bins.First, bins.Last, gainDb);
}

void SetBandGains(TEqFFTFilter* filter, const TBandGain* bands, int count) {
    if (!filter)
        return;
    const std::lock_guard<std::mutex> lock(filter->DesignLock);
    for (int i = 0; i < count; ++i) {
        const TBinRange bins = MapBand(filter, bands[i].LowHz, bands[i].HighHz);
        SetBins(filter, bins.First, bins.Last, bands[i].GainDb);
    }
    DesignKernel(filter);
}

void SetBinGain(TEqFFTFilter* filter, int firstBin, int lastBin, float gainDb) {
    if (!filter)
        return;
    const std::lock_guard<std::mutex> lock(filter->DesignLock);
    SetBins(filter, firstBin, lastBin, gainDb);
    DesignKernel(filter);
}

void SetFilterWindow(TEqFFTFilter* filter, TMMFFTWindow window) {
    if (!filter)
        return;
    const std::lock_guard<std::mutex> lock(filter->DesignLock);
    filter->Window = window;
    ComputeWindowTable(filter);
    DesignKernel(filter);
}

void ResetFilterState(TEqFFTFilter* filter) {
    if (!filter)
        return;
    const std::lock_guard<std::mutex> lock(filter->StreamLock);
    filter->InputCount = 0;
    filter->OutputCount = 0;
    for (int ch = 0; ch < 2; ++ch) {
        std::memset(filter->Work[ch].get(), 0, sizeof(int32_t) * kTableEntries);
        std::memset(filter->OverlapTail[ch].get(), 0, sizeof(float) * kTableEntries);
    }
}

bool ProcessPCM(TEqFFTFilter* filter, TMMChannel channel, void* data, int bytes) {
    if (!filter || !data || bytes <= 0)
        return false;
    const std::lock_guard<std::mutex> lock(filter->StreamLock);
    uint8_t* p = static_cast<uint8_t*>(data);
    size_t left = static_cast<size_t>(bytes);
    bool clipped = false;
    while (left > 0) {
        const size_t part = std::min(left, filter->ChunkLimit);
        clipped = ProcessChunk(filter, channel, p, part) || clipped;
        p += part;
        left -= part;
    }
    return clipped;
}

int FilterBlockLength(const TEqFFTFilter* filter) {
    return filter ? filter->N : 0;
}
int FilterSampleRate(const TEqFFTFilter* filter) {
    return filter ? filter->Rate : 0;
}
int FilterChannels(const TEqFFTFilter* filter) {
    return filter ? filter->Channels : 0;
}

TMMFFTWindow FilterWindow(const TEqFFTFilter* filter) {
    if (!filter)
        return fwHamming;
    const std::lock_guard<std::mutex> lock(filter->DesignLock);
    return filter->Window;
}

float FilterBinMagnitude(const TEqFFTFilter* filter, int bin) {
    if (!filter || bin < 0 || bin > filter->HalfN)
        return 0.0f;
    const std::lock_guard<std::mutex> lock(filter->DesignLock);
    return filter->MagnitudeTable[bin];
}
