// FFT routines and window functions of the equalizer's block filter.
//
// Transforms up to kMaxStockhamLength points run as a Stockham auto-sort sequence of radix-4
// passes: each pass reads one buffer and writes the other, so no bit-reversal pass is needed. The
// second buffer lives on the stack (8 KB at most), which keeps the transform free of allocation
// and lets any number of threads share one plan. The last pass (length 8, 4 or 2, no twiddles) also
// applies the 1/N scaling, and lands the result in the caller's array.
//
// Longer transforms use the plan's classic tables: radix-2 decimation in frequency in place,
// then the bit-reversal permutation.
#include "equalizer/MMFFT.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SONMIRA_FFT_X86 1
#define SONMIRA_AVX2 __attribute__((target("avx2,fma")))
#endif

namespace {

constexpr long long kMaxStockhamLength = 1024; // the work array: 8 KB of stack
constexpr int kMaxPasses = 5;

// One twiddled radix-4 pass over sub-transforms of length n, interleaved with stride s.
// w1, w2, w3 hold w^p, w^2p, w^3p for p = 0..n/4-1, w = e^(-2*pi*i/n), as complex pairs.
struct TRadix4Pass {
    long long n = 0;
    long long s = 0;
    const float* w1 = nullptr;
    const float* w2 = nullptr;
    const float* w3 = nullptr;
};

} // namespace

struct TFFTPlan {
    int M = 0;
    long long N = 0;
    float InvN = 0;
    std::unique_ptr<int32_t[]> BitReverse; // N entries
    std::unique_ptr<float[]> Twiddles;     // N/2 complex values
    std::unique_ptr<float[]> PassTwiddles; // the w1/w2/w3 arrays of all passes
    int NumPasses = 0;                     // twiddled radix-4 passes
    TRadix4Pass Passes[kMaxPasses];
    long long FinalLength = 0; // 8, 4 or 2: the last, twiddle-free pass
    long long FinalStride = 0;
};

