// The audio stage base and the worker-thread registry.
#include "platform/audio/Stage.h"

#include <cstring>
#include <mutex>

#include <pthread.h>

void TMMStage::AcceptFormat(const TWaveFormat* format) {
    // The format is copied, so the stage keeps it after the caller's goes away.
    if (format)
        FFormat = *format;
    else
        FFormat.reset();
}

void TMMStage::PushBuffer(TWaveHeader& header) {
    if (FOutput)
        FOutput->PushBuffer(header);
}

void TMMStage::PullBuffer(TWaveHeader& header) {
    if (FInput)
        FInput->PullBuffer(header);
}

void TMMStage::Interrupt() {
    // Interrupts pass upstream only, toward the stage a PullBuffer would be waiting on.
    if (FInput)
        FInput->Interrupt();
}

void LinkStages(TMMStage* from, TMMStage* to) {
    if (from)
        from->SetOutput(to);
    if (to)
        to->SetInput(from);
}

namespace {

// Per thread, so each thread can register only itself.
thread_local bool IsWorker = false;

struct TRunner {
    TMainThreadRunner Runner = nullptr;
    void* Context = nullptr;
};

std::mutex RunnerLock;
TRunner Installed;

} // namespace

void RegisterStageWorkerThread(bool registered) {
    IsWorker = registered;
}

void NameThisThread(const char* name) {
    char shortName[16] = {};
    // The zeroed array and the length cap keep the name terminated and at most 15 characters, as
    // pthread names must be.
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

bool IsStageWorkerThread() {
    return IsWorker;
}

void SetMainThreadRunner(TMainThreadRunner runner, void* context) {
    const std::lock_guard<std::mutex> lock(RunnerLock);
    Installed = TRunner{runner, context};
}

void RunOnMainThread(void (*call)(void*), void* argument) {
    TRunner runner;
    // Other threads never read the runner and call directly; a worker copies it under the lock and
    // calls it outside, so a runner blocking on the main thread does not hold RunnerLock.
    if (IsWorker) {
        const std::lock_guard<std::mutex> lock(RunnerLock);
        runner = Installed;
    }
    if (runner.Runner)
        runner.Runner(runner.Context, call, argument);
    else
        call(argument);
}
