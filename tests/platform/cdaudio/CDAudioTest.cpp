// The CD device on generated disc images, played by a manual clock: MCI addresses, the request
// outcomes, one-shot points, pause and resume, the simulated tray, the audio on the CD line.
#include "tests/platform/cdaudio/CdTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <filesystem>
#include <fstream>

namespace {

// Three tracks of 4, 6 and 8 seconds: absolute starts 150, 450 and 900, lead-out 1500.
class CDAudioImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Cue = WriteTestImage(Dir.path().toStdString(), {300, 450, 600});
        Device.Open(Cue);
    }
    TCDAudio& Audio() { return Device.Audio; }
    // Lets the drive's worker see the clock's new time before the test looks at what it did.
    void AdvanceFrames(int frames) { Device.Clock->AdvanceFrames(frames); }

    QTemporaryDir Dir;
    std::string Cue;
    TTestDevice Device;
};

TEST_F(CDAudioImage, OpensWithMciAddressesAndLengths) {
    EXPECT_NE(Audio().DeviceID(), 0u);
    EXPECT_EQ(Audio().TimeFormat(), tfTMSF);
    EXPECT_EQ(Audio().Mode(), mpStopped);
    EXPECT_EQ(Audio().Tracks(), 3);
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 0, 0));
    EXPECT_EQ(Audio().TrackPosition(2), MakeTMSF(2, 0, 0, 0));
    EXPECT_EQ(Audio().TrackLength(1), MakeMSF(0, 4, 0));
    EXPECT_EQ(Audio().TrackLength(2), MakeMSF(0, 6, 0));
    EXPECT_EQ(Audio().TrackLength(3), MakeMSF(0, 7, 74)); // one frame short of the lead-out
    EXPECT_EQ(Audio().Length(), MakeMSF(0, 17, 74));      // 1500 - 150 - 1 frames
    EXPECT_EQ(Audio().TrackLength(4), 0u);
    EXPECT_EQ(Audio().TrackPosition(0), 0u);
    EXPECT_TRUE(Audio().MediaPresent());
    EXPECT_TRUE(Audio().DiscKnown()); // an image's cue sheet is read by Open
    EXPECT_EQ(Audio().TrackType(1), ttAudio);
    EXPECT_EQ(Audio().TrackType(4), ttOther);

    Audio().SetTimeFormat(tfMSF);
    EXPECT_EQ(Audio().TrackPosition(1), MakeMSF(0, 2, 0)); // track 1 of an image at 00:02:00
    EXPECT_EQ(Audio().TrackPosition(2), MakeMSF(0, 6, 0));
    EXPECT_EQ(Audio().TrackPosition(3), MakeMSF(0, 12, 0));
    EXPECT_EQ(Audio().Position(), MakeMSF(0, 2, 0));
    EXPECT_EQ(Audio().Length(), MakeMSF(0, 17, 74));
}

TEST_F(CDAudioImage, SeekTakesTheTimeFormatsAddresses) {
    Audio().Seek(MakeTMSF(2, 0, 1, 30));
    EXPECT_EQ(Audio().Mode(), mpStopped);
    EXPECT_EQ(Audio().Position(), MakeTMSF(2, 0, 1, 30));
    Audio().SetTimeFormat(tfMSF);
    EXPECT_EQ(Audio().Position(), MakeMSF(0, 7, 30)); // 450 + 105 frames
    Audio().Seek(MakeMSF(0, 13, 0));
    Audio().SetTimeFormat(tfTMSF);
    EXPECT_EQ(Audio().Position(), MakeTMSF(3, 0, 1, 0));
    // A track the disc does not have is recorded as an error and moves nothing.
    Audio().Seek(MakeTMSF(9, 0, 0, 0));
    EXPECT_NE(Audio().Error(), 0);
    EXPECT_EQ(Audio().Position(), MakeTMSF(3, 0, 1, 0));
}

TEST_F(CDAudioImage, PlayReachesItsEndPointAndForgetsThePoints) {
    Audio().SetStartPos(MakeTMSF(2, 0, 1, 0));
    Audio().SetEndPos(MakeTMSF(2, 0, 3, 0));
    Audio().Play();
    EXPECT_EQ(Audio().Mode(), mpPlaying);
    EXPECT_FALSE(Audio().HasStartPos());
    EXPECT_FALSE(Audio().HasEndPos());
    AdvanceFrames(75);
    EXPECT_EQ(Audio().Position(), MakeTMSF(2, 0, 2, 0));
    DrainEvents();
    EXPECT_TRUE(Device.Outcomes.empty()); // play returned at once; nothing ended yet
    AdvanceFrames(75);
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes, std::vector<TMPNotifyValues>{nvSuccessful});
    EXPECT_TRUE(Device.AllOnUiThread);
    EXPECT_EQ(Audio().Mode(), mpStopped);
    EXPECT_EQ(Audio().Position(), MakeTMSF(2, 0, 3, 0));

    // No points now: from the current position to the end of the disc.
    Audio().Play();
    AdvanceFrames(1500);
    ASSERT_TRUE(Device.WaitOutcomes(2));
    EXPECT_EQ(Device.Outcomes.back(), nvSuccessful);
    Audio().SetTimeFormat(tfMSF);
    EXPECT_EQ(Audio().Position(), MakeMSF(0, 20, 0)); // the lead-out
}

