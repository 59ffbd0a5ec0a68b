// Choosing what the CD device plays, and making its backend.
#include "platform/audio/CdLine.h"
#include "platform/cdaudio/CDAudio.h"
#include "platform/cdaudio/CdioSupport.h"
#include "platform/cdaudio/Drives.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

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
    std::filesystem::path built = std::filesystem::path(SONMIRA_BUILD_DATADIR) / kDemoDisc;
    std::filesystem::path installed = std::filesystem::path(SONMIRA_DATADIR) / kDemoDisc;
    std::filesystem::path first = installed, second = built;
    if (RunningFromBuildTree())
        std::swap(first, second);
    if (IsFile(first))
        return first.string();
    if (IsFile(second))
        return second.string();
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
    return CreateDigitalDrive(source.Path, std::move(clock), line ? *line : CdLine());
}
