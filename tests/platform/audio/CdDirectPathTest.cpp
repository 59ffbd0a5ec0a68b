// The CD line's direct playback on a sink that keeps what it plays: ALSA's default device is a
// file (through a private ALSA configuration set before the first ALSA call of the process).
#include "platform/audio/CdDirectPath.h"
#include "platform/audio/InternalCard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using ::testing::HasSubstr;

class TFileSinkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Dir = std::filesystem::temp_directory_path() /
              ("sonmira-directpath-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        Sink = Dir / "played.raw";
        const std::filesystem::path config = Dir / "asound.conf";
        std::ofstream out(config);
        out << "</usr/share/alsa/alsa.conf>\n"
               "pcm.!default { type file slave.pcm \"null\" file \""
            << Sink.string() << "\" format \"raw\" }\n";
        out.close();
        ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    std::filesystem::path Dir;
    std::filesystem::path Sink;
};

TFileSinkEnvironment* const Environment = static_cast<TFileSinkEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new TFileSinkEnvironment));

std::vector<int16_t> Played() {
    std::ifstream in(Environment->Sink, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// Stereo audio no two stretches share: frame i of stretch seed.
std::vector<int16_t> Audio(size_t frames, int seed) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = static_cast<int16_t>((seed * 7919 + static_cast<int>(i)) % 32000);
        samples[2 * i + 1] = static_cast<int16_t>(-samples[2 * i] - seed);
    }
    return samples;
}

void Play(TCdLine& line, const std::vector<int16_t>& samples) {
    line.Write(samples.data(), samples.size() / 2);
}

// Waits (bounded, generously) for what another thread does.
template <typename TPredicate> bool Eventually(TPredicate done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One stretch of audio: the output opens for it and closes once the line is quiet.
void WaitForStretch(const TCdDirectPath& path, uint64_t opens) {
    ASSERT_TRUE(Eventually([&] { return path.Opens() >= opens; }));
    ASSERT_TRUE(Eventually([&] { return !path.OutputOpen(); }));
    EXPECT_EQ(path.Opens(), opens);
}

TEST(CdDirectPath, PlaysTheLineWhileRunningAndNothingWhileStopped) {
    TCdLine line;
    TCdDirectPath path(line, "default", /*idleMs=*/50);
    std::filesystem::remove(Environment->Sink);

    // Audio from before the start is not played.
    Play(line, Audio(3000, 1));
    path.Start();
    EXPECT_TRUE(path.Running());
    const std::vector<int16_t> first = Audio(20000, 2);
    Play(line, first);
    WaitForStretch(path, 1);
    EXPECT_EQ(Played(), first);

    path.Stop();
    EXPECT_FALSE(path.Running());
    Play(line, Audio(5000, 3));
    EXPECT_EQ(Played(), first);
    EXPECT_EQ(path.Opens(), 1u);

    // Running again plays what comes from then on (the sink starts a new file at each open).
    path.Start();
    const std::vector<int16_t> second = Audio(7000, 4);
    Play(line, second);
    WaitForStretch(path, 2);
    EXPECT_EQ(Played(), second);
    EXPECT_EQ(path.Failures(), 0u);
}

TEST(CdDirectPath, PausesOfTheDriveCloseTheOutput) {
    TCdLine line;
    TCdDirectPath path(line, "default", /*idleMs=*/50);
    path.Start();
    for (int stretch = 1; stretch <= 3; ++stretch) {
        const std::vector<int16_t> audio = Audio(4000, 10 + stretch);
        Play(line, audio);
        WaitForStretch(path, static_cast<uint64_t>(stretch));
        EXPECT_EQ(Played(), audio);
    }
}

TEST(CdDirectPath, StopsWhileAudioStreams) {
    TCdLine line;
    TCdDirectPath path(line, "default", /*idleMs=*/60000);
    path.Start();
    Play(line, Audio(4000, 20));
    ASSERT_TRUE(Eventually([&] { return path.OutputOpen(); }));
    path.Stop();
    EXPECT_FALSE(path.OutputOpen());
    EXPECT_FALSE(path.Running());
}

TEST(CdDirectPath, AnOutputThatCannotOpenIsReportedOnce) {
    TCdLine line;
    TCdDirectPath path(line, "sonmira_no_such_device", /*idleMs=*/50, /*retryMs=*/0);
    ::testing::internal::CaptureStderr();
    path.Start();
    // Each piece of audio tries again (no waiting between tries here) and fails the same way.
    for (uint64_t tries = 1; tries <= 3; ++tries) {
        Play(line, Audio(1000, 30));
        ASSERT_TRUE(Eventually([&] { return path.Failures() >= tries; }));
    }
    path.Stop();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr("sonmira_no_such_device"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(path.Opens(), 0u);
}

TEST(CdDirectPath, ThroughTheProgramsCardMuteSwitch) {
    TCdDirectPath& path = ProgramCdDirectPath();
    TInternalCard& card = InternalCard();
    // The card starts with the CD line audible.
    EXPECT_FALSE(card.CdPlaybackMuted());
    EXPECT_TRUE(path.Running());
    std::filesystem::remove(Environment->Sink);

    const std::vector<int16_t> audible = Audio(6000, 40);
    Play(CdLine(), audible);
    WaitForStretch(path, 1);
    EXPECT_EQ(Played(), audible);

    card.SetCdPlaybackMuted(true);
    EXPECT_FALSE(path.Running());
    Play(CdLine(), Audio(6000, 41));
    EXPECT_EQ(Played(), audible);

    card.SetCdPlaybackMuted(false);
    EXPECT_TRUE(path.Running());
    const std::vector<int16_t> again = Audio(6000, 42);
    Play(CdLine(), again);
    WaitForStretch(path, 2);
    EXPECT_EQ(Played(), again);

    // Another card's switch is not the program's.
    TInternalCard other;
    other.SetCdPlaybackMuted(true);
    EXPECT_TRUE(path.Running());
    card.SetCdPlaybackMuted(true);
}

} // namespace
