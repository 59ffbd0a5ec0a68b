// Windows profile-string semantics (GetPrivateProfileString / WritePrivateProfileString) on one
// text file, as the disc database cdplayer.ini uses them.
//
// Section and key names compare without regard to case. The file is never held in memory
// between calls: every read parses it anew and every write replaces it atomically (temporary
// file in the same folder, flushed, renamed over the old one), keeping every other section, key
// and comment line byte for byte. LF and CRLF files both read; a write keeps the file's own
// line ending (LF for a new file). Runs on the calling thread; not for use from two threads on
// the same file at once.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A write the file system refused. what() is "Unable to write to <path>".
class EProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
