// What the CD device plays and the making of its drive backend: the choice of source (a device
// node or a disc image), the machine's CD drives, and the factories of the two backends with the
// digital drive's reader, which tests replace to stand for a damaged disc or a stubborn drive.
//
// Thread: the listing and checking functions run on any thread; the factories on the UI thread.
#pragma once

#include "platform/cdaudio/CdDrive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCdClock;
class TCdLine;

// The read speed the digital drive asks a drive for while it plays, as a multiple of real time.
constexpr int kDefaultReadSpeed = 4;

// What the device plays: a device node or a disc image, read digitally or (Analog) played by
// the drive through its analogue output. ReadSpeed caps a device node's read speed while the
// digital drive plays (a multiple of real time; 0 leaves the drive at its own speed).
struct TCdSource {
    std::string Path;
    bool Analog = false;
    int ReadSpeed = kDefaultReadSpeed;
};

// What to play when the command line names drive (may be empty) and asks for analog:
// the named source; else the first CD drive libcdio finds; else the demo disc
// (DemoDiscPath()). Runs on any thread; may probe the machine's drives (no disc access).
TCdSource ChooseCdSource(const std::string& drive, bool analog);

// The bundled demo disc's cue sheet: the build tree's copy while running from the build tree,
// else the installed one. Empty when neither exists.
std::string DemoDiscPath();

// Device nodes of the CD drives libcdio finds on this machine (may be none).
std::vector<std::string> ListCdDrives();

// A CD drive and what it says it is: vendor and model as the drive reports them, blanks
// trimmed; both empty when the drive cannot be asked (no right to open its device node).
struct TCdDriveInfo {
    std::string Path;
    std::string Vendor;
    std::string Model;
};
// The CD drives libcdio finds, in the order of ListCdDrives, each asked what it is. Opens each
// device node without waiting for a disc (the drive's inquiry data, no disc access).
std::vector<TCdDriveInfo> ListCdDriveInfo();

// Whether the digital drive can take path as its source: a CD drive's device node, a disc
// image whose table of contents reads, or a ripped disc whose files open (IsRippedDisc). "" when it
// can, else the reason the device's Open would give, naming path. Reads an image's table of
// contents, never a drive's disc.
std::string CheckCdSource(const std::string& path);

// Makes the backend for source: the analogue drive when source.Analog, else the digital drive,
// which plays by clock (null: the system clock) onto line (null: the program's internal CD line,
// CdLine()).
std::unique_ptr<TCdDrive> CreateCdDrive(const TCdSource& source,
                                        std::shared_ptr<TCdClock> clock = nullptr,
                                        TCdLine* line = nullptr);

// ---- the backends and the digital drive's reader ----

// How the digital drive gets audio off a disc. One reader serves one disc in one drive; it is
// made, used and destroyed on the drive's reading thread only.
class TCdFrameReader {
public:
    virtual ~TCdFrameReader() = default;

    // Reads count frames from absolute address first on into out (count x 588 stereo samples).
    // A frame that cannot be read within the reader's bounded retries comes back as silence with
    // bad[i] set; the others have bad[i] cleared. Never throws.
    virtual void Read(int32_t first, int count, int16_t* out, bool* bad) = 0;

    // Caps the drive's read speed at speed times real time. False with a one-line reason when
    // the drive refuses. A disc image has no speed and accepts any.
    virtual bool SetSpeed(int speed, std::string& error) = 0;
};

// Makes the reader for the source at path, or null with a one-line reason.
using TCdReaderFactory =
    std::function<std::unique_ptr<TCdFrameReader>(const std::string& path, std::string& error)>;

// Called on the reading thread before the drive is asked for sector (absolute frame address
// minus 150); true makes that read fail as a damaged disc's does. It may block for a while to
// stand for a slow drive.
using TCdReadFault = std::function<bool(int32_t sector)>;

// The reader of the digital drive: libcdio-paranoia on the source (a device node or any image
// libcdio reads), with overlap checking and jitter correction. A raw read that fails is tried
// again sector by sector, a bounded number of times within a bounded time; what still fails is
// silence. fault (may be null) comes between paranoia and the drive.
std::unique_ptr<TCdFrameReader> CreateParanoiaReader(const std::string& path, std::string& error,
                                                     TCdReadFault fault = nullptr);

// The reader of the digital drive for a disc image (ImageReader.cpp): the image's sectors read
// straight, as they stand; a sector the file does not hold is silence and marked bad. Null with
// the reason when the image cannot be opened.
std::unique_ptr<TCdFrameReader> CreateImageReader(const std::string& path, std::string& error);

// True when path is a ripped disc: a cue sheet over audio files (CueRip.h) rather than over a
// raw data file. Any thread.
bool IsRippedDisc(const std::string& path);

// The reader of the digital drive for a ripped disc (RipReader.cpp): the sheet's files decoded
// with libsndfile. Null with the reason TCueRip::Open gives.
std::unique_ptr<TCdFrameReader> CreateRipReader(const std::string& path, std::string& error);

// The digital drive's settings beyond its source.
struct TDigitalDriveOptions {
    int ReadSpeed = kDefaultReadSpeed; // applied through the reader when it is made; 0: none
    TCdReaderFactory Reader; // null: CreateRipReader, CreateParanoiaReader (device nodes) or
                             // CreateImageReader
    // How long the reading thread may sit on one read before the frames it owes are played as
    // silence (they are counted then, and the read's result is thrown away), in microseconds,
    // both of steady time and of the drive's clock.
    int64_t StuckMicroseconds = 1500000;
};

// Digital drive (DigitalDrive.cpp): a disc image or a device node read digitally and played in
// real time by clock (null: the system clock) onto line.
std::unique_ptr<TCdDrive> CreateDigitalDrive(const std::string& path,
                                             std::shared_ptr<TCdClock> clock, TCdLine& line,
                                             TDigitalDriveOptions options = {});

// Analogue drive (AnalogDrive.cpp): a device node that plays through its own analogue output.
std::unique_ptr<TCdDrive> CreateAnalogDrive(const std::string& path);
