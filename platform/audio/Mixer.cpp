// The lookups every mixer shares, and the mixers by index; see Mixer.h.
#include "platform/audio/Mixer.h"

#include "platform/audio/AlsaMixer.h"
#include "platform/audio/Devices.h"
#include "platform/audio/InternalCard.h"

// Walks destinations in index order and checks each destination before its own sources, so with
// destinations speakers (0) and recording (1), a CD source under speakers is found before anything
// under recording.
std::optional<TMixerLine> TMixer::FindLineByComponentType(TMixerComponentType type) {
    const int destinations = NumDestinations();
    for (int d = 0; d < destinations; ++d) {
        TMixerLine destination = Destination(d);
        if (destination.ComponentType == type)
            return destination;
        for (int s = 0; s < destination.Connections; ++s) {
            TMixerLine source = Source(d, s);
            if (source.ComponentType == type)
                return source;
        }
    }
    return std::nullopt;
}

// Fetches the line's whole control list once and returns a copy of the first match; an unknown
// line throws from LineControls rather than giving no value.
std::optional<TMixerControl> TMixer::FindControl(uint32_t lineID, TMixerControlType type) {
    for (const TMixerControl& control : LineControls(lineID)) {
        if (control.ControlType == type)
            return control;
    }
    return std::nullopt;
}

int NumMixers() {
    return RecordDeviceCount();
}

namespace {

// The recording device list is read at each call; index 0 and anything at or past its size throw,
// and any other index opens the ALSA mixer of that device.
std::unique_ptr<TMixer> OpenCardMixer(int index) {
    const std::vector<TAudioDevice> devices = RecordDevices();
    if (index < 1 || index >= static_cast<int>(devices.size()))
        throw EMixerError("No mixer with index " + std::to_string(index));
    return OpenAlsaMixer(devices[static_cast<size_t>(index)]);
}

} // namespace

std::unique_ptr<TMixer> OpenMixer(int index) {
    // Any index but 0, negatives included, goes to OpenCardMixer, which rejects those below 1.
    return index == 0 ? OpenInternalMixer(InternalCard()) : OpenCardMixer(index);
}

std::unique_ptr<TMixer> OpenMixer(int index, TInternalCard& internalCard) {
    return index == 0 ? OpenInternalMixer(internalCard) : OpenCardMixer(index);
}
