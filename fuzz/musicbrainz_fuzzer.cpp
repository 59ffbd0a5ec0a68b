// The MusicBrainz web service's answer to a disc id lookup, read into releases. The first byte
// gives the disc's track count (1 + byte % 99), the rest is the answer. Whatever the answer, the
// reader gives either an error and no release, or releases that the lookup can store as they are:
// a UUID for an id (it names a cache file), an artist and a title, at most the disc's track count
// of titles, and texts in UTF-8 without control characters.
#include "cddb/MusicBrainzReply.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string kDiscId = "Wn8eRBtfLDfM0qjYPdxrz.Zjs_U-";

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckText(const std::string& text) {
    Check(text.size() <= kMbMaxTextBytes);
    Check(QString::fromStdString(text).toStdString() == text); // well-formed UTF-8
    for (unsigned char c : text)
        Check(c >= 0x20 && c != 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int trackCount = 1 + data[0] % kMbMaxTracks;
    const std::string_view json(reinterpret_cast<const char*>(data) + 1, size - 1);
    const TMbReply reply = ParseMusicBrainzReply(json, kDiscId, trackCount);
    Check(reply.Error.empty() != reply.Releases.empty());
    Check(reply.Releases.size() <= kMbMaxReleases);
    for (const TMbRelease& release : reply.Releases) {
        Check(ValidMbid(release.Id));
        Check(!release.Artist.empty() && !release.Title.empty());
        Check(release.Titles.size() <= static_cast<size_t>(trackCount));
        for (const std::string* text :
             {&release.Artist, &release.Title, &release.Date, &release.Country, &release.Format})
            CheckText(*text);
        for (const auto& title : release.Titles)
            if (title)
                CheckText(*title);
        Check(!MbChooserLine(release).empty());
    }
    return 0;
}