namespace {

std::atomic<bool> VectorUnitAllowed{true};

bool CpuHasAvx2Fma() {
#ifdef SONMIRA_FFT_X86
    static const bool has = [] {
        __builtin_cpu_init(); // also when first called from a static constructor
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
#else
    return false;
#endif
}

bool UseVectorUnit() {
    return CpuHasAvx2Fma() && VectorUnitAllowed.load(std::memory_order_relaxed);
}

// --- Portable passes -------------------------------------------------------------------------

struct TCpx {
    float re, im;
};

inline TCpx Load(const float* p) {
    return {p[0], p[1]};
}
inline void Store(float* p, TCpx v) {
    p[0] = v.re;
    p[1] = v.im;
}
inline TCpx Add(TCpx a, TCpx b) {
    return {a.re + b.re, a.im + b.im};
}
inline TCpx Sub(TCpx a, TCpx b) {
    return {a.re - b.re, a.im - b.im};
}
inline TCpx MulJ(TCpx a) {
    return {-a.im, a.re};
} // times i
inline TCpx Mul(TCpx a, TCpx w) {
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}
inline TCpx MulConj(TCpx a, TCpx w) {
    return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im};
}

// Forward: y[4p+1] = w1 (a - c - i(b - d)), y[4p+3] = w3 (a - c + i(b - d)).
// Inverse: conjugated twiddles and +i in place of -i.
template <bool Inverse> void Radix4PassPortable(const TRadix4Pass& pass, const float* x, float* y) {
    const long long n1 = pass.n / 4, s = pass.s;
    for (long long p = 0; p < n1; ++p) {
        const TCpx w1 = Load(pass.w1 + 2 * p), w2 = Load(pass.w2 + 2 * p),
                   w3 = Load(pass.w3 + 2 * p);
        for (long long q = 0; q < s; ++q) {
            const TCpx a = Load(x + 2 * (q + s * p));
            const TCpx b = Load(x + 2 * (q + s * (p + n1)));
            const TCpx c = Load(x + 2 * (q + s * (p + 2 * n1)));
            const TCpx d = Load(x + 2 * (q + s * (p + 3 * n1)));
            const TCpx apc = Add(a, c), amc = Sub(a, c), bpd = Add(b, d), jbmd = MulJ(Sub(b, d));
            float* out = y + 2 * (q + s * 4 * p);
            Store(out, Add(apc, bpd));
            if (Inverse) {
                Store(out + 2 * s, MulConj(Add(amc, jbmd), w1));
                Store(out + 4 * s, MulConj(Sub(apc, bpd), w2));
                Store(out + 6 * s, MulConj(Sub(amc, jbmd), w3));
            } else {
                Store(out + 2 * s, Mul(Sub(amc, jbmd), w1));
                Store(out + 4 * s, Mul(Sub(apc, bpd), w2));
                Store(out + 6 * s, Mul(Add(amc, jbmd), w3));
            }
        }
    }
}

// A 4-point transform: forward P1 = (p0 - p2) - i(p1 - p3), P3 = (p0 - p2) + i(p1 - p3).
template <bool Inverse> void Dft4(const TCpx* p, TCpx* r) {
    const TCpx apc = Add(p[0], p[2]), amc = Sub(p[0], p[2]), bpd = Add(p[1], p[3]);
    const TCpx jbmd = MulJ(Sub(p[1], p[3]));
    r[0] = Add(apc, bpd);
    r[1] = Inverse ? Add(amc, jbmd) : Sub(amc, jbmd);
    r[2] = Sub(apc, bpd);
    r[3] = Inverse ? Sub(amc, jbmd) : Add(amc, jbmd);
}

constexpr float kHalfSqrt2 = 0.70710678118654752f;

// The last pass (length 8, 4 or 2, stride s = N/length, no twiddles), scaled; x may equal y.
// Length 8 splits into sums and twiddled differences of the two halves, then two 4-point
// transforms that give the even and the odd outputs.
template <bool Inverse>
void FinalPassPortable(long long length, long long s, const float* x, float* y, float scale) {
    if (length == 8) {
        const TCpx w1 = {kHalfSqrt2, -kHalfSqrt2}, w3 = {-kHalfSqrt2, -kHalfSqrt2};
        for (long long q = 0; q < s; ++q) {
            TCpx a[4], b[4], even[4], odd[4];
            for (int j = 0; j < 4; ++j) {
                const TCpx lo = Load(x + 2 * (q + j * s)), hi = Load(x + 2 * (q + (j + 4) * s));
                a[j] = Add(lo, hi);
                b[j] = Sub(lo, hi);
            }
            b[1] = Inverse ? MulConj(b[1], w1) : Mul(b[1], w1);
            b[2] = Inverse ? MulJ(b[2]) : MulJ(TCpx{-b[2].re, -b[2].im});
            b[3] = Inverse ? MulConj(b[3], w3) : Mul(b[3], w3);
            Dft4<Inverse>(a, even);
            Dft4<Inverse>(b, odd);
            for (int k = 0; k < 4; ++k) {
                Store(y + 2 * (q + 2 * k * s), {even[k].re * scale, even[k].im * scale});
                Store(y + 2 * (q + (2 * k + 1) * s), {odd[k].re * scale, odd[k].im * scale});
            }
        }
        return;
    }
    if (length == 2) {
        for (long long q = 0; q < s; ++q) {
            const TCpx a = Load(x + 2 * q), b = Load(x + 2 * (q + s));
            const TCpx sum = Add(a, b), dif = Sub(a, b);
            Store(y + 2 * q, {sum.re * scale, sum.im * scale});
            Store(y + 2 * (q + s), {dif.re * scale, dif.im * scale});
        }
        return;
    }
    for (long long q = 0; q < s; ++q) {
        const TCpx a = Load(x + 2 * q), b = Load(x + 2 * (q + s));
        const TCpx c = Load(x + 2 * (q + 2 * s)), d = Load(x + 2 * (q + 3 * s));
        const TCpx apc = Add(a, c), amc = Sub(a, c), bpd = Add(b, d), jbmd = MulJ(Sub(b, d));
        const TCpx r[4] = {Add(apc, bpd), Inverse ? Add(amc, jbmd) : Sub(amc, jbmd), Sub(apc, bpd),
                           Inverse ? Sub(amc, jbmd) : Add(amc, jbmd)};
        for (int k = 0; k < 4; ++k)
            Store(y + 2 * (q + k * s), {r[k].re * scale, r[k].im * scale});
    }
}

template <bool Inverse>
void StockhamPortable(const TFFTPlan* plan, float* data, float* work, float scale) {
    float* src = data;
    float* dst = work;
    for (int i = 0; i < plan->NumPasses; ++i) {
        Radix4PassPortable<Inverse>(plan->Passes[i], src, dst);
        std::swap(src, dst);
    }
    FinalPassPortable<Inverse>(plan->FinalLength, plan->FinalStride, src, data, scale);
}

void ComplexMultiplyPortable(int n, float* data, const float* coefficients) {
    for (int k = 0; k < n; ++k)
        Store(data + 2 * k, Mul(Load(data + 2 * k), Load(coefficients + 2 * k)));
}

// --- AVX2/FMA passes -------------------------------------------------------------------------
#ifdef SONMIRA_FFT_X86

// Four complex values per register. Products with a twiddle whose real and imaginary parts are
// spread over all lanes (wr, wi): fmaddsub gives a.re*wr - a.im*wi in the even lanes and
// a.im*wr + a.re*wi in the odd ones; fmsubadd gives the product with the conjugate.
SONMIRA_AVX2 inline __m256 SwapPairs(__m256 a) {
    return _mm256_permute_ps(a, 0xB1);
}

template <bool Conjugate> SONMIRA_AVX2 inline __m256 MulSpread(__m256 a, __m256 wr, __m256 wi) {
    const __m256 t = _mm256_mul_ps(SwapPairs(a), wi);
    return Conjugate ? _mm256_fmsubadd_ps(a, wr, t) : _mm256_fmaddsub_ps(a, wr, t);
}

SONMIRA_AVX2 inline __m256 MulJ(__m256 a) {
    const __m256 evenSign = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    return _mm256_xor_ps(SwapPairs(a), evenSign);
}

// The radix-4 butterfly on four lanes of complex values, twiddles spread per lane.
template <bool Inverse>
SONMIRA_AVX2 inline void Butterfly4(__m256 a, __m256 b, __m256 c, __m256 d, __m256 w1r, __m256 w1i,
                                    __m256 w2r, __m256 w2i, __m256 w3r, __m256 w3i, __m256* r) {
    const __m256 apc = _mm256_add_ps(a, c), amc = _mm256_sub_ps(a, c);
    const __m256 bpd = _mm256_add_ps(b, d), jbmd = MulJ(_mm256_sub_ps(b, d));
    r[0] = _mm256_add_ps(apc, bpd);
    if (Inverse) {
        r[1] = MulSpread<true>(_mm256_add_ps(amc, jbmd), w1r, w1i);
        r[2] = MulSpread<true>(_mm256_sub_ps(apc, bpd), w2r, w2i);
        r[3] = MulSpread<true>(_mm256_sub_ps(amc, jbmd), w3r, w3i);
    } else {
        r[1] = MulSpread<false>(_mm256_sub_ps(amc, jbmd), w1r, w1i);
        r[2] = MulSpread<false>(_mm256_sub_ps(apc, bpd), w2r, w2i);
        r[3] = MulSpread<false>(_mm256_add_ps(amc, jbmd), w3r, w3i);
    }
}

// First pass (stride 1): four consecutive p per register, each lane with its own twiddle; the
// four results of each p are consecutive in y, so the 4 x 4 block of complex values is
// transposed before it is stored.
template <bool Inverse>
SONMIRA_AVX2 void Radix4FirstPassAvx(const TRadix4Pass& pass, const float* x, float* y) {
    const long long n1 = pass.n / 4;
    for (long long p = 0; p < n1; p += 4) {
        const __m256 a = _mm256_loadu_ps(x + 2 * p);
        const __m256 b = _mm256_loadu_ps(x + 2 * (p + n1));
        const __m256 c = _mm256_loadu_ps(x + 2 * (p + 2 * n1));
        const __m256 d = _mm256_loadu_ps(x + 2 * (p + 3 * n1));
        const __m256 w1 = _mm256_loadu_ps(pass.w1 + 2 * p);
        const __m256 w2 = _mm256_loadu_ps(pass.w2 + 2 * p);
        const __m256 w3 = _mm256_loadu_ps(pass.w3 + 2 * p);
        __m256 r[4];
        Butterfly4<Inverse>(a, b, c, d, _mm256_moveldup_ps(w1), _mm256_movehdup_ps(w1),
                            _mm256_moveldup_ps(w2), _mm256_movehdup_ps(w2), _mm256_moveldup_ps(w3),
                            _mm256_movehdup_ps(w3), r);
        const __m256d t0 = _mm256_unpacklo_pd(_mm256_castps_pd(r[0]), _mm256_castps_pd(r[1]));
        const __m256d t1 = _mm256_unpackhi_pd(_mm256_castps_pd(r[0]), _mm256_castps_pd(r[1]));
        const __m256d t2 = _mm256_unpacklo_pd(_mm256_castps_pd(r[2]), _mm256_castps_pd(r[3]));
        const __m256d t3 = _mm256_unpackhi_pd(_mm256_castps_pd(r[2]), _mm256_castps_pd(r[3]));
        float* out = y + 8 * p;
        _mm256_storeu_ps(out, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20)));
        _mm256_storeu_ps(out + 8, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20)));
        _mm256_storeu_ps(out + 16, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31)));
        _mm256_storeu_ps(out + 24, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31)));
    }
}

