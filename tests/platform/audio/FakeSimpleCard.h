// A scripted sound card for the ALSA mixer mapping: elements with their values, a log of every
// value written, and one call that can be made to fail.
#pragma once

#include "platform/audio/AlsaMixer.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One scripted element. Desc is what the mixer mapping sees. Volume, Switch and Item hold the live
// values that the card's getters and setters read and write. Volume and Switch are indexed
// [direction][channel], with direction 0 for playback and 1 for capture, so they hold at most two
// channels.
struct TFakeElement {
    TSimpleElement Desc;
    long Volume[2][2] = {}; // [playback, capture][left, right]
    bool Switch[2][2] = {};
    unsigned Item = 0;

    // Only the name and index are set here. The chained builders below fill in the capabilities,
    // and each returns *this so a whole element can be built in one expression.
    explicit TFakeElement(std::string name, unsigned index = 0) {
        Desc.Name = std::move(name);
        Desc.Index = index;
    }
    // Sets the range and gives both channels the same starting value, so a stereo element starts
    // balanced.
    TFakeElement& PlaybackVolume(long min, long max, long value) {
        Desc.PlaybackVolume = true;
        Desc.PlaybackMin = min;
        Desc.PlaybackMax = max;
        Volume[0][0] = Volume[0][1] = value;
        return *this;
    }
    TFakeElement& PlaybackSwitch(bool on) {
        Desc.PlaybackSwitch = true;
        Switch[0][0] = Switch[0][1] = on;
        return *this;
    }
    TFakeElement& CaptureVolume(long min, long max, long value) {
        Desc.CaptureVolume = true;
        Desc.CaptureMin = min;
        Desc.CaptureMax = max;
        Volume[1][0] = Volume[1][1] = value;
        return *this;
    }
    TFakeElement& CaptureSwitch(bool on) {
        Desc.CaptureSwitch = true;
        Switch[1][0] = Switch[1][1] = on;
        return *this;
    }
    // Stores the item names and marks the element as a capture enumeration. Item is the starting
    // selection and is not checked against the list here; only SetEnumItem checks the range.
    TFakeElement& CaptureEnum(std::vector<std::string> items, unsigned item) {
        Desc.Items = std::move(items);
        Desc.CaptureEnum = true;
        Item = item;
        return *this;
    }
    // The channel counts decide which channels the fake accepts. After Mono, a call on channel 1
    // in either direction throws in Channel.
    TFakeElement& Mono() {
        Desc.PlaybackChannels = Desc.CaptureChannels = 1;
        return *this;
    }
};

// Shared by the test and TFakeSimpleCard, so a test can change values, read the write log or set
// FailingCall while the mixer is open.
struct TFakeCard {
    std::string Name = "Fake card";
    std::vector<TFakeElement> Elements;
    // Every value written, as "<call> <element> ...".
    std::vector<std::string> Writes;
    // The call that fails ("SetEnumItem", "Switch", ...); empty: none.
    std::string FailingCall;

    // Returns the first element with that name. For two elements sharing a name, such as "Mic"
    // with indexes 0 and 1, it returns the one listed first. It throws std::out_of_range when no
    // element matches.
    TFakeElement& operator[](const std::string& name) {
        auto it = std::find_if(Elements.begin(), Elements.end(),
                               [&](const TFakeElement& e) { return e.Desc.Name == name; });
        if (it == Elements.end())
            throw std::out_of_range("no element " + name);
        return *it;
    }
};

// Serves the TSimpleElementCard calls from a TFakeCard. Every getter and setter first checks
// FailingCall, then indexes the shared element list; the setters also append to Writes.
class TFakeSimpleCard : public TSimpleElementCard {
public:
    // Copies each element's Desc once, here. Later changes to a Desc in the card are not seen
    // through Elements(), while values are always read live through FCard.
    explicit TFakeSimpleCard(std::shared_ptr<TFakeCard> card) : FCard(std::move(card)) {
        for (const TFakeElement& e : FCard->Elements)
            FElements.push_back(e.Desc);
    }

