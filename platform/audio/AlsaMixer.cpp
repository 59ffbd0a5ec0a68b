// ALSA cards' mixers: the simple element card over libasound and the mapping onto the mixer
// model; see AlsaMixer.h.
#include "platform/audio/AlsaMixer.h"

#include "platform/audio/MixerModel.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

namespace {

// ---- names -----------------------------------------------------------------------------

std::string Lower(std::string text) {
    // The bytes are passed to tolower as unsigned char, so bytes above 127 stay valid input.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The word that starts a name: "cd" in "CD", "CD Capture"; "line" in "Line Boost".
bool FirstWordIs(const std::string& lowerName, const std::string& word) {
    // The word must end the name or be followed by a space: "Line Boost" matches "line", "Linear"
    // does not.
    return StartsWith(lowerName, word) &&
           (lowerName.size() == word.size() || lowerName[word.size()] == ' ');
}

// The tests run in order and the first match wins, so "CD Mic" is a CD source and "Mic Boost" a
// microphone. "mic" and the digital names match anywhere in the name; the others match only as the
// first word. A name that nothing matches, such as "Headphone", becomes SrcAnalog.
TMixerComponentType ComponentTypeOfName(const std::string& name) {
    using T = TMixerComponentType;
    const std::string n = Lower(name);
    if (FirstWordIs(n, "cd"))
        return T::SrcCompactDisc;
    if (n.find("mic") != std::string::npos)
        return T::SrcMicrophone;
    if (FirstWordIs(n, "line"))
        return T::SrcLine;
    if (FirstWordIs(n, "pcm") || FirstWordIs(n, "wave"))
        return T::SrcWaveOut;
    if (FirstWordIs(n, "aux"))
        return T::SrcAuxiliary;
    if (FirstWordIs(n, "phone"))
        return T::SrcTelephone;
    if (FirstWordIs(n, "beep") || StartsWith(n, "pc speaker"))
        return T::SrcPcSpeaker;
    if (FirstWordIs(n, "synth") || FirstWordIs(n, "fm") || FirstWordIs(n, "midi"))
        return T::SrcSynthesizer;
    if (n.find("iec958") != std::string::npos || n.find("spdif") != std::string::npos ||
        n.find("s/pdif") != std::string::npos || FirstWordIs(n, "digital"))
        return T::SrcDigital;
    return T::SrcAnalog;
}

std::string LineName(const TSimpleElement& e) {
    // Index 0 keeps the bare name and later elements of the same name get their index: "Mic" with
    // index 1 becomes "Mic 1". Capture sources are matched against this text.
    return e.Index == 0 ? e.Name : e.Name + " " + std::to_string(e.Index);
}

bool IsNamed(const TSimpleElement& e, const char* name) {
    // Only the first element of that name, and only when it is not an enumeration, counts; a
    // "Master" with index 1 or an enumerated "Capture" is not taken.
    return e.Index == 0 && e.Items.empty() && e.Name == name;
}

int32_t ToValue(long v) {
    // ALSA ranges are long; values outside 32 bits are clamped, not wrapped: where long is 64-bit,
    // 5000000000 gives INT32_MAX.
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// ---- the mapping -----------------------------------------------------------------------

class TSimpleElementMixer : public TMixerModel {
public:
    // card->Name() is read while the base is built, before FCard takes the card. Playback is added
    // before capture, which fixes the order of the two destinations.
    explicit TSimpleElementMixer(std::unique_ptr<TSimpleElementCard> card)
        : TMixerModel(card->Name()), FCard(std::move(card)) {
        AddPlayback();
        AddCapture();
    }

private:
    const TSimpleElement& Element(size_t e) const { return FCard->Elements()[e]; }

    // The index of the first element, in the card's order, that satisfies wanted; nothing when
    // none does.
    std::optional<size_t> Find(const std::function<bool(const TSimpleElement&)>& wanted) const {
        const std::vector<TSimpleElement>& elements = FCard->Elements();
        for (size_t e = 0; e < elements.size(); ++e) {
            if (wanted(elements[e]))
                return e;
        }
        return std::nullopt;
    }

    static int Channels(const TSimpleElement& e, TSimpleDirection d) {
        return d == TSimpleDirection::Playback ? e.PlaybackChannels : e.CaptureChannels;
    }

    // The getter and setter keep the element index and direction, not the element, and go to the
    // card on each call, so the control reports the hardware's current value. A mono element gives
    // a uniform control.
    void AddVolume(uint32_t line, size_t e, TSimpleDirection d) {
        const TSimpleElement& el = Element(e);
        const bool playback = d == TSimpleDirection::Playback;
        TMixerControl c;
        c.ControlType = TMixerControlType::Volume;
        c.Minimum = ToValue(playback ? el.PlaybackMin : el.CaptureMin);
        c.Maximum = ToValue(playback ? el.PlaybackMax : el.CaptureMax);
        c.Uniform = Channels(el, d) == 1;
        c.Name = LineName(el) + (playback ? " Playback Volume" : " Capture Volume");
        const int channels = Channels(el, d);
        // The empty list: a volume has no list items.
        AddControl(
            line, c, {},
            [this, e, d, channels] {
                std::vector<int32_t> values;
                for (int ch = 0; ch < channels; ++ch)
                    values.push_back(ToValue(FCard->Volume(e, d, ch)));
                return values;
            },
            [this, e, d](const std::vector<int32_t>& values) {
                // The setter writes as many channels as it is given values, starting at channel 0.
                for (size_t ch = 0; ch < values.size(); ++ch)
                    FCard->SetVolume(e, d, static_cast<int>(ch), values[ch]);
            });
    }

    // The element's switch turned round: muted while every channel's switch is off.
    void AddMute(uint32_t line, size_t e, TSimpleDirection d) {
        const TSimpleElement& el = Element(e);
        TMixerControl c;
        c.ControlType = TMixerControlType::Mute;
        c.Uniform = true;
        c.Name =
            LineName(el) + (d == TSimpleDirection::Playback ? " Playback Mute" : " Capture Mute");
        const int channels = Channels(el, d);
        AddControl(
            line, c, {},
            [this, e, d, channels] {
                // A stereo switch with left off and right on reads 0, not muted; only when both
                // are off does it read 1.
                bool muted = true;
                for (int ch = 0; ch < channels; ++ch)
                    muted = muted && !FCard->Switch(e, d, ch);
                return std::vector<int32_t>{muted ? 1 : 0};
            },
            [this, e, d, channels](const std::vector<int32_t>& values) {
                // The switch is the opposite of mute: 0 turns every channel's switch on and any
                // other value turns them off. Only values[0] is read, because the control is
                // uniform.
                for (int ch = 0; ch < channels; ++ch)
                    FCard->SetSwitch(e, d, ch, values[0] == 0);
            });
    }

    void AddPlayback() {
        // An unindexed "Master" becomes the destination's own control and sets its channel count;
        // without one the destination is stereo.
        auto master = Find([](const TSimpleElement& e) { return IsNamed(e, "Master"); });
        const uint32_t speakers = AddDestination(TMixerComponentType::DstSpeakers, "Playback",
                                                 master ? Element(*master).PlaybackChannels : 2);
        const std::vector<TSimpleElement>& elements = FCard->Elements();
        for (size_t e = 0; e < elements.size(); ++e) {
            const TSimpleElement& el = elements[e];
            // Enumerations, and elements with neither a playback volume nor a playback switch, get
            // no line.
            if (!el.Items.empty() || !(el.PlaybackVolume || el.PlaybackSwitch))
                continue;
            // Comparing e with the optional is true only when master holds e; the master's
            // controls go on the destination line, every other element gets its own source line.
            const uint32_t line = e == master ? speakers
                                              : AddSource(speakers, ComponentTypeOfName(el.Name),
                                                          LineName(el), el.PlaybackChannels);
            if (el.PlaybackVolume)
                AddVolume(line, e, TSimpleDirection::Playback);
            if (el.PlaybackSwitch)
                AddMute(line, e, TSimpleDirection::Playback);
        }
    }

    void AddCapture() {
        const std::vector<TSimpleElement>& elements = FCard->Elements();
        // The "Capture" element serves the recording destination itself; the first enumerated
        // capture element with items becomes the input selector.
        auto master = Find([](const TSimpleElement& e) { return IsNamed(e, "Capture"); });
        auto mux = Find([](const TSimpleElement& e) { return e.CaptureEnum && !e.Items.empty(); });
        const uint32_t recording = AddDestination(TMixerComponentType::DstWaveIn, "Capture",
                                                  master ? Element(*master).CaptureChannels : 2);

        // The sources: what the enumeration offers, then every capture switch not offered yet.
        std::vector<std::string> names;
        // Parallel to names: lines[i] is the line added for names[i].
        std::vector<uint32_t> lines;
        // A source takes its volume from the non-enumerated element, other than the master, whose
        // LineName equals the name exactly, case included. An enumeration item with no such
        // element, such as "Front Mic" on a card that has no "Front Mic" element, becomes a stereo
        // line without a volume.
        auto addSource = [&](const std::string& name) {
            std::optional<size_t> element;
            for (size_t e = 0; e < elements.size() && !element; ++e) {
                if (e != master && elements[e].Items.empty() && LineName(elements[e]) == name)
                    element = e;
            }
            const bool level = element && Element(*element).CaptureVolume;
            const uint32_t line = AddSource(recording, ComponentTypeOfName(name), name,
                                            level ? Element(*element).CaptureChannels : 2);
            if (level)
                AddVolume(line, *element, TSimpleDirection::Capture);
            names.push_back(name);
            lines.push_back(line);
            return line;
        };
        // Returns the line already added under a name, or adds it; a name that is both an
        // enumeration item and a capture switch therefore gets one line.
        auto lineOf = [&](const std::string& name) -> uint32_t {
            auto it = std::find(names.begin(), names.end(), name);
            return it != names.end() ? lines[static_cast<size_t>(it - names.begin())]
                                     : addSource(name);
        };

        std::vector<TMixerListItem> muxItems;
        // Enumeration items are added first, so the sources appear in the enumeration's order.
        if (mux) {
            for (const std::string& item : Element(*mux).Items) {
                const uint32_t line = lineOf(item);
                // Each list item pairs the line with the component type stored for it and the
                // item's text.
                muxItems.push_back({line, static_cast<uint32_t>(Line(line).ComponentType), item});
            }
        }
        // Parallel to mixerItems: the i-th value of the switch control belongs to switches[i].
        std::vector<size_t> switches;
        std::vector<TMixerListItem> mixerItems;
        for (size_t e = 0; e < elements.size(); ++e) {
            const TSimpleElement& el = elements[e];
            // The master's own switch is left out here; it becomes the destination's mute below.
            if (!el.CaptureSwitch || !el.Items.empty() || e == master)
                continue;
            const uint32_t line = lineOf(LineName(el));
            switches.push_back(e);
            mixerItems.push_back(
                {line, static_cast<uint32_t>(Line(line).ComponentType), LineName(el)});
        }

        // The input selector goes on the destination line, before the switch control.
        if (mux) {
            const size_t e = *mux;
            const size_t count = muxItems.size();
            TMixerControl c;
            c.ControlType = TMixerControlType::Mux;
            c.Uniform = true;
            c.Name = LineName(Element(e));
            AddControl(
                recording, c, muxItems,
                [this, e, count] {
                    // One value per item, with 1 at the card's current item: with 3 items and item
                    // 1 current the result is {0,1,0}. An item index outside the list leaves every
                    // value 0.
                    std::vector<int32_t> values(count, 0);
                    const unsigned item = FCard->EnumItem(e);
                    if (item < count)
                        values[item] = 1;
                    return values;
                },
                [this, e](const std::vector<int32_t>& values) {
                    // The position of the first value 1 is the item chosen.
                    auto chosen = std::find(values.begin(), values.end(), 1);
                    FCard->SetEnumItem(e, static_cast<unsigned>(chosen - values.begin()));
                });
        }
        // The switch control exists only when at least one capture switch was found.
        if (!switches.empty()) {
            TMixerControl c;
            c.ControlType = TMixerControlType::Mixer;
            c.Uniform = true;
            c.Name = "Capture Switches";
            AddControl(
                recording, c, mixerItems,
                [this, switches] {
                    std::vector<int32_t> values;
                    for (size_t e : switches)
                        values.push_back(SwitchOn(e) ? 1 : 0);
                    return values;
                },
                [this, switches](const std::vector<int32_t>& values) {
                    // Only the switches that change are written: the others keep their state.
                    for (size_t i = 0; i < switches.size(); ++i) {
                        const size_t e = switches[i];
                        const bool on = values[i] != 0;
                        // SwitchOn counts a partly-on switch as on, so setting 1 on a stereo
                        // switch with one channel off writes nothing.
                        if (SwitchOn(e) == on)
                            continue;
                        for (int ch = 0; ch < Element(e).CaptureChannels; ++ch)
                            FCard->SetSwitch(e, TSimpleDirection::Capture, ch, on);
                    }
                });
        }
        // The master's volume and mute go on the destination line after the selector and the
        // switches.
        if (master && Element(*master).CaptureVolume)
            AddVolume(recording, *master, TSimpleDirection::Capture);
        if (master && Element(*master).CaptureSwitch)
            AddMute(recording, *master, TSimpleDirection::Capture);
    }

    // A capture switch counts as on when any of its channels records.
    bool SwitchOn(size_t e) {
        // A switch with both channels off, or with no capture channels, reads as off.
        for (int ch = 0; ch < Element(e).CaptureChannels; ++ch) {
            if (FCard->Switch(e, TSimpleDirection::Capture, ch))
                return true;
        }
        return false;
    }

    std::unique_ptr<TSimpleElementCard> FCard;
};

// ---- libasound -------------------------------------------------------------------------

snd_mixer_selem_channel_id_t ChannelId(int channel) {
    // Channel 0 is front left and every other number is front right, so only two channels are ever
    // addressed.
    return channel == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
}

class TAlsaSimpleCard : public TSimpleElementCard {
public:
    // The mixer is attached to "hw:<card>"; the card's name, when ALSA gives one, replaces that in
    // FName, which Check puts into every error.
    explicit TAlsaSimpleCard(int card) {
        const std::string device = "hw:" + std::to_string(card);
        FName = device;
        char* name = nullptr;
        if (snd_card_get_name(card, &name) >= 0 && name) {
            FName = name;
            std::free(name);
        }
        Check(snd_mixer_open(&FHandle, 0), "snd_mixer_open");
        // Once snd_mixer_open has succeeded, the handle is closed on any later failure, because a
        // constructor that throws never runs the destructor.
        try {
            Check(snd_mixer_attach(FHandle, device.c_str()), "snd_mixer_attach");
            Check(snd_mixer_selem_register(FHandle, nullptr, nullptr), "snd_mixer_selem_register");
            Check(snd_mixer_load(FHandle), "snd_mixer_load");
        } catch (...) {
            snd_mixer_close(FHandle);
            throw;
        }
        // Only active elements are described; Describe fills FElements and FElems together, so one
        // index names the same element in both.
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(FHandle); e; e = snd_mixer_elem_next(e)) {
            if (snd_mixer_selem_is_active(e))
                Describe(e);
        }
    }
    ~TAlsaSimpleCard() override { snd_mixer_close(FHandle); }
    TAlsaSimpleCard(const TAlsaSimpleCard&) = delete;
    TAlsaSimpleCard& operator=(const TAlsaSimpleCard&) = delete;

    std::string Name() const override { return FName; }
    const std::vector<TSimpleElement>& Elements() const override { return FElements; }

    // at() throws std::out_of_range for an element index outside the described elements; a
    // libasound failure throws EMixerError.
    long Volume(size_t element, TSimpleDirection direction, int channel) override {
        long value = 0;
        if (direction == TSimpleDirection::Playback)
            Check(
                snd_mixer_selem_get_playback_volume(FElems.at(element), ChannelId(channel), &value),
                "snd_mixer_selem_get_playback_volume");
        else
            Check(
                snd_mixer_selem_get_capture_volume(FElems.at(element), ChannelId(channel), &value),
                "snd_mixer_selem_get_capture_volume");
        return value;
    }
    void SetVolume(size_t element, TSimpleDirection direction, int channel, long value) override {
        if (direction == TSimpleDirection::Playback)
            Check(
                snd_mixer_selem_set_playback_volume(FElems.at(element), ChannelId(channel), value),
                "snd_mixer_selem_set_playback_volume");
        else
            Check(snd_mixer_selem_set_capture_volume(FElems.at(element), ChannelId(channel), value),
                  "snd_mixer_selem_set_capture_volume");
    }
    bool Switch(size_t element, TSimpleDirection direction, int channel) override {
        int value = 0;
        if (direction == TSimpleDirection::Playback)
            Check(
                snd_mixer_selem_get_playback_switch(FElems.at(element), ChannelId(channel), &value),
                "snd_mixer_selem_get_playback_switch");
        else
            Check(
                snd_mixer_selem_get_capture_switch(FElems.at(element), ChannelId(channel), &value),
                "snd_mixer_selem_get_capture_switch");
        return value != 0;
    }
    void SetSwitch(size_t element, TSimpleDirection direction, int channel, bool on) override {
        if (direction == TSimpleDirection::Playback)
            Check(snd_mixer_selem_set_playback_switch(FElems.at(element), ChannelId(channel),
                                                      on ? 1 : 0),
                  "snd_mixer_selem_set_playback_switch");
        else
            Check(snd_mixer_selem_set_capture_switch(FElems.at(element), ChannelId(channel),
                                                     on ? 1 : 0),
                  "snd_mixer_selem_set_capture_switch");
    }
    unsigned EnumItem(size_t element) override {
        unsigned item = 0;
        // The enumeration is read on the mono channel only.
        Check(snd_mixer_selem_get_enum_item(FElems.at(element), SND_MIXER_SCHN_MONO, &item),
              "snd_mixer_selem_get_enum_item");
        return item;
    }
    void SetEnumItem(size_t element, unsigned item) override {
        snd_mixer_elem_t* e = FElems.at(element);
        Check(snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_MONO, item),
              "snd_mixer_selem_set_enum_item");
        // An enumeration with a value per channel takes the item on each; the first channel it
        // does not have ends the walk.
        for (int ch = SND_MIXER_SCHN_FRONT_RIGHT; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            if (snd_mixer_selem_set_enum_item(e, static_cast<snd_mixer_selem_channel_id_t>(ch),
                                              item) < 0)
                break;
        }
    }

private:
    // Every negative libasound result becomes an EMixerError naming the card, the call and ALSA's
    // message for the code.
    void Check(int result, const char* call) const {
        if (result < 0)
            throw EMixerError(FName + ": " + call + " failed: " + snd_strerror(result));
    }

    void Describe(snd_mixer_elem_t* e) {
        TSimpleElement el;
        el.Name = snd_mixer_selem_get_name(e);
        el.Index = snd_mixer_selem_get_index(e);
        el.PlaybackVolume = snd_mixer_selem_has_playback_volume(e);
        el.PlaybackSwitch = snd_mixer_selem_has_playback_switch(e);
        el.CaptureVolume = snd_mixer_selem_has_capture_volume(e);
        el.CaptureSwitch = snd_mixer_selem_has_capture_switch(e);
        // Anything that is not mono counts as two channels, matching the two channels ChannelId
        // can address.
        el.PlaybackChannels = snd_mixer_selem_is_playback_mono(e) ? 1 : 2;
        el.CaptureChannels = snd_mixer_selem_is_capture_mono(e) ? 1 : 2;
        if (el.PlaybackVolume)
            snd_mixer_selem_get_playback_volume_range(e, &el.PlaybackMin, &el.PlaybackMax);
        if (el.CaptureVolume)
            snd_mixer_selem_get_capture_volume_range(e, &el.CaptureMin, &el.CaptureMax);
        // An item whose name cannot be read is kept with an empty name, so positions in Items stay
        // the card's item indices.
        if (snd_mixer_selem_is_enumerated(e)) {
            const int count = snd_mixer_selem_get_enum_items(e);
            for (int i = 0; i < count; ++i) {
                char text[128] = {};
                if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof text,
                                                       text) < 0)
                    text[0] = '\0';
                el.Items.emplace_back(text);
            }
            // Only a capture enumeration with at least one item can become the input selector.
            el.CaptureEnum = snd_mixer_selem_is_enum_capture(e) && !el.Items.empty();
        }
        FElements.push_back(std::move(el));
        FElems.push_back(e);
    }

    std::string FName;
    snd_mixer_t* FHandle = nullptr;
    std::vector<snd_mixer_elem_t*> FElems;
    std::vector<TSimpleElement> FElements;
};

