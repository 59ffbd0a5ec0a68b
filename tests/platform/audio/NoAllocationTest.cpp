// The device threads allocate nothing while they stream: this binary counts every C++ allocation
// made on a registered stage worker thread.
#include "equalizer/AudioMonitorBackend.h"
#include "tests/platform/audio/AlsaFileSink.h"
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Set only around the measured part of the test, so allocations made while threads start and stop
// are not counted.
std::atomic<bool> Counting{false};
// Allocations counted on stage worker threads while Counting is set.
std::atomic<long> WorkerAllocations{0};
} // namespace

namespace {

// Every new form ends here. An allocation is counted only when counting is on and the calling
// thread is a registered stage worker; other threads allocate uncounted.
void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (Counting.load(std::memory_order_relaxed) && IsStageWorkerThread())
        WorkerAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return a null pointer, which AllocateOrThrow would turn into bad_alloc. Asking
    // for one byte avoids that.
    if (size == 0)
        size = 1;
    // malloc already meets alignments up to max_align_t. aligned_alloc needs the size to be a
    // multiple of the alignment, so the size is rounded up: size 100 with alignment 64 gives (100
    // + 63) / 64 * 64 = 128.
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}

// The throwing forms of new report a null result as std::bad_alloc; the nothrow forms call
// Allocate directly and pass the null pointer on.
void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = Allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace

// Every form of new and delete, so that all of them pair up on malloc and free.
void* operator new(std::size_t n) {
    return AllocateOrThrow(n);
}
void* operator new[](std::size_t n) {
    return AllocateOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
// Every new form gets its memory from malloc or aligned_alloc, and free releases both. So every
// delete form, sized or aligned, simply frees.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

TEST(SoundThreads, AllocateNothingWhileStreaming) {
    TAlsaFileSink sink;
    EnsureTestApp();
    TCdLine line;
    TInternalCard card;
    // The card records from the CD source, so the line written below is the recording source.
    card.SetRecordSource(TInternalSource::CompactDisc);
    TAudioMonitorBackend backend(line, card);
    TMonitorChain chain;
    chain.SetBackend(&backend);
    chain.WaveIn.SetDeviceID(kCdLineDeviceID);
    chain.WaveOut.SetDeviceID(-1);
    chain.SetMonitorSampleRate(22050); // the resampler too
    chain.Connector.SetEnabled(true);
    chain.StartMonitor();
    // One block of audio, reused for every write, so the test thread does not allocate per step.
    std::vector<int16_t> audio(4704 * 2, 1234);
    auto feed = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            // Each step waits for at least one more output buffer than before the write. Over 3 +
            // 20 + 5 = 28 steps the count reaches at least 28, which the final check relies on.
            const uint64_t want = backend.WaveOut().Buffers() + 1;
            line.Write(audio.data(), 4704);
            ASSERT_TRUE(WaitFor([&] { return backend.WaveOut().Buffers() >= want; }));
        }
    };
    // These first steps are left uncounted, so allocations made while the threads start up do not
    // count.
    feed(3); // the threads are up and have streamed
    Counting = true;
    feed(20);
    // A slider move redesigns the kernel on this thread, not on the device threads.
    chain.Equalizer.Filters()[3]->SetGain(9);
    feed(5);
    // Turned off before closing, so shutting the threads down is not counted.
    Counting = false;
    chain.CloseMonitor();
    EXPECT_EQ(WorkerAllocations.load(), 0);
    EXPECT_GT(backend.WaveOut().Buffers(), 20u);
}

} // namespace
