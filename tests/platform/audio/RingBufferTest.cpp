// The ring buffer between the recording and the playback side.
#include "platform/audio/RingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Every slot of the ring holds up to this many bytes.
constexpr uint32_t kSize = 64;

struct TRing {
    TMMRingBuffer Ring;
    // The setup runs in this order: slot size, slot count and time-out first, then open, then
    // start. Tests that stop, interrupt or close the ring start from this running state.
    explicit TRing(int count, int timeOut = 0) {
        Ring.SetBufferSize(kSize);
        Ring.SetNumBuffers(count);
        Ring.SetTimeOut(timeOut);
        Ring.OpenStage();
        Ring.StartStage();
    }
    // Pushes a buffer of bytes, every byte `value`.
    void Push(char value, uint32_t bytes = kSize) {
        // The data is always kSize bytes, but only `bytes` of them are declared recorded.
        std::vector<char> data(kSize, value);
        TWaveHeader h{data.data(), kSize, bytes};
        Ring.PushBuffer(h);
    }
    // Pulls one buffer: its first byte and its length, or (0, 0) when none came.
    std::pair<char, uint32_t> Pull() {
        std::vector<char> data(kSize, 0);
        // BytesRecorded starts non-zero, so the pair comes out as (0, 0) only when PullBuffer sets
        // the length to zero.
        TWaveHeader h{data.data(), kSize, 12345};
        Ring.PullBuffer(h);
        return {h.BytesRecorded ? data[0] : char{0}, h.BytesRecorded};
    }
};

using TPull = std::pair<char, uint32_t>;

TEST(RingBuffer, HandsOutBuffersInOrderWithTheirLengths) {
    TRing r(4);
    r.Push('a');
    r.Push('b', 10);
    // Count is the number of queued buffers, before any pull.
    EXPECT_EQ(r.Ring.Count(), 2);
    EXPECT_EQ(r.Pull(), TPull('a', kSize));
    EXPECT_EQ(r.Pull(), TPull('b', 10u));
    EXPECT_EQ(r.Ring.Count(), 0);
}

TEST(RingBuffer, AFullQueueDropsTheNewBufferWithoutWaiting) {
    TRing r(2);
    r.Push('a');
    r.Push('b');
    // With 2 slots and both full, the push must return at once, dropping 'c' and counting one
    // overrun.
    r.Push('c'); // full: dropped, not waited for
    EXPECT_EQ(r.Ring.Overruns(), 1u);
    EXPECT_EQ(r.Pull(), TPull('a', kSize));
    EXPECT_EQ(r.Pull(), TPull('b', kSize));
    // No looping: an empty queue never hands out an old buffer again.
    EXPECT_EQ(r.Pull(), TPull(0, 0u));
    EXPECT_EQ(r.Ring.Underruns(), 1u);
}

TEST(RingBuffer, WrapsAroundItsSlots) {
    TRing r(3);
    std::string seen;
    // Ten buffers pass through three slots, so the slot positions wrap around several times.
    for (char c = 'a'; c <= 'j'; ++c) {
        r.Push(c);
        seen += r.Pull().first;
    }
    EXPECT_EQ(seen, "abcdefghij");
}

TEST(RingBuffer, AWaitingPullTakesTheNextBuffer) {
    // Waits up to 10000 (10 s, in the unit of the 100 s below), so the reader's pull blocks until
    // the push arrives.
    TRing r(4, 10000);
    std::atomic<bool> pulled{false};
    TPull result;
    std::thread reader([&] {
        result = r.Pull();
        pulled = true;
    });
    r.Push('z');
    reader.join();
    EXPECT_EQ(result, TPull('z', kSize));
}

TEST(RingBuffer, InterruptEndsAWaitUntilTheNextStart) {
    TRing r(4, 100000);
    TPull result{'x', 1};
    std::thread reader([&] { result = r.Pull(); });
    // The reader may be waiting already or may not have started. Either way the interrupt must
    // make its pull return empty.
    r.Ring.Interrupt();
    reader.join(); // would hang for 100 s without the interrupt
    EXPECT_EQ(result, TPull(0, 0u));
    EXPECT_EQ(r.Pull(), TPull(0, 0u)); // still answers at once
    // StartStage ends the interrupted state; pulls wait and return buffers again.
    r.Ring.StartStage();
    r.Push('q');
    EXPECT_EQ(r.Pull(), TPull('q', kSize));
}

TEST(RingBuffer, StopHandsOutWhatIsQueuedThenAnswersEmpty) {
    TRing r(4, 100000);
    r.Push('a');
    r.Push('b');
    // Stopping does not discard queued buffers. The pull after them answers empty at once, without
    // waiting the 100 s time-out.
    r.Ring.StopStage();
    EXPECT_EQ(r.Pull(), TPull('a', kSize));
    EXPECT_EQ(r.Pull(), TPull('b', kSize));
    EXPECT_EQ(r.Pull(), TPull(0, 0u));
}

TEST(RingBuffer, ClosedRingTakesAndGivesNothing) {
    TRing r(4, 100000);
    r.Push('a');
    r.Ring.CloseStage();
    // A closed ring drops this push.
    r.Push('b');
    EXPECT_EQ(r.Pull(), TPull(0, 0u));
    // Reopened, it starts empty.
    r.Ring.OpenStage();
    r.Ring.StartStage();
    // The time-out is set to 0 so that the pull on the empty reopened ring returns at once.
    r.Ring.SetTimeOut(0);
    EXPECT_EQ(r.Pull(), TPull(0, 0u));
}

TEST(RingBuffer, AShortDestinationGetsWhatFitsAndOversizedBuffersAreCut) {
    TRing r(2);
    std::vector<char> big(kSize * 2, 'm');
    // 128 bytes are pushed into a ring whose slots hold 64.
    TWaveHeader h{big.data(), kSize * 2, kSize * 2};
    r.Ring.PushBuffer(h);
    std::vector<char> small(16, 0);
    TWaveHeader out{small.data(), 16, 0};
    r.Ring.PullBuffer(out);
    // The destination holds only 16 bytes, so exactly 16 are handed out.
    EXPECT_EQ(out.BytesRecorded, 16u);
    EXPECT_EQ(small[15], 'm');
}

TEST(RingBuffer, ThreadedProducerAndConsumerKeepEveryBufferInOrder) {
    // 40 slots and a 10 s pull time-out, so the reader waits for each buffer instead of seeing it
    // empty.
    TRing r(40, 10000);
    constexpr int kCount = 5000;
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i) {
            std::vector<char> data(kSize);
            // Each buffer carries its index in its first bytes, so the reader can check the order.
            std::memcpy(data.data(), &i, sizeof i);
            TWaveHeader h{data.data(), kSize, kSize};
            // Waits for room itself, so that nothing is dropped.
            while (r.Ring.Count() == 40)
                std::this_thread::yield();
            r.Ring.PushBuffer(h);
        }
    });
    int expected = 0;
    while (expected < kCount) {
        std::vector<char> data(kSize);
        TWaveHeader h{data.data(), kSize, 0};
        r.Ring.PullBuffer(h);
        // A full-length buffer every time means no pull timed out empty.
        ASSERT_EQ(h.BytesRecorded, kSize);
        int got;
        std::memcpy(&got, data.data(), sizeof got);
        ASSERT_EQ(got, expected);
        ++expected;
    }
    writer.join();
    // The writer never pushed into a full queue, so no buffer was dropped.
    EXPECT_EQ(r.Ring.Overruns(), 0u);
}

} // namespace
