// The equalizer's band container: any bytes read into an open equalizer (which applies every
// band to its block filter), then written and read again, which must give the same container.
//
// The open equalizer is made once and brought back to the same state before every input (its
// block filter is only rebuilt when an input changed the FFT length), so that an input does the
// same thing whatever ran before it.
#include "FuzzSupport.h"
#include "equalizer/MMEQ.h"

#include <cstdlib>

namespace {

TMMEqualizer& OpenEqualizer() {
    static TMMEqualizer* eq = [] {
        auto* made = new TMMEqualizer;
        static const TWaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 16};
        made->SetBufferSize(4096);
        made->SetFFTLength(512);
        made->AcceptFormat(&format);
        made->OpenStage();
        return made;
    }();
    return *eq;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMMEqualizer& eq = OpenEqualizer();
    eq.Filters().SetOwnsItems(true);
    eq.Filters().Clear();
    eq.SetDescription("Untitled");
    eq.SetFFTLength(512); // the main window's, which most containers keep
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
    return 0;
}
