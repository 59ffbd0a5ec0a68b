#include "cddb/functii.h"

#include <cstdio>

TCddbLookup CddbLookup;
TCddbServerOverride CddbServerOverride;

// gnudb.gnudb.org is the CDDB server that still answers today (it wants a real e-mail address in
// the hello: see the setting CddbHello). The other ten are the country mirrors of freedb.org that
// CDDB clients listed while it ran, in alphabetical order; freedb closed in 2020, and they keep
// their places only until other public servers on port 8880 take them (a lookup on one of them
// ends with "Connection error.").
const std::array<const char*, kCddbServerCount> CddbServers = {
    "gnudb.gnudb.org", "at.freedb.org", "au.freedb.org", "ca.freedb.org",
    "de.freedb.org",   "es.freedb.org", "fi.freedb.org", "lu.freedb.org",
    "ru.freedb.org",   "uk.freedb.org", "us.freedb.org",
};

uint32_t DigitSum(uint32_t n) {
    uint32_t sum = 0;
    do {
        sum += n % 10;
        n /= 10;
    } while (n != 0);
    return sum;
}

std::string CddbDiscId(const TCdToc& toc, std::vector<std::string>& list, int& discSeconds) {
    discSeconds = 0;
    uint32_t digits = 0;
    int64_t total = 0;
    list.clear();
    const size_t count = toc.Start.size();
    for (size_t i = 0; i < count; ++i) {
        const int64_t start = toc.Start[i];
        const int64_t seconds = start / 75; // whole seconds; the frames are dropped
        digits += DigitSum(static_cast<uint32_t>(seconds));
        int64_t length;
        if (i + 1 < count) {
            length = toc.Start[i + 1] / 75 - seconds;
        } else {
            discSeconds = static_cast<int>(toc.LeadOut / 75);
            length = discSeconds - seconds;
        }
        total += length;
        list.push_back(std::to_string(start));
    }
    list.push_back(std::to_string(discSeconds));
    // Shifted into place and combined without masking, in 32 bits.
    const uint32_t id =
        (digits % 255) << 24 | static_cast<uint32_t>(total) << 8 | static_cast<uint32_t>(count);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

std::string BuildQueryArgs(const TCdToc& toc) {
    std::vector<std::string> list;
    int discSeconds = 0;
    std::string args = CddbDiscId(toc, list, discSeconds);
    args += ' ';
    args += std::to_string(list.size() - 1);
    for (const std::string& entry : list) {
        args += ' ';
        args += entry;
    }
    return args;
}

namespace {

// The text before the first space of rest, removed from rest with that space. Without a space
// the field is empty and rest stays as it is.
std::string TakeField(std::string& rest) {
    const size_t space = rest.find(' ');
    if (space == std::string::npos)
        return {};
    std::string field = rest.substr(0, space);
    rest.erase(0, space + 1);
    return field;
}

} // namespace

std::string ParseMatchLine(TCddbLookup& lookup, const std::string& line, bool hasCode) {
    std::string rest = line;
    if (hasCode)
        TakeField(rest);
    lookup.MatchCategory = TakeField(rest);
    lookup.MatchDiscId = TakeField(rest);
    lookup.MatchDiscTitle = rest;
    return "cddb read " + lookup.MatchCategory + " " + lookup.MatchDiscId;
}

void SendReadCommand(const std::string& line, bool hasCode) {
    const std::string command = ParseMatchLine(CddbLookup, line, hasCode);
    if (CddbLookup.CddbSocket)
        CddbLookup.CddbSocket->WriteLine(command);
}

void SplitDiscTitle(const std::string& discTitle, std::string& artist, std::string& title) {
    const size_t slash = discTitle.find('/');
    if (slash == std::string::npos) {
        artist = discTitle;
        title.clear();
    } else {
        artist = discTitle.substr(0, slash);
        title = discTitle.substr(slash + 1);
    }
}

void ResetCddbLookup(TCddbLookup& lookup) {
    lookup.CddbState = csIdle;
    lookup.MatchLines.clear();
    lookup.EntryLines.clear();
    lookup.EntryBytes = 0;
    lookup.CddbTitles.clear();
    lookup.MatchCategory.clear();
    lookup.MatchDiscId.clear();
    lookup.MatchDiscTitle.clear();
    lookup.CddbSocket = nullptr;
}

void ResetCddbSession() {
    ResetCddbLookup(CddbLookup);
}

std::vector<std::optional<std::string>> ExtractTitles(const std::vector<std::string>& lines,
                                                      int trackCount) {
    std::vector<std::optional<std::string>> titles;
    for (int i = 0; i < trackCount; ++i) {
        const std::string key = "TTITLE" + std::to_string(i);
        std::optional<std::string> title;
        for (const std::string& line : lines) {
            if (line.find(key) != std::string::npos) {
                const size_t skip = key.size() + 1;
                title = skip < line.size() ? line.substr(skip) : std::string();
                break;
            }
        }
        titles.push_back(std::move(title));
    }
    return titles;
}

std::string CddbHelloLine() {
    // The site is a fixed name: the hello says who is asking without giving away the machine's
    // own host name.
    return "cddb hello smruser localhost smr v1.0";
}

bool ValidCddbHello(const std::string& userAtHost) {
    const size_t at = userAtHost.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == userAtHost.size() ||
        userAtHost.find('@', at + 1) != std::string::npos)
        return false;
    for (const char c : userAtHost) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F)
            return false;
    }
    return true;
}

std::string CddbHelloLine(const std::string& userAtHost) {
    if (userAtHost.empty())
        return CddbHelloLine();
    if (!ValidCddbHello(userAtHost)) {
        std::fprintf(stderr,
                     "sonmira: the setting CddbHello is not of the form user@host (printable, "
                     "no spaces); using the default hello\n");
        return CddbHelloLine();
    }
    const size_t at = userAtHost.find('@');
    return "cddb hello " + userAtHost.substr(0, at) + " " + userAtHost.substr(at + 1) + " smr v1.0";
}

namespace {

// Windows-1252 in 0x80-0x9F; 0 where that code page leaves a byte undefined.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string DecodeServerText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        char32_t c = b;
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            c = ' ';
        else if (b >= 0x80 && b < 0xA0)
            c = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : u' ';
        AppendUtf8(out, c);
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of bytes and its code point in c;
// 0 when the bytes there are not one (RFC 3629's table of well-formed sequences).
size_t Utf8Sequence(std::string_view bytes, char32_t& c) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // no overlong forms
        else if (lead == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (at(i) & 0x3F);
    }
    return length;
}

} // namespace

std::string DecodeServerUtf8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const size_t length = Utf8Sequence(bytes.substr(i), c);
        if (length == 0)
            return DecodeServerText(bytes);
        if ((c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0))
            out += ' ';
        else
            out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}
