// Ripped discs: cue sheets over FLAC, WAV and AIFF files, generated here from one continuous tone
// (FLAC files by the flac encoder), against the BIN image of the same audio: the same table of
// contents, identifiers and CD-Text, the same audio on the CD line without a seam where one file
// ends and the next begins, and clear refusals of files a disc cannot hold.
#include "tests/platform/cdaudio/CdTestSupport.h"

#include "cddb/DiscToc.h"
#include "discinfo/MMCDInfo.h"
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CueRip.h"
#include "tools/demodisc/DiscImage.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr size_t kFrameValues = 588 * 2; // int16 values in one CD frame

// The disc the rips are made from: three tracks of one unbroken tone (the left channel a sine,
// the right a cosine, so a seam or swapped channels show), 375, 375 and 600 frames.
const std::vector<int> kTrackFrames = {375, 375, 600};

std::vector<int16_t> DiscSamples(size_t frames) {
    std::vector<int16_t> samples(frames * kFrameValues);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        const double phase = 2 * std::numbers::pi * 441.7 * static_cast<double>(i) / 44100.0;
        samples[2 * i] = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
        samples[2 * i + 1] = static_cast<int16_t>(std::lround(9000 * std::cos(phase)));
    }
    return samples;
}

size_t DiscFrames() {
    size_t total = 0;
    for (int frames : kTrackFrames)
        total += static_cast<size_t>(frames);
    return total;
}

// Writes samples (interleaved stereo) as a sound file of format (libsndfile's) at rate, with
// channels channels (1: the left channel only).
void WriteSound(const std::string& path, const int16_t* samples, size_t stereoSamples, int format,
                int rate = 44100, int channels = 2) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if (channels == 2) {
        EXPECT_EQ(sf_writef_short(file, samples, static_cast<sf_count_t>(stereoSamples)),
                  static_cast<sf_count_t>(stereoSamples));
    } else {
        std::vector<int16_t> mono(stereoSamples);
        for (size_t i = 0; i < stereoSamples; ++i)
            mono[i] = samples[2 * i];
        EXPECT_EQ(sf_writef_short(file, mono.data(), static_cast<sf_count_t>(stereoSamples)),
                  static_cast<sf_count_t>(stereoSamples));
    }
    sf_close(file);
}

// Encodes the WAV file at wav as path with the flac encoder, and removes the WAV file.
void EncodeFlac(const std::string& wav, const std::string& path) {
    const std::string command =
        "flac --silent --force --no-padding -o '" + path + "' '" + wav + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(wav);
}

// A sound file of the samples in the format the extension of path names (".flac" through the
// encoder, ".wav", ".aiff"), 16-bit stereo 44100 Hz unless told otherwise.
void WriteAudioFile(const std::string& path, const int16_t* samples, size_t stereoSamples,
                    int subtype = SF_FORMAT_PCM_16, int rate = 44100, int channels = 2) {
    const std::string extension = fs::path(path).extension().string();
    if (extension == ".flac") {
        const std::string wav = path + ".tmp.wav";
        WriteSound(wav, samples, stereoSamples, SF_FORMAT_WAV | subtype, rate, channels);
        EncodeFlac(wav, path);
    } else {
        const int major = extension == ".aiff" ? SF_FORMAT_AIFF : SF_FORMAT_WAV;
        WriteSound(path, samples, stereoSamples, major | subtype, rate, channels);
    }
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

constexpr const char* kDiscText = "PERFORMER \"Ripped Artist\"\nTITLE \"Ripped Album\"\n";
std::string TrackText(int track) {
    return "    TITLE \"Song " + std::to_string(track) + "\"\n";
}

std::string Msf(int sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60,
                  sectors % 75);
    return text;
}

// How the disc was ripped.
struct TRipLayout {
    const char* Name;
    const char* Extension; // of the audio files
    bool PerTrack;         // one file per track, each track's gap at the end of the file before
    int GapFrames;         // per track: the INDEX 00 gap at the end of the previous file
    size_t ShortSamples;   // a single file this many stereo samples short of whole sectors
};

