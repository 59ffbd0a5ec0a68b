// The drive backends, made through CreateCdDrive (CDAudio.h). Internal to platform/cdaudio.
#pragma once

#include "platform/cdaudio/CdDrive.h"

#include <memory>
#include <string>

class TCdClock;
class TCdLine;

// Digital drive (DigitalDrive.cpp): a disc image or a device node read digitally and played in
// real time by clock onto line.
std::unique_ptr<TCdDrive> CreateDigitalDrive(const std::string& path,
                                             std::shared_ptr<TCdClock> clock, TCdLine& line);

// Analogue drive (AnalogDrive.cpp): a device node that plays through its own analogue output.
std::unique_ptr<TCdDrive> CreateAnalogDrive(const std::string& path);