TEST_F(CDAudioImage, ANewPlaySupersedesTheOneInProgress) {
    Audio().SetEndPos(MakeTMSF(1, 0, 2, 0));
    Audio().Play();
    Audio().SetStartPos(MakeTMSF(3, 0, 0, 0));
    Audio().SetEndPos(MakeTMSF(3, 0, 1, 0));
    Audio().Play();
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes[0], nvSuperseded);
    AdvanceFrames(75);
    ASSERT_TRUE(Device.WaitOutcomes(2));
    EXPECT_EQ(Device.Outcomes[1], nvSuccessful);
    EXPECT_EQ(Audio().Position(), MakeTMSF(3, 0, 1, 0));
    DrainEvents();
    EXPECT_EQ(Device.Outcomes.size(), 2u); // exactly one report per request
}

struct TInterruption {
    const char* Name;
    std::function<void(TCDAudio&)> Act;
    TMPModes ModeAfter;
};
void PrintTo(const TInterruption& c, std::ostream* os) {
    *os << c.Name;
}

class CDAudioInterruption : public CDAudioImage,
                            public ::testing::WithParamInterface<TInterruption> {};

TEST_P(CDAudioInterruption, EndsThePlayAborted) {
    Audio().Play();
    AdvanceFrames(30);
    GetParam().Act(Audio());
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes[0], nvAborted);
    EXPECT_EQ(Audio().Mode(), GetParam().ModeAfter);
    // The clock running on does not bring a late success for the aborted request.
    AdvanceFrames(3000);
    DrainEvents();
    EXPECT_EQ(Device.Outcomes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CDAudioInterruption,
    ::testing::Values(TInterruption{"Stop", [](TCDAudio& a) { a.Stop(); }, mpStopped},
                      TInterruption{"Seek", [](TCDAudio& a) { a.Seek(MakeTMSF(2, 0, 0, 0)); },
                                    mpStopped},
                      TInterruption{"Pause", [](TCDAudio& a) { a.Pause(); }, mpPaused},
                      TInterruption{"DoorOpen", [](TCDAudio& a) { a.SetDoor(true); }, mpOpen},
                      TInterruption{"Close", [](TCDAudio& a) { a.Close(); }, mpNotReady}),
    [](const auto& p) { return std::string(p.param.Name); });

// A command the device refuses for its parameters changes nothing: the play in progress goes on,
// and its end is still reported when it comes (a refused play reports its own failure).
struct TRefusedCommand {
    const char* Name;
    std::function<void(TCDAudio&)> Act;
    std::vector<TMPNotifyValues> Outcomes;
};
void PrintTo(const TRefusedCommand& c, std::ostream* os) {
    *os << c.Name;
}

class CDAudioRefused : public CDAudioImage,
                       public ::testing::WithParamInterface<TRefusedCommand> {};

TEST_P(CDAudioRefused, LeavesThePlayInProgressAlone) {
    Audio().SetEndPos(MakeTMSF(1, 0, 2, 0));
    Audio().Play();
    AdvanceFrames(30);
    GetParam().Act(Audio());
    EXPECT_NE(Audio().Error(), 0);
    EXPECT_EQ(Audio().Mode(), mpPlaying);
    AdvanceFrames(120);
    ASSERT_TRUE(Device.WaitOutcomes(GetParam().Outcomes.size()));
    DrainEvents();
    EXPECT_EQ(Device.Outcomes, GetParam().Outcomes);
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 2, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CDAudioRefused,
    ::testing::Values(TRefusedCommand{"SeekToATrackTheDiscLacks",
                                      [](TCDAudio& a) { a.Seek(MakeTMSF(9, 0, 0, 0)); },
                                      {nvSuccessful}},
                      TRefusedCommand{"SeekPastTheDisc",
                                      [](TCDAudio& a) { a.Seek(MakeTMSF(3, 9, 0, 0)); },
                                      {nvSuccessful}},
                      TRefusedCommand{"PlayFromATrackTheDiscLacks",
                                      [](TCDAudio& a) {
                                          a.SetStartPos(MakeTMSF(9, 0, 0, 0));
                                          a.Play();
                                      },
                                      {nvFailure, nvSuccessful}},
                      TRefusedCommand{"PlayWithTheEndBeforeTheStart",
                                      [](TCDAudio& a) {
                                          a.SetStartPos(MakeTMSF(3, 0, 0, 0));
                                          a.SetEndPos(MakeTMSF(2, 0, 0, 0));
                                          a.Play();
                                      },
                                      {nvFailure, nvSuccessful}}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(CDAudioImage, StopAndPauseKeepThePosition) {
    Audio().Play();
    AdvanceFrames(80);
    Audio().Pause();
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 1, 5));
    AdvanceFrames(500);
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 1, 5)); // paused: the clock does not move it
    Audio().Stop();
    EXPECT_EQ(Audio().Mode(), mpStopped);
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 1, 5));
}

TEST_F(CDAudioImage, ResumeGoesOnToWhereThePausedPlayWasGoing) {
    Audio().SetEndPos(MakeTMSF(1, 0, 3, 0));
    Audio().Play();
    AdvanceFrames(75);
    Audio().Pause(); // toggles to paused
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes[0], nvAborted);
    Audio().Pause(); // and back to playing
    EXPECT_EQ(Audio().Mode(), mpPlaying);
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 1, 0));
    AdvanceFrames(150);
    ASSERT_TRUE(Device.WaitOutcomes(2));
    EXPECT_EQ(Device.Outcomes[1], nvSuccessful);
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 3, 0));
}