// Writes the rip of the disc into dir and returns its sheet's path.
std::string WriteRip(const std::string& dir, const TRipLayout& layout,
                     const std::vector<int16_t>& disc) {
    std::ostringstream cue;
    cue << kDiscText;
    if (!layout.PerTrack) {
        const std::string name = std::string("album") + layout.Extension;
        WriteAudioFile(dir + "/" + name, disc.data(), disc.size() / 2 - layout.ShortSamples);
        cue << "FILE \"" << name << "\" WAVE\n";
        int start = 0;
        for (size_t t = 0; t < kTrackFrames.size(); ++t) {
            cue << "  TRACK 0" << t + 1 << " AUDIO\n" << TrackText(static_cast<int>(t) + 1);
            if (t > 0 && layout.GapFrames > 0)
                cue << "    INDEX 00 " << Msf(start - layout.GapFrames) << "\n";
            cue << "    INDEX 01 " << Msf(start) << "\n";
            start += kTrackFrames[t];
        }
    } else {
        // File t holds track t from its INDEX 01 on and, at its end, the next track's gap: the
        // next TRACK line and its INDEX 00 come before the next FILE line, its INDEX 01 after.
        size_t start = 0;
        for (size_t t = 0; t < kTrackFrames.size(); ++t) {
            const size_t frames = static_cast<size_t>(kTrackFrames[t]);
            const std::string name = "0" + std::to_string(t + 1) + " Song" + layout.Extension;
            WriteAudioFile(dir + "/" + name, disc.data() + start * kFrameValues, frames * 588);
            const bool trackOpened = t > 0 && layout.GapFrames > 0;
            cue << "FILE \"" << name << "\" WAVE\n";
            if (!trackOpened)
                cue << "  TRACK 0" << t + 1 << " AUDIO\n" << TrackText(static_cast<int>(t) + 1);
            cue << "    INDEX 01 00:00:00\n";
            if (t + 1 < kTrackFrames.size() && layout.GapFrames > 0)
                cue << "  TRACK 0" << t + 2 << " AUDIO\n"
                    << TrackText(static_cast<int>(t) + 2) << "    INDEX 00 "
                    << Msf(static_cast<int>(frames) - layout.GapFrames) << "\n";
            start += frames;
        }
    }
    WriteText(dir + "/album.cue", cue.str());
    return dir + "/album.cue";
}

// The BIN image of the same disc, with the same CD-Text.
std::string WriteBin(const std::string& dir, const std::vector<int16_t>& disc) {
    std::vector<TImageTrack> tracks;
    size_t start = 0;
    for (int frames : kTrackFrames) {
        TImageTrack track;
        track.Samples.assign(
            disc.begin() + static_cast<std::ptrdiff_t>(start * kFrameValues),
            disc.begin() +
                static_cast<std::ptrdiff_t>((start + static_cast<size_t>(frames)) * kFrameValues));
        tracks.push_back(std::move(track));
        start += static_cast<size_t>(frames);
    }
    const std::string cue = dir + "/pressed.cue";
    std::string error;
    EXPECT_TRUE(WriteCueBin(cue, tracks, error)) << error;
    // The same CD-Text as the rip's sheet.
    std::ifstream in(cue);
    std::string line, text = kDiscText;
    for (int track = 0; std::getline(in, line);) {
        text += line + "\n";
        if (line.find("TRACK") != std::string::npos)
            text += TrackText(++track);
    }
    in.close();
    WriteText(cue, text);
    return cue;
}

// What the disc monitor and the CDDB lookup take from the disc in a device.
struct TDiscIds {
    std::string Query; // the "cddb query" arguments (identifier, offsets, seconds)
    std::string Key;   // the cdplayer.ini key
    TCdText Text;
};