// Later passes (stride s >= 4): four consecutive q per register, one twiddle for all lanes.
template <bool Inverse>
SONMIRA_AVX2 void Radix4PassAvx(const TRadix4Pass& pass, const float* x, float* y) {
    const long long n1 = pass.n / 4, s = pass.s;
    for (long long p = 0; p < n1; ++p) {
        const __m256 w1r = _mm256_broadcast_ss(pass.w1 + 2 * p);
        const __m256 w1i = _mm256_broadcast_ss(pass.w1 + 2 * p + 1);
        const __m256 w2r = _mm256_broadcast_ss(pass.w2 + 2 * p);
        const __m256 w2i = _mm256_broadcast_ss(pass.w2 + 2 * p + 1);
        const __m256 w3r = _mm256_broadcast_ss(pass.w3 + 2 * p);
        const __m256 w3i = _mm256_broadcast_ss(pass.w3 + 2 * p + 1);
        const float* xa = x + 2 * s * p;
        const float* xb = x + 2 * s * (p + n1);
        const float* xc = x + 2 * s * (p + 2 * n1);
        const float* xd = x + 2 * s * (p + 3 * n1);
        float* out = y + 2 * s * 4 * p;
        for (long long q = 0; q < 2 * s; q += 8) {
            __m256 r[4];
            Butterfly4<Inverse>(_mm256_loadu_ps(xa + q), _mm256_loadu_ps(xb + q),
                                _mm256_loadu_ps(xc + q), _mm256_loadu_ps(xd + q), w1r, w1i, w2r,
                                w2i, w3r, w3i, r);
            _mm256_storeu_ps(out + q, r[0]);
            _mm256_storeu_ps(out + 2 * s + q, r[1]);
            _mm256_storeu_ps(out + 4 * s + q, r[2]);
            _mm256_storeu_ps(out + 6 * s + q, r[3]);
        }
    }
}