TEST_F(CDAudioImage, ResumeTakesANewEndPoint) {
    Audio().Play();
    AdvanceFrames(75);
    Audio().Pause();
    Audio().SetEndPos(MakeTMSF(1, 0, 2, 0));
    Audio().Resume();
    EXPECT_FALSE(Audio().HasEndPos());
    AdvanceFrames(75);
    ASSERT_TRUE(Device.WaitOutcomes(2));
    EXPECT_EQ(Device.Outcomes, (std::vector<TMPNotifyValues>{nvAborted, nvSuccessful}));
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 2, 0));
}

// Lets the drive's clock run a drive step (8 frames) at a time until n outcomes have arrived,
// each time until the drive has put something on the line, and takes what it wrote as it goes
// (so the line never holds more than a few steps, however slowly the drive's thread runs).
bool RunUntilOutcomes(TTestDevice& device, size_t n, TCdLineReader& reader,
                      std::vector<int16_t>& heard) {
    std::vector<int16_t> buffer(2 * 4096);
    while (device.Outcomes.size() < n) {
        const uint64_t before = device.Line.Written();
        device.Clock->AdvanceFrames(8);
        if (!WaitFor([&] { return device.Line.Written() > before || device.Outcomes.size() >= n; }))
            return false;
        for (size_t got; (got = reader.Read(buffer.data(), 4096)) > 0;)
            heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * got);
    }
    return true;
}

TEST_F(CDAudioImage, ACuedTrackFollowsTheEndPointWithoutASeam) {
    TCdLineReader reader(Device.Line);
    std::vector<int16_t> line;
    Audio().SetStartPos(MakeTMSF(1, 0, 0, 0));
    Audio().SetEndPos(MakeTMSF(2, 0, 0, 0));
    Audio().Play();
    Audio().Cue(MakeTMSF(3, 0, 0, 0));

    ASSERT_TRUE(RunUntilOutcomes(Device, 1, reader, line));
    EXPECT_EQ(Device.Outcomes[0], nvSuccessful);
    EXPECT_TRUE(Device.Continued[0]); // track 2 is the request in progress now
    EXPECT_EQ(Audio().Mode(), mpPlaying);
    EXPECT_EQ(TMSFTrack(Audio().Position()), 2u);

    ASSERT_TRUE(RunUntilOutcomes(Device, 2, reader, line));
    EXPECT_EQ(Device.Outcomes[1], nvSuccessful);
    EXPECT_FALSE(Device.Continued[1]);
    EXPECT_EQ(Audio().Mode(), mpStopped);
    EXPECT_EQ(Audio().Position(), MakeTMSF(3, 0, 0, 0));

    // On the line: track 1 whole, then track 2 whole, nothing between or after.
    std::vector<int16_t> expected(size_t{300} * 588 * 2, TrackValue(1));
    expected.resize(expected.size() + size_t{450} * 588 * 2, TrackValue(2));
    ASSERT_EQ(line.size(), expected.size());
    EXPECT_EQ(line, expected);
    EXPECT_EQ(reader.Dropped(), 0u);
}

TEST_F(CDAudioImage, ACueToTheEndOfTheDiscPlaysItOut) {
    Audio().SetStartPos(MakeTMSF(2, 0, 0, 0));
    Audio().SetEndPos(MakeTMSF(3, 0, 0, 0));
    Audio().Play();
    Audio().CueToEnd();
    TCdLineReader reader(Device.Line);
    std::vector<int16_t> line;
    ASSERT_TRUE(RunUntilOutcomes(Device, 2, reader, line));
    EXPECT_EQ(Device.Continued, (std::vector<bool>{true, false}));
    EXPECT_EQ(Audio().Position(), MakeTMSF(3, 0, 8, 0)); // the lead-out
}

TEST_F(CDAudioImage, ACueIsDroppedByStopAndRefusedBeforeTheEndPoint) {
    // Before the end point: nothing is queued, the play ends as it would have.
    Audio().SetEndPos(MakeTMSF(1, 0, 2, 0));
    Audio().Play();
    Audio().Cue(MakeTMSF(1, 0, 1, 0));
    TCdLineReader reader(Device.Line);
    std::vector<int16_t> line;
    ASSERT_TRUE(RunUntilOutcomes(Device, 1, reader, line));
    EXPECT_EQ(Device.Outcomes[0], nvSuccessful);
    EXPECT_FALSE(Device.Continued[0]);
    EXPECT_EQ(Audio().Mode(), mpStopped);

    // Stop: the play ends aborted, and the cue goes with it.
    Audio().SetEndPos(MakeTMSF(1, 0, 3, 0));
    Audio().Play();
    Audio().Cue(MakeTMSF(2, 0, 0, 0));
    Audio().Stop();
    ASSERT_TRUE(Device.WaitOutcomes(2));
    EXPECT_EQ(Device.Outcomes[1], nvAborted);
    AdvanceFrames(600);
    DrainEvents();
    EXPECT_EQ(Device.Outcomes.size(), 2u);
    EXPECT_EQ(Audio().Mode(), mpStopped);
}

