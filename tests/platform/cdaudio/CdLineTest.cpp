// The internal CD line: a ring that keeps the newest audio, never makes its writer wait, and lets
// each reader take what arrived since its last read.
#include "platform/audio/CdLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// frames stereo frames numbered from first: left = number, right = its complement.
std::vector<int16_t> Numbered(int first, int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        auto v = static_cast<int16_t>((first + i) & 0x7FFF);
        samples.push_back(v);
        samples.push_back(static_cast<int16_t>(~v));
    }
    return samples;
}

TEST(CdLine, ReaderGetsWhatArrivedSinceItStarted) {
    TCdLine line(1024);
    EXPECT_EQ(line.Capacity(), 1024u);
    line.Write(Numbered(0, 10).data(), 10); // before the reader: not for it
    TCdLineReader reader(line);
    EXPECT_EQ(reader.Available(), 0u);
    line.Write(Numbered(10, 300).data(), 300);
    std::vector<int16_t> out(2 * 500);
    ASSERT_EQ(reader.Read(out.data(), 500), 300u);
    out.resize(600);
    EXPECT_EQ(out, Numbered(10, 300));
    EXPECT_EQ(reader.Read(out.data(), 500), 0u);
    EXPECT_EQ(reader.Dropped(), 0u);
}

TEST(CdLine, AReadTakesAtMostWhatWasAskedAndKeepsTheRest) {
    TCdLine line(1024);
    TCdLineReader reader(line);
    line.Write(Numbered(0, 100).data(), 100);
    std::vector<int16_t> out(2 * 60);
    ASSERT_EQ(reader.Read(out.data(), 60), 60u);
    EXPECT_EQ(out, Numbered(0, 60));
    ASSERT_EQ(reader.Read(out.data(), 60), 40u);
    out.resize(80);
    EXPECT_EQ(out, Numbered(60, 40));
}

TEST(CdLine, WhatNobodyReadIsDroppedOldestFirst) {
    TCdLine line(1024);
    TCdLineReader reader(line);
    for (int i = 0; i < 3000; i += 500)
        line.Write(Numbered(i, 500).data(), 500);
    std::vector<int16_t> out(2 * 4096);
    ASSERT_EQ(reader.Read(out.data(), 4096), 1024u);
    out.resize(2 * 1024);
    EXPECT_EQ(out, Numbered(3000 - 1024, 1024));
    EXPECT_EQ(reader.Dropped(), 3000u - 1024);
}

TEST(CdLine, OneWriteLongerThanTheRingKeepsItsTail) {
    TCdLine line(1024);
    TCdLineReader reader(line);
    line.Write(Numbered(0, 5000).data(), 5000);
    EXPECT_EQ(line.Written(), 5000u);
    std::vector<int16_t> out(2 * 2048);
    ASSERT_EQ(reader.Read(out.data(), 2048), 1024u);
    out.resize(2 * 1024);
    EXPECT_EQ(out, Numbered(5000 - 1024, 1024));
}

TEST(CdLine, ReadersKeepTheirOwnPlaceAndSkip) {
    TCdLine line(1024);
    TCdLineReader a(line), b(line);
    line.Write(Numbered(0, 100).data(), 100);
    std::vector<int16_t> out(2 * 100);
    EXPECT_EQ(a.Read(out.data(), 100), 100u);
    EXPECT_EQ(b.Available(), 100u);
    b.Skip();
    EXPECT_EQ(b.Available(), 0u);
    line.Write(Numbered(100, 5).data(), 5);
    EXPECT_EQ(a.Read(out.data(), 100), 5u);
    EXPECT_EQ(b.Read(out.data(), 100), 5u);
}

