// FFT routines and window functions of the equalizer's block filter.
//
// Complex data is held as interleaved (real, imaginary) single-precision pairs. A plan is made
// once per transform length and may be shared by any number of threads, since a transform only
// reads it. The transforms allocate nothing and take no lock; they run on the calling thread.
//
// The transform itself is a Stockham sequence of radix-4 passes ending in a radix-8, radix-4 or
// radix-2 pass for lengths up to 1024 (the block filter's longest), vectorised with AVX2/FMA
// when the processor has them (checked once at run time); longer transforms are a radix-2
// in-place decimation in frequency followed by the bit-reversal permutation.
#pragma once

enum TMMFFTWindow {
    fwRectangular,
    fwHamming,
    fwHanning,
    fwBlackman,
    fwGaussian,
    fwWelch,
    fwParzen
};

// Tables of one transform length N = 2^m: 1/N, the bit-reversal table (entry i is i with its m
// low bits reversed), the N/2 twiddle factors e^(-2*pi*i*k/N), and the per-pass twiddles of the
// radix-4 passes.
struct TFFTPlan;

// A plan for 2^m points; nullptr unless 1 <= m <= 31, or when memory is short.
TFFTPlan* CreateFFTPlan(int m);

// Releases the plan and its tables. nullptr is ignored.
void FreeFFTPlan(TFFTPlan* plan);

// Transforms the plan's N complex values in data in place, output in natural order.
//   mode -1: x[n] = (1/N) * sum X[k] e^(+2*pi*i*k*n/N)  (inverse, scaled)
//   other:   X[k] = sum x[n] e^(-2*pi*i*k*n/N)          (forward), then scaled by 1/N when the
//            mode is negative (-2).
// data needs no particular alignment.
void ComplexFFT(const TFFTPlan* plan, float* data, int mode);

// data[k] := data[k] * coefficients[k] (complex product) for k = 0..n-1.
void ComplexMultiply(int n, float* data, const float* coefficients);

// The window of the given kind at sample j of a window of width M (see the table in MMFFT.cpp).
// Every kind is exactly 1 at j = M/2 for even M. Unknown kinds give 1.
float WindowValue(TMMFFTWindow kind, int j, int M);

// The transform length of a plan (2^m).
long long FFTPlanLength(const TFFTPlan* plan);

// Whether the transforms use the processor's AVX2/FMA units. They do when the processor has
// them, unless SetFFTVectorUnit(false) asked for the portable code (tests compare both; the
// results agree within single-precision rounding).
bool FFTVectorUnitInUse();
void SetFFTVectorUnit(bool allowed);
