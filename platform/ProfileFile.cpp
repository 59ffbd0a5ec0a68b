#include "platform/ProfileFile.h"

#include "platform/AtomicFile.h"
#include "platform/TextRules.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

namespace {

// What GetPrivateProfileString's 1024-character buffer lets through.
constexpr size_t ReadBufferChars = 1023;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of the file as the profile functions see it.
struct TIniLine {
    enum TKind { Blank, Comment, Section, Key, Damaged };
    size_t Begin = 0; // first byte of the line in the file
    size_t End = 0;   // one past its terminator (or past the last byte of an unterminated line)
    bool Terminated = false;
    TKind Kind = Blank;
    std::string_view Name;  // section or key name
    std::string_view Value; // key value, blanks around it removed
};

struct TIniText {
    // The file's bytes, on the heap so that the names and values that point into them stay
    // valid when the text is moved.
    std::unique_ptr<std::string> Bytes = std::make_unique<std::string>();
    const std::string& Data() const { return *Bytes; }
    std::vector<TIniLine> Lines;
    std::string Eol = "\n";

    // The lines [first, last] that make up a section: its header and everything up to its last
    // key (or damaged) line. Blank and comment lines that follow belong to what comes next.
    struct TExtent {
        size_t First, Last;
    };
    std::vector<TExtent> FindSections(std::string_view name) const;
};

// Sorts one line (without its terminator) into blank, comment, section header, key or damaged,
// and finds its name and value.
void ClassifyLine(std::string_view content, bool firstLine, TIniLine& line) {
    if (firstLine && content.substr(0, 3) == "\xEF\xBB\xBF")
        content.remove_prefix(3); // a UTF-8 byte order mark
    content = Trim(content);
    if (content.empty()) {
        line.Kind = TIniLine::Blank;
    } else if (content.front() == ';') {
        line.Kind = TIniLine::Comment;
    } else if (content.front() == '[') {
        size_t close = content.rfind(']');
        if (close == std::string_view::npos) {
            line.Kind = TIniLine::Damaged;
        } else {
            line.Kind = TIniLine::Section;
            line.Name = Trim(content.substr(1, close - 1));
        }
    } else if (size_t eq = content.find('='); eq != std::string_view::npos && eq > 0) {
        line.Kind = TIniLine::Key;
        line.Name = Trim(content.substr(0, eq));
        line.Value = Trim(content.substr(eq + 1));
    } else {
        line.Kind = TIniLine::Damaged;
    }
}

TIniText ParseIni(std::string data) {
    TIniText text;
    *text.Bytes = std::move(data);
    const std::string& d = text.Data();
    size_t firstBreak = d.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && d[firstBreak - 1] == '\r')
        text.Eol = "\r\n";

    size_t pos = 0;
    while (pos < d.size()) {
        TIniLine line;
        line.Begin = pos;
        size_t nl = d.find('\n', pos);
        size_t contentEnd = nl == std::string::npos ? d.size() : nl;
        line.End = nl == std::string::npos ? d.size() : nl + 1;
        line.Terminated = nl != std::string::npos;
        pos = line.End;
        ClassifyLine(std::string_view(d.data() + line.Begin, contentEnd - line.Begin),
                     line.Begin == 0, line);
        text.Lines.push_back(line);
    }
    return text;
}

std::vector<TIniText::TExtent> TIniText::FindSections(std::string_view name) const {
    std::vector<TExtent> found;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (Lines[i].Kind != TIniLine::Section || !SameName(Lines[i].Name, name))
            continue;
        TExtent extent{i, i};
        for (size_t j = i + 1; j < Lines.size() && Lines[j].Kind != TIniLine::Section; ++j)
            if (Lines[j].Kind == TIniLine::Key || Lines[j].Kind == TIniLine::Damaged)
                extent.Last = j;
        found.push_back(extent);
    }
    return found;
}

// One warning per file and kind of trouble for the life of the process: every read parses the
// file anew, and the same damage should not be reported at every read.
void WarnOnce(const std::string& path, const std::string& kind, const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard lock(mutex);
    if (warned.insert(kind + '\n' + path).second)
        std::fprintf(stderr, "sonmira: %s\n", message.c_str());
}

[[noreturn]] void WriteFailed(const std::string& path) {
    throw EProfileError("Unable to write to " + path);
}

// The file's text before a change. A file that exists but cannot be read is never replaced:
// its contents would be lost.
TIniText LoadForWriting(const std::string& path) {
    std::string data;
    int error = ReadWholeFile(path, data);
    if (error != 0 && error != ENOENT)
        WriteFailed(path);
    return ParseIni(std::move(data));
}

