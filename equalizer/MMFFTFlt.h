// The equalizer's FFT block filter: a linear-phase FIR filter designed from per-bin gains and
// applied to interleaved 16-bit PCM by fast convolution with overlap-add.
//
// A filter is made for one wave format (1 or 2 channels, 16 bits), one block length N (the
// largest power of two not above min(requested length, 1024)) and one buffer capacity. Every
// table and both byte accumulators are allocated when it is made; filtering allocates nothing.
//
// Threads: ProcessPCM runs on the audio thread; SetBandGain, SetBinGain, SetFilterWindow and
// ResetFilterState come from the main thread. A kernel design runs under the filter's design
// lock and publishes the new response under a short response lock that every block also takes,
// so a block sees the old or the new response, never a mixture, and the audio thread never waits
// for a design. ProcessPCM and ResetFilterState are serialised by the filter's stream lock.
// FreeFFTFilter must not overlap any other call on the same filter.
#pragma once

#include "equalizer/MMFFT.h"
#include "platform/audio/WaveFormat.h"

#include <cstdint>

enum TMMChannel { chBoth, chLeft, chRight };

class TEqFFTFilter;

// A filter for the format with a flat 0 dB response and the Hamming window. nullptr when memory
// is short, or for a format the filter cannot take (not 1 or 2 channels, not 16 bits, no rate)
// or a requested length below 4. capacityBytes is the largest buffer ProcessPCM takes in one
// pass; larger buffers are filtered in consecutive parts.
TEqFFTFilter* CreateFFTFilter(const TWaveFormat& format, int requestedLength, int capacityBytes);

// Releases the filter, its plan and its locks. nullptr is ignored.
void FreeFFTFilter(TEqFFTFilter* filter);

// Gives the bins from lowHz to highHz (both edge bins included) the gain gainDb and redesigns.
// The edges are first brought into 0..rate/2: a high edge above rate/2 is cut to it, a low edge
// at or above it becomes rate/2 - 1, reversed edges are swapped and equal edges 1 Hz apart.
void SetBandGain(TEqFFTFilter* filter, float lowHz, float highHz, float gainDb);

// Gives bins firstBin..lastBin (inclusive, limited to 0..N/2) the gain gainDb, as the linear
// magnitude 10^((gainDb + 6)/20), and redesigns the kernel. Other bins keep their gains.
void SetBinGain(TEqFFTFilter* filter, int firstBin, int lastBin, float gainDb);

// One band of SetBandGains.
struct TBandGain {
    float LowHz, HighHz, GainDb;
};

// Applies the bands in order, each as SetBandGain would, and designs the kernel once: the
// response is the one the SetBandGain calls one after the other give, and a block never sees
// the steps between them.
void SetBandGains(TEqFFTFilter* filter, const TBandGain* bands, int count);

// Switches the window of the kernel design and redesigns from the unchanged bin gains.
void SetFilterWindow(TEqFFTFilter* filter, TMMFFTWindow window);

// Empties both accumulators and zeroes every channel's block and overlap; the response stays.
// Waits for a ProcessPCM call in progress on another thread.
void ResetFilterState(TEqFFTFilter* filter);

// Filters bytes of interleaved signed 16-bit little-endian PCM in place and returns whether a
// sample had to be limited to the 16-bit range. The data comes back N/4 samples later per
// channel, plus, for buffers that are not whole blocks, zeros at the start of a buffer while
// fewer filtered bytes are waiting than it holds. With chLeft or chRight on a stereo stream only
// that channel is filtered; the other one keeps its samples. nullptr filter: returns false and
// leaves the data alone.
bool ProcessPCM(TEqFFTFilter* filter, TMMChannel channel, void* data, int bytes);

// What a filter was made with, for callers and tests.
int FilterBlockLength(const TEqFFTFilter* filter); // N
int FilterSampleRate(const TEqFFTFilter* filter);
int FilterChannels(const TEqFFTFilter* filter);
TMMFFTWindow FilterWindow(const TEqFFTFilter* filter);

// The linear magnitude of one bin (0..N/2), 0 outside.
float FilterBinMagnitude(const TEqFFTFilter* filter, int bin);
