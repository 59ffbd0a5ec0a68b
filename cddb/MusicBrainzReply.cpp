/*
 * ParseMusicBrainzReply walks the answer's releases array and builds each TMbRelease from helpers.
 * ArtistCredit joins the credit, DiscMedium picks the medium holding the disc, and TrackTitles
 * places titles by track position. Every text goes through CleanText. A release that fails any
 * check is skipped rather than failing the whole reply, and the reply carries an error only when
 * nothing is left.
 */
#include "cddb/MusicBrainzReply.h"
#include "platform/TextRules.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

// A text field as UTF-8 without control characters, cut at kMbMaxTextBytes on a character
// boundary.
std::string CleanText(const QString& text) {
    QString clean = text;
    // Works on UTF-16 units, so surrogate pairs pass through untouched and characters beyond the
    // BMP survive.
    for (QChar& c : clean) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            c = QLatin1Char(' ');
    }
    std::string bytes = clean.toStdString();
    CutUtf8(bytes, kMbMaxTextBytes);
    return bytes;
}

std::string TextOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing field and a field of the wrong type both give "", so callers treat them alike.
    return value.isString() ? CleanText(value.toString()) : std::string();
}

// One part without an object or a usable name drops the whole credit, and with it the release. The
// credited name is preferred, and the artist's own name is the fallback.
std::optional<std::string> ArtistCredit(const QJsonObject& release) {
    const QJsonValue credit = release.value(QLatin1String("artist-credit"));
    if (!credit.isArray() || credit.toArray().isEmpty())
        return std::nullopt;
    QString text;
    for (const QJsonValue& part : credit.toArray()) {
        if (!part.isObject())
            return std::nullopt;
        const QJsonObject object = part.toObject();
        QJsonValue name = object.value(QLatin1String("name"));
        if (!name.isString())
            name = object.value(QLatin1String("artist")).toObject().value(QLatin1String("name"));
        if (!name.isString())
            return std::nullopt;
        text += name.toString();
        const QJsonValue join = object.value(QLatin1String("joinphrase"));
        if (join.isString())
            text += join.toString();
        // Each UTF-16 unit becomes at least one UTF-8 byte. Once the unit count passes the cap,
        // the bytes already do, so CleanText would cut the rest anyway.
        if (static_cast<size_t>(text.size()) > kMbMaxTextBytes)
            break;
    }
    std::string artist = CleanText(text);
    // A credit whose names are all empty counts as no credit.
    if (artist.empty())
        return std::nullopt;
    return artist;
}

bool MediumHoldsDisc(const QJsonObject& medium, const std::string& discId) {
    for (const QJsonValue& disc : medium.value(QLatin1String("discs")).toArray())
        if (disc.toObject().value(QLatin1String("id")).toString().toStdString() == discId)
            return true;
    return false;
}

// The medium of release that holds the disc, or nothing.
std::optional<QJsonObject> DiscMedium(const QJsonObject& release, const std::string& discId,
                                      int trackCount) {
    const QJsonArray media = release.value(QLatin1String("media")).toArray();
    for (const QJsonValue& medium : media)
        if (medium.isObject() && MediumHoldsDisc(medium.toObject(), discId))
            return medium.toObject();
    // Second pass, matching on the table of contents alone. A numeric track-count decides; the
    // tracks list is counted only when track-count is missing or not a number. For example, on a
    // 12-track disc the first medium giving "track-count": 12 is chosen.
    for (const QJsonValue& medium : media) {
        const QJsonObject object = medium.toObject();
        const QJsonValue count = object.value(QLatin1String("track-count"));
        if (count.isDouble() && count.toDouble() == trackCount)
            return object;
        if (!count.isDouble() &&
            object.value(QLatin1String("tracks")).toArray().size() == trackCount)
            return object;
    }
    return std::nullopt;
}

