// The digital drive's reader: libcdio-paranoia over a device node or a disc image.
//
// Paranoia reads ahead in overlapping chunks and compares them to find and correct jitter. Its
// raw reads go through this reader, which retries a failed read sector by sector, a bounded
// number of times within a bounded time, and hands paranoia silence for what still fails, so that
// paranoia never loops on a sector the drive cannot read. Such sectors are remembered until a
// later read of them succeeds; a frame paranoia returns for one of them is reported bad.
#include "platform/cdaudio/CdSource.h"
#include "platform/cdaudio/CdioSupport.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

constexpr int kRawTries = 3;                                   // reads of one failing sector
constexpr auto kRetryBudget = std::chrono::milliseconds(1000); // per raw read, for the retries
constexpr int kParanoiaRetries = 5; // paranoia's own re-reads of a region that does not verify
constexpr size_t kSectorBytes = 2352;

using TRawRead = long (*)(cdrom_drive_t*, void*, lsn_t, long);

class TParanoiaReader;
// The reader whose paranoia call runs on this thread (paranoia's read hook has no user data).
thread_local TParanoiaReader* gReading = nullptr;

long RawReadHook(cdrom_drive_t* drive, void* buffer, lsn_t begin, long sectors);

class TParanoiaReader final : public TCdFrameReader {
public:
    ~TParanoiaReader() override {
        if (FParanoia)
            cdio_paranoia_free(FParanoia);
        if (FDrive)
            cdio_cddap_close_no_free_cdio(FDrive);
    }

    bool Open(const std::string& path, TCdReadFault fault, std::string& error) {
        FFault = std::move(fault);
        if (IsCdDeviceNode(path)) {
            BeginCdioCall();
            FCdio.reset(cdio_open(path.c_str(), DRIVER_DEVICE));
            if (!FCdio) {
                error = "cannot open the CD drive " + path;
                return false;
            }
            FImage = false;
        } else {
            TCdToc toc;
            FCdio = OpenDiscImage(path, toc, error, &FLinks);
            if (!FCdio)
                return false;
        }
        char* messages = nullptr;
        FDrive = cdio_cddap_identify_cdio(FCdio.get(), CDDA_MESSAGE_FORGETIT, &messages);
        std::free(messages);
        if (!FDrive || cdio_cddap_open(FDrive) != 0) {
            error = "cannot read audio from " + path;
            return false;
        }
        FRawRead = FDrive->read_audio;
        FDrive->read_audio = RawReadHook;
        FParanoia = cdio_paranoia_init(FDrive);
        if (!FParanoia) {
            error = "cannot read audio from " + path;
            return false;
        }
        cdio_paranoia_modeset(FParanoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        return true;
    }

    void Read(int32_t first, int count, int16_t* out, bool* bad) override {
        for (int i = 0; i < count; ++i) {
            const lsn_t lsn = first + i - kCdPregapFrames;
            int16_t* frame = out + static_cast<size_t>(i) * kCdSamplesPerFrame * 2;
            if (lsn != FNext)
                cdio_paranoia_seek(FParanoia, lsn, SEEK_SET);
            gReading = this;
            const int16_t* data = cdio_paranoia_read_limited(FParanoia, nullptr, kParanoiaRetries);
            gReading = nullptr;
            FNext = lsn + 1;
            bad[i] = !data || FBadSectors.count(lsn) != 0;
            if (bad[i]) {
                std::memset(frame, 0, kSectorBytes);
                if (!data)
                    FNext = -1; // paranoia lost its place: seek again
            } else {
                std::memcpy(frame, data, kSectorBytes);
            }
        }
    }

    bool SetSpeed(int speed, std::string& error) override {
        if (FImage)
            return true;
        BeginCdioCall();
        if (cdio_set_speed(FCdio.get(), speed) == DRIVER_OP_SUCCESS)
            return true;
        const std::string why = LastCdioMessage();
        error = "the drive does not take a read speed of " + std::to_string(speed) + "x" +
                (why.empty() ? "" : " (" + why + ")");
        return false;
    }

    // Paranoia's raw read of sectors [begin, begin + sectors) into buffer. Without a buffer
    // paranoia only moves the drive (to flush its cache), which is passed on as it is.
    long RawRead(cdrom_drive_t* drive, void* buffer, lsn_t begin, long sectors) {
        if (!buffer || sectors <= 0)
            return FRawRead(drive, buffer, begin, sectors);
        auto* bytes = static_cast<uint8_t*>(buffer);
        bool anyFault = false;
        FFaulty.assign(static_cast<size_t>(sectors), false);
        if (FFault)
            for (long i = 0; i < sectors; ++i)
                anyFault = (FFaulty[static_cast<size_t>(i)] = FFault(begin + i)) || anyFault;
        if (!anyFault && FRawRead(drive, buffer, begin, sectors) == sectors) {
            for (long i = 0; i < sectors; ++i)
                FBadSectors.erase(begin + i);
            return sectors;
        }
        const auto deadline = std::chrono::steady_clock::now() + kRetryBudget;
        for (long i = 0; i < sectors; ++i) {
            const lsn_t lsn = begin + i;
            uint8_t* sector = bytes + static_cast<size_t>(i) * kSectorBytes;
            bool read = false;
            for (int attempt = 0; attempt < kRawTries && !read; ++attempt) {
                if (attempt > 0 && std::chrono::steady_clock::now() >= deadline)
                    break;
                const bool fails =
                    attempt == 0 ? FFaulty[static_cast<size_t>(i)] : FFault && FFault(lsn);
                read = !fails && FRawRead(drive, sector, lsn, 1) == 1;
            }
            if (read) {
                FBadSectors.erase(lsn);
            } else {
                std::memset(sector, 0, kSectorBytes);
                FBadSectors.insert(lsn);
            }
        }
        return sectors;
    }

private:
    TCdioHandle FCdio;
    std::unique_ptr<TCueLinks> FLinks;
    bool FImage = true;
    cdrom_drive_t* FDrive = nullptr;
    cdrom_paranoia_t* FParanoia = nullptr;
    TRawRead FRawRead = nullptr;
    TCdReadFault FFault;
    lsn_t FNext = -1;                      // the sector paranoia returns next without a seek
    std::unordered_set<lsn_t> FBadSectors; // sectors whose latest read failed
    std::vector<bool> FFaulty;             // per raw read: the fault hook's answers
};

long RawReadHook(cdrom_drive_t* drive, void* buffer, lsn_t begin, long sectors) {
    return gReading ? gReading->RawRead(drive, buffer, begin, sectors) : -1;
}

} // namespace

std::unique_ptr<TCdFrameReader> CreateParanoiaReader(const std::string& path, std::string& error,
                                                     TCdReadFault fault) {
    auto reader = std::make_unique<TParanoiaReader>();
    if (!reader->Open(path, std::move(fault), error))
        return nullptr;
    return reader;
}
