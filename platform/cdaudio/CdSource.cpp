// Choosing what the CD device plays, and making its backend.
#include "platform/cdaudio/CdSource.h"
#include "platform/audio/CdLine.h"
#include "platform/cdaudio/CDAudio.h"
#include "platform/cdaudio/CdioSupport.h"
#include "platform/cdaudio/CueRip.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kDemoDisc = "demodisc/sonmira-demo.cue";

bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// True when this program runs from the build tree it was built in.
bool RunningFromBuildTree() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return false;
    std::filesystem::path build = std::filesystem::path(SONMIRA_BUILD_DATADIR).parent_path();
    auto [end, rest] = std::mismatch(build.begin(), build.end(), exe.begin(), exe.end());
    return end == build.end();
}

} // namespace

std::string DemoDiscPath() {
    const std::filesystem::path built = std::filesystem::path(SONMIRA_BUILD_DATADIR) / kDemoDisc;
    const std::filesystem::path installed = std::filesystem::path(SONMIRA_DATADIR) / kDemoDisc;
    std::vector<std::filesystem::path> places;
    if (RunningFromBuildTree()) {
        places = {built, installed};
    } else {
        // An installed program looks beside itself first (bin/../share/sonmira), so a tree
        // installed under another prefix or moved as a whole finds its own data.
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec)
            places.push_back(exe.parent_path() / SONMIRA_RELATIVE_DATADIR / kDemoDisc);
        places.push_back(installed);
        places.push_back(built);
    }
    for (const std::filesystem::path& place : places)
        if (IsFile(place))
            return place.lexically_normal().string();
    return "";
}

std::vector<std::string> ListCdDrives() {
    std::vector<std::string> drives;
    BeginCdioCall();
    char** list = cdio_get_devices(DRIVER_DEVICE);
    if (!list)
        return drives;
    for (char** p = list; *p; ++p)
        if (IsCdDeviceNode(*p))
            drives.emplace_back(*p);
    cdio_free_device_list(list);
    return drives;
}

namespace {

// A field of a drive's inquiry data: printable ASCII (anything else shown as '?'), without the
// blanks it is padded with.
std::string InquiryText(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace

std::vector<TCdDriveInfo> ListCdDriveInfo() {
    std::vector<TCdDriveInfo> drives;
    for (std::string& path : ListCdDrives()) {
        TCdDriveInfo info{std::move(path), {}, {}};
        BeginCdioCall();
        TCdioHandle cdio(cdio_open(info.Path.c_str(), DRIVER_DEVICE));
        cdio_hwinfo_t hw{};
        if (cdio && cdio_get_hwinfo(cdio.get(), &hw)) {
            info.Vendor = InquiryText(hw.psz_vendor);
            info.Model = InquiryText(hw.psz_model);
        }
        drives.push_back(std::move(info));
    }
    return drives;
}

std::string CheckCdSource(const std::string& path) {
    if (path.empty())
        return "no CD drive or disc image given";
    if (IsCdDeviceNode(path))
        return "";
    TCdToc toc;
    std::string error;
    if (IsRippedDisc(path))
        return TCueRip::Open(path, error) ? "" : error;
    return OpenDiscImage(path, toc, error) ? "" : error;
}

TCdSource ChooseCdSource(const std::string& drive, bool analog) {
    TCdSource source;
    source.Analog = analog;
    if (!drive.empty()) {
        source.Path = drive;
        return source;
    }
    std::vector<std::string> drives = ListCdDrives();
    if (!drives.empty()) {
        source.Path = drives.front();
        return source;
    }
    // No drive on this machine: the demo disc, which only the digital drive can play.
    source.Path = DemoDiscPath();
    source.Analog = false;
    return source;
}

std::unique_ptr<TCdDrive> CreateCdDrive(const TCdSource& source, std::shared_ptr<TCdClock> clock,
                                        TCdLine* line) {
    if (source.Analog)
        return CreateAnalogDrive(source.Path);
    TDigitalDriveOptions options;
    options.ReadSpeed = source.ReadSpeed;
    return CreateDigitalDrive(source.Path, std::move(clock), line ? *line : CdLine(), options);
}
