/*
 * Keeps the settings of HKEY_CURRENT_USER in one REGEDIT4-style text file and gives TRegistry its
 * key and value operations on it. Every read loads and parses the whole file anew through
 * LoadStore and Parse into a TRegStore of TRegKey and TRegValue. Every change loads, edits the
 * store in memory, runs Serialize and hands the text to ReplaceFileAtomically, through ModifyStore
 * or, in DeleteValue, LoadStore and SaveStore directly. TRegistry itself holds only whether a key
 * is open and that key's path, so OpenKey must succeed before value reads or writes do anything.
 * Comment lines and values of forms the parser does not type are kept as their raw lines and
 * written back unchanged.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/TextRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The prefix FullPath puts in front of every key path; KeyExists counts this root as always
// existing.
constexpr std::string_view RootName = "HKEY_CURRENT_USER";

// '\r' counts as blank so that a carriage return left around text by Trim's callers is ignored
// along with spaces and tabs.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A key path in the form used for comparing: its parts joined by single backslashes, lower case.
std::string NormalPath(std::string_view path) {
    std::string out;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('\\', pos);
        if (end == std::string_view::npos)
            end = path.size();
        // Empty parts from doubled, leading or trailing backslashes are skipped, so `A\\B\` and
        // `a\b` both become `a\b`.
        if (end > pos) {
            if (!out.empty())
                out += '\\';
            for (char c : path.substr(pos, end - pos))
                out += LowerAscii(c);
        }
        pos = end + 1;
    }
    return out;
}

// The full path of a key below HKEY_CURRENT_USER, as stored in the file.
std::string FullPath(const std::string& key) {
    // Unlike NormalPath this keeps the case of each part; example: `Software\\X\` gives
    // `HKEY_CURRENT_USER\Software\X`, and an empty key gives the root name alone.
    std::string out(RootName);
    size_t pos = 0;
    while (pos <= key.size()) {
        size_t end = key.find('\\', pos);
        if (end == std::string::npos)
            end = key.size();
        if (end > pos)
            out += '\\' + key.substr(pos, end - pos);
        pos = end + 1;
    }
    return out;
}

// ---- the file's contents ----

struct TRegValue {
    std::string Name; // "" is the key's default value ("@")
    TRegDataType Type = TRegDataType::rdUnknown;
    std::string Data;   // string text, or binary bytes
    uint32_t Dword = 0; // rdInteger
    // Serialize writes Raw in place of name and data for comments and rdUnknown values; for typed
    // values it is regenerated from the fields and Raw is not written.
    std::string Raw;    // comments and values of unknown type: their lines as stored
    bool Comment = false;
};

struct TRegKey {
    std::string Path; // as written between the brackets
    std::string Norm; // NormalPath(Path)
    std::vector<TRegValue> Values;

    // Comment entries never match; returns the first value whose name matches, and the pointer
    // lasts only until Values changes.
    TRegValue* Find(std::string_view name) {
        for (TRegValue& v : Values)
            if (!v.Comment && SameName(v.Name, name))
                return &v;
        return nullptr;
    }
};

struct TRegStore {
    // The header a new file gets; Parse replaces it with the header it read, so a rewrite keeps
    // the file's own header.
    std::string Header = "REGEDIT4";
    std::vector<std::string> Preamble; // comment lines before the first key
    std::vector<TRegKey> Keys;

    // Compares normalized paths, so the lookup ignores case and extra backslashes as NormalPath
    // does.
    TRegKey* FindKey(const std::string& norm) {
        for (TRegKey& k : Keys)
            if (k.Norm == norm)
                return &k;
        return nullptr;
    }
};

// Why a file could not be parsed.
struct TParseError {
    // 0 when the fault is in the file as a whole rather than one line; LoadStore then leaves out
    // the "line N" part.
    int Line;
    std::string What;
};

// Reads a quoted text starting at s[pos] == '"'. Escapes: \\ and \" (REGEDIT4), \n and \r (as
// Wine writes them); a backslash before anything else stands for itself. Returns the position
// after the closing quote, or npos when there is none.
size_t ParseQuoted(std::string_view s, size_t pos, std::string& out) {
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"')
            return i + 1;
        // A backslash as the very last character is kept as itself; example: `"a\"b"` gives `a"b`,
        // while `"a\` has no closing quote and gives npos.
        if (c == '\\' && i + 1 < s.size()) {
            char n = s[i + 1];
            if (n == '\\' || n == '"') {
                out += n;
                ++i;
                continue;
            }
            if (n == 'n' || n == 'r') {
                out += n == 'n' ? '\n' : '\r';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return std::string_view::npos;
}

// The inverse of ParseQuoted for its four escapes, so a text with line breaks still fits on one
// line of the file.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

// Accepts both cases; -1 for anything that is not a hexadecimal digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// The data after '=' turned into a typed value; false for forms this store does not read
// (other hex(n) types, a deletion mark, malformed data), which are then kept as they stand.
bool ParseData(std::string_view data, TRegValue& value) {
    // A string value must have nothing but blanks after its closing quote; anything else makes the
    // value rdUnknown.
    if (!data.empty() && data.front() == '"') {
        size_t end = ParseQuoted(data, 0, value.Data);
        if (end == std::string_view::npos || !Trim(data.substr(end)).empty())
            return false;
        value.Type = TRegDataType::rdString;
        return true;
    }
    if (StartsWithNoCase(data, "dword:")) {
        std::string_view digits = Trim(data.substr(6));
        // Hexadecimal digits, at most eight so the value fits in 32 bits; example:
        // `dword:0000000a` gives 10.
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        value.Dword = v;
        value.Type = TRegDataType::rdInteger;
        return true;
    }
    // The colon right after "hex" leaves forms such as hex(2): to the final false, so they are
    // kept as stored.
    if (StartsWithNoCase(data, "hex:")) {
        std::string bytes;
        std::string_view list = data.substr(4);
        size_t pos = 0;
        // Items are split at commas and trimmed; example: `hex:0a, ff` gives the two bytes 0x0a
        // and 0xff, and `hex:` alone gives empty binary data.
        while (pos < list.size()) {
            size_t comma = list.find(',', pos);
            std::string_view item =
                Trim(list.substr(pos, comma == std::string_view::npos ? list.npos : comma - pos));
            if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
                // A trailing comma before the end of the list is allowed.
                if (!(item.empty() && comma == std::string_view::npos))
                    return false;
            } else {
                bytes += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
            }
            if (comma == std::string_view::npos)
                break;
            pos = comma + 1;
        }
        value.Data = std::move(bytes);
        value.Type = TRegDataType::rdBinary;
        return true;
    }
    return false;
}

// A later value of the same name replaces the earlier one but keeps the earlier spelling of the
// name; comments are always appended.
void MergeValue(TRegKey& key, TRegValue value) {
    if (!value.Comment)
        if (TRegValue* old = key.Find(value.Name)) {
            // As on import, a later definition of a value replaces the earlier one.
            std::string name = old->Name;
            *old = std::move(value);
            old->Name = std::move(name);
            return;
        }
    key.Values.push_back(std::move(value));
}

std::variant<TRegStore, TParseError> Parse(const std::string& data) {
    std::vector<std::string_view> lines;
    std::string_view all(data);
    // A UTF-8 byte order mark is skipped; lines split at LF with one trailing CR removed, so LF
    // and CRLF files both parse.
    if (all.substr(0, 3) == "\xEF\xBB\xBF")
        all.remove_prefix(3);
    while (!all.empty()) {
        size_t nl = all.find('\n');
        std::string_view line = all.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
    }
    // Checked on the whole data, so a zero byte anywhere makes the file unparsable and LoadStore
    // moves it aside.
    if (data.find('\0') != std::string::npos)
        return TParseError{0, "it holds zero bytes"};

    TRegStore store;
    size_t i = 0;
    // Leading blank lines are skipped; a file of nothing but blanks counts as an empty registry.
    while (i < lines.size() && Trim(lines[i]).empty())
        ++i;
    if (i == lines.size())
        return store; // an empty file: an empty registry
    std::string_view header = Trim(lines[i]);
    if (header != "REGEDIT4" && header != "Windows Registry Editor Version 5.00")
        return TParseError{static_cast<int>(i + 1), "no REGEDIT4 header"};
    store.Header = std::string(header);

    TRegKey* current = nullptr;
    for (++i; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        std::string_view t = Trim(lines[i]);
        if (t.empty())
            continue;
        // Blank lines are not kept; comments inside a key stay in order among its values, those
        // before the first key go to Preamble.
        if (t.front() == ';' || t.front() == '#') {
            if (current) {
                TRegValue comment;
                comment.Comment = true;
                comment.Raw = std::string(lines[i]) + '\n';
                current->Values.push_back(std::move(comment));
            } else {
                store.Preamble.emplace_back(lines[i]);
            }
            continue;
        }
        if (t.front() == '[') {
            // Also rejects "[]", a key line with an empty path.
            if (t.back() != ']' || t.size() < 3)
                return TParseError{number, "a key line without its closing bracket"};
            std::string path(t.substr(1, t.size() - 2));
            std::string norm = NormalPath(path);
            // A second section with the same normalized path continues the first one instead of
            // adding a key.
            current = store.FindKey(norm);
            if (!current) {
                store.Keys.push_back(TRegKey{path, norm, {}});
                current = &store.Keys.back();
            }
            continue;
        }
        // '@' is the default value; pos starts at 1 so the search for '=' begins right after it.
        if (t.front() != '"' && t.front() != '@')
            return TParseError{number, "neither a key, a value nor a comment"};
        if (!current)
            return TParseError{number, "a value before the first key"};

        TRegValue value;
        size_t pos = 1;
        if (t.front() == '"') {
            pos = ParseQuoted(t, 0, value.Name);
            if (pos == std::string_view::npos)
                return TParseError{number, "a value name without its closing quote"};
        }
        while (pos < t.size() && IsBlank(t[pos]))
            ++pos;
        if (pos >= t.size() || t[pos] != '=')
            return TParseError{number, "a value name without '='"};
        std::string dataText(Trim(t.substr(pos + 1)));
        value.Raw = std::string(lines[i]) + '\n';
        // Hex data may go on over several lines, each but the last ending in a backslash.
        if (StartsWithNoCase(dataText, "hex")) {
            // Each line ending in a backslash is joined to the trimmed next line, while Raw
            // collects the lines as stored; example: `hex:01,\` then `  02` gives `hex:01,02`.
            while (!dataText.empty() && dataText.back() == '\\' && i + 1 < lines.size()) {
                dataText.pop_back();
                ++i;
                dataText += Trim(lines[i]);
                value.Raw += std::string(lines[i]) + '\n';
            }
            // A continuation at the end of the file continues into nothing: the data ends there.
            // Kept as it stands, the backslash would swallow the next line written after it.
            if (!dataText.empty() && dataText.back() == '\\') {
                dataText.pop_back();
                // Raw ends in the backslash and a newline, so the last backslash found is that
                // trailing one.
                const size_t slash = value.Raw.rfind('\\');
                value.Raw.erase(slash, 1);
            }
        }
        // An unreadable data part is not an error: the value becomes rdUnknown and its Raw lines
        // are written back as they were.
        if (!ParseData(dataText, value))
            value.Type = TRegDataType::rdUnknown;
        MergeValue(*current, std::move(value));
    }
    return store;
}

// Lowercase two-digit bytes separated by commas, all on one line; example: bytes 0x0a, 0xff give
// `hex:0a,ff`.
std::string HexList(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "hex:";
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (i)
            out += ',';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Always writes LF line ends and one blank line before each key; typed values are regenerated, so
// their original spacing and digit case are not kept.
std::string Serialize(const TRegStore& store) {
    std::string out = store.Header + "\n";
    for (const std::string& line : store.Preamble)
        out += line + '\n';
    for (const TRegKey& key : store.Keys) {
        out += "\n[" + key.Path + "]\n";
        for (const TRegValue& v : key.Values) {
            if (v.Comment || v.Type == TRegDataType::rdUnknown) {
                out += v.Raw;
                continue;
            }
            out += v.Name.empty() ? std::string("@") : Quote(v.Name);
            out += '=';
            switch (v.Type) {
            case TRegDataType::rdString:
                out += Quote(v.Data);
                break;
            case TRegDataType::rdInteger: {
                // "dword:" plus eight digits plus the terminating zero takes 15 of the 16 bytes.
                char text[16];
                std::snprintf(text, sizeof text, "dword:%08x", v.Dword);
                out += text;
                break;
            }
            case TRegDataType::rdBinary:
                out += HexList(v.Data);
                break;
            case TRegDataType::rdUnknown:
                break;
            }
            out += '\n';
        }
    }
    return out;
}

// ---- the file on disc ----

void Warn(const std::string& message) {
    std::fprintf(stderr, "sonmira: %s\n", message.c_str());
}

// Only the first message for a given key is printed; later ones with the same key are dropped for
// the rest of the process.
void WarnOnce(const std::string& key, const std::string& message) {
    static std::vector<std::string> warned;
    for (const std::string& k : warned)
        if (k == key)
            return;
    warned.push_back(key);
    Warn(message);
}

// Moves a broken store file out of the way under a name that is not taken yet.
bool KeepAside(const std::string& path, std::string& keptAs, std::string& error) {
    // Tries path.broken, then path.broken.1 up to path.broken.999; RENAME_NOREPLACE refuses a
    // taken name with EEXIST, which moves on to the next name.
    for (int n = 0; n < 1000; ++n) {
        keptAs = path + ".broken" + (n ? "." + std::to_string(n) : std::string());
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, keptAs.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: look first, then rename.
            struct stat st {};
            if (::lstat(keptAs.c_str(), &st) == 0)
                continue;
            if (::rename(path.c_str(), keptAs.c_str()) == 0)
                return true;
        }
        // Any other rename failure stops the search and reports that errno.
        error = std::strerror(errno);
        return false;
    }
    error = "no free name to keep it under";
    return false;
}

// Loads the store. A file that cannot be read or parsed is kept aside and the store starts
// empty; returns false when such a file could not be moved and so still stands in the way (it
// must then not be overwritten).
bool LoadStore(TRegStore& store) {
    // Reset first, so every path that returns leaves either the parsed store or an empty one.
    store = TRegStore{};
    const std::string path = RegistryFilePath();
    std::string data;
    int error = ReadWholeFile(path, data);
    // A missing file or folder is an empty registry and nothing is moved.
    if (error == ENOENT || error == ENOTDIR)
        return true;
    std::string reason;
    if (error != 0) {
        reason = std::string("cannot be read (") + std::strerror(error) + ")";
    } else {
        auto parsed = Parse(data);
        if (auto* ok = std::get_if<TRegStore>(&parsed)) {
            store = std::move(*ok);
            return true;
        }
        const TParseError& e = std::get<TParseError>(parsed);
        reason = "cannot be parsed (" +
                 (e.Line ? "line " + std::to_string(e.Line) + ": " : std::string()) + e.What + ")";
    }
    std::string keptAs, moveError;
    // A file moved aside is reported each time it happens; one that stays stuck is reported only
    // once per path.
    if (KeepAside(path, keptAs, moveError)) {
        Warn(path + " " + reason + "; kept as " + keptAs + ", starting from the defaults");
        return true;
    }
    WarnOnce("stuck:" + path, path + " " + reason + " and cannot be moved aside (" + moveError +
                                  "); using the defaults, settings will not be saved");
    return false;
}

// Why a store could not be written.
struct TStoreFailure {
    // The text ModifyStore's callers show; Reported is set when LoadStore already printed the
    // problem.
    std::string Reason;
    bool Reported = false; // already said on stderr
};

void SaveStore(const TRegStore& store) {
    const std::string path = RegistryFilePath();
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // create_directories makes the parents and its errors are left for mkdir to reveal; mkdir then
    // makes the last folder with mode 0700, accepting one that already exists.
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw TStoreFailure{"cannot create " + folder.string() + ": " + std::strerror(errno)};
    }
    try {
        // The new file is written with mode 0600; a std::system_error from the write becomes a
        // TStoreFailure.
        ReplaceFileAtomically(path, Serialize(store), 0600);
    } catch (const std::system_error& e) {
        throw TStoreFailure{e.what()};
    }
}

// Loads the store, applies a change and writes it back. Any failure: TStoreFailure.
void ModifyStore(const std::function<void(TRegStore&)>& change) {
    TRegStore store;
    // An unusable file that could not be moved aside is never overwritten: the change is dropped
    // before it runs.
    if (!LoadStore(store))
        throw TStoreFailure{RegistryFilePath() + " is unusable and was left as it is", true};
    change(store);
    SaveStore(store);
}

// Cutting at the zero keeps the message text free of zero characters.
[[noreturn]] void SetFailed(const std::string& name) {
    // A name ends at a zero character, as the registry reads names.
    throw ERegistryError("Failed to set data for '" + name.substr(0, name.find('\0')) + "'");
}

[[noreturn]] void InvalidType(const std::string& name) {
    throw ERegistryError("Invalid data type for '" + name + "'");
}

// A key exists when it is stored or is the parent of a stored key; `a\b` matches a stored `a\b\c`
// but not `a\bc`, thanks to the backslash check.
bool KeyIn(const TRegStore& store, const std::string& norm) {
    for (const TRegKey& k : store.Keys)
        if (k.Norm == norm ||
            (k.Norm.size() > norm.size() && k.Norm.compare(0, norm.size(), norm) == 0 &&
             k.Norm[norm.size()] == '\\'))
            return true;
    return false;
}

// The value `name` of the key `keyPath`, read from the file; nothing when either is missing.
std::optional<TRegValue> LookUp(const std::string& keyPath, const std::string& name) {
    TRegStore store;
    LoadStore(store);
    TRegKey* key = store.FindKey(NormalPath(FullPath(keyPath)));
    if (!key)
        return std::nullopt;
    TRegValue* value = key->Find(name);
    if (!value)
        return std::nullopt;
    return *value;
}

} // namespace

std::string RegistryFilePath() {
    return ConfigDirectory() + "/registry.reg";
}

bool TRegistry::KeyExists(const std::string& key) const {
    TRegStore store;
    LoadStore(store);
    std::string norm = NormalPath(FullPath(key));
    // The root always exists even in an empty file.
    return norm == NormalPath(RootName) || KeyIn(store, norm);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // Closed first, so a failed open leaves no key open.
    CloseKey();
    if (!KeyExists(key)) {
        // A line break in a key name would end the key's line in the file, and a zero byte would
        // make the whole file unreadable.
        if (!canCreate || key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return false;
        try {
            // The file is read again inside the change, so the key is checked once more before
            // only its key line is added.
            ModifyStore([&](TRegStore& store) {
                std::string full = FullPath(key);
                std::string norm = NormalPath(full);
                if (!KeyIn(store, norm))
                    store.Keys.push_back(TRegKey{full, norm, {}});
            });
        } catch (const TStoreFailure& failure) {
            if (!failure.Reported)
                WarnOnce("create:" + RegistryFilePath(),
                         "cannot keep the settings: " + failure.Reason);
            return false;
        }
    }
    FOpen = true;
    // Kept as given; every later call resolves it again through FullPath, so a key removed from
    // the file meanwhile just reads as empty.
    FPath = key;
    return true;
}

void TRegistry::CloseKey() {
    FOpen = false;
    FPath.clear();
}

bool TRegistry::ValueExists(const std::string& name) const {
    return FOpen && LookUp(FPath, name).has_value();
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    if (!FOpen)
        return TRegDataType::rdUnknown;
    std::optional<TRegValue> v = LookUp(FPath, name);
    return v ? v->Type : TRegDataType::rdUnknown;
}

// Sizes as the registry counts them: a string includes its terminating zero (`abc` gives 4), a
// dword is 4, unknown types 0, a missing value -1.
int TRegistry::GetDataSize(const std::string& name) const {
    if (!FOpen)
        return -1;
    std::optional<TRegValue> v = LookUp(FPath, name);
    if (!v)
        return -1;
    switch (v->Type) {
    case TRegDataType::rdString:
        return static_cast<int>(v->Data.size() + 1);
    case TRegDataType::rdInteger:
        return 4;
    case TRegDataType::rdBinary:
        return static_cast<int>(v->Data.size());
    case TRegDataType::rdUnknown:
        return 0;
    }
    return 0;
}

std::string TRegistry::ReadString(const std::string& name) const {
    if (!FOpen)
        return {};
    std::optional<TRegValue> v = LookUp(FPath, name);
    if (!v)
        return {};
    // A missing value gives an empty string silently, but a value of another type throws.
    if (v->Type != TRegDataType::rdString)
        InvalidType(name);
    return v->Data;
}

int TRegistry::ReadInteger(const std::string& name) const {
    std::optional<TRegValue> v = FOpen ? LookUp(FPath, name) : std::nullopt;
    // Unlike ReadString, a missing value or a closed key throws instead of giving a default.
    if (!v)
        throw ERegistryError("Failed to get data for '" + name + "'");
    if (v->Type != TRegDataType::rdInteger)
        InvalidType(name);
    // The stored bits taken as int, so `dword:ffffffff` reads as -1.
    return static_cast<int>(v->Dword);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int size) const {
    std::optional<TRegValue> v = FOpen ? LookUp(FPath, name) : std::nullopt;
    if (!v)
        return -1;
    // A buffer smaller than the data is reported as an invalid data type, like a value of another
    // type.
    if (v->Type != TRegDataType::rdBinary || static_cast<int64_t>(v->Data.size()) > size)
        InvalidType(name);
    // Empty data leaves the buffer untouched.
    if (!v->Data.empty())
        std::memcpy(buffer, v->Data.data(), v->Data.size());
    return static_cast<int>(v->Data.size());
}

namespace {

// Creates the key too when the file no longer has it; every failure, including an unusable file,
// becomes the same ERegistryError.
void StoreValue(bool open, const std::string& keyPath, const std::string& name, TRegValue value) {
    // A zero byte in the file would make all of it unreadable.
    if (!open || name.find('\0') != std::string::npos)
        SetFailed(name);
    value.Name = name;
    try {
        ModifyStore([&](TRegStore& store) {
            std::string full = FullPath(keyPath);
            std::string norm = NormalPath(full);
            TRegKey* key = store.FindKey(norm);
            if (!key) {
                store.Keys.push_back(TRegKey{full, norm, {}});
                key = &store.Keys.back();
            }
            MergeValue(*key, std::move(value));
        });
    } catch (const TStoreFailure&) {
        SetFailed(name);
    }
}

} // namespace

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    TRegValue v;
    v.Type = TRegDataType::rdString;
    // String data ends at the first zero byte, as registry strings do; a zero in the name instead
    // makes StoreValue throw.
    v.Data = value.substr(0, value.find('\0'));
    StoreValue(FOpen, FPath, name, std::move(v));
}

void TRegistry::WriteInteger(const std::string& name, int value) {
    TRegValue v;
    v.Type = TRegDataType::rdInteger;
    // Stored as its 32-bit pattern: -1 is written as dword:ffffffff.
    v.Dword = static_cast<uint32_t>(value);
    StoreValue(FOpen, FPath, name, std::move(v));
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int size) {
    TRegValue v;
    v.Type = TRegDataType::rdBinary;
    // A size of zero or below stores empty binary data.
    if (size > 0)
        v.Data.assign(static_cast<const char*>(buffer), static_cast<size_t>(size));
    StoreValue(FOpen, FPath, name, std::move(v));
}

bool TRegistry::DeleteValue(const std::string& name) {
    // A closed key throws here, unlike the reads, which give a default.
    if (!FOpen)
        SetFailed(name);
    bool found = false;
    try {
        TRegStore store;
        if (!LoadStore(store))
            SetFailed(name);
        TRegKey* key = store.FindKey(NormalPath(FullPath(FPath)));
        // A missing key or value returns false without writing the file.
        if (!key || !key->Find(name))
            return false;
        // Removes every non-comment entry of that name; comment lines stay.
        std::erase_if(key->Values,
                      [&](const TRegValue& v) { return !v.Comment && SameName(v.Name, name); });
        // Set before SaveStore, but a failed save throws, so true is returned only once the file
        // is written.
        found = true;
        SaveStore(store);
    } catch (const TStoreFailure&) {
        SetFailed(name);
    }
    return found;
}
