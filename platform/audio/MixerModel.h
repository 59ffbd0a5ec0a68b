// A mixer described by tables, the common ground of the mixer backends: a backend adds its
// destinations, their sources and each line's controls, with how each control reads and writes
// its values on the card; the model answers the TMixer calls from those tables and checks every
// value handed to it (number of values, range, one item for a Mux) before the card sees it.
//
// Line identifiers: destination d is 0xFFFF0000 | d, source s of destination d is d << 16 | s.
// Control identifiers count from 1 in the order the controls were added.
//
// Threads: like TMixer, the thread that opened the mixer.
#pragma once

#include "platform/audio/Mixer.h"

#include <functional>
#include <map>

class TMixerModel : public TMixer {
public:
    // What a control reads from and writes to the card; values as Mixer.h describes them.
    // Either may throw EMixerError.
    using TGetter = std::function<std::vector<int32_t>()>;
    using TSetter = std::function<void(const std::vector<int32_t>& values)>;

    std::string Name() const override { return FName; }
    int NumDestinations() override { return static_cast<int>(FDestinations.size()); }
    TMixerLine Destination(int destination) override;
    TMixerLine Source(int destination, int source) override;
    std::vector<TMixerControl> LineControls(uint32_t lineID) override;
    std::vector<TMixerListItem> ListText(uint32_t controlID) override;
    std::vector<int32_t> ControlValues(uint32_t controlID) override;
    void SetControlValues(uint32_t controlID, const std::vector<int32_t>& values) override;

protected:
    explicit TMixerModel(std::string name) : FName(std::move(name)) {}

    // Each returns the new line's identifier.
    uint32_t AddDestination(TMixerComponentType type, std::string name, int channels);
    uint32_t AddSource(uint32_t destinationID, TMixerComponentType type, std::string name,
                       int channels);
    // Adds control (its ControlID and LineID are filled in) to the line; items for a selector
    // (control.Items is taken from their number). Returns the control's identifier.
    uint32_t AddControl(uint32_t lineID, TMixerControl control, std::vector<TMixerListItem> items,
                        TGetter get, TSetter set);

    const TMixerLine& Line(uint32_t lineID) const;

private:
    struct TLineEntry {
        TMixerLine Line;
        std::vector<uint32_t> Sources; // a destination's source line identifiers
        std::vector<uint32_t> Controls;
    };
    struct TControlEntry {
        TMixerControl Control;
        std::vector<TMixerListItem> Items;
        TGetter Get;
        TSetter Set;
    };

    TLineEntry& LineEntry(uint32_t lineID);
    TControlEntry& ControlEntry(uint32_t controlID);
    size_t ValueCount(const TMixerControl& control) const;

    std::string FName;
    std::vector<uint32_t> FDestinations;
    std::map<uint32_t, TLineEntry> FLines;
    std::vector<TControlEntry> FControls;
};