TEST_F(CDAudioImage, PauseAndResumePutEveryFrameOnTheLineOnce) {
    TCdLineReader reader(Device.Line);
    std::vector<int16_t> line;
    Audio().SetEndPos(MakeTMSF(2, 0, 0, 0));
    Audio().Play();
    for (int i = 0; i < 3; ++i) {
        // A pause after an odd number of frames, between two of the drive's steps.
        ASSERT_TRUE(WaitFor([&] {
            AdvanceFrames(1);
            return TMSFFrame(Audio().Position()) % 8 == 3;
        }));
        Audio().Pause();
        AdvanceFrames(40);
        Audio().Pause(); // resumes
    }
    ASSERT_TRUE(RunUntilOutcomes(Device, 4, reader, line));
    EXPECT_EQ(Device.Outcomes.back(), nvSuccessful);
    ASSERT_EQ(line.size(), size_t{300} * 588 * 2);
    EXPECT_EQ(line, std::vector<int16_t>(line.size(), TrackValue(1)));
    EXPECT_EQ(reader.Dropped(), 0u);
}

TEST_F(CDAudioImage, ResumeWhenNotPausedPlays) {
    Audio().SetStartPos(MakeTMSF(3, 0, 0, 0));
    Audio().SetEndPos(MakeTMSF(3, 0, 0, 10));
    Audio().Resume();
    EXPECT_EQ(Audio().Mode(), mpPlaying);
    AdvanceFrames(10);
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes[0], nvSuccessful);
    EXPECT_EQ(Audio().Position(), MakeTMSF(3, 0, 0, 10));
}

TEST_F(CDAudioImage, PauseWhileStoppedDoesNothing) {
    Audio().Pause();
    EXPECT_EQ(Audio().Mode(), mpStopped);
    DrainEvents();
    EXPECT_TRUE(Device.Outcomes.empty());
}

TEST_F(CDAudioImage, PlayAtTheEndOfTheDiscStartsFromItsBeginning) {
    Audio().SetTimeFormat(tfMSF);
    Audio().Seek(MakeMSF(0, 20, 0)); // the lead-out
    Audio().Play();
    AdvanceFrames(75);
    EXPECT_EQ(Audio().Position(), MakeMSF(0, 3, 0));
}

TEST_F(CDAudioImage, SimulatedTrayKeepsTheDisc) {
    Audio().SetDoor(true);
    EXPECT_EQ(Audio().Mode(), mpOpen);
    EXPECT_FALSE(Audio().MediaPresent());
    EXPECT_EQ(Audio().TrackType(1), ttOther);
    EXPECT_EQ(Audio().Tracks(), 0);

    Audio().Play(); // the drive refuses: reported as a failure, recorded, not raised
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes[0], nvFailure);
    EXPECT_FALSE(Audio().ErrorMessage().empty());

    Audio().SetDoor(false);
    EXPECT_EQ(Audio().Mode(), mpStopped);
    EXPECT_TRUE(Audio().MediaPresent());
    EXPECT_EQ(Audio().Tracks(), 3);
    EXPECT_EQ(Audio().Position(), MakeTMSF(1, 0, 0, 0));
}

// The window reopens the device in the tick that sees the tray open: an image's tray must stay
// out, or the disc would go straight back in.
TEST_F(CDAudioImage, ReopeningKeepsTheSimulatedTrayOut) {
    Audio().SetDoor(true);
    Audio().Open();
    EXPECT_EQ(Audio().Mode(), mpOpen);
    EXPECT_FALSE(Audio().MediaPresent());
    Audio().SetDoor(false);
    Audio().Open();
    EXPECT_EQ(Audio().Mode(), mpStopped);
    EXPECT_TRUE(Audio().MediaPresent());
}

TEST_F(CDAudioImage, OpenClosesFirstAndStartsAfresh) {
    unsigned first = Audio().DeviceID();
    Audio().SetEndPos(MakeTMSF(1, 0, 1, 0));
    Audio().Play();
    Audio().SetTimeFormat(tfMSF);
    Audio().SetStartPos(MakeTMSF(2, 0, 0, 0));
    Audio().Open();
    EXPECT_NE(Audio().DeviceID(), first);
    EXPECT_EQ(Audio().TimeFormat(), tfTMSF);
    EXPECT_FALSE(Audio().HasStartPos());
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes[0], nvAborted);
    EXPECT_EQ(Audio().Mode(), mpStopped);
}

// What the drive puts on the CD line: track 2's samples, in real time, and nothing after the end.
TEST_F(CDAudioImage, PlayingPutsTheTracksAudioOnTheLine) {
    TCdLineReader reader(Device.Line);
    Audio().SetStartPos(MakeTMSF(2, 0, 0, 0));
    Audio().SetEndPos(MakeTMSF(3, 0, 0, 0));
    Audio().Play();
    std::vector<int16_t> buffer(2 * 50 * 588);
    size_t total = 0;
    bool allTrack2 = true;
    for (int step = 0; step < 9; ++step) {
        AdvanceFrames(50);
        uint64_t expected = uint64_t{50} * 588 * static_cast<uint64_t>(step + 1);
        ASSERT_TRUE(WaitFor([&] { return Device.Line.Written() >= expected; }));
        size_t n = reader.Read(buffer.data(), 50 * 588);
        total += n;
        for (size_t i = 0; i < 2 * n; ++i)
            allTrack2 = allTrack2 && buffer[i] == TrackValue(2);
    }
    ASSERT_TRUE(Device.WaitOutcomes(1));
    EXPECT_EQ(Device.Outcomes[0], nvSuccessful);
    EXPECT_EQ(total, 450u * 588);
    EXPECT_TRUE(allTrack2);
    EXPECT_EQ(reader.Dropped(), 0u);
}

