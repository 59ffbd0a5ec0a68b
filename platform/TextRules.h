// Small text rules shared by the file formats: Windows' way of comparing names (ASCII letters
// without regard to case, everything else byte for byte), its reading of decimal integers, and
// the cutting of UTF-8 text to a length in bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when a and b are the same name to the registry and the profile functions.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// An optional sign and decimal digits that fit a 32-bit integer; anything else (blanks, other
// characters, an empty text, overflow) gives nothing.
inline std::optional<int> ParseDecimalInt32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t{1} << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}

// Cuts UTF-8 text to at most maxBytes bytes, on a character boundary (a character that would be
// cut in two goes whole).
inline void CutUtf8(std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
}
