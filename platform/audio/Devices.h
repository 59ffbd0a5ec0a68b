// The recording and playback devices the audio monitor chain can use, by index, as the settings
// ("RecordDev", "PlaybackDev") store them and the configuration dialog lists them.
//
// Recording devices: index 0 is the internal CD line (fed by the digital drive); then ALSA's
// default capture device; then every other capture PCM that ALSA's device hints report, in
// ALSA's order. Playback devices: ALSA's default device first, then every other playback PCM
// from the hints. A PCM the hints mark for both directions (no IOID) is in both lists. Index -1
// stands for ALSA's default device in both directions.
//
// Nothing is cached: every call asks ALSA again, so a card plugged in while the program runs
// shows up the next time the dialog opens. On a machine without a sound card the lists hold what
// ALSA reports (at least its "null" device) and no call fails.
//
// Threads: call from the user-interface thread (ALSA's hint enumeration is not meant for
// concurrent callers).
#pragma once

#include <string>
#include <vector>

struct TAudioDevice {
    std::string Name;    // what the configuration dialog shows
    std::string PcmName; // the ALSA PCM to open; empty for the internal CD line
};

// The name shown for the internal CD line (recording device 0).
inline constexpr const char* CdLineDeviceName = "Sonmira CD line";
// ALSA's default PCM, which index -1 and the first ALSA entry of each list stand for.
inline constexpr const char* DefaultPcmName = "default";

std::vector<TAudioDevice> RecordDevices();
std::vector<TAudioDevice> PlaybackDevices();

// Names and counts, for the dialog's lists and for the bounds of the device getters.
std::vector<std::string> RecordDeviceNames();
std::vector<std::string> PlaybackDeviceNames();
int RecordDeviceCount();
int PlaybackDeviceCount();

// The ALSA PCM behind a device index: DefaultPcmName for -1 and for an index outside the list;
// for recording index 0 (the CD line) the empty text.
std::string RecordPcmName(int deviceId);
std::string PlaybackPcmName(int deviceId);