TEST(CDAudioDataDisc, DataTracksAreNotAudioAndPlayAsSilence) {
    QTemporaryDir dir;
    TTestDevice device;
    device.Open(WriteTestImage(dir.path().toStdString(), {100, 100}, "data", {1}));
    EXPECT_EQ(device.Audio.TrackType(1), ttOther);
    EXPECT_EQ(device.Audio.TrackType(2), ttAudio);
    TCdLineReader reader(device.Line);
    device.Audio.SetEndPos(MakeTMSF(1, 0, 0, 20));
    device.Audio.Play();
    device.Clock->AdvanceFrames(20);
    ASSERT_TRUE(device.WaitOutcomes(1));
    ASSERT_TRUE(WaitFor([&] { return reader.Available() >= 20u * 588; }));
    std::vector<int16_t> buffer(2 * 20 * 588, 1);
    ASSERT_EQ(reader.Read(buffer.data(), 20 * 588), 20u * 588);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](int16_t v) { return v == 0; }));
}

// Sectors that cannot be read (here: the BIN cut short after the image was opened) are skipped
// as silence and the play still reaches its end.
TEST(CDAudioUnreadable, MissingSectorsPlayAsSilenceAndThePlayGoesOn) {
    QTemporaryDir dir;
    TTestDevice device;
    std::string cue = WriteTestImage(dir.path().toStdString(), {100, 100}, "cut");
    device.Open(cue);
    std::filesystem::resize_file(dir.path().toStdString() + "/cut.bin", 100 * 2352 + 1000);
    TCdLineReader reader(device.Line);
    device.Audio.SetStartPos(MakeTMSF(2, 0, 0, 0));
    device.Audio.Play();
    device.Clock->AdvanceFrames(100);
    ASSERT_TRUE(device.WaitOutcomes(1));
    EXPECT_EQ(device.Outcomes[0], nvSuccessful);
    ASSERT_TRUE(WaitFor([&] { return reader.Available() >= 99u * 588; }));
    std::vector<int16_t> buffer(2 * 100 * 588);
    size_t n = reader.Read(buffer.data(), 100 * 588);
    ASSERT_GE(n, 99u * 588);
    // The tail of the track is gone from the file: it arrives as silence.
    EXPECT_EQ(buffer[2 * n - 1], 0);
}

TEST(CDAudioLargeDisc, NinetyNineTracksOpen) {
    QTemporaryDir dir;
    TTestDevice device;
    device.Open(WriteTestImage(dir.path().toStdString(), std::vector<int>(99, 10), "many"));
    EXPECT_EQ(device.Audio.Tracks(), 99);
    EXPECT_EQ(device.Audio.TrackLength(99), MakeMSF(0, 0, 9));
    device.Audio.SetTimeFormat(tfMSF);
    EXPECT_EQ(device.Audio.TrackPosition(99), FramesToMSF(150 + 98 * 10));
}

// A clock on which the drive's worker gets stuck, outside its lock, as on a disc that takes
// long to answer, until the test lets it go (or 20 s have passed: a hang, not a timing limit).
class TStuckCdClock final : public TCdClock {
public:
    int64_t Now() const override { return 1000000; }
    void WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>& lock, int64_t) override {
        lock.unlock();
        {
            std::unique_lock own(FMutex);
            FStuck = true;
            FCv.wait_for(own, std::chrono::seconds(20), [this] { return FReleased; });
            FStuck = false;
        }
        lock.lock();
    }
    bool Stuck() {
        std::lock_guard own(FMutex);
        return FStuck;
    }
    void Release() {
        std::lock_guard own(FMutex);
        FReleased = true;
        FCv.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FCv;
    bool FStuck = false, FReleased = false;
};

// Closing or reopening the device happens on the UI thread: it must not wait for a worker that
// is busy with the disc.
TEST(CDAudioRelease, ClosingDoesNotWaitForABusyDrive) {
    EnsureTestApp();
    QTemporaryDir dir;
    std::string cue = WriteTestImage(dir.path().toStdString(), {300});
    auto clock = std::make_shared<TStuckCdClock>();
    auto line = std::make_unique<TCdLine>();
    auto audio = std::make_unique<TCDAudio>();
    audio->SetDriveFactory([&] { return CreateCdDrive({cue, false}, clock, line.get()); });
    audio->Open();
    audio->Play();
    ASSERT_TRUE(WaitFor([&] { return clock->Stuck(); }));
    audio->Open(); // reopening releases the busy drive
    EXPECT_TRUE(clock->Stuck()) << "the reopen waited for the drive";
    audio.reset();
    EXPECT_TRUE(clock->Stuck()) << "closing waited for the drive";
    clock->Release();
    line.reset(); // the released drives no longer write to the line
    ASSERT_TRUE(WaitFor([&] { return clock.use_count() == 1; })); // their workers ended
}

