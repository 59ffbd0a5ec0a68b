// A private XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

// Each instance points the three XDG variables at subfolders of its own fresh root; the variables
// stay set after destruction until the next instance overwrites them.
class TTempHome {
public:
    TTempHome() {
        // The pid separates concurrent test processes, the counter separates instances within one
        // process.
        static int counter = 0;
        Root = std::filesystem::temp_directory_path() /
               ("sonmira-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root);
        setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (Root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (Root / "cache").c_str(), 1);
    }
    ~TTempHome() {
        std::error_code ignored;
        // Write permission on Root lets removal proceed; the error_code overloads keep the
        // destructor from throwing.
        std::filesystem::permissions(Root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(Root, ignored);
    }
    // A copy would remove the same root twice.
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    std::filesystem::path Root;
};

inline void WriteRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Binary and truncating, so the file holds exactly the string's bytes, zero bytes included.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadRaw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Number of entries in a folder: a leftover temporary file shows up here.
inline int CountEntries(const std::filesystem::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}
