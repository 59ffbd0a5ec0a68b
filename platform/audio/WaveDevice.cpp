// What the recording and the playback device share: settings, the streaming thread, its end.
#include "platform/audio/WaveDevices.h"

#include <stdexcept>

namespace {

TPcmOpener Opener = nullptr;

} // namespace

void SetPcmOpener(TPcmOpener opener) {
    Opener = opener;
}

std::unique_ptr<TPcm> OpenWavePcm(const std::string& name, TPcmDirection direction,
                                  const TPcmConfig& config) {
    // With no opener set, the stream is opened through ALSA.
    return Opener ? Opener(name, direction, config) : OpenAlsaPcm(name, direction, config);
}

void TMMWaveDevice::SetBufferSize(uint32_t bytes) {
    CheckClosed("buffer size");
    // Rounds down to whole 4-byte frames, then floors at 64: 8195 becomes 8192, and 62 becomes 60
    // and then 64.
    bytes -= bytes % 4;
    FBufferSize = bytes < 64 ? 64 : bytes;
}

void TMMWaveDevice::SetNumBuffers(int count) {
    CheckClosed("buffer count");
    FNumBuffers = count < 2 ? 2 : count;
}

void TMMWaveDevice::CheckClosed(const char* what) const {
    if (FOpen)
        throw std::logic_error(std::string("Cannot change the ") + what + " of an open device");
}

std::string TMMWaveDevice::LostReason() const {
    // Fail writes the reason before its release store of the flag, so a reader that sees Lost also
    // sees the reason.
    return Lost() ? FLostReason : std::string();
}

void TMMWaveDevice::Fail(const std::string& reason) {
    FLostReason = reason;
    FLost.store(true, std::memory_order_release);
    if (OnLost)
        OnLost();
}

void TMMWaveDevice::Launch(const char* name, std::function<void()> body) {
    // Clears the flags a previous Stop or Close left set; otherwise the new thread would end at
    // once.
    FQuit.store(false);
    FGraceful.store(false);
    FThread = std::thread([this, name, body = std::move(body)] {
        NameThisThread(name);
        RegisterStageWorkerThread(true);
        try {
            body();
        } catch (const std::exception& e) {
            // An escaping std::exception ends the thread as a lost device, firing OnLost on this
            // thread.
            Fail(e.what());
        }
        RegisterStageWorkerThread(false);
    });
}

void TMMWaveDevice::Join() {
    // After this, IsStarted is false, so Start can launch again.
    if (FThread.joinable())
        FThread.join();
}