// --- The device closed, and sources that cannot be opened ---

struct TClosedCall {
    const char* Name;
    std::function<void(TCDAudio&)> Call;
    bool Raises;
};
void PrintTo(const TClosedCall& c, std::ostream* os) {
    *os << c.Name;
}

class CDAudioClosed : public ::testing::TestWithParam<TClosedCall> {};

TEST_P(CDAudioClosed, RaisesNoDeviceOpenOnlyWhereTheDeviceNeedsIt) {
    EnsureTestApp();
    TCDAudio audio;
    EXPECT_EQ(audio.DeviceID(), 0u);
    if (GetParam().Raises) {
        try {
            GetParam().Call(audio);
            ADD_FAILURE() << "no error raised";
        } catch (const EMCIDeviceError& e) {
            EXPECT_STREQ(e.what(), "No MCI device open");
        }
    } else {
        EXPECT_NO_THROW(GetParam().Call(audio));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CDAudioClosed,
    ::testing::Values(
        TClosedCall{"Play", [](TCDAudio& a) { a.Play(); }, true},
        TClosedCall{"Stop", [](TCDAudio& a) { a.Stop(); }, true},
        TClosedCall{"Pause", [](TCDAudio& a) { a.Pause(); }, true},
        TClosedCall{"Resume", [](TCDAudio& a) { a.Resume(); }, true},
        TClosedCall{"Seek", [](TCDAudio& a) { a.Seek(MakeTMSF(1, 0, 0, 0)); }, true},
        TClosedCall{"Tracks", [](TCDAudio& a) { (void)a.Tracks(); }, true},
        TClosedCall{"TrackLength", [](TCDAudio& a) { (void)a.TrackLength(1); }, true},
        TClosedCall{"Mode", [](TCDAudio& a) { EXPECT_EQ(a.Mode(), mpNotReady); }, false},
        TClosedCall{"Position", [](TCDAudio& a) { EXPECT_EQ(a.Position(), 0u); }, false},
        TClosedCall{"TrackPosition", [](TCDAudio& a) { EXPECT_EQ(a.TrackPosition(1), 0u); }, false},
        TClosedCall{"MediaPresent", [](TCDAudio& a) { EXPECT_FALSE(a.MediaPresent()); }, false},
        TClosedCall{"DiscKnown", [](TCDAudio& a) { EXPECT_FALSE(a.DiscKnown()); }, false},
        TClosedCall{"Door", [](TCDAudio& a) { a.SetDoor(true); }, false}),
    [](const auto& p) { return std::string(p.param.Name); });

// A source that cannot be opened: the reason is the error's text and the device stays closed.
struct TBadSource {
    const char* Name;
    std::function<std::string(const std::string& dir)> Make; // returns the path to open
    const char* ReasonPart;
    const char* NotInReason = nullptr; // e.g. a file name the sheet does not name
};
void PrintTo(const TBadSource& c, std::ostream* os) {
    *os << c.Name;
}

class CDAudioBadSource : public ::testing::TestWithParam<TBadSource> {};

TEST_P(CDAudioBadSource, OpenFailsWithAReason) {
    QTemporaryDir dir;
    TTestDevice device;
    std::string path = GetParam().Make(dir.path().toStdString());
    testing::internal::CaptureStderr();
    try {
        device.Open(path);
        ADD_FAILURE() << "opened " << path;
    } catch (const EMCIDeviceError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().ReasonPart), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line";
        if (GetParam().NotInReason) {
            EXPECT_EQ(std::string(e.what()).find(GetParam().NotInReason), std::string::npos)
                << e.what();
        }
    }
    // The same reason in the one line on stderr.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(GetParam().ReasonPart), std::string::npos) << err;
    EXPECT_EQ(device.Audio.DeviceID(), 0u);
    EXPECT_EQ(device.Audio.Mode(), mpNotReady);
}

std::string WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    return path;
}

