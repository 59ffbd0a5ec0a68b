// The digital drive's reader for a disc image: its sectors as they stand in the image's file.
//
// An image is a copy of a disc that was read (and checked) when it was made: there is no jitter
// to find and no drive to retry. Its sectors are read straight through libcdio, without
// paranoia's overlapping reads, comparisons and caches, which cost a disc image megabytes of
// memory and most of the reading thread's time for nothing.
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CdioSupport.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kSectorBytes = 2352;

class TImageReader final : public TCdFrameReader {
public:
    bool Open(const std::string& path, std::string& error) {
        TCdToc toc;
        FCdio = OpenDiscImage(path, toc, error, &FLinks);
        return FCdio != nullptr;
    }

    void Read(int32_t first, int count, int16_t* out, bool* bad) override {
        const lsn_t lsn = first - kCdPregapFrames;
        // What a short file does not hold stays silence.
        std::memset(out, 0, static_cast<size_t>(std::max(count, 0)) * kSectorBytes);
        if (count > 0 &&
            cdio_read_audio_sectors(FCdio.get(), out, lsn, static_cast<uint32_t>(count)) ==
                DRIVER_OP_SUCCESS) {
            std::fill(bad, bad + count, false);
            return;
        }
        // A damaged file: what can be read is kept, the rest is silence.
        for (int i = 0; i < count; ++i) {
            int16_t* frame = out + static_cast<size_t>(i) * kCdSamplesPerFrame * 2;
            bad[i] = cdio_read_audio_sector(FCdio.get(), frame, lsn + i) != DRIVER_OP_SUCCESS;
            if (bad[i])
                std::memset(frame, 0, kSectorBytes);
        }
    }

    // An image has no speed.
    bool SetSpeed(int, std::string&) override { return true; }

private:
    TCdioHandle FCdio;
    std::unique_ptr<TCueLinks> FLinks;
};

} // namespace

std::unique_ptr<TCdFrameReader> CreateImageReader(const std::string& path, std::string& error) {
    auto reader = std::make_unique<TImageReader>();
    if (!reader->Open(path, error))
        return nullptr;
    return reader;
}
