// The CD line's direct playback path on the internal card: while it runs, whatever the drive
// writes onto the CD line is also played, as it is (unequalized), on an ALSA output, the way a
// real card mixes its CD input into the speakers.
//
// The path has its own thread. It follows the line and opens the output only while audio
// arrives: the output is opened when the first audio comes and closed again (after what it
// holds has played) once no audio has come for IdleMs. So nothing holds the output while the
// drive is stopped or paused. An output that cannot be opened or fails is reported on stderr,
// one line for each distinct reason, and tried again no sooner than RetryMs later; the audio of
// that time is dropped. Opening, closing and reporting happen on the path's thread between
// stretches of audio, never while audio is streaming.
//
// Threads: Start, Stop and the destructor run on one controlling thread (the user-interface
// thread, through the CD line's mute switch). Stop returns once the thread has ended; it waits
// at most for one bounded device call.
#pragma once

#include "platform/audio/CdLine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

class TCdDirectPath {
public:
    static constexpr int kDefaultIdleMs = 500;
    static constexpr int kDefaultRetryMs = 5000;

    TCdDirectPath(TCdLine& line, std::string pcmName, int idleMs = kDefaultIdleMs,
                  int retryMs = kDefaultRetryMs);
    ~TCdDirectPath(); // stops
    TCdDirectPath(const TCdDirectPath&) = delete;
    TCdDirectPath& operator=(const TCdDirectPath&) = delete;

    // Starts following the line from its present end (audio written before is not played).
    // Nothing when running.
    void Start();
    // Ends the thread; what the output still holds is thrown away (the line goes silent at
    // once). Nothing when stopped.
    void Stop();
    void SetRunning(bool running) { running ? Start() : Stop(); }
    bool Running() const { return FThread.joinable(); }

    // Any thread: whether the output is open now, how many times it was opened, and how many
    // times opening or writing it failed.
    bool OutputOpen() const { return FOutputOpen.load(std::memory_order_acquire); }
    uint64_t Opens() const { return FOpens.load(std::memory_order_acquire); }
    uint64_t Failures() const { return FFailures.load(std::memory_order_acquire); }

private:
    void Run();
    void Report(const std::string& reason);

    TCdLine& FLine;
    const std::string FPcmName;
    const int FIdleMs;
    const int FRetryMs;

    std::optional<TCdLineReader> FReader; // the thread's while it runs
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false; // guarded by FLock

    std::atomic<bool> FOutputOpen{false};
    std::atomic<uint64_t> FOpens{0};
    std::atomic<uint64_t> FFailures{0};
    std::set<std::string> FReported; // the path's thread only (while it runs)
};

// The program's direct path: from the program's CD line (CdLine()) to ALSA's default output,
// run while the program's internal card (InternalCard()) has its CD playback mute off.
TCdDirectPath& ProgramCdDirectPath();