TDiscIds ReadIds(TTestDevice& device, const std::string& dir) {
    TDiscIds ids;
    ids.Query = BuildQueryArgs(device.Audio);
    TMMCDInfo info;
    info.SetEnabled(false);
    info.SetIniFile(dir + "/cdplayer.ini");
    info.SetPlayer(&device.Audio);
    info.Poll();
    ids.Key = info.DiscKey;
    ids.Text = device.Audio.CdText();
    return ids;
}

class RippedDisc : public ::testing::TestWithParam<TRipLayout> {
protected:
    void SetUp() override {
        EnsureTestApp();
        ASSERT_TRUE(Dir.isValid());
        Disc = DiscSamples(DiscFrames());
        Sheet = WriteRip(Dir.path().toStdString(), GetParam(), Disc);
    }

    QTemporaryDir Dir;
    std::vector<int16_t> Disc;
    std::string Sheet;
};

TEST_P(RippedDisc, IsTheDiscItWasRippedFrom) {
    const std::string dir = Dir.path().toStdString();
    TTestDevice pressed, ripped;
    pressed.Open(WriteBin(dir, Disc));
    ripped.Open(Sheet);
    ASSERT_NE(ripped.Audio.DeviceID(), 0u);
    EXPECT_EQ(ripped.Audio.Tracks(), 3);

    const TDiscIds expected = ReadIds(pressed, dir);
    const TDiscIds got = ReadIds(ripped, dir);
    EXPECT_EQ(got.Query, expected.Query);
    EXPECT_EQ(got.Query, "0c001203 3 150 525 900 20");
    EXPECT_EQ(got.Key, expected.Key);
    EXPECT_NE(got.Key, TMMCDInfo::kNoDisc);
    EXPECT_EQ(got.Text.Performer, "Ripped Artist");
    EXPECT_EQ(got.Text.Title, "Ripped Album");
    EXPECT_EQ(got.Text.Tracks, (std::vector<std::string>{"Song 1", "Song 2", "Song 3"}));
    EXPECT_EQ(CheckCdSource(Sheet), "");
}