std::string TestData(const char* name) {
    return std::string(SONMIRA_TEST_DATA) + "/" + name;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CDAudioBadSource,
    ::testing::Values(
        TBadSource{"Missing", [](const std::string& d) { return d + "/none.cue"; }, "no such file"},
        TBadSource{"Folder", [](const std::string& d) { return d; }, "folder"},
        TBadSource{"EmptyCue", [](const std::string& d) { return WriteText(d + "/e.cue", ""); },
                   "cannot open"},
        TBadSource{"NotADiscImage",
                   [](const std::string& d) { return WriteText(d + "/notes.txt", "hello\n"); },
                   "cannot open"},
        TBadSource{"MissingBin",
                   [](const std::string& d) {
                       std::string cue = WriteTestImage(d, {100, 100}, "gone");
                       std::filesystem::remove(d + "/gone.bin");
                       return cue;
                   },
                   "gone.bin"},
        TBadSource{"ShortBin",
                   [](const std::string& d) {
                       std::string cue = WriteTestImage(d, {100, 100, 100}, "short");
                       std::filesystem::resize_file(d + "/short.bin", 150 * 2352);
                       return cue;
                   },
                   "damaged disc image"},
        TBadSource{"NoTracks", [](const std::string&) { return TestData("notracks.cue"); },
                   "cannot open"},
        TBadSource{"Garbage", [](const std::string&) { return TestData("garbage.cue"); },
                   "cannot open"},
        // Found by fuzzing: libcdio kept the name of a FILE that no track followed.
        TBadSource{"FileWithoutTrack",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "lone");
                       return WriteText(d + "/lone.cue", "FILE \"lone.bin\" WAVE\n");
                   },
                   "no TRACK follows its FILE"},
        TBadSource{"FileAfterTheTracks",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "after");
                       return WriteText(d + "/after.cue",
                                        "FILE \"after.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                        "    INDEX 01 00:00:00\nFILE \"after.bin\" BINARY\n");
                   },
                   "line 4: no TRACK follows its FILE"},
        TBadSource{"TwoFilesBeforeATrack",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "twice");
                       return WriteText(d + "/twice.cue",
                                        "FILE \"twice.bin\" BINARY\nFILE \"twice.bin\" BINARY\n"
                                        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
                   },
                   "line 2: a second FILE before the TRACK of the FILE in line 1"},
        // Found by fuzzing: words that libcdio reads apart (a carriage return between them, a
        // zero byte, a line longer than its buffer) hid a FILE line from this check.
        TBadSource{"CarriageReturnBetweenWords",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "cr");
                       return WriteText(d + "/cr.cue", "FILE\r\"cr.bin\" BINARY\n"
                                                       "FILE\r\"cr.bin\" BINARY\n");
                   },
                   "line 2: a second FILE"},
        TBadSource{"ZeroByte",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "zero");
                       return WriteText(
                           d + "/zero.cue",
                           std::string("FILE \"zero.bin\" BINARY\n  TRACK 01 AUDIO\0\n", 41));
                   },
                   "zero bytes"},
        TBadSource{"OverlongLine",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "long");
                       return WriteText(d + "/long.cue", "REM " + std::string(600, 'x') +
                                                             "FILE \"long.bin\" BINARY\n");
                   },
                   // libcdio is given the sheet without its overlong line, so a FILE hidden in
                   // one is never read: no tracks remain.
                   "no tracks on the disc"},
        TBadSource{"TruncatedCue",
                   [](const std::string& d) {
                       WriteTestImage(d, {100, 100}, "trunc");
                       return WriteText(d + "/trunc.cue", "FILE \"trunc.bin\" BINARY\n"
                                                          "  TRACK 01 AUDIO\n    INDEX 01 00:0");
                   },
                   "cannot open"},
        TBadSource{"TracksOutOfOrder",
                   [](const std::string& d) {
                       WriteTestImage(d, {100, 100}, "order");
                       return WriteText(d + "/order.cue",
                                        "FILE \"order.bin\" BINARY\n"
                                        "  TRACK 01 AUDIO\n    INDEX 01 00:01:00\n"
                                        "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
                   },
                   "damaged disc image"},
        // Cue sheets whose FILE lines name something that is not there: the reason names it.
        TBadSource{"FileNamedOtherThanTheSheet",
                   [](const std::string& d) {
                       return WriteText(d + "/disc.cue", "FILE \"Disc One.bin\" BINARY\n"
                                                         "  TRACK 01 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n");
                   },
                   "/Disc One.bin is missing", "disc.bin"},
        TBadSource{"UnquotedFileName",
                   [](const std::string& d) {
                       return WriteText(d + "/disc.cue", "file rip.bin binary\r\n"
                                                         "  TRACK 01 AUDIO\r\n"
                                                         "    INDEX 01 00:00:00\r\n");
                   },
                   "/rip.bin is missing", "disc.bin"},
        TBadSource{"FileInAFolderBesideTheSheet",
                   [](const std::string& d) {
                       return WriteText(d + "/disc.cue", "REM from elsewhere\n"
                                                         "FILE \"rips\\side a.bin\" BINARY\n"
                                                         "  TRACK 01 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n");
                   },
                   "side a.bin is missing", "disc.bin"},
        TBadSource{"AbsoluteFileName",
                   [](const std::string& d) {
                       return WriteText(d + "/disc.cue", "FILE \"" + d +
                                                             "/gone/disc.bin\" BINARY\n"
                                                             "  TRACK 01 AUDIO\n"
                                                             "    INDEX 01 00:00:00\n");
                   },
                   "/gone/disc.bin is missing"},
        // The sheet's own name.bin is there, but the sheet names another file: not read instead.
        TBadSource{"NamedFileMissingBesideAnotherBin",
                   [](const std::string& d) {
                       WriteTestImage(d, {100, 100}, "disc");
                       return WriteText(d + "/disc.cue", "FILE \"other.bin\" BINARY\n"
                                                         "  TRACK 01 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n");
                   },
                   "/other.bin is missing"},
        TBadSource{"SecondFileMissing",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "one");
                       return WriteText(d + "/two.cue", "FILE \"one.bin\" BINARY\n"
                                                        "  TRACK 01 AUDIO\n"
                                                        "    INDEX 01 00:00:00\n"
                                                        "FILE \"two-b.bin\" BINARY\n"
                                                        "  TRACK 02 AUDIO\n"
                                                        "    INDEX 01 00:00:00\n");
                   },
                   "/two-b.bin is missing"},
        TBadSource{"OneFilePerTrack",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "one");
                       WriteTestImage(d, {100}, "two");
                       return WriteText(d + "/both.cue", "FILE \"one.bin\" BINARY\n"
                                                         "  TRACK 01 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n"
                                                         "FILE \"two.bin\" BINARY\n"
                                                         "  TRACK 02 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n");
                   },
                   "over 2 data files (one.bin, two.bin)"},
        TBadSource{"FileIsAFolder",
                   [](const std::string& d) {
                       std::filesystem::create_directory(d + "/disc.bin");
                       return WriteText(d + "/disc.cue", "FILE \"disc.bin\" BINARY\n"
                                                         "  TRACK 01 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n");
                   },
                   "/disc.bin is a folder"},
        TBadSource{"FileNameWithoutClosingQuote",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "disc");
                       return WriteText(d + "/disc.cue", "\xEF\xBB\xBF"
                                                         "FILE \"disc.bin BINARY\n"
                                                         "  TRACK 01 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n");
                   },
                   "line 1: its FILE name has no closing quote"},
        TBadSource{"FileLineWithoutAName",
                   [](const std::string& d) {
                       WriteTestImage(d, {100}, "disc");
                       return WriteText(d + "/disc.cue", "  FILE \"\" BINARY\n"
                                                         "  TRACK 01 AUDIO\n"
                                                         "    INDEX 01 00:00:00\n");
                   },
                   "line 1: a FILE line names no file"},
        TBadSource{"HundredTracks",
                   [](const std::string&
                          d) { return WriteTestImage(d, std::vector<int>(100, 4), "hundred"); },
                   "cannot open"}),
    [](const auto& p) { return std::string(p.param.Name); });

