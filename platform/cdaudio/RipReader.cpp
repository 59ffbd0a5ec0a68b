// The digital drive's reader for a ripped disc: the cue sheet's audio files, decoded.
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CueRip.h"
#include "platform/cdaudio/CueSheet.h"

namespace {

class TRipReader final : public TCdFrameReader {
public:
    explicit TRipReader(std::unique_ptr<TCueRip> rip) : FRip(std::move(rip)) {}

    void Read(int32_t first, int count, int16_t* out, bool* bad) override {
        FRip->Read(first, count, out, bad);
    }

    // Files have no speed.
    bool SetSpeed(int, std::string&) override { return true; }

private:
    std::unique_ptr<TCueRip> FRip;
};

} // namespace

bool IsRippedDisc(const std::string& path) {
    return IsCueSheetPath(path) && CueNamesAudioFiles(path);
}

std::unique_ptr<TCdFrameReader> CreateRipReader(const std::string& path, std::string& error) {
    std::unique_ptr<TCueRip> rip = TCueRip::Open(path, error);
    if (!rip)
        return nullptr;
    return std::make_unique<TRipReader>(std::move(rip));
}
