// Packed time values of the CD device, as MCI packs them (75 frames to the second).
//
//   MSF:  minute in bits 0-7, second in bits 8-15, frame in bits 16-23.
//   TMSF: track in bits 0-7, minute in bits 8-15, second in bits 16-23, frame in bits 24-31.
//
// Positions and start or end points are TMSF while the device is in its normal time format;
// track and disc lengths are MSF. Absolute addresses count frames from the start of the disc,
// so the first track of a disc that starts at sector 0 lies at 00:02:00 (frame 150).
// Standard library only; usable from any thread.
#pragma once

#include <cstdint>

constexpr int kCdFramesPerSecond = 75;
constexpr int kCdFramesPerMinute = 60 * kCdFramesPerSecond;
// The two seconds of pre-gap in front of sector 0: absolute address = sector + 150.
constexpr int kCdPregapFrames = 2 * kCdFramesPerSecond;
// One CD frame (sector) of audio: 588 stereo 16-bit samples at 44100 Hz.
constexpr int kCdSamplesPerFrame = 588;
constexpr int kCdBytesPerFrame = kCdSamplesPerFrame * 4;

constexpr uint32_t MakeMSF(uint32_t minute, uint32_t second, uint32_t frame) {
    return (minute & 0xFF) | (second & 0xFF) << 8 | (frame & 0xFF) << 16;
}
constexpr uint32_t MSFMinute(uint32_t msf) {
    return msf & 0xFF;
}
constexpr uint32_t MSFSecond(uint32_t msf) {
    return msf >> 8 & 0xFF;
}
constexpr uint32_t MSFFrame(uint32_t msf) {
    return msf >> 16 & 0xFF;
}

constexpr uint32_t MakeTMSF(uint32_t track, uint32_t minute, uint32_t second, uint32_t frame) {
    return (track & 0xFF) | (minute & 0xFF) << 8 | (second & 0xFF) << 16 | (frame & 0xFF) << 24;
}
constexpr uint32_t TMSFTrack(uint32_t tmsf) {
    return tmsf & 0xFF;
}
constexpr uint32_t TMSFMinute(uint32_t tmsf) {
    return tmsf >> 8 & 0xFF;
}
constexpr uint32_t TMSFSecond(uint32_t tmsf) {
    return tmsf >> 16 & 0xFF;
}
constexpr uint32_t TMSFFrame(uint32_t tmsf) {
    return tmsf >> 24 & 0xFF;
}

// A frame count as MSF. Counts of 256 minutes or more do not fit and keep only the low byte of
// the minute, as the packing does.
constexpr uint32_t FramesToMSF(int64_t frames) {
    if (frames < 0)
        frames = 0;
    return MakeMSF(static_cast<uint32_t>(frames / kCdFramesPerMinute),
                   static_cast<uint32_t>(frames / kCdFramesPerSecond % 60),
                   static_cast<uint32_t>(frames % kCdFramesPerSecond));
}
// An MSF value as a frame count: minute x 4500 + second x 75 + frame.
constexpr int64_t MSFFrames(uint32_t msf) {
    return int64_t{MSFMinute(msf)} * kCdFramesPerMinute +
           int64_t{MSFSecond(msf)} * kCdFramesPerSecond + MSFFrame(msf);
}
// minute x 60 + second of an MSF value.
constexpr int MSFToSeconds(uint32_t msf) {
    return static_cast<int>(MSFMinute(msf) * 60 + MSFSecond(msf));
}
// minute x 60 + second of a TMSF value (track and frame ignored).
constexpr int TMSFToSeconds(uint32_t tmsf) {
    return static_cast<int>(TMSFMinute(tmsf) * 60 + TMSFSecond(tmsf));
}