TEST_P(RippedDisc, PlaysAsOneUnbrokenSignalAcrossItsFiles) {
    TTestDevice device;
    device.Open(Sheet);
    TCdLineReader reader(device.Line);
    std::vector<int16_t> line, buffer(2 * 4096);
    device.Audio.Play(); // the whole disc
    ASSERT_TRUE(WaitFor([&] {
        device.Clock->AdvanceFrames(2);
        for (size_t got; (got = reader.Read(buffer.data(), 4096)) > 0;)
            line.insert(line.end(), buffer.begin(), buffer.begin() + 2 * got);
        return !device.Outcomes.empty();
    }));
    EXPECT_EQ(device.Outcomes[0], nvSuccessful);

    // What a file leaves short of a whole sector is silence; everything else is the tone.
    std::vector<int16_t> expected = Disc;
    std::fill(expected.end() - static_cast<std::ptrdiff_t>(2 * GetParam().ShortSamples),
              expected.end(), int16_t{0});
    ASSERT_EQ(line.size(), expected.size());
    size_t firstDifference = 0;
    while (firstDifference < line.size() && line[firstDifference] == expected[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, line.size())
        << "first difference at frame " << firstDifference / kFrameValues;
    EXPECT_EQ(reader.Dropped(), 0u);
    EXPECT_EQ(device.Audio.Unreadable(), 0u);
}

TEST_P(RippedDisc, JumpsLandOnTheSameAudioAsOnTheDisc) {
    // Track 3 from its start, read straight from the rip's reader.
    std::string error;
    std::unique_ptr<TCdFrameReader> reader = CreateRipReader(Sheet, error);
    ASSERT_NE(reader, nullptr) << error;
    for (int32_t address : {900, 150 + 374, 150 + 375, 1499, 151}) {
        std::vector<int16_t> frames(2 * kFrameValues);
        bool bad[2] = {true, true};
        reader->Read(address, 2, frames.data(), bad);
        const size_t at = static_cast<size_t>(address - 150) * kFrameValues;
        std::vector<int16_t> expected(2 * kFrameValues, 0);
        for (size_t i = 0; i < expected.size() && at + i < Disc.size(); ++i)
            expected[i] = Disc[at + i];
        if (address == 1499)
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(kFrameValues) -
                          static_cast<std::ptrdiff_t>(2 * GetParam().ShortSamples),
                      expected.end(), int16_t{0});
        EXPECT_EQ(frames, expected) << "at " << address;
        EXPECT_FALSE(bad[0] || bad[1]) << "at " << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RippedDisc,
    ::testing::Values(TRipLayout{"OneFlac", ".flac", false, 0, 0},
                      TRipLayout{"OneFlacWithGaps", ".flac", false, 75, 0},
                      TRipLayout{"FlacPerTrackGapsInThePreviousFile", ".flac", true, 75, 0},
                      TRipLayout{"WavPerTrackNoGaps", ".wav", true, 0, 0},
                      TRipLayout{"OneWavNotWholeSectors", ".wav", false, 0, 100},
                      TRipLayout{"OneAiff", ".aiff", false, 0, 0}),
    [](const ::testing::TestParamInfo<TRipLayout>& p) { return p.param.Name; });

// ---- files a disc cannot hold, and damaged ones -----------------------------------------------

struct TRefusal {
    const char* Name;
    std::string Sheet;                                     // FILE lines name "song.*"
    std::function<void(const std::string& dir)> MakeFiles; // writes the files into dir
    std::vector<std::string> Reason;                       // words the message holds
};

std::vector<int16_t> Tone(size_t frames) {
    return DiscSamples(frames);
}

std::vector<TRefusal> Refusals() {
    const std::string sheet = "FILE \"song.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::string wavSheet =
        "FILE \"song.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    return {
        {"TwentyFourBitFlac",
         sheet,
         [](const std::string& dir) {
             const auto tone = Tone(150);
             WriteAudioFile(dir + "/song.flac", tone.data(), tone.size() / 2, SF_FORMAT_PCM_24);
         },
         {"song.flac", "24-bit"}},
        {"FortyEightKilohertzWav",
         wavSheet,
         [](const std::string& dir) {
             const auto tone = Tone(150);
             WriteAudioFile(dir + "/song.wav", tone.data(), tone.size() / 2, SF_FORMAT_PCM_16,
                            48000);
         },
         {"song.wav", "48000 Hz"}},
        {"MonoWav",
         wavSheet,
         [](const std::string& dir) {
             const auto tone = Tone(150);
             WriteAudioFile(dir + "/song.wav", tone.data(), tone.size() / 2, SF_FORMAT_PCM_16,
                            44100, 1);
         },
         {"song.wav", "mono"}},
        {"TruncatedFlac",
         sheet,
         [](const std::string& dir) {
             const auto tone = Tone(750);
             WriteAudioFile(dir + "/song.flac", tone.data(), tone.size() / 2);
             fs::resize_file(dir + "/song.flac", fs::file_size(dir + "/song.flac") / 2);
         },
         {"song.flac", "truncated"}},
        {"FlacThatDoesNotSayItsLength",
         sheet,
         [](const std::string& dir) {
             // Encoded from a stream of unknown length into a pipe, as some tools do: the
             // encoder cannot go back to write the length into the file's header.
             const auto tone = Tone(150);
             WriteSound(dir + "/song.raw", tone.data(), tone.size() / 2,
                        SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE);
             const std::string command =
                 "flac --silent --force-raw-format --endian=little --sign=signed --channels=2 "
                 "--bps=16 --sample-rate=44100 -c - < '" +
                 dir + "/song.raw' > '" + dir + "/song.flac' 2>/dev/null";
             ASSERT_EQ(std::system(command.c_str()), 0) << command;
         },
         {"song.flac", "does not say how long"}},
        {"MissingFile", sheet, [](const std::string&) {}, {"song.flac", "missing"}},
        {"NotAudio",
         wavSheet,
         [](const std::string& dir) { WriteText(dir + "/song.wav", std::string(8000, 'x')); },
         {"song.wav", "not audio"}},
        {"IndexBeyondTheFile",
         "FILE \"song.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
         "    INDEX 01 00:05:00\n",
         [](const std::string& dir) {
             const auto tone = Tone(150);
             WriteAudioFile(dir + "/song.wav", tone.data(), tone.size() / 2);
         },
         {"song.wav", "track 2", "after its end"}},
    };
}