// The card behind a PCM that names none: ALSA's own answer for the opened PCM (a "plug" or
// "dsnoop" over a card reports that card; "null", a sound server or a file reports none).
int CardOfOpenedPcm(const std::string& pcmName, std::string& reason) {
    // Opened nonblocking for capture only, to ask which card it belongs to, and closed again right
    // below.
    snd_pcm_t* pcm = nullptr;
    int result = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (result < 0) {
        reason = std::string("it cannot be opened (") + snd_strerror(result) + ")";
        return -1;
    }
    snd_pcm_info_t* info = nullptr;
    int card = -1;
    // When the info cannot be allocated or read, the card stays -1 and the reason below applies.
    if (snd_pcm_info_malloc(&info) >= 0) {
        if (snd_pcm_info(pcm, info) >= 0)
            card = snd_pcm_info_get_card(info);
        snd_pcm_info_free(info);
    }
    snd_pcm_close(pcm);
    if (card < 0)
        reason = "it belongs to no sound card";
    return card;
}

} // namespace

// Throws EMixerError when libasound cannot open, attach or load the card's mixer.
std::unique_ptr<TSimpleElementCard> OpenAlsaSimpleCard(int card) {
    return std::make_unique<TAlsaSimpleCard>(card);
}

// The mixer takes the card over; its controls read and write that card for as long as the mixer
// lives.
std::unique_ptr<TMixer> MakeSimpleElementMixer(std::unique_ptr<TSimpleElementCard> card) {
    return std::make_unique<TSimpleElementMixer>(std::move(card));
}