template <bool Inverse> SONMIRA_AVX2 inline void Dft4Avx(const __m256* p, __m256* r) {
    const __m256 apc = _mm256_add_ps(p[0], p[2]), amc = _mm256_sub_ps(p[0], p[2]);
    const __m256 bpd = _mm256_add_ps(p[1], p[3]), jbmd = MulJ(_mm256_sub_ps(p[1], p[3]));
    r[0] = _mm256_add_ps(apc, bpd);
    r[1] = Inverse ? _mm256_add_ps(amc, jbmd) : _mm256_sub_ps(amc, jbmd);
    r[2] = _mm256_sub_ps(apc, bpd);
    r[3] = Inverse ? _mm256_sub_ps(amc, jbmd) : _mm256_add_ps(amc, jbmd);
}

template <bool Inverse>
SONMIRA_AVX2 void FinalPassAvx(long long length, long long s, const float* x, float* y,
                               float scale) {
    const __m256 k = _mm256_set1_ps(scale);
    if (length == 8) {
        const __m256 h = _mm256_set1_ps(kHalfSqrt2), minusH = _mm256_set1_ps(-kHalfSqrt2);
        const long long s2 = 2 * s;
        for (long long q = 0; q < s2; q += 8) {
            const float* in = x + q;
            float* out = y + q;
            const __m256 x0 = _mm256_loadu_ps(in), x4 = _mm256_loadu_ps(in + 4 * s2);
            const __m256 x2 = _mm256_loadu_ps(in + 2 * s2), x6 = _mm256_loadu_ps(in + 6 * s2);
            const __m256 a0 = _mm256_add_ps(x0, x4), b0 = _mm256_sub_ps(x0, x4);
            const __m256 a2 = _mm256_add_ps(x2, x6);
            // times w^2 = -i (forward) or +i (inverse)
            const __m256 b2 = Inverse ? MulJ(_mm256_sub_ps(x2, x6)) : MulJ(_mm256_sub_ps(x6, x2));
            const __m256 x1 = _mm256_loadu_ps(in + s2), x5 = _mm256_loadu_ps(in + 5 * s2);
            const __m256 x3 = _mm256_loadu_ps(in + 3 * s2), x7 = _mm256_loadu_ps(in + 7 * s2);
            const __m256 a1 = _mm256_add_ps(x1, x5), a3 = _mm256_add_ps(x3, x7);
            // times w^1 = (1 - i)/sqrt 2 and w^3 = (-1 - i)/sqrt 2 (their conjugates inverse)
            const __m256 b1 = MulSpread<Inverse>(_mm256_sub_ps(x1, x5), h, minusH);
            const __m256 b3 = MulSpread<Inverse>(_mm256_sub_ps(x3, x7), minusH, minusH);
            // 4-point transforms of a (even outputs) and b (odd outputs)
            const __m256 apc = _mm256_add_ps(a0, a2), amc = _mm256_sub_ps(a0, a2);
            const __m256 bpd = _mm256_add_ps(a1, a3), jbmd = MulJ(_mm256_sub_ps(a1, a3));
            _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_add_ps(apc, bpd), k));
            _mm256_storeu_ps(out + 4 * s2, _mm256_mul_ps(_mm256_sub_ps(apc, bpd), k));
            _mm256_storeu_ps(
                out + 2 * s2,
                _mm256_mul_ps(Inverse ? _mm256_add_ps(amc, jbmd) : _mm256_sub_ps(amc, jbmd), k));
            _mm256_storeu_ps(
                out + 6 * s2,
                _mm256_mul_ps(Inverse ? _mm256_sub_ps(amc, jbmd) : _mm256_add_ps(amc, jbmd), k));
            const __m256 cpe = _mm256_add_ps(b0, b2), cme = _mm256_sub_ps(b0, b2);
            const __m256 dpf = _mm256_add_ps(b1, b3), jdmf = MulJ(_mm256_sub_ps(b1, b3));
            _mm256_storeu_ps(out + s2, _mm256_mul_ps(_mm256_add_ps(cpe, dpf), k));
            _mm256_storeu_ps(out + 5 * s2, _mm256_mul_ps(_mm256_sub_ps(cpe, dpf), k));
            _mm256_storeu_ps(
                out + 3 * s2,
                _mm256_mul_ps(Inverse ? _mm256_add_ps(cme, jdmf) : _mm256_sub_ps(cme, jdmf), k));
            _mm256_storeu_ps(
                out + 7 * s2,
                _mm256_mul_ps(Inverse ? _mm256_sub_ps(cme, jdmf) : _mm256_add_ps(cme, jdmf), k));
        }
        return;
    }
    if (length == 2) {
        for (long long q = 0; q < 2 * s; q += 8) {
            const __m256 a = _mm256_loadu_ps(x + q), b = _mm256_loadu_ps(x + 2 * s + q);
            _mm256_storeu_ps(y + q, _mm256_mul_ps(_mm256_add_ps(a, b), k));
            _mm256_storeu_ps(y + 2 * s + q, _mm256_mul_ps(_mm256_sub_ps(a, b), k));
        }
        return;
    }
    for (long long q = 0; q < 2 * s; q += 8) {
        const __m256 a = _mm256_loadu_ps(x + q), b = _mm256_loadu_ps(x + 2 * s + q);
        const __m256 c = _mm256_loadu_ps(x + 4 * s + q), d = _mm256_loadu_ps(x + 6 * s + q);
        const __m256 apc = _mm256_add_ps(a, c), amc = _mm256_sub_ps(a, c);
        const __m256 bpd = _mm256_add_ps(b, d), jbmd = MulJ(_mm256_sub_ps(b, d));
        _mm256_storeu_ps(y + q, _mm256_mul_ps(_mm256_add_ps(apc, bpd), k));
        _mm256_storeu_ps(
            y + 2 * s + q,
            _mm256_mul_ps(Inverse ? _mm256_add_ps(amc, jbmd) : _mm256_sub_ps(amc, jbmd), k));
        _mm256_storeu_ps(y + 4 * s + q, _mm256_mul_ps(_mm256_sub_ps(apc, bpd), k));
        _mm256_storeu_ps(
            y + 6 * s + q,
            _mm256_mul_ps(Inverse ? _mm256_sub_ps(amc, jbmd) : _mm256_add_ps(amc, jbmd), k));
    }
}

