// The mixers of ALSA cards (mixers 1 ... of Mixer.h), mapped from ALSA's simple mixer elements:
//
//   - the "Playback" destination (speakers): the "Master" element's playback volume and switch
//     are its Volume and Mute; every other element with a playback volume or switch is a source
//     line with that Volume and Mute (the Mute is the switch inverted: switch off = muted);
//   - the "Capture" destination (recording): its sources are the items of the first enumerated
//     capture element ("Capture Source", "Input Source") followed by every element with a
//     capture switch; that enumeration is a Mux over its items, the capture switches together
//     form a Mixer, and each source named like an element with a capture volume has that Volume
//     (the "CD" element's capture volume is the recording CD line's level). The "Capture"
//     element's capture volume and switch are the destination's own Volume and Mute.
//
// A source's component type follows its name: "CD" the compact disc, "Line" the line input,
// names with "Mic" the microphone, "PCM" the wave output, and so on.
//
// The ALSA calls stand behind TSimpleElementCard, so that the mapping works the same on a
// scripted card in the tests.
//
// Threads: the thread that opened the mixer (the user-interface thread).
#pragma once

#include "platform/audio/Devices.h"
#include "platform/audio/Mixer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

enum class TSimpleDirection { Playback, Capture };

// One simple mixer element as ALSA describes it.
struct TSimpleElement {
    std::string Name;   // "Master", "CD", "Capture Source", ...
    unsigned Index = 0; // among the elements of the same name
    bool PlaybackVolume = false;
    bool PlaybackSwitch = false;
    bool CaptureVolume = false;
    bool CaptureSwitch = false;
    // Channels of each direction: 1 for a mono element, else 2 (front left, front right).
    int PlaybackChannels = 2;
    int CaptureChannels = 2;
    long PlaybackMin = 0;
    long PlaybackMax = 0;
    long CaptureMin = 0;
    long CaptureMax = 0;
    // An enumerated element's item names (empty for others), and whether it chooses what is
    // recorded.
    std::vector<std::string> Items;
    bool CaptureEnum = false;
};

// One card's simple mixer. Elements are described once, when the card is opened; the values
// are read and written through the calls below, element by its index in Elements(). Every call
// throws EMixerError naming the failing call and the sound system's reason.
class TSimpleElementCard {
public:
    virtual ~TSimpleElementCard() = default;

    virtual std::string Name() const = 0;
    virtual const std::vector<TSimpleElement>& Elements() const = 0;

    virtual long Volume(size_t element, TSimpleDirection direction, int channel) = 0;
    virtual void SetVolume(size_t element, TSimpleDirection direction, int channel, long value) = 0;
    virtual bool Switch(size_t element, TSimpleDirection direction, int channel) = 0;
    virtual void SetSwitch(size_t element, TSimpleDirection direction, int channel, bool on) = 0;
    virtual unsigned EnumItem(size_t element) = 0;
    virtual void SetEnumItem(size_t element, unsigned item) = 0;
};

// Opens ALSA card number card's simple mixer (libasound). Throws EMixerError.
std::unique_ptr<TSimpleElementCard> OpenAlsaSimpleCard(int card);

// The mixer over card, as mapped above.
std::unique_ptr<TMixer> MakeSimpleElementMixer(std::unique_ptr<TSimpleElementCard> card);

// The card an ALSA PCM name names: its CARD= argument ("hw:CARD=PCH,DEV=0" -> "PCH") or its
// first plain argument ("hw:1,0" -> "1"); empty when the name gives none ("default", "null").
std::string CardArgumentOfPcm(const std::string& pcmName);

// The mixer of the card behind a recording device. Throws EMixerError "No mixer for ..." when
// the device belongs to no sound card (ALSA's "default" on a sound server, "null", a plugin).
std::unique_ptr<TMixer> OpenAlsaMixer(const TAudioDevice& device);