    std::string Name() const override { return FCard->Name; }
    const std::vector<TSimpleElement>& Elements() const override { return FElements; }

    long Volume(size_t element, TSimpleDirection direction, int channel) override {
        // Call runs before anything else, so the failing call throws before any read. The element
        // and channel are then checked by At and Channel.
        Call("Volume");
        return At(element).Volume[Dir(direction)][Channel(element, direction, channel)];
    }
    void SetVolume(size_t element, TSimpleDirection direction, int channel, long value) override {
        // The order is check, write, log. A failing call or a bad channel throws before the value
        // changes, and only a completed write is logged.
        Call("SetVolume");
        At(element).Volume[Dir(direction)][Channel(element, direction, channel)] = value;
        Log("SetVolume", element, direction, channel, std::to_string(value));
    }
    bool Switch(size_t element, TSimpleDirection direction, int channel) override {
        Call("Switch");
        return At(element).Switch[Dir(direction)][Channel(element, direction, channel)];
    }
    void SetSwitch(size_t element, TSimpleDirection direction, int channel, bool on) override {
        Call("SetSwitch");
        At(element).Switch[Dir(direction)][Channel(element, direction, channel)] = on;
        Log("SetSwitch", element, direction, channel, on ? "on" : "off");
    }
    unsigned EnumItem(size_t element) override {
        Call("EnumItem");
        return At(element).Item;
    }
    void SetEnumItem(size_t element, unsigned item) override {
        // The failing-call check and the range check both come before the assignment, so a refused
        // item leaves Item and Writes unchanged. With three items, for example, item 3 throws.
        Call("SetEnumItem");
        if (item >= At(element).Desc.Items.size())
            throw EMixerError("item out of range");
        At(element).Item = item;
        // Unlike the entries from Log, this one has no direction or channel: "SetEnumItem <name>
        // <item>".
        FCard->Writes.push_back("SetEnumItem " + At(element).Desc.Name + " " +
                                std::to_string(item));
    }

private:
    static int Dir(TSimpleDirection d) { return d == TSimpleDirection::Playback ? 0 : 1; }

    // Like ALSA, a call on a channel the element does not have fails.
    int Channel(size_t element, TSimpleDirection d, int channel) {
        // The count comes from the element's Desc for the direction asked. For a mono element the
        // count is 1, so channel 1 throws "<name> has no channel 1", and so does any negative
        // channel.
        const TSimpleElement& e = At(element).Desc;
        const int channels =
            d == TSimpleDirection::Playback ? e.PlaybackChannels : e.CaptureChannels;
        if (channel < 0 || channel >= channels)
            throw EMixerError(e.Name + " has no channel " + std::to_string(channel));
        return channel;
    }

    // vector::at throws std::out_of_range, not EMixerError, for an element index past the end.
    TFakeElement& At(size_t element) { return FCard->Elements.at(element); }

    // Only the call named in FailingCall throws. Its message is "<card name>: <call> failed:
    // Input/output error", which the tests match on.
    void Call(const std::string& call) {
        if (call == FCard->FailingCall)
            throw EMixerError(FCard->Name + ": " + call + " failed: Input/output error");
    }

    void Log(const char* call, size_t element, TSimpleDirection d, int channel,
             const std::string& value) {
        // Entries read like "SetSwitch CD capture 0 on". The element's Name is used without its
        // index, so two elements of the same name log alike.
        FCard->Writes.push_back(std::string(call) + " " + At(element).Desc.Name +
                                (d == TSimpleDirection::Playback ? " playback " : " capture ") +
                                std::to_string(channel) + " " + value);
    }

    std::shared_ptr<TFakeCard> FCard;
    std::vector<TSimpleElement> FElements;
};

// Builds a mixer by handing the fake to MakeSimpleElementMixer. The caller keeps its own
// shared_ptr so it can script and inspect the card afterwards.
inline std::unique_ptr<TMixer> OpenFakeMixer(std::shared_ptr<TFakeCard> card) {
    return MakeSimpleElementMixer(std::make_unique<TFakeSimpleCard>(std::move(card)));
}