// Needs N >= 16, so that the first pass covers whole registers and every stride is >= 4.
template <bool Inverse>
SONMIRA_AVX2 void StockhamAvx(const TFFTPlan* plan, float* data, float* work, float scale) {
    float* src = data;
    float* dst = work;
    for (int i = 0; i < plan->NumPasses; ++i) {
        if (plan->Passes[i].s == 1)
            Radix4FirstPassAvx<Inverse>(plan->Passes[i], src, dst);
        else
            Radix4PassAvx<Inverse>(plan->Passes[i], src, dst);
        std::swap(src, dst);
    }
    FinalPassAvx<Inverse>(plan->FinalLength, plan->FinalStride, src, data, scale);
}

SONMIRA_AVX2 void ComplexMultiplyAvx(int n, float* data, const float* coefficients) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256 a = _mm256_loadu_ps(data + 2 * k);
        const __m256 c = _mm256_loadu_ps(coefficients + 2 * k);
        _mm256_storeu_ps(data + 2 * k,
                         MulSpread<false>(a, _mm256_moveldup_ps(c), _mm256_movehdup_ps(c)));
    }
    if (k < n)
        ComplexMultiplyPortable(n - k, data + 2 * k, coefficients + 2 * k);
}

#endif // SONMIRA_FFT_X86

