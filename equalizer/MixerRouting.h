// The player window's two mixer routines, on the mixer of the recording device's index
// (Mixer.h): RouteCdToRecording makes the CD line the recording source at full level and mutes
// the CD line's direct playback (so the drive is heard only through the equalizer);
// RestoreCdPlayback switches that mute off again at exit.
//
// Each routine opens the mixer for itself and closes it when it ends. The routines keep no
// state between calls.
//
// Failures: no mixer with that index, or a mixer call that fails, throws EMonitorError with the
// reason. A mixer without a recording selector is not a failure: RouteCdToRecording then says
// "Cannot lock onto mixer recording selector !!!!" in a plain message box and leaves the mixer
// as it was. A mixer without any CD line fails ("... has no CD line"): there is nothing to route
// or mute.
//
// Thread: the user-interface thread (the message box is modal).
#pragma once

#include "platform/audio/Mixer.h"

void RouteCdToRecording(int mixer);
void RestoreCdPlayback(int mixer);

// The same with internalCard as the card behind mixer 0 (instead of the program's own).
void RouteCdToRecording(int mixer, TInternalCard& internalCard);
void RestoreCdPlayback(int mixer, TInternalCard& internalCard);

// The same on a mixer that is already open (it stays open).
void RouteCdToRecording(TMixer& mixer);
void RestoreCdPlayback(TMixer& mixer);
