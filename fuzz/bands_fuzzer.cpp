// The equalizer's band container: any bytes read into an open equalizer (which applies every
// band to its block filter), then written and read again, which must give the same container.
#include "FuzzSupport.h"
#include "equalizer/MMEQ.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMMEqualizer eq;
    const TWaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 16};
    eq.SetBufferSize(4096);
    eq.AcceptFormat(&format);
    eq.OpenStage();
    try {
        eq.ReadBands(data, size);
    } catch (const EStreamError&) {
    } catch (const EClassNotFound&) {
    }
    const std::vector<uint8_t> written = eq.WriteBands();
    TMMEqualizer again;
    try {
        again.ReadBands(written.data(), written.size());
    } catch (const std::exception&) {
        std::abort(); // what the equalizer writes it must read
    }
    if (again.WriteBands() != written)
        std::abort();
    eq.CloseStage();
    return 0;
}
