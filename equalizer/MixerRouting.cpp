#include "equalizer/MixerRouting.h"

#include "equalizer/MonitorChain.h"
#include "platform/MessageBox.h"

#include <algorithm>

namespace {

// The mixer's failures reach the player window as the chain's own.
template <typename TAction> void AsMonitorError(TAction action) {
    try {
        action();
    } catch (const EMixerError& e) {
        throw EMonitorError(e.what());
    }
}

TMixerLine RecordingDestination(TMixer& mixer) {
    std::optional<TMixerLine> line = mixer.FindLineByComponentType(TMixerComponentType::DstWaveIn);
    if (!line || !line->IsDestination())
        throw EMixerError(mixer.Name() + " has no recording destination");
    return *line;
}

// The first CD line of the mixer, whichever destination it feeds: on a card, the one that plays
// the CD directly.
TMixerLine CdPlaybackLine(TMixer& mixer) {
    std::optional<TMixerLine> line =
        mixer.FindLineByComponentType(TMixerComponentType::SrcCompactDisc);
    if (!line)
        throw EMixerError(mixer.Name() + " has no CD line");
    return *line;
}

// Sets every value of the control to value, if one of them is not that already.
void SetAll(TMixer& mixer, const TMixerControl& control, int32_t value) {
    std::vector<int32_t> values = mixer.ControlValues(control.ControlID);
    if (std::all_of(values.begin(), values.end(), [&](int32_t v) { return v == value; }))
        return;
    std::fill(values.begin(), values.end(), value);
    mixer.SetControlValues(control.ControlID, values);
}

void SetCdPlaybackMute(TMixer& mixer, bool muted) {
    const TMixerLine cd = CdPlaybackLine(mixer);
    // The line's first mute control, in the line's order; a line without one stays as it is.
    if (std::optional<TMixerControl> mute = mixer.FindControl(cd.LineID, TMixerControlType::Mute))
        SetAll(mixer, *mute, muted ? 1 : 0);
}

void SelectCdForRecording(TMixer& mixer, const TMixerControl& selector, const TMixerLine& cd) {
    const std::vector<TMixerListItem> items = mixer.ListText(selector.ControlID);
    auto item = std::find_if(items.begin(), items.end(),
                             [&](const TMixerListItem& i) { return i.Param1 == cd.LineID; });
    if (item != items.end()) {
        const size_t index = static_cast<size_t>(item - items.begin());
        std::vector<int32_t> values = mixer.ControlValues(selector.ControlID);
        if (index < values.size() && values[index] == 0) {
            // A Mux records one source: the CD replaces the others. A Mixer records several:
            // the CD joins those already on.
            if (selector.ControlType == TMixerControlType::Mux)
                std::fill(values.begin(), values.end(), 0);
            values[index] = 1;
            mixer.SetControlValues(selector.ControlID, values);
        }
    }
    if (std::optional<TMixerControl> volume =
            mixer.FindControl(cd.LineID, TMixerControlType::Volume))
        SetAll(mixer, *volume, volume->Maximum);
}

} // namespace

void RouteCdToRecording(TMixer& mixer) {
    AsMonitorError([&] {
        const TMixerLine recording = RecordingDestination(mixer);

        std::optional<TMixerLine> cd;
        for (int s = 0; s < recording.Connections && !cd; ++s) {
            TMixerLine source = mixer.Source(recording.Destination, s);
            if (source.ComponentType == TMixerComponentType::SrcCompactDisc)
                cd = source;
        }

        std::optional<TMixerControl> selector =
            mixer.FindControl(recording.LineID, TMixerControlType::Mux);
        if (!selector)
            selector = mixer.FindControl(recording.LineID, TMixerControlType::Mixer);
        if (!selector) {
            ShowMessage(QStringLiteral("Cannot lock onto mixer recording selector !!!!"));
            return;
        }
        if (cd)
            SelectCdForRecording(mixer, *selector, *cd);

        SetCdPlaybackMute(mixer, true);
    });
}

void RestoreCdPlayback(TMixer& mixer) {
    AsMonitorError([&] { SetCdPlaybackMute(mixer, false); });
}

void RouteCdToRecording(int mixer) {
    std::unique_ptr<TMixer> opened;
    AsMonitorError([&] { opened = OpenMixer(mixer); });
    RouteCdToRecording(*opened);
}

void RestoreCdPlayback(int mixer) {
    std::unique_ptr<TMixer> opened;
    AsMonitorError([&] { opened = OpenMixer(mixer); });
    RestoreCdPlayback(*opened);
}

void RouteCdToRecording(int mixer, TInternalCard& internalCard) {
    std::unique_ptr<TMixer> opened;
    AsMonitorError([&] { opened = OpenMixer(mixer, internalCard); });
    RouteCdToRecording(*opened);
}

void RestoreCdPlayback(int mixer, TInternalCard& internalCard) {
    std::unique_ptr<TMixer> opened;
    AsMonitorError([&] { opened = OpenMixer(mixer, internalCard); });
    RestoreCdPlayback(*opened);
}
