// Ripped discs through their file layer: the input is a cue sheet over small audio files that
// sit beside it (a WAV and a FLAC file of a few sectors, a 24-bit one and a mono one) or, after
// a first byte 'W' or 'F', the bytes of "track.wav" or "track.flac" under a fixed sheet. The
// layer opens the rip and, when it opened, reads frames around each track's start, the
// lead-out and the gaps between.
#include "FuzzSupport.h"
#include "platform/cdaudio/CueRip.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// A file of frames CD frames of a quiet tone in format (libsndfile's) with channels channels.
void WriteTone(const std::string& path, int format, int channels, int frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return;
    std::vector<short> samples(static_cast<size_t>(frames) * 588 * static_cast<size_t>(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(std::lround(3000 * std::sin(static_cast<double>(i) / 7)));
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(frames) * 588);
    sf_close(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = ScratchFolder() + "/rip";
    static const bool made = [&] {
        ClearFolder(folder);
        WriteTone(folder + "/disc.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4);
        WriteTone(folder + "/disc.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 4);
        WriteTone(folder + "/hires.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 1);
        WriteTone(folder + "/mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1);
        return true;
    }();
    (void)made;
    std::string_view input = AsText(data, size);
    std::string sheet(input);
    if (!input.empty() && (input[0] == 'W' || input[0] == 'F')) {
        const std::string name = input[0] == 'W' ? "track.wav" : "track.flac";
        input.remove_prefix(1);
        WriteBytes(folder + "/" + name, input);
        sheet = "FILE \"" + name + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n" +
                "  TRACK 02 AUDIO\n    INDEX 01 00:00:01\n";
    }
    WriteBytes(folder + "/disc.cue", sheet);

    std::string error, note;
    std::unique_ptr<TCueRip> rip = TCueRip::Open(folder + "/disc.cue", error, &note);
    if (!rip)
        return 0;
    const TCdToc& toc = rip->Toc();
    std::vector<int16_t> frames(3 * 588 * 2);
    bool bad[3];
    for (int32_t start : toc.Start)
        rip->Read(start - 1, 3, frames.data(), bad);
    rip->Read(toc.LeadOut - 2, 3, frames.data(), bad);
    rip->Read(0, 3, frames.data(), bad);
    return 0;
}