// The medium's track titles for tracks 1 ... trackCount, by their position; nothing for a medium
// whose track list is not a list or holds more tracks than a CD can.
std::optional<std::vector<std::optional<std::string>>> TrackTitles(const QJsonObject& medium,
                                                                   int trackCount) {
    const QJsonValue tracks = medium.value(QLatin1String("tracks"));
    if (!tracks.isArray())
        return std::nullopt;
    const QJsonArray list = tracks.toArray();
    if (list.size() > kMbMaxTracks)
        return std::nullopt;
    // The caller already keeps trackCount within 1 to 99; the clamp keeps the vector size and the
    // index below valid on any input.
    const int count = std::min(trackCount, kMbMaxTracks);
    std::vector<std::optional<std::string>> titles(static_cast<size_t>(std::max(count, 0)));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject track = list.at(i).toObject();
        const QJsonValue position = track.value(QLatin1String("position"));
        // Without a numeric position, a track takes its place in the list as its number.
        double number = static_cast<double>(i + 1);
        if (position.isDouble())
            number = position.toDouble();
        // Skips positions outside 1 to count and fractional ones. For example, on a 12-track disc,
        // positions 13 and 2.5 are both ignored.
        if (!(number >= 1 && number <= count) || number != static_cast<int>(number))
            continue;
        QJsonValue title = track.value(QLatin1String("title"));
        if (!title.isString())
            title =
                track.value(QLatin1String("recording")).toObject().value(QLatin1String("title"));
        if (title.isString())
            titles[static_cast<size_t>(number) - 1] = CleanText(title.toString());
    }
    return titles;
}

} // namespace

bool ValidMbid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The hyphens sit at positions 8, 13, 18 and 23. Upper-case hexadecimal digits are
        // refused.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

TMbReply ParseMusicBrainzReply(std::string_view json, const std::string& discId, int trackCount) {
    TMbReply reply;
    // Checked before parsing, so DiscMedium and TrackTitles always receive a count from 1 to 99.
    if (trackCount < 1 || trackCount > kMbMaxTracks) {
        reply.Error = "MusicBrainz: the disc has no track count it can look up";
        return reply;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reply.Error = "MusicBrainz: the answer is not readable";
        return reply;
    }
    const QJsonValue releases = document.object().value(QLatin1String("releases"));
    if (!releases.isArray()) {
        reply.Error = "MusicBrainz: the answer lists no releases";
        return reply;
    }
    for (const QJsonValue& value : releases.toArray()) {
        // The cap counts releases kept, not entries read, so skipped entries do not use it up.
        if (reply.Releases.size() >= kMbMaxReleases)
            break;
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        TMbRelease release;
        release.Id = object.value(QLatin1String("id")).toString().toStdString();
        const std::optional<std::string> artist = ArtistCredit(object);
        release.Title = TextOf(object, "title");
        if (!ValidMbid(release.Id) || !artist || release.Title.empty())
            continue;
        release.Artist = *artist;
        const std::optional<QJsonObject> medium = DiscMedium(object, discId, trackCount);
        if (!medium)
            continue;
        auto titles = TrackTitles(*medium, trackCount);
        if (!titles)
            continue;
        release.Titles = std::move(*titles);
        release.Date = TextOf(object, "date");
        release.Country = TextOf(object, "country");
        release.Format = TextOf(*medium, "format");
        // A missing or non-object cover-art-archive, or a missing front flag, gives false.
        release.FrontArt = object.value(QLatin1String("cover-art-archive"))
                               .toObject()
                               .value(QLatin1String("front"))
                               .toBool(false);
        reply.Releases.push_back(std::move(release));
    }
    // Error is set only when no release is kept, so Releases and Error never both hold something.
    if (reply.Releases.empty())
        reply.Error = "MusicBrainz: no usable release for this disc";
    return reply;
}

std::string MbChooserLine(const TMbRelease& release) {
    std::string line = release.Artist + " / " + release.Title;
    std::string details;
    // Parts are joined in the order date, country, format, and empty ones are left out. For
    // example, Date "1999", Country "" and Format "CD" give "Artist / Title (1999, CD)".
    for (const std::string* part : {&release.Date, &release.Country, &release.Format}) {
        if (part->empty())
            continue;
        if (!details.empty())
            details += ", ";
        details += *part;
    }
    if (!details.empty())
        line += " (" + details + ")";
    return line;
}