// Cue sheets whose data file is not "name.bin" beside "name.cue": the file the sheet names is
// the one read, and a "name.bin" that happens to lie beside it is left alone.
struct TNamedData {
    const char* Name;
    const char* FileLine; // the FILE line of "disc.cue"; the data lies in dir/Where
    const char* Where;
};
void PrintTo(const TNamedData& c, std::ostream* os) {
    *os << c.Name;
}

class CDAudioNamedData : public ::testing::TestWithParam<TNamedData> {};

TEST_P(CDAudioNamedData, ReadsTheFileTheSheetNames) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    // The named data: two tracks of 300 and 450 frames. Beside the sheet, a decoy "disc.bin"
    // of one short track.
    const std::string named = WriteTestImage(d, {300, 450}, "named");
    std::ifstream in(named);
    std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sheet.replace(0, sheet.find('\n'), GetParam().FileLine);
    std::filesystem::create_directories(
        std::filesystem::path(d + "/" + GetParam().Where).parent_path());
    std::filesystem::rename(d + "/named.bin", d + "/" + GetParam().Where);
    WriteTestImage(d, {60}, "disc");
    WriteText(d + "/disc.cue", sheet);

    TTestDevice device;
    device.Open(d + "/disc.cue");
    EXPECT_EQ(device.Audio.Tracks(), 2);
    EXPECT_EQ(device.Audio.TrackLength(2), MakeMSF(0, 5, 74)); // 450 frames, one short
    // Its samples are those of the named file's track 2.
    TCdLineReader reader(device.Line);
    device.Audio.SetStartPos(MakeTMSF(2, 0, 0, 0));
    device.Audio.SetEndPos(MakeTMSF(2, 0, 0, 20));
    device.Audio.Play();
    device.Clock->AdvanceFrames(20);
    ASSERT_TRUE(device.WaitOutcomes(1));
    ASSERT_TRUE(WaitFor([&] { return reader.Available() >= 20u * 588; }));
    std::vector<int16_t> buffer(2 * 20 * 588);
    ASSERT_EQ(reader.Read(buffer.data(), 20 * 588), 20u * 588);
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.end(), [](int16_t v) { return v == TrackValue(2); }));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, CDAudioNamedData,
    ::testing::Values(TNamedData{"OtherName", "FILE \"CDImage.bin\" BINARY", "CDImage.bin"},
                      TNamedData{"WindowsFolder", "FILE \"rip\\Side A.bin\" BINARY",
                                 "rip/Side A.bin"},
                      TNamedData{"Unquoted", "FILE CDIMAGE.BIN BINARY", "CDIMAGE.BIN"}),
    [](const auto& p) { return std::string(p.param.Name); });

// The end of a play as the drive reports it: a failure, and a report for a request that was
// already superseded (ignored).
TEST(CDAudioDriveReports, FailureAndStaleReports) {
    EnsureTestApp();
    auto state = std::make_shared<TFakeCdDrive::TState>();
    state->Toc = MakeToc({150, 1000}, 2000);
    TTestDevice device;
    device.Audio.SetDriveFactory([state] { return std::make_unique<TFakeCdDrive>(state); });
    device.Audio.Open();
    device.Audio.Play();
    uint64_t first = state->Request;
    device.Audio.Play();
    state->Ended(first, true, 0); // late: the first request was superseded
    state->Ended(state->Request, false, 0);
    ASSERT_TRUE(device.WaitOutcomes(2));
    DrainEvents();
    EXPECT_EQ(device.Outcomes, (std::vector<TMPNotifyValues>{nvSuperseded, nvFailure}));

    state->OpenFails = true;
    try {
        device.Audio.Open();
        ADD_FAILURE();
    } catch (const EMCIDeviceError& e) {
        EXPECT_STREQ(e.what(), "the fake drive is unplugged");
    }
    EXPECT_EQ(device.Audio.DeviceID(), 0u);
}

} // namespace
