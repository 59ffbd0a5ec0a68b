// The audio stage base: one member of the monitor chain (recording device -> ring buffer ->
// equalizer -> playback device -> connector) that the stream's format and buffers pass through.
//
// Each stage has an Input (the stage before it) and an Output (the stage after it). The chain
// hands the stream's format to every stage downstream of the recording device (AcceptFormat),
// then opens, starts, stops and closes them in chain order. Buffers travel two ways:
//   PushBuffer: a filled buffer goes downstream (the base hands it to Output);
//   PullBuffer: a stage asks upstream for a buffer to be filled (the base asks Input).
// A stage that works on the samples overrides these, does its part, and lets the base pass the
// buffer on.
//
// Threads: links, formats, buffer sizes and the open/start/stop/close operations belong to the
// main thread and change only while the chain is closed. PushBuffer and PullBuffer run on the
// threads of the devices (the recording side, the playback side); a stage that shares state
// between the two kinds keeps it safe itself. Standard library only.
#pragma once

#include "platform/audio/WaveFormat.h"

#include <cstdint>
#include <optional>

class TMMStage {
public:
    TMMStage() = default;
    TMMStage(const TMMStage&) = delete;
    TMMStage& operator=(const TMMStage&) = delete;
    virtual ~TMMStage() = default;

    // The neighbours in the chain, or nullptr. LinkStages sets both sides at once.
    TMMStage* Input() const { return FInput; }
    TMMStage* Output() const { return FOutput; }
    void SetInput(TMMStage* stage) { FInput = stage; }
    void SetOutput(TMMStage* stage) { FOutput = stage; }

    // The stream's format as AcceptFormat recorded it, nullptr when none was given.
    const TWaveFormat* WaveFormat() const { return FFormat ? &*FFormat : nullptr; }

    // The size in bytes of the buffers the chain streams (set by the chain before it opens).
    uint32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(uint32_t bytes) { FBufferSize = bytes; }

    // Main thread, chain closed. The base records the format (nullptr records "none"); a stage
    // that cannot take a format throws and records nothing.
    virtual void AcceptFormat(const TWaveFormat* format);

    // Main thread, in chain order. The base does nothing.
    virtual void OpenStage() {}
    virtual void StartStage() {}
    virtual void StopStage() {}
    virtual void CloseStage() {}

    // Device threads. The base hands the buffer to Output / asks Input to fill it; without a
    // neighbour the buffer stays as it is.
    virtual void PushBuffer(TWaveHeader& header);
    virtual void PullBuffer(TWaveHeader& header);

    // Any thread: a stage that may wait inside PullBuffer (a queue waiting for its next buffer)
    // stops waiting and answers at once, now and until its next StartStage. A device that ends
    // its streaming thread calls this on its Input first. The base passes it on to Input.
    virtual void Interrupt();

private:
    TMMStage* FInput = nullptr;
    TMMStage* FOutput = nullptr;
    std::optional<TWaveFormat> FFormat;
    uint32_t FBufferSize = 0;
};

// from.Output := to and to.Input := from (either may be nullptr).
void LinkStages(TMMStage* from, TMMStage* to);

// --- Worker threads and calls on the main thread ------------------------------------------------
//
// The stage framework's device threads register themselves, so that a stage can tell whether
// it runs on one of them. A notification that must run on the main thread (the equalizer's
// overflow notice) goes through RunOnMainThread: on a registered worker, and once the program
// has installed a runner (the Qt side does, with a blocking queued call), the call is carried
// out on the main thread while the worker waits; anywhere else it runs directly.

// Called by a worker thread on itself when it starts (true) and before it ends (false).
void RegisterStageWorkerThread(bool registered);
// Names the calling thread (as top, ps and debuggers show it; at most 15 characters are kept).
void NameThisThread(const char* name);
bool IsStageWorkerThread();

// Runs call(argument) on the main thread and returns when it has run. Installed once at
// start-up, before any device starts; nullptr removes it.
using TMainThreadRunner = void (*)(void* context, void (*call)(void*), void* argument);
void SetMainThreadRunner(TMainThreadRunner runner, void* context);

// Runs call(argument) on the main thread when called on a registered worker and a runner is
// installed, and directly otherwise. Returns after the call.
void RunOnMainThread(void (*call)(void*), void* argument);