// --- Long transforms: radix-2 DIF in place and bit reversal ----------------------------------

void Radix2InPlace(const TFFTPlan* plan, float* data, bool inverse, float scale) {
    const long long n = plan->N;
    for (long long len = n; len >= 2; len >>= 1) {
        const long long half = len / 2, step = n / len;
        for (long long start = 0; start < n; start += len) {
            for (long long k = 0; k < half; ++k) {
                const TCpx w = Load(plan->Twiddles.get() + 2 * k * step);
                float* pa = data + 2 * (start + k);
                float* pb = data + 2 * (start + k + half);
                const TCpx a = Load(pa), b = Load(pb);
                Store(pa, Add(a, b));
                Store(pb, inverse ? MulConj(Sub(a, b), w) : Mul(Sub(a, b), w));
            }
        }
    }
    for (long long i = 0; i < n; ++i) {
        const long long j = plan->BitReverse[i];
        if (i < j) {
            const TCpx a = Load(data + 2 * i);
            Store(data + 2 * i, Load(data + 2 * j));
            Store(data + 2 * j, a);
        }
    }
    if (scale != 1.0f)
        for (long long i = 0; i < 2 * n; ++i)
            data[i] *= scale;
}

template <typename T> std::unique_ptr<T[]> AllocateArray(long long count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]());
}

// e^(sign * 2*pi*i*k/n), computed in double precision.
TCpx UnitRoot(long long k, long long n) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

} // namespace

