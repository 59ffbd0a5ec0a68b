// The digital drive's reading: libcdio-paranoia and the plain image reader on generated images,
// sectors that fail to read (injected between paranoia and the image), a drive that sits on a
// read, and the read-speed cap.
#include "tests/platform/cdaudio/CdTestSupport.h"

#include "platform/cdaudio/CdSource.h"
#include "tools/demodisc/DiscImage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// One CD frame is 588 stereo samples, so it holds 588 * 2 = 1176 int16 values; every buffer and
// offset in this file is counted in these units.
constexpr size_t kFrameSamples = 588 * 2;

// The value every sample of frame f (0-based from the start of the disc) holds.
int16_t FrameValue(int32_t f) {
    // The value is never 0, so silence never looks like a frame. It runs 1..20000, which fits
    // int16 and never equals the -7 fill or the -1 mismatch marker; frame 20000 wraps back to 1.
    return static_cast<int16_t>(f % 20000 + 1);
}

// One audio track of frames sectors, each sector holding its own FrameValue, so that a frame
// read from the wrong place shows.
std::string WriteCountingImage(const std::string& dir, int frames) {
    TImageTrack track;
    track.Samples.resize(static_cast<size_t>(frames) * kFrameSamples);
    for (int f = 0; f < frames; ++f)
        std::fill_n(track.Samples.begin() + static_cast<std::ptrdiff_t>(f * kFrameSamples),
                    kFrameSamples, FrameValue(f));
    const std::string cue = dir + "/count.cue";
    std::string error;
    // A failed write throws rather than returning a path, so no test runs against an image that is
    // not there.
    if (!WriteCueBin(cue, {track}, error))
        throw std::runtime_error(error);
    return cue;
}

// The frame values of samples (one per frame; -1 where a frame's samples differ).
std::vector<int> FrameValues(const std::vector<int16_t>& samples) {
    std::vector<int> values;
    // A trailing part-frame shorter than kFrameSamples is skipped, so the result holds size / 1176
    // entries, rounded down.
    for (size_t at = 0; at + kFrameSamples <= samples.size(); at += kFrameSamples) {
        const bool same =
            std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(at),
                        samples.begin() + static_cast<std::ptrdiff_t>(at + kFrameSamples),
                        [&](int16_t v) { return v == samples[at]; });
        // A frame left untouched keeps its fill value, such as -7, so it shows in a comparison.
        values.push_back(same ? samples[at] : -1);
    }
    return values;
}

// --- The reader on its own ---

struct TReadCase {
    const char* Name;
    // Addresses are absolute, with the image's frame 0 at 150. For example, (190, 40) reads image
    // frames 40..79.
    std::vector<std::pair<int32_t, int>> Reads; // (first absolute frame, count), in this order
};

struct TReaderKind {
    const char* Name;
    std::unique_ptr<TCdFrameReader> (*Make)(const std::string& path, std::string& error);
};
// CreateParanoiaReader is also called with a third argument, the fault predicate in the tests
// below, so it is wrapped in a captureless lambda to fit Make's two-argument pointer type;
// CreateImageReader fits as it stands.
const TReaderKind kReaders[] = {
    {"Paranoia",
     [](const std::string& path, std::string& error) { return CreateParanoiaReader(path, error); }},
    {"Image", CreateImageReader},
};

class FrameReading : public ::testing::TestWithParam<std::tuple<TReaderKind, TReadCase>> {};

