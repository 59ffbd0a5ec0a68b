// The device lists from ALSA's device name hints (snd_device_name_hint).
#include "platform/audio/Devices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace {

enum class TDirection { Capture, Playback };

// The library returns an allocated copy or null; it is freed here, and a missing hint becomes "".
std::string TakeHint(const void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

// ALSA describes a PCM in one or two lines ("HDA Intel PCH, ALC892 Analog" / "Front
// speakers"); the lists show them on one.
std::string OneLine(std::string description) {
    // Each line break becomes ", ", so the two lines above read "HDA Intel PCH, ALC892 Analog,
    // Front speakers"; searching again from the start is fine because ", " holds no line break.
    for (size_t pos; (pos = description.find('\n')) != std::string::npos;)
        description.replace(pos, 1, ", ");
    return description;
}

std::vector<TAudioDevice> AlsaDevices(TDirection direction) {
    std::vector<TAudioDevice> devices;
    // The default entry comes first, so index 0 of an ALSA list is always the default PCM; its
    // label is replaced below when ALSA describes that PCM.
    devices.push_back({"Default device", DefaultPcmName});

    void** hints = nullptr;
    // -1 asks for the hints of every card; when they cannot be listed, the list holds only the
    // default entry.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return devices;
    const char* wanted = direction == TDirection::Capture ? "Input" : "Output";
    for (void** hint = hints; *hint; ++hint) {
        std::string name = TakeHint(*hint, "NAME");
        std::string io = TakeHint(*hint, "IOID"); // empty: both directions
        // Hints without a name are skipped, as are those for the other direction; an empty IOID
        // counts for both directions.
        if (name.empty() || (!io.empty() && io != wanted))
            continue;
        std::string description = OneLine(TakeHint(*hint, "DESC"));
        // The default PCM is not listed twice: its description only relabels the first entry.
        if (name == DefaultPcmName) {
            if (!description.empty())
                devices.front().Name = description;
            continue;
        }
        devices.push_back({description.empty() ? name : description, name});
    }
    snd_device_name_free_hint(hints);
    return devices;
}

std::vector<std::string> NamesOf(const std::vector<TAudioDevice>& devices) {
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (const TAudioDevice& d : devices)
        names.push_back(d.Name);
    return names;
}

// An index outside the list, negative ones included, gives the default PCM; for example, deviceId
// 5 in a list of 3.
std::string PcmOf(const std::vector<TAudioDevice>& devices, int deviceId) {
    if (deviceId < 0 || deviceId >= static_cast<int>(devices.size()))
        return DefaultPcmName;
    return devices[static_cast<size_t>(deviceId)].PcmName;
}

} // namespace

std::vector<TAudioDevice> RecordDevices() {
    // The CD line entry, with no PCM name, takes index 0 of the record list, so the ALSA default
    // is index 1 there but index 0 in the playback list.
    std::vector<TAudioDevice> devices{{CdLineDeviceName, ""}};
    for (TAudioDevice& d : AlsaDevices(TDirection::Capture))
        devices.push_back(std::move(d));
    return devices;
}

std::vector<TAudioDevice> PlaybackDevices() {
    return AlsaDevices(TDirection::Playback);
}

// Each of these asks ALSA anew, so names, count and PCM name agree only while the devices do not
// change between calls.
std::vector<std::string> RecordDeviceNames() {
    return NamesOf(RecordDevices());
}
std::vector<std::string> PlaybackDeviceNames() {
    return NamesOf(PlaybackDevices());
}
int RecordDeviceCount() {
    return static_cast<int>(RecordDevices().size());
}
int PlaybackDeviceCount() {
    return static_cast<int>(PlaybackDevices().size());
}

std::string RecordPcmName(int deviceId) {
    return PcmOf(RecordDevices(), deviceId);
}
std::string PlaybackPcmName(int deviceId) {
    return PcmOf(PlaybackDevices(), deviceId);
}
