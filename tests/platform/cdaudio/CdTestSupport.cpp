/*
 * Test helpers for the CD audio tests, built on one process-wide Qt application that every helper
 * makes sure of before it needs an event loop. WaitFor and DrainEvents pump that loop so queued
 * notifications from the device get delivered. The writers produce disc images, rips and CD-Text
 * sheets on disk from frame counts, with track n filled with TrackValue(n). TTestDevice ties a
 * TCDAudio to a manual clock and its own line, opens it through a digital drive factory, and
 * records each notification it receives.
 */
#include "tests/platform/cdaudio/CdTestSupport.h"

#include "tools/demodisc/DiscImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

// A QApplication made by widget tests also counts as the instance, so none is created then.
void EnsureTestApp() {
    if (QCoreApplication::instance())
        return;
    // Static because Qt keeps a reference to argc and to argv, so both must outlive the
    // application object.
    static int argc = 1;
    static char name[] = "sonmira_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool WaitFor(const std::function<bool()>& done) {
    EnsureTestApp();
    QElapsedTimer guard;
    guard.start();
    // done() is tested before any event processing, so a condition that already holds returns true
    // at once.
    while (!done()) {
        // After 20000 ms the wait gives up and returns false instead of hanging the test run.
        if (guard.elapsed() > 20000)
            return false;
        // Each pass handles events for up to 5 ms, then sleeps 1 ms so the loop does not spin flat
        // out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void DrainEvents() {
    EnsureTestApp();
    // Delivers what is already posted first; processEvents then handles whatever else is pending,
    // including events that delivery posted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

std::string WriteTestImage(const std::string& dir, const std::vector<int>& trackFrames,
                           const std::string& name, const std::vector<int>& dataTracks) {
    std::vector<TImageTrack> tracks;
    for (size_t i = 0; i < trackFrames.size(); ++i) {
        TImageTrack track;
        int number = static_cast<int>(i + 1);
        // A CD frame holds 588 stereo sample frames, so a track of n frames needs n * 588 * 2
        // interleaved samples. For example {100} gives 117600 samples, each 1000.
        track.Samples.assign(static_cast<size_t>(trackFrames[i]) * 588 * 2, TrackValue(number));
        track.Data = std::find(dataTracks.begin(), dataTracks.end(), number) != dataTracks.end();
        tracks.push_back(std::move(track));
    }
    std::string cue = dir + "/" + name + ".cue";
    std::string error;
    // The writer's own message is passed on in the exception.
    if (!WriteCueBin(cue, tracks, error))
        throw std::runtime_error(error);
    return cue;
}

std::string WriteTestRip(const std::string& dir, const std::vector<int>& trackFrames,
                         const std::string& name, int sampleRate) {
    std::vector<int16_t> samples;
    std::string sheet = "FILE \"" + name + ".wav\" WAVE\n";
    // All tracks go into one WAV back to back. Each INDEX is taken from the number of samples
    // written so far.
    for (size_t i = 0; i < trackFrames.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        char index[64];
        // The start is counted in CD frames, at 75 per second and 4500 per minute. For trackFrames
        // {100, 100}, track 2 starts at frame 100, which is written as 00:01:25.
        const size_t start = samples.size() / (588 * 2);
        std::snprintf(index, sizeof index, "  TRACK %02d AUDIO\n    INDEX 01 %02zu:%02zu:%02zu\n",
                      number, start / 4500, start / 75 % 60, start % 75);
        sheet += index;
        samples.resize(samples.size() + static_cast<size_t>(trackFrames[i]) * 588 * 2,
                       TrackValue(number));
    }
    SF_INFO info{};
    // The rate only goes into the WAV header. The INDEX positions stay in CD frames whatever the
    // rate.
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::string wav = dir + "/" + name + ".wav";
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / 2);
    if (!file || sf_writef_short(file, samples.data(), frames) != frames || sf_close(file) != 0)
        throw std::runtime_error("cannot write " + wav);
    const std::string cue = dir + "/" + name + ".cue";
    std::ofstream(cue, std::ios::binary | std::ios::trunc) << sheet;
    return cue;
}

std::string WriteCdTextImage(const std::string& dir, const std::string& discLines,
                             const std::vector<std::string>& trackLines, const std::string& name) {
    // The image's .bin is kept, and its .cue is rewritten below. The three starts 0, 100 and 200
    // frames come out as 00:00:00, 00:01:25 and 00:02:50.
    const std::string cue = WriteTestImage(dir, {100, 100, 100}, name);
    static const char* const kStarts[] = {"00:00:00", "00:01:25", "00:02:50"};
    std::string sheet = discLines + "FILE \"" + name + ".bin\" BINARY\r\n";
    for (int t = 0; t < 3; ++t) {
        sheet += "  TRACK 0" + std::to_string(t + 1) + " AUDIO\r\n";
        // A track with no entry in trackLines gets only its TRACK and INDEX lines.
        if (static_cast<size_t>(t) < trackLines.size())
            sheet += trackLines[static_cast<size_t>(t)];
        sheet += std::string("    INDEX 01 ") + kStarts[t] + "\r\n";
    }
    std::ofstream(cue, std::ios::binary | std::ios::trunc) << sheet;
    return cue;
}

std::shared_ptr<const TCdToc> MakeToc(const std::vector<int32_t>& starts, int32_t leadOut,
                                      const std::vector<bool>& audio) {
    auto toc = std::make_shared<TCdToc>();
    toc->Start = starts;
    // An empty audio list marks every track as audio; otherwise the list is used as given.
    toc->Audio = audio.empty() ? std::vector<bool>(starts.size(), true) : audio;
    toc->LeadOut = leadOut;
    return toc;
}

TTestDevice::TTestDevice() {
    EnsureTestApp();
    Audio.OnNotify = [this](QObject* sender) {
        // Once cleared, the flag is never set back, so it reports whether every notification so
        // far came from this device on the application's thread.
        if (sender != &Audio || QThread::currentThread() != QCoreApplication::instance()->thread())
            AllOnUiThread = false;
        // Outcomes and Continued grow together, so their entries line up by index.
        Outcomes.push_back(Audio.NotifyValue());
        Continued.push_back(Audio.Continued());
        if (OnOutcome)
            OnOutcome();
    };
}

void TTestDevice::Open(const std::string& path) {
    // The path is captured by copy and the drive is always the digital one (Analog false), fed by
    // the device's clock and line.
    Audio.SetDriveFactory([this, path] { return CreateCdDrive({path, false}, Clock, &Line); });
    Audio.Open();
}

bool TTestDevice::WaitOutcomes(size_t n) {
    // Counts every outcome so far, including those from before the call.
    return WaitFor([&] { return Outcomes.size() >= n; });
}
