// The PCM wave format and the wave buffer that the audio stages pass along the monitor chain.
// Plain data, standard library only.
#pragma once

#include <cstdint>

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The fields of a PCM wave format that the stages look at.
struct TWaveFormat {
    uint16_t FormatTag;
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint16_t BitsPerSample;
};

// Bytes per sample frame (all channels), 0 for a format without channels or bits.
inline uint32_t FrameBytes(const TWaveFormat& format) {
    return static_cast<uint32_t>(format.Channels) * (format.BitsPerSample / 8u);
}

// One wave buffer: Data holds BufferLength bytes, of which the first BytesRecorded carry
// samples. A stage that works on the samples never reads or writes past BufferLength.
struct TWaveHeader {
    char* Data = nullptr;
    uint32_t BufferLength = 0;
    uint32_t BytesRecorded = 0;
};
