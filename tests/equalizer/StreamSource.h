// The stage before the equalizer in the tests: fills each pulled buffer with the next part of a
// stream, as the ring buffer feeds it in the chain, then answers with nothing.
#pragma once

#include "platform/audio/Stage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class TStreamSource : public TMMStage {
public:
    explicit TStreamSource(std::vector<int16_t> stream) : FStream(std::move(stream)) {}
    void PullBuffer(TWaveHeader& header) override {
        const size_t samples = std::min<size_t>(header.BufferLength / 2, FStream.size() - FPos);
        std::memcpy(header.Data, FStream.data() + FPos, samples * 2);
        FPos += samples;
        header.BytesRecorded = static_cast<uint32_t>(samples * 2);
    }

private:
    std::vector<int16_t> FStream;
    size_t FPos = 0;
};