// The card comes from the arguments after the first colon: "hw:1,0" gives "1",
// "plughw:CARD=PCH,DEV=0" gives "PCH", and a name without a colon, such as "default", gives "".
// Surrounding quotes are removed.
std::string CardArgumentOfPcm(const std::string& pcmName) {
    const size_t colon = pcmName.find(':');
    if (colon == std::string::npos)
        return {};
    std::vector<std::string> args;
    // Running up to and including the end keeps an empty last argument: "hw:" gives one empty
    // argument, hence "".
    for (size_t pos = colon + 1; pos <= pcmName.size();) {
        size_t comma = pcmName.find(',', pos);
        if (comma == std::string::npos)
            comma = pcmName.size();
        args.push_back(pcmName.substr(pos, comma - pos));
        pos = comma + 1;
    }
    auto unquote = [](std::string value) {
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    };
    for (const std::string& arg : args) {
        // The key is matched without regard to case, so "CARD=" and "card=" both name the card.
        if (Lower(arg.substr(0, 5)) == "card=")
            return unquote(arg.substr(5));
    }
    // Without a card= argument, the first argument counts as the card only when it is positional,
    // that is, it has no '='.
    if (!args.empty() && args.front().find('=') == std::string::npos)
        return unquote(args.front());
    return {};
}

// A PCM that names a card is resolved by snd_card_get_index, which takes an index or a card id.
// Any other PCM is opened to ask which card it runs on. Either failure throws with the device's
// name, its PCM and the reason.
std::unique_ptr<TMixer> OpenAlsaMixer(const TAudioDevice& device) {
    const std::string what =
        "No mixer for the recording device \"" + device.Name + "\" (" + device.PcmName + "): ";
    int card = -1;
    std::string reason;
    const std::string argument = CardArgumentOfPcm(device.PcmName);
    if (!argument.empty()) {
        card = snd_card_get_index(argument.c_str());
        if (card < 0)
            reason = "there is no sound card \"" + argument + "\"";
    } else {
        card = CardOfOpenedPcm(device.PcmName, reason);
    }
    // snd_card_get_index and CardOfOpenedPcm both give a negative number on failure, and each has
    // set reason by then.
    if (card < 0)
        throw EMixerError(what + reason);
    return MakeSimpleElementMixer(OpenAlsaSimpleCard(card));
}