void Store(const std::string& path, const std::string& contents) {
    try {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent);
        ReplaceFileAtomically(path, contents);
    } catch (const std::exception&) {
        WriteFailed(path);
    }
}

void CheckSectionName(const std::string& path, std::string_view name) {
    if (name.find_first_of("\r\n") != std::string_view::npos || Trim(name) != name)
        WriteFailed(path);
}

void CheckKeyName(const std::string& path, std::string_view name) {
    if (name.empty() || name.find_first_of("=\r\n") != std::string_view::npos ||
        Trim(name) != name || name.front() == ';' || name.front() == '[')
        WriteFailed(path);
}

// The text written after "key=", as the profile functions write it (no quotes added). Line
// breaks would end the line and could start a new (section) line, so they become spaces. A value
// wrapped in one pair of quotes would lose them on reading (the reader drops one such pair), so
// it alone is written inside an extra pair of double quotes and reads back exactly. Blanks at
// either end are written as they are and, as on Windows, trimmed on reading.
std::string StoredValue(std::string_view value) {
    std::string v(value);
    for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return '"' + v + '"';
    return v;
}

std::string SectionHeader(const std::string& name) {
    return '[' + name + ']';
}

// The value as it arrives through the read buffer: one pair of enclosing quotes removed, then at
// most 1023 characters (UTF-8 sequences count as one character and are never split).
std::string BufferedValue(std::string_view raw) {
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    size_t chars = 0, i = 0;
    while (i < raw.size() && chars < ReadBufferChars) {
        unsigned char lead = static_cast<unsigned char>(raw[i]);
        size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        size_t next = i + 1;
        while (next < raw.size() && next < i + length &&
               (static_cast<unsigned char>(raw[next]) & 0xC0) == 0x80)
            ++next;
        i = next;
        ++chars;
    }
    return std::string(raw.substr(0, i));
}

std::optional<int> ParseInteger(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        std::string_view digits = s.substr(2);
        // Leading zeros do not count towards the eight digits a 32-bit value holds.
        size_t significant = digits.find_first_not_of('0');
        if (significant != std::string_view::npos && digits.size() - significant > 8)
            return std::nullopt;
        uint32_t value = 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(d);
        }
        return static_cast<int32_t>(value); // 0xFFFFFFFF is -1, as a 32-bit integer
    }
    return ParseDecimalInt32(s);
}

// A name as the lookup of a section's keys holds it: SameName compares ASCII letters without
// regard to case and every other byte as it is, so names that fold to the same text are the same.
std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = LowerAscii(c);
    return folded;
}

// The bytes of lines [first, last], with a terminator added to an unterminated last line.
std::string LinesText(const TIniText& text, size_t first, size_t last) {
    std::string out =
        text.Data().substr(text.Lines[first].Begin, text.Lines[last].End - text.Lines[first].Begin);
    if (!text.Lines[last].Terminated)
        out += text.Eol;
    return out;
}

// The file with a terminator after its last line, ready for lines to be appended.
std::string TerminatedData(const TIniText& text) {
    std::string out = text.Data();
    if (!out.empty() && out.back() != '\n')
        out += text.Eol;
    return out;
}

} // namespace

const std::string* TProfileSection::Find(const std::string& key) const {
    if (!FUnreadable.empty()) {
        WarnOnce(FPath, "unreadable", FUnreadable);
        return nullptr;
    }
    auto it = FKeys.find(FoldedName(key));
    // A read stops at the key it finds: damage behind the key is not seen by it.
    if (FFirstDamaged > 0 && (it == FKeys.end() || FFirstDamaged < it->second.Line))
        WarnOnce(FPath, "damaged",
                 FPath + ": damaged line(s), the first at line " + std::to_string(FFirstDamaged) +
                     "; ignored and kept as they are");
    return it == FKeys.end() ? nullptr : &it->second.Value;
}

std::string TProfileSection::ReadString(const std::string& key, const std::string& def) const {
    const std::string* value = Find(key);
    return value ? *value : def;
}

int TProfileSection::ReadInteger(const std::string& key, int def) const {
    const std::string* value = Find(key);
    if (!value)
        return def;
    return ParseInteger(*value).value_or(def);
}

