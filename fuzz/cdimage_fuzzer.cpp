// Disc images through the CD device layer: the input is a cue sheet (or, after a first byte
// 'T' or 'N', a cdrdao TOC file or an NRG image) beside a small data file; the layer opens the
// image, reads its table of contents and, when it opened, an audio sector of each track.
#include "FuzzSupport.h"
#include "platform/cdaudio/CdioSupport.h"

#include <cdio/cdio.h>

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = ScratchFolder() + "/image";
    static const bool made = [&] {
        ClearFolder(folder);
        // Ten sectors of audio under the names sheets usually give.
        const std::string sectors(10 * 2352, '\x11');
        WriteBytes(folder + "/disc.bin", sectors);
        WriteBytes(folder + "/track.wav", sectors);
        return true;
    }();
    (void)made;
    for (const char* old : {"/disc.cue", "/disc.toc", "/disc.nrg"})
        std::filesystem::remove(folder + old);
    std::string_view input = AsText(data, size);
    std::string name = "disc.cue";
    if (!input.empty() && (input[0] == 'T' || input[0] == 'N')) {
        name = input[0] == 'T' ? "disc.toc" : "disc.nrg";
        input.remove_prefix(1);
    }
    WriteBytes(folder + "/" + name, input);

    TCdToc toc;
    std::string error;
    std::unique_ptr<TCueLinks> links;
    TCdioHandle cdio = OpenDiscImage(folder + "/" + name, toc, error, &links);
    if (!cdio)
        return 0;
    uint8_t buffer[2352];
    for (track_t t = cdio_get_first_track_num(cdio.get()), n = 0;
         n < 100 && t != CDIO_INVALID_TRACK && t <= cdio_get_last_track_num(cdio.get()); ++t, ++n) {
        const lsn_t lsn = cdio_get_track_lsn(cdio.get(), t);
        if (lsn != CDIO_INVALID_LSN && cdio_get_track_format(cdio.get(), t) == TRACK_FORMAT_AUDIO)
            cdio_read_audio_sector(cdio.get(), buffer, lsn);
    }
    return 0;
}