// A writer that never waits and a reader racing it: every frame read is a frame that was written
// (its two halves belong together), frames arrive in order, and what is not read is counted.
TEST(CdLine, ConcurrentReaderSeesWholeFramesInOrder) {
    TCdLine line(1024);
    TCdLineReader reader(line);
    constexpr int kTotal = 400000;
    std::thread writer([&] {
        for (int i = 0; i < kTotal; i += 100)
            line.Write(Numbered(i, 100).data(), 100);
    });
    std::vector<int16_t> out(2 * 333);
    uint64_t read = 0;
    bool whole = true, contiguous = true;
    auto take = [&] {
        size_t n = reader.Read(out.data(), 333);
        for (size_t i = 0; i < n; ++i) {
            int16_t left = out[2 * i], right = out[2 * i + 1];
            whole = whole && right == static_cast<int16_t>(~left);
            // One read hands over one unbroken stretch of the stream.
            if (i > 0)
                contiguous = contiguous && ((left - out[2 * i - 2]) & 0x7FFF) == 1;
        }
        read += n;
        return n;
    };
    while (line.Written() < kTotal)
        take();
    writer.join();
    while (take() > 0) {
    }
    EXPECT_TRUE(whole);
    EXPECT_TRUE(contiguous);
    EXPECT_EQ(read + reader.Dropped(), static_cast<uint64_t>(kTotal));
}

} // namespace

namespace {

TEST(CdLinePacing, APacerPublishesHowFarTheLineIsHeardAndWantedAndWakesTheWriter) {
    TCdLine line(1024);
    int wakes = 0;
    int otherWakes = 0;
    const int owner = 0, other = 0;
    line.SetPaceListener(&owner, [&] { ++wakes; });
    EXPECT_FALSE(line.Paced());

    line.AttachPacer(100, 3000);
    EXPECT_TRUE(line.Paced());
    EXPECT_EQ(line.Heard(), 100u);
    EXPECT_EQ(line.Demand(), 3000u);
    line.Publish(2148, 5048);
    EXPECT_EQ(line.Heard(), 2148u);
    EXPECT_EQ(line.Demand(), 5048u);
    // A late report of less never takes the values back.
    line.Publish(1000, 4000);
    EXPECT_EQ(line.Heard(), 2148u);
    EXPECT_EQ(line.Demand(), 5048u);
    EXPECT_EQ(wakes, 3);

    // Another owner cannot remove the listener; the owner can, and then nothing is called.
    line.SetPaceListener(&other, nullptr);
    line.DetachPacer();
    EXPECT_FALSE(line.Paced());
    EXPECT_EQ(wakes, 4);
    line.SetPaceListener(&owner, nullptr);
    line.AttachPacer(0, 0);
    EXPECT_EQ(wakes, 4);
    line.SetPaceListener(&other, [&] { ++otherWakes; });
    line.DetachPacer();
    EXPECT_EQ(otherWakes, 1);
}

TEST(CdLinePacing, AReaderStartsAtAStreamsFirstFrameOrTheOldestStillThere) {
    TCdLine line(1024);
    line.Write(Numbered(0, 100).data(), 100);
    line.MarkStreamStart();
    EXPECT_EQ(line.StreamStart(), 100u);
    line.Write(Numbered(100, 50).data(), 50);
    TCdLineReader reader(line);
    reader.StartAt(line.StreamStart());
    EXPECT_EQ(reader.Position(), 100u);
    std::vector<int16_t> out(2 * 50);
    ASSERT_EQ(reader.Read(out.data(), 50), 50u);
    EXPECT_EQ(out, Numbered(100, 50));
    // Overwritten since: the oldest frame the line still holds.
    line.Write(Numbered(150, 2000).data(), 2000);
    reader.StartAt(120);
    EXPECT_EQ(reader.Position(), 2150u - 1024u);
}

TEST(CdLinePacing, AWaitingReaderWakesForAWriteOrItsInterrupt) {
    TCdLine line(1024);
    std::thread writer([&] { line.Write(Numbered(0, 10).data(), 10); });
    EXPECT_TRUE(line.WaitWritten(0, 20000));
    writer.join();

    std::atomic<bool> quit{false};
    std::thread stopper([&] {
        quit.store(true);
        line.WakeReaders();
    });
    // Nothing more is written: the wait ends on the interrupt (long before its 20 s).
    EXPECT_FALSE(line.WaitWritten(line.Written(), 20000, &quit));
    stopper.join();
}

} // namespace
