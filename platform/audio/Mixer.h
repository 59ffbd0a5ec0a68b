// The sound card mixers, in the shape the mixer routines walk: a mixer has destination lines
// (where signals go: the speakers, the recording device), each destination has source lines
// (what feeds it: the CD, the line input, the microphone), and every line has controls (a volume,
// a mute switch, a recording selector).
//
// Mixers are numbered like the recording devices (Devices.h): mixer 0 is the internal card the
// digital drive's CD line is wired to; mixer k >= 1 is the ALSA card behind recording device k.
// OpenMixer opens one; the mixer is closed when the object is destroyed.
//
// Identifiers: every line has a line identifier and every control a control identifier, unique
// within one opened mixer and stable for as long as it is open. A selector's items each carry the
// line identifier of the source line they stand for (TMixerListItem::Param1).
//
// Values (ControlValues / SetControlValues):
//   - Mux, Mixer (selectors): one value per item, 1 when the item is set and 0 when not. A Mux
//     has exactly one item set; a Mixer any number.
//   - Volume: one value per channel of the control's line (left, right), Minimum ... Maximum; one
//     value in all when the control is Uniform.
//   - Mute: one value per channel, 1 for muted; one in all when Uniform.
//
// Failures: every operation may throw EMixerError with a reason (no such mixer, line or control,
// values of the wrong number or out of range, the sound system refused the call). A lookup that
// finds nothing is not a failure: the Find... helpers return no value.
//
// Threads: a mixer object belongs to the thread that opened it (the user-interface thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class EMixerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a line carries.
enum class TMixerComponentType : uint32_t {
    // Destinations.
    DstUndefined,
    DstDigital,
    DstLine,
    DstMonitor,
    DstSpeakers,
    DstHeadphones,
    DstTelephone,
    DstWaveIn, // the recording destination
    DstVoiceIn,
    // Sources.
    SrcUndefined = 0x1000,
    SrcDigital,
    SrcLine,
    SrcMicrophone,
    SrcSynthesizer,
    SrcCompactDisc,
    SrcTelephone,
    SrcPcSpeaker,
    SrcWaveOut,
    SrcAuxiliary,
    SrcAnalog,
};

enum class TMixerControlType {
    Volume, // a level per channel
    Mute,   // a switch per channel, on = silent
    Mux,    // a selector of exactly one item
    Mixer,  // a selector of any number of items
};

struct TMixerLine {
    uint32_t LineID = 0;
    // The destination the line is or belongs to, and its index among that destination's sources
    // (-1 for the destination itself).
    int Destination = 0;
    int Source = -1;
    TMixerComponentType ComponentType = TMixerComponentType::SrcUndefined;
    int Channels = 2;
    // A destination's number of source lines; 0 for a source.
    int Connections = 0;
    std::string Name;

    bool IsDestination() const { return Source < 0; }
};

struct TMixerControl {
    uint32_t ControlID = 0;
    TMixerControlType ControlType = TMixerControlType::Volume;
    uint32_t LineID = 0; // the line the control belongs to
    // One value for all channels.
    bool Uniform = false;
    // A selector's number of items; 0 for other controls.
    int Items = 0;
    int32_t Minimum = 0;
    int32_t Maximum = 1;
    std::string Name;

    bool IsSelector() const {
        return ControlType == TMixerControlType::Mux || ControlType == TMixerControlType::Mixer;
    }
};

// One item of a selector's list: the source line it stands for and what that line carries.
struct TMixerListItem {
    uint32_t Param1 = 0; // the source line's identifier
    uint32_t Param2 = 0; // the source line's component type
    std::string Name;
};

class TInternalCard;

class TMixer {
public:
    virtual ~TMixer() = default; // closes the mixer

    virtual std::string Name() const = 0;

    virtual int NumDestinations() = 0;
    // Destination index (0 ... NumDestinations() - 1).
    virtual TMixerLine Destination(int destination) = 0;
    // Source index (0 ... Connections - 1) of destination.
    virtual TMixerLine Source(int destination, int source) = 0;
    // The controls of the line, in the line's order.
    virtual std::vector<TMixerControl> LineControls(uint32_t lineID) = 0;
    // A selector's item list, in item order.
    virtual std::vector<TMixerListItem> ListText(uint32_t controlID) = 0;
    virtual std::vector<int32_t> ControlValues(uint32_t controlID) = 0;
    virtual void SetControlValues(uint32_t controlID, const std::vector<int32_t>& values) = 0;

    // The first line of the component type, searched over the destinations in order, each
    // followed by its sources in order.
    std::optional<TMixerLine> FindLineByComponentType(TMixerComponentType type);
    // The first control of the type among the line's controls.
    std::optional<TMixerControl> FindControl(uint32_t lineID, TMixerControlType type);
};

// The number of mixers: one per recording device (Devices.h). A recording device whose PCM
// belongs to no sound card has a mixer index but no mixer (OpenMixer fails).
int NumMixers();
// Opens mixer index: 0 the internal card's, k >= 1 that of the ALSA card behind recording device
// k. Throws EMixerError when there is no mixer with that index ("No mixer for ..." when the
// recording device belongs to no sound card) or the card's mixer cannot be opened.
std::unique_ptr<TMixer> OpenMixer(int index);
// The same with internalCard as the card behind mixer 0 (instead of the program's own).
std::unique_ptr<TMixer> OpenMixer(int index, TInternalCard& internalCard);

// The internal card's mixer, over card: the speakers destination with the CD playback line
// (a Mute), and the recording destination with a Mux over the CD, line and microphone sources
// and a Volume on the CD source.
std::unique_ptr<TMixer> OpenInternalMixer(TInternalCard& card);
