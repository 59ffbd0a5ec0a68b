/*
 * Turns CD-Text bytes into UTF-8 and answers questions about a disc's CD-Text. Utf8Sequence checks
 * one UTF-8 sequence. IsUtf8 walks a whole field with it. CdTextToUtf8 uses that answer once to
 * read the field either as UTF-8 or as Latin-1.
 */
#include "platform/cdaudio/CdToc.h"

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t Utf8Sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    // Leads from 0xF5 up are left out because they would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Sequence(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace

bool TCdText::Empty() const {
    if (!Performer.empty() || !Title.empty())
        return false;
    for (const std::string& track : Tracks)
        if (!track.empty())
            return false;
    return true;
}

const std::string& TCdText::Track(int t) const {
    // A static empty string lets a reference be returned for any t outside 1..Tracks.size(),
    // including 0 and negative numbers.
    static const std::string none;
    return t >= 1 && static_cast<std::size_t>(t) <= Tracks.size()
               ? Tracks[static_cast<std::size_t>(t) - 1]
               : none;
}

std::string CdTextToUtf8(std::string_view bytes) {
    // This is decided for the whole field, so a single invalid byte makes every byte count as
    // Latin-1.
    const bool utf8 = IsUtf8(bytes);
    std::string text;
    std::size_t chars = 0;
    // Each control byte, Latin-1 byte or UTF-8 sequence counts as one character toward the cap.
    for (std::size_t at = 0; at < bytes.size() && chars < kMaxCdTextChars; ++chars) {
        const unsigned char lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x20 || lead == 0x7F) {
            text += ' ';
            ++at;
        } else if (!utf8) {
            if (lead < 0x80) {
                text += static_cast<char>(lead);
            } else if (lead < 0xA0) {
                text += ' '; // C1 control characters of Latin-1
            } else {
                // For example, Latin-1 0xE9 becomes 0xC3 0xA9.
                text += static_cast<char>(0xC0 | lead >> 6);
                text += static_cast<char>(0x80 | (lead & 0x3F));
            }
            ++at;
        } else {
            // Here every position follows the same steps IsUtf8 took, so the length is never 0.
            const std::size_t length = Utf8Sequence(bytes, at);
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    // Trimming comes after the cap, so the result can be shorter than kMaxCdTextChars.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}