TProfileSection TProfileFile::ReadSection(const std::string& section) const {
    TProfileSection found;
    found.FPath = FPath;
    std::string data;
    int error = ReadWholeFile(FPath, data);
    if (error == ENOENT || error == ENOTDIR)
        return found;
    if (error != 0) {
        found.FUnreadable =
            FPath + ": cannot be read (" + std::strerror(error) + "); using defaults";
        return found;
    }
    // One pass over the lines up to the end of the first section of that name, without keeping
    // them: a disc's entry is read from a database that may hold thousands of discs. Like the
    // profile functions, the first section and the first key of a name count.
    bool inSection = false;
    int number = 0;
    for (size_t pos = 0; pos < data.size();) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string::npos ? data.size() : nl;
        TIniLine line;
        ClassifyLine(std::string_view(data).substr(pos, end - pos), pos == 0, line);
        pos = nl == std::string::npos ? data.size() : nl + 1;
        ++number;
        if (line.Kind == TIniLine::Damaged && found.FFirstDamaged == 0)
            found.FFirstDamaged = number;
        if (line.Kind == TIniLine::Section) {
            if (inSection)
                break;
            inSection = SameName(line.Name, section);
        } else if (inSection && line.Kind == TIniLine::Key) {
            found.FKeys.try_emplace(FoldedName(line.Name),
                                    TProfileSection::TKey{BufferedValue(line.Value), number});
        }
    }
    return found;
}

std::string TProfileFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
    return ReadSection(section).ReadString(key, def);
}

int TProfileFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    return ReadSection(section).ReadInteger(key, def);
}

void TProfileFile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
    CheckSectionName(FPath, section);
    CheckKeyName(FPath, key);
    TIniText text = LoadForWriting(FPath);
    std::string stored = StoredValue(value);
    std::vector<TIniText::TExtent> sections = text.FindSections(section);

    std::string out;
    if (sections.empty()) {
        out = TerminatedData(text) + SectionHeader(section) + text.Eol + key + '=' + stored +
              text.Eol;
    } else {
        const TIniText::TExtent& extent = sections[0];
        size_t insertAfter = extent.First;
        for (size_t i = extent.First + 1; i <= extent.Last; ++i) {
            const TIniLine& line = text.Lines[i];
            if (line.Kind != TIniLine::Key)
                continue;
            if (SameName(line.Name, key)) {
                // Replace this line's text, keep its terminator and the key's own spelling.
                size_t contentEnd = line.End - (line.Terminated ? 1 : 0);
                if (line.Terminated && contentEnd > line.Begin &&
                    text.Data()[contentEnd - 1] == '\r')
                    --contentEnd;
                out = text.Data().substr(0, line.Begin) + std::string(line.Name) + '=' + stored +
                      text.Data().substr(contentEnd);
                Store(FPath, out);
                return;
            }
            insertAfter = i;
        }
        const TIniLine& anchor = text.Lines[insertAfter];
        out = text.Data().substr(0, anchor.End);
        if (!anchor.Terminated)
            out += text.Eol;
        out += key + '=' + stored + text.Eol;
        out += text.Data().substr(anchor.End);
    }
    Store(FPath, out);
}

void TProfileFile::EraseSection(const std::string& section) {
    TIniText text = LoadForWriting(FPath);
    std::vector<TIniText::TExtent> sections = text.FindSections(section);
    if (sections.empty())
        return; // nothing to erase: the file is left alone
    std::string out;
    size_t copied = 0;
    for (const TIniText::TExtent& extent : sections) {
        out += text.Data().substr(copied, text.Lines[extent.First].Begin - copied);
        copied = text.Lines[extent.Last].End;
    }
    out += text.Data().substr(copied);
    Store(FPath, out);
}

void TProfileFile::WriteSection(const std::string& section,
                                const std::vector<std::pair<std::string, std::string>>& keys) {
    CheckSectionName(FPath, section);
    for (const auto& [key, value] : keys)
        CheckKeyName(FPath, key);
    TIniText text = LoadForWriting(FPath);
    std::vector<TIniText::TExtent> sections = text.FindSections(section);

    std::string body;
    for (const auto& [key, value] : keys)
        body += key + '=' + StoredValue(value) + text.Eol;

    std::string out;
    if (sections.empty()) {
        out = TerminatedData(text) + SectionHeader(section) + text.Eol + body;
    } else {
        // The new section takes the place of the first one of that name (its header line kept as
        // it was); later sections of the same name, which no reader could see, are removed so
        // that the file holds exactly the keys given.
        size_t copied = 0;
        for (size_t n = 0; n < sections.size(); ++n) {
            const TIniText::TExtent& extent = sections[n];
            out += text.Data().substr(copied, text.Lines[extent.First].Begin - copied);
            if (n == 0)
                out += LinesText(text, extent.First, extent.First) + body;
            copied = text.Lines[extent.Last].End;
        }
        out += text.Data().substr(copied);
    }
    Store(FPath, out);
}