TFFTPlan* CreateFFTPlan(int m) {
    if (m < 1 || m > 31)
        return nullptr;
    std::unique_ptr<TFFTPlan> plan(new (std::nothrow) TFFTPlan);
    if (!plan)
        return nullptr;
    const long long n = 1LL << m;
    plan->M = m;
    plan->N = n;
    plan->InvN = static_cast<float>(1.0 / static_cast<double>(n));
    plan->BitReverse = AllocateArray<int32_t>(n);
    plan->Twiddles = AllocateArray<float>(n);
    if (!plan->BitReverse || !plan->Twiddles)
        return nullptr;
    plan->BitReverse[0] = 0;
    for (long long i = 1; i < n; ++i)
        plan->BitReverse[i] =
            static_cast<int32_t>((plan->BitReverse[i >> 1] >> 1) | ((i & 1) << (m - 1)));
    for (long long k = 0; k < n / 2; ++k)
        Store(plan->Twiddles.get() + 2 * k, UnitRoot(k, n));

    if (n <= kMaxStockhamLength) {
        // Passes of length n, n/4, ... while longer than 8; each needs 3 * n/4 twiddles.
        long long total = 0;
        for (long long len = n; len > 8; len /= 4)
            total += 3 * (len / 4);
        plan->PassTwiddles = AllocateArray<float>(2 * total + 2);
        if (!plan->PassTwiddles)
            return nullptr;
        float* table = plan->PassTwiddles.get();
        long long len = n;
        for (; len > 8; len /= 4) {
            TRadix4Pass& pass = plan->Passes[plan->NumPasses++];
            const long long n1 = len / 4;
            pass.n = len;
            pass.s = n / len;
            pass.w1 = table;
            pass.w2 = table + 2 * n1;
            pass.w3 = table + 4 * n1;
            for (long long p = 0; p < n1; ++p) {
                Store(table + 2 * p, UnitRoot(p, len));
                Store(table + 2 * (n1 + p), UnitRoot(2 * p, len));
                Store(table + 2 * (2 * n1 + p), UnitRoot(3 * p, len));
            }
            table += 6 * n1;
        }
        plan->FinalLength = len;
        plan->FinalStride = n / len;
    }
    return plan.release();
}

void FreeFFTPlan(TFFTPlan* plan) {
    delete plan;
}

long long FFTPlanLength(const TFFTPlan* plan) {
    return plan ? plan->N : 0;
}

void ComplexFFT(const TFFTPlan* plan, float* data, int mode) {
    if (!plan || !data)
        return;
    const bool inverse = mode == -1;
    const float scale = mode < 0 ? plan->InvN : 1.0f;
    if (plan->N > kMaxStockhamLength) {
        Radix2InPlace(plan, data, inverse, scale);
        return;
    }
    alignas(64) float work[2 * kMaxStockhamLength];
#ifdef SONMIRA_FFT_X86
    if (plan->N >= 16 && UseVectorUnit()) {
        if (inverse)
            StockhamAvx<true>(plan, data, work, scale);
        else
            StockhamAvx<false>(plan, data, work, scale);
        return;
    }
#endif
    if (inverse)
        StockhamPortable<true>(plan, data, work, scale);
    else
        StockhamPortable<false>(plan, data, work, scale);
}

void ComplexMultiply(int n, float* data, const float* coefficients) {
#ifdef SONMIRA_FFT_X86
    if (UseVectorUnit()) {
        ComplexMultiplyAvx(n, data, coefficients);
        return;
    }
#endif
    ComplexMultiplyPortable(n, data, coefficients);
}

// Windows of width M, evaluated at sample j (the kernel design uses M = N/2, j = 0..M):
//   rectangular 1; Hamming 0.54 - 0.46 cos(2 pi j/M); Hanning 0.5 - 0.5 cos(2 pi j/M);
//   Blackman 0.42 - 0.5 cos(2 pi j/M) + 0.08 cos(4 pi j/M); Gaussian exp(-5 (2j - M)^2 / M^2);
//   Welch 1 - ((2j - M)/(M + 1))^2; Parzen 1 - |2j - M|/(M + 1).
float WindowValue(TMMFFTWindow kind, int j, int M) {
    const double pi = std::numbers::pi;
    const double x = static_cast<double>(j), w = static_cast<double>(M);
    switch (kind) {
    case fwHamming:
        return static_cast<float>(0.54 - 0.46 * std::cos(2 * pi * x / w));
    case fwHanning:
        return static_cast<float>(0.5 - 0.5 * std::cos(2 * pi * x / w));
    case fwBlackman:
        return static_cast<float>(0.42 - 0.5 * std::cos(2 * pi * x / w) +
                                  0.08 * std::cos(4 * pi * x / w));
    case fwGaussian: {
        const double d = 2 * x - w;
        return static_cast<float>(std::exp(-5.0 * d * d / (w * w)));
    }
    case fwWelch: {
        const double d = (2 * x - w) / (w + 1);
        return static_cast<float>(1.0 - d * d);
    }
    case fwParzen:
        return static_cast<float>(1.0 - std::fabs(2 * x - w) / (w + 1));
    case fwRectangular:
    default:
        return 1.0f;
    }
}

bool FFTVectorUnitInUse() {
    return UseVectorUnit();
}

void SetFFTVectorUnit(bool allowed) {
    VectorUnitAllowed.store(allowed, std::memory_order_relaxed);
}
