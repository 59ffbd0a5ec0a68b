/*
 * Answers the TMixer queries and writes from tables that a backend fills through AddDestination,
 * AddSource and AddControl. Lines sit in a map keyed by identifier, destinations are also listed
 * in order, and each line entry keeps its source and control identifiers in the order they were
 * added. Controls sit in a vector at identifier minus one. Every call resolves identifiers through
 * LineEntry or ControlEntry, which throw EMixerError for unknown ones, and a write runs the
 * control's setter only after count, range and Mux checks pass.
 */
#include "platform/audio/MixerModel.h"

#include <algorithm>

namespace {

// ORed into a destination's index to form its identifier and masked off to get the index back;
// destination 2 gets 0xFFFF0002.
constexpr uint32_t kDestinationBit = 0xFFFF0000u;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

TMixerLine TMixerModel::Destination(int destination) {
    if (destination < 0 || destination >= NumDestinations())
        throw EMixerError(FName + " has no destination " + std::to_string(destination));
    // The index is checked first because FDestinations is indexed directly; the line comes back as
    // a copy of the map entry's.
    return LineEntry(FDestinations[static_cast<size_t>(destination)]).Line;
}

TMixerLine TMixerModel::Source(int destination, int source) {
    // Goes through Destination, so a bad destination index throws the destination error before the
    // source index is checked.
    const TLineEntry& dst = LineEntry(Destination(destination).LineID);
    if (source < 0 || source >= static_cast<int>(dst.Sources.size()))
        throw EMixerError(FName + ": " + Quoted(dst.Line.Name) + " has no source " +
                          std::to_string(source));
    return LineEntry(dst.Sources[static_cast<size_t>(source)]).Line;
}

std::vector<TMixerControl> TMixerModel::LineControls(uint32_t lineID) {
    std::vector<TMixerControl> controls;
    // Controls come out in the order AddControl attached them; a line without controls gives an
    // empty vector.
    for (uint32_t id : LineEntry(lineID).Controls)
        controls.push_back(ControlEntry(id).Control);
    return controls;
}

std::vector<TMixerListItem> TMixerModel::ListText(uint32_t controlID) {
    const TControlEntry& entry = ControlEntry(controlID);
    if (!entry.Control.IsSelector())
        throw EMixerError(FName + ": " + Quoted(entry.Control.Name) + " has no item list");
    // The items returned are exactly those handed to AddControl.
    return entry.Items;
}

std::vector<int32_t> TMixerModel::ControlValues(uint32_t controlID) {
    const TControlEntry& entry = ControlEntry(controlID);
    std::vector<int32_t> values = entry.Get();
    // A getter's result is checked as well, so a backend that reads the wrong number of values
    // surfaces as EMixerError; a non-uniform Volume on a two-channel line must give 2.
    if (values.size() != ValueCount(entry.Control))
        throw EMixerError(FName + ": " + Quoted(entry.Control.Name) + " gave " +
                          std::to_string(values.size()) + " values instead of " +
                          std::to_string(ValueCount(entry.Control)));
    return values;
}

void TMixerModel::SetControlValues(uint32_t controlID, const std::vector<int32_t>& values) {
    const TControlEntry& entry = ControlEntry(controlID);
    const TMixerControl& c = entry.Control;
    // Count, then range, then the Mux rule are checked before the setter runs; any failure throws
    // and the card is not touched.
    if (values.size() != ValueCount(c))
        throw EMixerError(FName + ": " + Quoted(c.Name) + " takes " +
                          std::to_string(ValueCount(c)) + " values, not " +
                          std::to_string(values.size()));
    // Mute, Mux and Mixer values are flags held to 0 ... 1 whatever Minimum and Maximum say; only
    // Volume uses the control's own range.
    const bool flags = c.ControlType != TMixerControlType::Volume;
    const int32_t low = flags ? 0 : c.Minimum;
    const int32_t high = flags ? 1 : c.Maximum;
    for (int32_t v : values) {
        if (v < low || v > high)
            throw EMixerError(FName + ": " + std::to_string(v) + " is outside " + Quoted(c.Name) +
                              "'s range " + std::to_string(low) + " ... " + std::to_string(high));
    }
    // Values are already 0 or 1 here, so counting ones is enough: {0,1,0} passes, {0,0,0} and
    // {1,1,0} throw.
    if (c.ControlType == TMixerControlType::Mux && std::count(values.begin(), values.end(), 1) != 1)
        throw EMixerError(FName + ": " + Quoted(c.Name) + " selects exactly one item");
    entry.Set(values);
}

uint32_t TMixerModel::AddDestination(TMixerComponentType type, std::string name, int channels) {
    // The identifier is built from the destination's position before it is appended; Connections
    // stays 0 until sources are added.
    const uint32_t id = kDestinationBit | static_cast<uint32_t>(FDestinations.size());
    TLineEntry entry;
    entry.Line.LineID = id;
    entry.Line.Destination = static_cast<int>(FDestinations.size());
    entry.Line.Source = -1;
    entry.Line.ComponentType = type;
    entry.Line.Channels = channels;
    entry.Line.Name = std::move(name);
    FLines.emplace(id, std::move(entry));
    FDestinations.push_back(id);
    return id;
}

uint32_t TMixerModel::AddSource(uint32_t destinationID, TMixerComponentType type, std::string name,
                                int channels) {
    TLineEntry& dst = LineEntry(destinationID);
    // Clearing the high half gives back the destination's index: 0xFFFF0001 gives 1, and its third
    // source gets 1 << 16 | 2 = 0x10002.
    const uint32_t destination = destinationID & ~kDestinationBit;
    const uint32_t source = static_cast<uint32_t>(dst.Sources.size());
    const uint32_t id = destination << 16 | source;
    TLineEntry entry;
    entry.Line.LineID = id;
    entry.Line.Destination = static_cast<int>(destination);
    entry.Line.Source = static_cast<int>(source);
    entry.Line.ComponentType = type;
    entry.Line.Channels = channels;
    entry.Line.Name = std::move(name);
    dst.Sources.push_back(id);
    // Connections is kept equal to the source count after each addition, since
    // FindLineByComponentType walks sources by Connections.
    dst.Line.Connections = static_cast<int>(dst.Sources.size());
    FLines.emplace(id, std::move(entry));
    return id;
}

uint32_t TMixerModel::AddControl(uint32_t lineID, TMixerControl control,
                                 std::vector<TMixerListItem> items, TGetter get, TSetter set) {
    TLineEntry& line = LineEntry(lineID);
    // Identifiers count from 1, so 0 never names a control; the first control added gets 1.
    control.ControlID = static_cast<uint32_t>(FControls.size() + 1);
    control.LineID = lineID;
    // A non-selector's Items is forced to 0 whatever items were passed, so ValueCount never treats
    // it as a list.
    control.Items = control.IsSelector() ? static_cast<int>(items.size()) : 0;
    line.Controls.push_back(control.ControlID);
    FControls.push_back({std::move(control), std::move(items), std::move(get), std::move(set)});
    return FControls.back().Control.ControlID;
}

// Read-only lookup for backends, with the same error as LineEntry.
const TMixerLine& TMixerModel::Line(uint32_t lineID) const {
    auto it = FLines.find(lineID);
    if (it == FLines.end())
        throw EMixerError(FName + " has no line " + std::to_string(lineID));
    return it->second.Line;
}

TMixerModel::TLineEntry& TMixerModel::LineEntry(uint32_t lineID) {
    auto it = FLines.find(lineID);
    if (it == FLines.end())
        throw EMixerError(FName + " has no line " + std::to_string(lineID));
    return it->second;
}

TMixerModel::TControlEntry& TMixerModel::ControlEntry(uint32_t controlID) {
    // Rejects 0 and anything past the last control added before indexing at identifier minus one.
    if (controlID == 0 || controlID > FControls.size())
        throw EMixerError(FName + " has no control " + std::to_string(controlID));
    return FControls[controlID - 1];
}

// A selector takes one flag per item, a uniform control one value, and any other control one per
// channel of its line, so a non-uniform Mute on a two-channel line takes 2.
size_t TMixerModel::ValueCount(const TMixerControl& control) const {
    if (control.IsSelector())
        return static_cast<size_t>(control.Items);
    if (control.Uniform)
        return 1;
    return static_cast<size_t>(Line(control.LineID).Channels);
}