class RipRefused : public ::testing::TestWithParam<TRefusal> {};

TEST_P(RipRefused, AtOpenWithAReasonNamingTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    GetParam().MakeFiles(folder);
    WriteText(folder + "/album.cue", GetParam().Sheet);
    const std::string sheet = folder + "/album.cue";

    std::string error;
    EXPECT_EQ(TCueRip::Open(sheet, error), nullptr);
    for (const std::string& word : GetParam().Reason)
        EXPECT_NE(error.find(word), std::string::npos) << error << " lacks " << word;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The device and the CD drive dialog say the same.
    EXPECT_EQ(CheckCdSource(sheet), error);
    TTestDevice device;
    EXPECT_THROW(device.Open(sheet), std::exception);
    EXPECT_EQ(device.Audio.DeviceID(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, RipRefused, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<TRefusal>& p) { return p.param.Name; });

// ---- the sheet's own words ---------------------------------------------------------------------

TEST(RipSheet, APregapIsSilenceBeforeItsTrackAndAFileIsFoundOnlyBesideTheSheet) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const auto tone = Tone(300);
    WriteAudioFile(folder + "/one.wav", tone.data(), 150 * 588);
    WriteAudioFile(folder + "/two.wav", tone.data() + 150 * kFrameValues, 150 * 588);
    // Whatever path the sheet writes, the file is the one beside it.
    WriteText(folder + "/album.cue", "FILE \"/elsewhere/one.wav\" WAVE\n  TRACK 01 AUDIO\n"
                                     "    INDEX 01 00:00:00\n"
                                     "FILE \"..\\sub\\two.wav\" WAVE\n  TRACK 02 AUDIO\n"
                                     "    PREGAP 00:01:00\n    INDEX 01 00:00:00\n");
    std::string error;
    std::unique_ptr<TCueRip> rip = TCueRip::Open(folder + "/album.cue", error);
    ASSERT_NE(rip, nullptr) << error;
    EXPECT_EQ(rip->Toc().Start, (std::vector<int32_t>{150, 375}));
    EXPECT_EQ(rip->Toc().LeadOut, 525);

    std::vector<int16_t> frame(kFrameValues);
    bool bad = true;
    rip->Read(374, 1, frame.data(), &bad); // the pregap: silence, and not unreadable
    EXPECT_EQ(frame, std::vector<int16_t>(kFrameValues, 0));
    EXPECT_FALSE(bad);
    rip->Read(375, 1, frame.data(), &bad);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), tone.begin() + 150 * kFrameValues));
    rip->Read(299, 1, frame.data(), &bad);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), tone.begin() + 149 * kFrameValues));
}

TEST(RipSheet, ADiscIdThatDisagreesGivesANote) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const auto tone = Tone(1500);
    WriteAudioFile(folder + "/album.wav", tone.data(), tone.size() / 2);
    const std::string body =
        "FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
        "    INDEX 01 00:05:00\n";
    for (const auto& [id, agrees] : {std::pair{"09001402", true}, std::pair{"0c001403", false}}) {
        WriteText(folder + "/album.cue", std::string("REM DISCID ") + id + "\n" + body);
        std::string error, note = "not cleared";
        ASSERT_NE(TCueRip::Open(folder + "/album.cue", error, &note), nullptr) << error;
        EXPECT_EQ(note.empty(), agrees) << id << ": " << note;
        if (!agrees) {
            EXPECT_NE(note.find("0c001403"), std::string::npos) << note;
            EXPECT_NE(note.find("09001402"), std::string::npos) << note;
        }
    }
    // The device says so on stderr once, however often it is opened on the rip; it plays all
    // the same.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        TTestDevice device;
        device.Open(folder + "/album.cue");
        EXPECT_EQ(device.Audio.Tracks(), 2);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("REM DISCID 0c001403"), std::string::npos) << err;
}