TEST_P(FrameReading, GivesEveryFrameFromItsPlace) {
    QTemporaryDir dir;
    const std::string cue = WriteCountingImage(dir.path().toStdString(), 600);
    std::string error;
    std::unique_ptr<TCdFrameReader> reader = std::get<0>(GetParam()).Make(cue, error);
    ASSERT_TRUE(reader) << error;
    for (const auto& [first, count] : std::get<1>(GetParam()).Reads) {
        // The -7 fill and the bad flags preset to 1 make a reader that skips a frame or never
        // clears its flag fail the checks.
        std::vector<int16_t> out(static_cast<size_t>(count) * kFrameSamples, -7);
        // The flags are held as char, because std::vector<bool> has no data(); they are
        // reinterpreted as bool* for Read.
        std::vector<char> bad(static_cast<size_t>(count), 1);
        reader->Read(first, count, out.data(), reinterpret_cast<bool*>(bad.data()));
        const std::vector<int> values = FrameValues(out);
        for (int i = 0; i < count; ++i) {
            // For example, the read (190, 40) at i = 0 expects FrameValue(40) = 41.
            EXPECT_EQ(values[static_cast<size_t>(i)], FrameValue(first + i - 150))
                << "frame " << first + i;
            EXPECT_FALSE(bad[static_cast<size_t>(i)]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FrameReading,
    ::testing::Combine(::testing::ValuesIn(kReaders),
                       ::testing::Values(TReadCase{"FromTheStart", {{150, 40}, {190, 40}}},
                                         TReadCase{"BackwardsAfterForwards",
                                                   {{500, 20}, {160, 20}, {400, 8}}},
                                         TReadCase{"UpToTheLastSector", {{150 + 600 - 30, 30}}})),
    [](const auto& testInfo) {
        // The names come out as, for example, "Paranoia_FromTheStart".
        return std::string(std::get<0>(testInfo.param).Name) + "_" +
               std::get<1>(testInfo.param).Name;
    });

TEST(ImageReading, AFileCutShortWhilePlayingGivesSilenceForWhatIsGone) {
    // The BIN loses its second half after the disc was opened: what it holds reads, the rest is
    // silence (not what the buffer held before).
    QTemporaryDir dir;
    const std::string cue = WriteCountingImage(dir.path().toStdString(), 200);
    std::string error;
    std::unique_ptr<TCdFrameReader> reader = CreateImageReader(cue, error);
    ASSERT_TRUE(reader) << error;
    // The BIN is cut to 100 raw sectors of 2352 bytes, leaving image frames 0..99.
    std::filesystem::resize_file(dir.filePath("count.bin").toStdString(), 100 * 2352);
    std::vector<int16_t> out(20 * kFrameSamples, -7);
    bool bad[20] = {};
    // This reads image frames 90..109, so the first 10 are still in the file and the last 10 are
    // past the cut.
    reader->Read(150 + 90, 20, out.data(), bad);
    const std::vector<int> values = FrameValues(out);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(values[static_cast<size_t>(i)], i < 10 ? FrameValue(90 + i) : 0)
            << "frame " << 90 + i;
}

TEST(ImageReading, AnImageThatIsNotThereIsRefusedWithItsReason) {
    std::string error;
    EXPECT_EQ(CreateImageReader("/nonexistent/disc.cue", error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(ParanoiaFaults, SectorsThatNeverReadAreSilenceAndMarked) {
    QTemporaryDir dir;
    const std::string cue = WriteCountingImage(dir.path().toStdString(), 300);
    // The predicate gets 0-based image sectors, as the check at i shows, and these three fail on
    // every attempt.
    const std::set<int32_t> broken{100, 101, 180};
    std::string error;
    auto reader = CreateParanoiaReader(cue, error, [&](int32_t s) { return broken.count(s) > 0; });
    ASSERT_TRUE(reader) << error;
    std::vector<int16_t> out(200 * kFrameSamples);
    std::vector<char> bad(200);
    reader->Read(150, 200, out.data(), reinterpret_cast<bool*>(bad.data()));
    const std::vector<int> values = FrameValues(out);
    for (int i = 0; i < 200; ++i) {
        const bool broke = broken.count(i) > 0;
        EXPECT_EQ(values[static_cast<size_t>(i)], broke ? 0 : FrameValue(i)) << "sector " << i;
        EXPECT_EQ(bad[static_cast<size_t>(i)] != 0, broke) << "sector " << i;
    }
}

TEST(ParanoiaFaults, ASectorThatReadsOnRetryIsKept) {
    QTemporaryDir dir;
    const std::string cue = WriteCountingImage(dir.path().toStdString(), 200);
    std::atomic<int> failures{0};
    std::string error;
    // Sector 50 fails its first read only, as a drive that needs a second go does.
    auto reader = CreateParanoiaReader(
        cue, error, [&](int32_t s) { return s == 50 && failures.fetch_add(1) == 0; });
    ASSERT_TRUE(reader) << error;
    std::vector<int16_t> out(100 * kFrameSamples);
    std::vector<char> bad(100);
    reader->Read(150, 100, out.data(), reinterpret_cast<bool*>(bad.data()));
    const std::vector<int> values = FrameValues(out);
    // This shows the predicate was actually consulted for sector 50; otherwise the pass would
    // prove nothing about retrying.
    EXPECT_GE(failures.load(), 1);
    EXPECT_EQ(values[50], FrameValue(50));
    EXPECT_FALSE(bad[50]);
}

// --- The drive: failing sectors while playing ---

struct TDriveOnImage {
    TTestDevice Device;
    TDigitalDriveOptions Options;

    void Open(const std::string& cue) {
        // The factory captures this and reads Options only when it runs, so Options must be set
        // before Open, and this struct must outlive the device.
        Device.Audio.SetDriveFactory(
            [this, cue] { return CreateDigitalDrive(cue, Device.Clock, Device.Line, Options); });
        Device.Audio.Open();
    }
};

TEST(DigitalDriveFaults, UnreadableSectorsPlayAsSilenceAreCountedAndReportedOnce) {
    QTemporaryDir dir;
    const std::string cue = WriteCountingImage(dir.path().toStdString(), 300);
    // These are 0-based image sectors: three adjacent ones and one lone one, four unreadable
    // sectors in all.
    const std::set<int32_t> broken{20, 21, 22, 200};
    TDriveOnImage drive;
    drive.Options.Reader = [broken](const std::string& path, std::string& error) {
        return CreateParanoiaReader(path, error,
                                    [broken](int32_t s) { return broken.count(s) > 0; });
    };
    drive.Open(cue);
    TCdLineReader reader(drive.Device.Line);
    testing::internal::CaptureStderr();
    drive.Device.Audio.Play();
    std::vector<int16_t> played;
    std::vector<int16_t> buffer(50 * kFrameSamples);
    for (int step = 0; step < 6; ++step) {
        drive.Device.Clock->AdvanceFrames(50);
        // The line counts stereo samples. For example, at step 2 it waits for 50 * 588 * 3 = 88200
        // before reading this step's 50 frames.
        const uint64_t expected = uint64_t{50} * 588 * static_cast<uint64_t>(step + 1);
        ASSERT_TRUE(WaitFor([&] { return drive.Device.Line.Written() >= expected; }));
        // n is in stereo samples, so 2 * n int16 values are appended.
        const size_t n = reader.Read(buffer.data(), 50 * 588);
        played.insert(played.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(2 * n));
    }
    ASSERT_TRUE(drive.Device.WaitOutcomes(1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(drive.Device.Outcomes[0], nvSuccessful);
    const std::vector<int> values = FrameValues(played);
    ASSERT_EQ(values.size(), 300u);
    for (int f = 0; f < 300; ++f)
        EXPECT_EQ(values[static_cast<size_t>(f)], broken.count(f) ? 0 : FrameValue(f)) << f;
    EXPECT_EQ(drive.Device.Audio.Unreadable(), broken.size());
    // Four broken sectors give exactly one stderr line, so the failure is reported once per play
    // and not once per sector.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
}

// A read the drive sits on (a scratch it keeps retrying) does not hold the clock: the position
// moves on, the play ends on time, and the frames it owed play as silence.
TEST(DigitalDriveFaults, ADriveThatSitsOnAReadNeverStallsThePlay) {
    QTemporaryDir dir;
    const std::string cue = WriteCountingImage(dir.path().toStdString(), 300);
    // Shared with the drive's reading thread, which may outlive the test's locals.
    struct TSitting {
        std::mutex Mutex;
        std::condition_variable Released;
        // Release lets the blocked read return; Sitting tells the test the read has begun
        // blocking. Both are guarded by Mutex.
        bool Release = false, Sitting = false;
    };
    // The struct is held by shared_ptr and captured by value, so a reading thread still blocked
    // after the test's locals are gone keeps it alive.
    auto sit = std::make_shared<TSitting>();
    TDriveOnImage drive;
    // The drive gets 20 ms before it treats the read as stuck.
    drive.Options.StuckMicroseconds = 20000;
    drive.Options.Reader = [sit](const std::string& path, std::string& error) {
        return CreateParanoiaReader(path, error, [sit](int32_t s) {
            // Sectors 0..39 read normally; the first read at or past 40 blocks until released and
            // then reports failure.
            if (s < 40)
                return false;
            std::unique_lock lock(sit->Mutex);
            sit->Sitting = true;
            sit->Released.wait(lock, [&] { return sit->Release; });
            return true;
        });
    };
    drive.Open(cue);
    testing::internal::CaptureStderr();
    drive.Device.Audio.SetEndPos(MakeTMSF(1, 0, 2, 0)); // 150 frames
    drive.Device.Audio.Play();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(sit->Mutex);
        return sit->Sitting;
    }));
    // Position moves with the clock while the read still blocks: after 75 frames it is one second
    // into track 1.
    drive.Device.Clock->AdvanceFrames(75);
    EXPECT_EQ(drive.Device.Audio.Position(), MakeTMSF(1, 0, 1, 0));
    drive.Device.Clock->AdvanceFrames(75);
    const bool ended = drive.Device.WaitOutcomes(1); // while the read still hangs
    // These are sampled before the release, so they show what played while the read was still
    // stuck.
    const uint64_t written = drive.Device.Line.Written();
    const uint64_t unreadable = drive.Device.Audio.Unreadable();
    {
        std::lock_guard lock(sit->Mutex);
        sit->Release = true;
    }
    // Releasing lets the stuck reader thread finish, so it does not stay blocked after the test.
    sit->Released.notify_all();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(drive.Device.Outcomes[0], nvSuccessful);
    // The full 150 frames reached the line, which is 88200 stereo samples, even though 110 of them
    // could not be read.
    EXPECT_EQ(written, 150u * 588);
    // Frames 40..149 are the 150 - 40 = 110 that could not be read.
    EXPECT_GE(unreadable, 150u - 40u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// --- The read-speed cap ---

struct TSpeedLog {
    std::mutex Mutex;
    // The speeds passed to SetSpeed, in call order. Mutex guards this, since the drive may call
    // SetSpeed from another thread.
    std::vector<int> Asked;
};

// A reader that gives silence and takes or refuses the speed cap.
class TSpeedReader final : public TCdFrameReader {
public:
    TSpeedReader(std::shared_ptr<TSpeedLog> log, bool refuses)
        : FLog(std::move(log)), FRefuses(refuses) {}
    void Read(int32_t, int count, int16_t* out, bool* bad) override {
        // The constant 5 marks the reader's output without depending on the disc.
        std::fill(out, out + static_cast<size_t>(count) * kFrameSamples, int16_t{5});
        std::fill(bad, bad + count, false);
    }
    bool SetSpeed(int speed, std::string& error) override {
        std::lock_guard lock(FLog->Mutex);
        FLog->Asked.push_back(speed);
        if (FRefuses)
            error = "the fake drive keeps its speed";
        // On refusal, error is filled in and false returned; the test expects the drive to keep
        // playing and print the reason.
        return !FRefuses;
    }

private:
    std::shared_ptr<TSpeedLog> FLog;
    bool FRefuses;
};

struct TSpeedCase {
    const char* Name;
    int ReadSpeed;
    bool Refuses;
    // Asked is the exact sequence of speeds SetSpeed should receive; StderrLines is the stderr
    // line count expected over both plays.
    std::vector<int> Asked;
    int StderrLines;
};
// gtest prints a case by its name instead of as raw bytes.
void PrintTo(const TSpeedCase& c, std::ostream* os) {
    *os << c.Name;
}

class DigitalDriveSpeed : public ::testing::TestWithParam<TSpeedCase> {};

TEST_P(DigitalDriveSpeed, CapsTheDriveWhilePlayingAndPlaysOnWhenRefused) {
    QTemporaryDir dir;
    const std::string cue = WriteTestImage(dir.path().toStdString(), {100});
    auto log = std::make_shared<TSpeedLog>();
    TDriveOnImage drive;
    drive.Options.ReadSpeed = GetParam().ReadSpeed;
    drive.Options.Reader = [log, refuses = GetParam().Refuses](const std::string&, std::string&) {
        return std::make_unique<TSpeedReader>(log, refuses);
    };
    drive.Open(cue);
    testing::internal::CaptureStderr();
    for (int play = 0; play < 2; ++play) {
        drive.Device.Audio.SetStartPos(MakeTMSF(1, 0, 0, 0));
        // Each play runs from 1:00:00:00 to 1:00:00:30, which is 30 frames.
        drive.Device.Audio.SetEndPos(MakeTMSF(1, 0, 0, 30));
        drive.Device.Audio.Play();
        drive.Device.Clock->AdvanceFrames(30);
        // Outcomes accumulate across plays, so play k waits for k + 1 outcomes in total.
        ASSERT_TRUE(drive.Device.WaitOutcomes(static_cast<size_t>(play) + 1));
        EXPECT_EQ(drive.Device.Outcomes.back(), nvSuccessful);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Two plays of 30 frames: 60 * 588 = 35280 stereo samples, the same whether the cap was taken
    // or refused.
    EXPECT_EQ(drive.Device.Line.Written(), 60u * 588); // it played on either way
    std::lock_guard lock(log->Mutex);
    EXPECT_EQ(log->Asked, GetParam().Asked); // once for the disc, not at every play
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), GetParam().StderrLines) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, DigitalDriveSpeed,
    ::testing::Values(TSpeedCase{"DefaultIsALowMultiple", kDefaultReadSpeed, false, {4}, 0},
                      TSpeedCase{"Setting", 8, false, {8}, 0},
                      TSpeedCase{"ZeroLeavesTheDriveAlone", 0, false, {}, 0},
                      TSpeedCase{"RefusedPlaysOnAndSaysSoOnce", 4, true, {4}, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

} // namespace
