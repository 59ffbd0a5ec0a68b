// The internal card's mixer (mixer 0); see Mixer.h and InternalCard.h.
#include "platform/audio/InternalCard.h"
#include "platform/audio/MixerModel.h"

namespace {

// Holds no card state: every control reads or writes the card's atomics through its getter and
// setter lambdas.
class TInternalMixer : public TMixerModel {
public:
    explicit TInternalMixer(TInternalCard& card) : TMixerModel("Sonmira internal card") {
        using T = TMixerComponentType;
        // The lambdas keep this raw pointer, so the card must outlive the mixer.
        TInternalCard* c = &card;

        // The speakers, fed directly by the CD line while its mute switch is off.
        const uint32_t speakers = AddDestination(T::DstSpeakers, "Speakers", 2);
        const uint32_t cdPlayback = AddSource(speakers, T::SrcCompactDisc, "CD Audio", 2);
        TMixerControl mute;
        mute.ControlType = TMixerControlType::Mute;
        mute.Uniform = true;
        mute.Name = "CD Audio Mute";
        // A uniform mute has one value for both channels. Any nonzero value mutes, and
        // SetCdPlaybackMuted also starts or stops the direct path.
        AddControl(
            cdPlayback, mute, {},
            [c] { return std::vector<int32_t>{c->CdPlaybackMuted() ? 1 : 0}; },
            [c](const std::vector<int32_t>& values) { c->SetCdPlaybackMuted(values[0] != 0); });

        // The recording device: a selector over the three inputs (in TInternalSource's order),
        // and a recording level on the CD input.
        const uint32_t recording = AddDestination(T::DstWaveIn, "Recording", 2);
        const uint32_t cd = AddSource(recording, T::SrcCompactDisc, "CD Audio", 2);
        const uint32_t line = AddSource(recording, T::SrcLine, "Line In", 2);
        const uint32_t mic = AddSource(recording, T::SrcMicrophone, "Microphone", 2);

        TMixerControl volume;
        volume.ControlType = TMixerControlType::Volume;
        volume.Minimum = 0;
        volume.Maximum = TInternalCard::kMaxVolume;
        volume.Name = "CD Audio Volume";
        AddControl(
            cd, volume, {},
            [c] {
                // Two values, left then right, each 0 ... 65535.
                return std::vector<int32_t>{c->CdVolume(0), c->CdVolume(1)};
            },
            [c](const std::vector<int32_t>& values) {
                // Values within the control's 0 ... 65535 range pass through the cast unchanged.
                c->SetCdVolume(0, static_cast<uint16_t>(values[0]));
                c->SetCdVolume(1, static_cast<uint16_t>(values[1]));
            });

        TMixerControl mux;
        mux.ControlType = TMixerControlType::Mux;
        mux.Uniform = true;
        mux.Name = "Recording Source";
        // Each list item ties a selector entry to its source line's ID and component type.
        auto item = [](uint32_t lineID, T type, const char* name) {
            return TMixerListItem{lineID, static_cast<uint32_t>(type), name};
        };
        AddControl(
            recording, mux,
            {item(cd, T::SrcCompactDisc, "CD Audio"), item(line, T::SrcLine, "Line In"),
             item(mic, T::SrcMicrophone, "Microphone")},
            [c] {
                // One flag per item with exactly one set; Line gives {0, 1, 0}. This relies on
                // TInternalSource's values matching the item order.
                std::vector<int32_t> values(3, 0);
                values[static_cast<size_t>(c->RecordSource())] = 1;
                return values;
            },
            [c](const std::vector<int32_t>& values) {
                // Every nonzero entry selects its source, so the last one wins: {1, 0, 1} selects
                // Microphone.
                for (size_t i = 0; i < values.size(); ++i) {
                    if (values[i])
                        c->SetRecordSource(static_cast<TInternalSource>(i));
                }
            });
    }
};

} // namespace

// The caller owns the returned mixer.
std::unique_ptr<TMixer> OpenInternalMixer(TInternalCard& card) {
    return std::make_unique<TInternalMixer>(card);
}
