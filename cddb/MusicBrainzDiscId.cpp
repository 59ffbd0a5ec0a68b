/*
 * Both public functions first cut the table of contents down to its leading audio session with
 * AudioSession. MusicBrainzToc then writes that session out as the web service's toc text, and
 * MusicBrainzDiscId passes its lead-out and track starts to libdiscid. The command reads the
 * drive's table and prints the identifier followed by that toc text.
 */
#include "cddb/MusicBrainzDiscId.h"

#include "cddb/DiscToc.h"

#include <discid/discid.h>

#include <array>
#include <memory>
#include <ostream>

namespace {

// The gap MusicBrainz leaves between an audio session and the data session after it: the data
// session's lead-in and lead-out, 11400 frames (2:32).
constexpr int32_t kSessionGap = 11400;
constexpr int kMaxTracks = 99;

struct TAudioSession {
    int Last = 0; // the last audio track (1-based); 0: no audio session at the disc's start
    int32_t LeadOut = 0;
};

// Walks back from the last track over trailing tracks that are marked as not audio. A track past
// the end of Audio counts as audio. A disc that is empty, or that begins with a data track, yields
// Last 0.
TAudioSession AudioSession(const TCdToc& toc) {
    int last = toc.Count();
    while (last > 0 && static_cast<size_t>(last - 1) < toc.Audio.size() &&
           !toc.Audio[static_cast<size_t>(last - 1)])
        --last;
    if (last < 1 || last > kMaxTracks)
        return {};
    // Start[last] is the start of track last + 1, the first data track. For example, with 10 audio
    // tracks and track 11 starting at frame 200000, the lead-out is 200000 - 11400 = 188600.
    const int32_t leadOut = last == toc.Count() ? toc.LeadOut : toc.Start[last] - kSessionGap;
    return {last, leadOut};
}

} // namespace

std::string MusicBrainzToc(const TCdToc& toc) {
    const TAudioSession session = AudioSession(toc);
    if (session.Last == 0)
        return {};
    std::string text = "1 " + std::to_string(session.Last) + " " + std::to_string(session.LeadOut);
    for (int i = 0; i < session.Last; ++i)
        text += " " + std::to_string(toc.Start[static_cast<size_t>(i)]);
    return text;
}

std::string MusicBrainzDiscId(const TCdToc& toc) {
    const TAudioSession session = AudioSession(toc);
    if (session.Last == 0)
        return {};
    // libdiscid's layout puts the lead-out at index 0 and track n at index n. The 100 slots hold
    // every session that AudioSession lets through, since it refuses more than 99 tracks.
    std::array<int, 100> offsets{};
    offsets[0] = session.LeadOut;
    for (int i = 0; i < session.Last; ++i)
        offsets[static_cast<size_t>(i + 1)] = toc.Start[static_cast<size_t>(i)];
    // The deleter frees the libdiscid handle on every return path, including the refusal below.
    const std::unique_ptr<DiscId, void (*)(DiscId*)> disc(discid_new(), discid_free);
    if (!disc || !discid_put(disc.get(), 1, session.Last, offsets.data()))
        return {};
    const char* id = discid_get_id(disc.get());
    return id ? std::string(id) : std::string();
}

int RunMusicBrainzDiscIdCommand(const std::string& drive, std::ostream& out, std::ostream& err,
                                int waitMs) {
    const std::optional<TCdToc> toc = ReadDriveToc(drive, err, waitMs);
    if (!toc)
        return 1;
    const std::string id = MusicBrainzDiscId(*toc);
    if (id.empty()) {
        err << "sonmira: the disc's table of contents gives no MusicBrainz disc id\n";
        return 1;
    }
    out << id << " " << MusicBrainzToc(*toc) << "\n";
    return 0;
}