TEST(RipSheet, ASheetOverABinFileIsNoRip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string bin = WriteTestImage(folder, {100});
    EXPECT_FALSE(IsRippedDisc(bin));
    WriteText(folder + "/a.cue", "FILE \"x.FLAC\" BINARY\n  TRACK 01 AUDIO\n");
    EXPECT_TRUE(IsRippedDisc(folder + "/a.cue"));
    WriteText(folder + "/b.cue", "FILE x AIFF\n  TRACK 01 AUDIO\n");
    EXPECT_TRUE(IsRippedDisc(folder + "/b.cue"));
    // A raw image's name wins over a type written wrongly.
    WriteText(folder + "/c.cue", "FILE \"x.bin\" WAVE\n  TRACK 01 AUDIO\n");
    EXPECT_FALSE(IsRippedDisc(folder + "/c.cue"));
}

// ---- a damaged FLAC frame while playing --------------------------------------------------------

TEST(RipDamage, ADamagedFlacFramePlaysAsSilenceCountedAsUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const auto tone = Tone(600);
    WriteAudioFile(folder + "/album.flac", tone.data(), tone.size() / 2);
    // Scribbles over a stretch in the middle of the file: its frames no longer decode.
    {
        std::fstream file(folder + "/album.flac", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(fs::file_size(folder + "/album.flac") / 2));
        const std::string junk(3000, '\x5A');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    WriteText(folder + "/album.cue",
              "FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    std::string error;
    std::unique_ptr<TCueRip> rip = TCueRip::Open(folder + "/album.cue", error);
    ASSERT_NE(rip, nullptr) << error; // its end is whole

    // Every frame is the tone or, where it cannot be decoded, silence marked bad; never noise.
    int badFrames = 0;
    for (int32_t address = 150; address < 750; ++address) {
        std::vector<int16_t> frame(kFrameValues);
        bool bad = false;
        rip->Read(address, 1, frame.data(), &bad);
        const auto original =
            tone.begin() + (address - 150) * static_cast<std::ptrdiff_t>(kFrameValues);
        if (bad) {
            ++badFrames;
            EXPECT_EQ(frame, std::vector<int16_t>(kFrameValues, 0)) << "at " << address;
        } else {
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), original)) << "at " << address;
        }
    }
    EXPECT_GT(badFrames, 0);
    EXPECT_LT(badFrames, 300);

    // Played through the drive: the same silence on the line, counted as unreadable.
    TTestDevice device;
    device.Open(folder + "/album.cue");
    TCdLineReader reader(device.Line);
    std::vector<int16_t> line, buffer(2 * 4096);
    testing::internal::CaptureStderr();
    device.Audio.Play();
    ASSERT_TRUE(WaitFor([&] {
        device.Clock->AdvanceFrames(2);
        for (size_t got; (got = reader.Read(buffer.data(), 4096)) > 0;)
            line.insert(line.end(), buffer.begin(), buffer.begin() + 2 * got);
        return !device.Outcomes.empty();
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(line.size(), tone.size());
    int silent = 0;
    for (size_t at = 0; at < line.size(); at += kFrameValues) {
        const auto frame = line.begin() + static_cast<std::ptrdiff_t>(at);
        const bool same = std::equal(frame, frame + kFrameValues, tone.begin() + at);
        const bool zero =
            std::all_of(frame, frame + kFrameValues, [](int16_t v) { return v == 0; });
        EXPECT_TRUE(same || zero) << "noise at frame " << at / kFrameValues;
        silent += !same && zero ? 1 : 0;
    }
    EXPECT_EQ(silent, badFrames);
    EXPECT_EQ(device.Audio.Unreadable(), static_cast<uint64_t>(badFrames));
    EXPECT_NE(err.find("damaged audio"), std::string::npos) << err;
}

} // namespace
