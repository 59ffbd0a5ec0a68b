// The data file of a cue sheet; see CueSheet.h.
#include "platform/cdaudio/CueSheet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A cue sheet is a few kilobytes; what lies beyond this is not read.
constexpr std::streamsize kMaxSheetBytes = 1 << 20;

bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// The first word of line (its keyword); end is set to where the word ends.
std::string Keyword(const std::string& line, size_t& end) {
    size_t at = 0;
    while (at < line.size() && IsCueBlank(line[at]))
        ++at;
    end = at;
    while (end < line.size() && !IsCueBlank(line[end]))
        ++end;
    return line.substr(at, end - at);
}

// The name a FILE line gives (quoted, or up to the next blank); false when it is malformed.
bool FileName(const std::string& line, size_t at, std::string& name, std::string& why) {
    while (at < line.size() && IsCueBlank(line[at]))
        ++at;
    if (at < line.size() && line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        if (close == std::string::npos) {
            why = "its FILE name has no closing quote";
            return false;
        }
        name = line.substr(at + 1, close - at - 1);
    } else {
        size_t end = at;
        while (end < line.size() && !IsCueBlank(line[end]))
            ++end;
        name = line.substr(at, end - at);
    }
    if (name.empty()) {
        why = "a FILE line names no file";
        return false;
    }
    return true;
}

// Where a name from the sheet points; the first candidate that exists, else the first.
fs::path Resolve(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> candidates;
    const fs::path written(name);
    candidates.push_back(written.is_absolute() ? written : folder / written);
    if (name.find('\\') != std::string::npos && !written.is_absolute()) {
        std::string slashed = name;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        candidates.push_back(folder / fs::path(slashed));
    }
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(candidate, ec))
            return candidate;
    }
    return candidates.front();
}

// The value of a TITLE or PERFORMER line from at on: quoted (up to the closing quote, or the end
// of the line when there is none), or the rest of the line.
std::string CueValue(const std::string& line, size_t at) {
    while (at < line.size() && IsCueBlank(line[at]))
        ++at;
    if (at < line.size() && line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        return line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    }
    return line.substr(at);
}

// The longest line libcdio's cue sheet parser takes whole (its buffer holds 512 bytes).
constexpr size_t kMaxCdioLine = 500;

// The sheet's lines that libcdio can read, without a byte order mark.
std::string CleanSheet(const std::string& text) {
    std::string clean;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        if (lineEnd - lineStart <= kMaxCdioLine)
            clean.append(text, lineStart, lineEnd - lineStart).append("\n");
        lineStart = lineEnd + 1;
    }
    return clean;
}

} // namespace

bool CueSheetNeedsCleanCopy(const std::string& cuePath) {
    std::ifstream in(cuePath, std::ios::binary);
    std::string head(3, '\0');
    if (!in.read(head.data(), 3))
        return false;
    if (head == "\xEF\xBB\xBF")
        return true;
    std::string text;
    if (!ReadCueSheetText(cuePath, text))
        return false;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        if (lineEnd - lineStart > kMaxCdioLine)
            return true;
        lineStart = lineEnd + 1;
    }
    return false;
}

TCdText ReadCueCdText(const std::string& cuePath) {
    TCdText cdText;
    std::string text;
    if (!ReadCueSheetText(cuePath, text))
        return cdText;
    int track = 0; // 0: the disc's lines
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t end = 0;
        const std::string keyword = Keyword(line, end);
        if (EqualNoCase(keyword, "track")) {
            if (++track > 99)
                break;
        } else if (EqualNoCase(keyword, "title")) {
            std::string value = CdTextToUtf8(CueValue(line, end));
            if (track == 0) {
                cdText.Title = std::move(value);
            } else {
                cdText.Tracks.resize(std::max(cdText.Tracks.size(), static_cast<size_t>(track)));
                cdText.Tracks[static_cast<size_t>(track) - 1] = std::move(value);
            }
        } else if (EqualNoCase(keyword, "performer") && track == 0) {
            cdText.Performer = CdTextToUtf8(CueValue(line, end));
        }
    }
    return cdText;
}

