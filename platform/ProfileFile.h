// Windows profile-string semantics (GetPrivateProfileString / WritePrivateProfileString) on one
// text file, as the disc database cdplayer.ini uses them.
//
// Section and key names compare without regard to case. The file is never held in memory
// between calls: every read parses it anew (ReadSection keeps only one section's keys) and every
// write replaces it atomically (temporary file in the same folder, flushed, renamed over the old
// one), keeping every other section, key and comment line byte for byte. LF and CRLF files both
// read; a write keeps the file's own line ending (LF for a new file). Runs on the calling thread;
// not for use from two threads on the same file at once.
#pragma once

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A write the file system refused. what() is "Unable to write to <path>".
class EProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keys of one section as TProfileFile::ReadSection found them, for reading many keys of one
// section with one pass over the file. Its ReadString and ReadInteger give exactly what the
// file's own would have given at the time of ReadSection (they are the same lookup), including
// the warnings about an unreadable file or damaged lines in front of the key. Holds copies of the
// section's values only; no tie to the file remains. Runs on the calling thread.
class TProfileSection {
public:
    // An empty section (every read gives its default).
    TProfileSection() = default;

    // See TProfileFile::ReadString and ReadInteger.
    std::string ReadString(const std::string& key, const std::string& def) const;
    int ReadInteger(const std::string& key, int def) const;

private:
    friend class TProfileFile;

    struct TKey {
        std::string Value; // as it arrives through the read buffer
        int Line = 0;      // its line in the file, from 1
    };

    // The value of key, or null; reports a damaged line in front of it (or in front of the end of
    // the section, for a missing key) and an unreadable file, once per file as every read does.
    const std::string* Find(const std::string& key) const;

    std::string FPath;
    std::string FUnreadable; // the warning for a file that exists but cannot be read
    int FFirstDamaged = 0;   // line of the first damaged line in the part read, 0 for none
    std::unordered_map<std::string, TKey> FKeys; // by name in lower case; the first of a name
};

class TProfileFile {
public:
    explicit TProfileFile(std::string path) : FPath(std::move(path)) {}

    const std::string& Path() const { return FPath; }

    // The value of key in section, as GetPrivateProfileString returns it through a buffer of
    // 1024 characters: at most 1023 characters arrive. A missing file, section or key gives def.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;

    // The value read as text and converted: optional sign and decimal digits, or, for a text
    // longer than two characters beginning with "0x"/"0X", hexadecimal. Anything else gives def.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;

    // All keys of the first section of that name, read in one pass over the file (up to the end
    // of that section), for reading a whole entry without parsing the file once per key. A
    // missing or unreadable file or a missing section gives an empty section.
    TProfileSection ReadSection(const std::string& section) const;

    // Sets one key (created at the end of its section; the section at the end of the file).
    // Throws EProfileError when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // Removes the section with all its keys (a null key to WritePrivateProfileString).
    void EraseSection(const std::string& section);

    // Replaces the section with exactly these keys, in this order, in one atomic write: the file
    // holds either the old section or the new one, never a part of either. A section that did
    // not exist is appended at the end of the file.
    void WriteSection(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& keys);

private:
    std::string FPath;
};
