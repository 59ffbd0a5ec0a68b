// The disc database's profile file: any file contents, the reads the disc monitor does, then a
// key written into the first section and a new section written whole. The written keys must
// read back and every other section's keys must read as before.
#include "FuzzSupport.h"
#include "platform/ProfileFile.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\v\f");
    if (first == s.npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\v\f");
    return std::string(s.substr(first, last - first + 1));
}

// Section and key names as a reader of the file would guess them (bounded).
std::vector<std::pair<std::string, std::string>> GuessKeys(std::string_view text,
                                                           std::string& firstSection) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string section;
    bool inSection = false;
    size_t start = 0;
    while (start <= text.size() && keys.size() < 8) {
        size_t end = text.find('\n', start);
        if (end == text.npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            const size_t close = line.rfind(']');
            if (close == line.npos)
                continue; // a damaged line, not a section
            section = Trim(std::string_view(line).substr(1, close - 1));
            if (!inSection && section.find_first_of("\r\n") == section.npos)
                firstSection = section;
            inSection = true;
        } else if (inSection) {
            const size_t eq = line.find('=');
            if (eq != line.npos && eq > 0)
                keys.emplace_back(section, Trim(std::string_view(line).substr(0, eq)));
        }
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = ScratchFolder() + "/data/sonmira";
    ClearFolder(folder);
    const std::string path = folder + "/cdplayer.ini";
    const std::string_view text = AsText(data, size);
    WriteBytes(path, text);

    TProfileFile ini(path);
    std::string first;
    const auto keys = GuessKeys(text, first);
    // Each read parses the file anew: the sections are read whole once each.
    std::vector<std::string> before;
    std::map<std::string, TProfileSection> sections;
    for (const auto& [section, key] : keys) {
        before.push_back(ini.ReadString(section, key, "\x01missing"));
        auto found = sections.find(section);
        if (found == sections.end())
            found = sections.emplace(section, ini.ReadSection(section)).first;
        found->second.ReadInteger(key, -1);
        if (found->second.ReadString(key, "\x01missing") != before.back())
            std::abort(); // the section reader and the key reader disagree
    }

    const std::string written = first.empty() ? "Fuzz Section" : first;
    const std::string other = "Written Whole";
    try {
        ini.WriteString(written, "fuzzkey", "fuzz value");
        ini.WriteSection(other, {{"artist", "A"}, {"title", "T"}, {"0", "One"}});
    } catch (const EProfileError&) {
        std::abort(); // the scratch folder is writable
    }
    if (ini.ReadString(written, "fuzzkey", "") != "fuzz value" ||
        ini.ReadString(other, "title", "") != "T")
        std::abort(); // a write that does not read back
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& [section, key] = keys[i];
        const std::string name = Lower(section);
        if (name == Lower(written) || name == Lower(other))
            continue;
        if (ini.ReadString(section, key, "\x01missing") != before[i])
            std::abort(); // another section changed
    }
    return 0;
}