bool ReadCueSheetText(const std::string& cuePath, std::string& text) {
    std::ifstream in(cuePath, std::ios::binary);
    if (!in)
        return false;
    // Read in pieces: a sheet is a few hundred bytes, the limit only bounds a hostile one.
    text.clear();
    char piece[4096];
    while (in && static_cast<std::streamsize>(text.size()) < kMaxSheetBytes) {
        in.read(piece,
                std::min<std::streamsize>(
                    sizeof piece, kMaxSheetBytes - static_cast<std::streamsize>(text.size())));
        text.append(piece, static_cast<size_t>(in.gcount()));
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return true;
}

bool IsCueBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string CuePrintable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

bool IsCueSheetPath(const std::string& path) {
    return EqualNoCase(fs::path(path).extension().string(), ".cue");
}

bool FindCueDataFile(const std::string& cuePath, std::string& dataFile, std::string& error) {
    dataFile.clear();
    const std::string prefix = "cannot open " + cuePath + ": ";
    errno = 0;
    std::string text;
    if (!ReadCueSheetText(cuePath, text)) {
        error = prefix + std::strerror(errno ? errno : EIO);
        return false;
    }

    // libcdio ends a line at a zero byte: what follows would be read differently by it.
    if (text.find('\0') != std::string::npos) {
        error = prefix + "it holds zero bytes, which no cue sheet does";
        return false;
    }
    const fs::path folder = fs::path(cuePath).parent_path();
    std::vector<fs::path> files;
    int fileWithoutTrack = 0; // the line of a FILE that no TRACK has followed yet
    size_t lineStart = 0;
    for (int number = 1; lineStart < text.size(); ++number) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // A line longer than libcdio's parser takes is left out of the copy it reads (see
        // CleanSheet), so it does not count here either.
        if (line.size() > kMaxCdioLine)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t end = 0;
        const std::string keyword = Keyword(line, end);
        if (EqualNoCase(keyword, "track"))
            fileWithoutTrack = 0;
        if (!EqualNoCase(keyword, "file"))
            continue;
        // Two FILE lines with no track between them name no disc either (and libcdio would
        // lose the first one's name).
        if (fileWithoutTrack != 0) {
            error = prefix + "line " + std::to_string(number) +
                    ": a second FILE before the TRACK of the FILE in line " +
                    std::to_string(fileWithoutTrack);
            return false;
        }
        fileWithoutTrack = number;
        std::string name, why;
        if (!FileName(line, end, name, why)) {
            error = prefix + "line " + std::to_string(number) + ": " + why;
            return false;
        }
        const fs::path file = Resolve(folder, name);
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            error = prefix + "its data file " + CuePrintable(file.string()) + " is missing";
            return false;
        }
        if (fs::is_directory(file, ec)) {
            error = prefix + "its data file " + CuePrintable(file.string()) + " is a folder";
            return false;
        }
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    if (files.size() > 1) {
        error = prefix + "it spreads the disc over " + std::to_string(files.size()) +
                " data files (" + CuePrintable(files[0].filename().string()) + ", " +
                CuePrintable(files[1].filename().string()) + (files.size() > 2 ? ", ..." : "") +
                "); only an image in one file can be played";
        return false;
    }
    // A FILE line that no track follows is no disc (and libcdio would keep its name forever).
    if (fileWithoutTrack != 0) {
        error = prefix + "line " + std::to_string(fileWithoutTrack) + ": no TRACK follows its FILE";
        return false;
    }
    if (!files.empty())
        dataFile = files.front().string();
    return true;
}

// ---- TCueLinks -----------------------------------------------------------------------------

TCueLinks::~TCueLinks() {
    std::error_code ec;
    fs::remove_all(FFolder, ec);
}

std::unique_ptr<TCueLinks> TCueLinks::Make(const std::string& cuePath, const std::string& dataFile,
                                           std::string& error, bool cleanCopy) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / "sonmira-image-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error = "cannot open " + cuePath + ": no room for a link to its data file (" +
                std::strerror(errno) + ")";
        return nullptr;
    }
    std::unique_ptr<TCueLinks> links(new TCueLinks);
    links->FFolder = pattern;
    links->FCuePath = (fs::path(pattern) / "image.cue").string();
    links->FBinPath = (fs::path(pattern) / "image.bin").string();
    links->FRealCue = cuePath;
    links->FRealBin = dataFile;
    if (cleanCopy) {
        std::string text;
        if (!ReadCueSheetText(cuePath, text)) {
            error = "cannot open " + cuePath + ": " + std::strerror(errno ? errno : EIO);
            return nullptr;
        }
        std::ofstream out(links->FCuePath, std::ios::binary | std::ios::trunc);
        out << CleanSheet(text);
        out.close();
        if (!out)
            ec = std::make_error_code(std::errc::io_error);
    } else {
        fs::create_symlink(fs::absolute(cuePath, ec), links->FCuePath, ec);
    }
    if (!ec)
        fs::create_symlink(fs::absolute(dataFile, ec), links->FBinPath, ec);
    if (ec) {
        error = "cannot open " + cuePath + ": no room for a link to its data file (" +
                ec.message() + ")";
        return nullptr;
    }
    return links;
}

std::string TCueLinks::RealNames(std::string message) const {
    auto replace = [&](const std::string& from, const std::string& to) {
        for (size_t at = message.find(from); at != std::string::npos;
             at = message.find(from, at + to.size()))
            message.replace(at, from.size(), to);
    };
    replace(FCuePath, FRealCue);
    replace(FBinPath, FRealBin);
    return message;
}
