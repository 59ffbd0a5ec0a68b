/*
 * Gives each fuzz process a throwaway folder tree and points XDG_CONFIG_HOME, XDG_DATA_HOME and
 * TMPDIR into it, so code under test that touches user files stays inside that tree. It also has
 * small helpers that read and write whole files.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TScratch {
    std::string Folder;
    TScratch() {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        // The process id in the name keeps parallel fuzz processes apart, and a tree left by an
        // earlier process with the same id is removed first.
        Folder = (base / ("sonmira-fuzz-" + std::to_string(::getpid()))).string();
        fs::remove_all(Folder, ec);
        fs::create_directories(Folder + "/config/sonmira");
        fs::create_directories(Folder + "/data/sonmira");
        ::setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
        fs::create_directories(Folder + "/tmp");
        ::setenv("TMPDIR", (Folder + "/tmp").c_str(), 1);
    }
    ~TScratch() {
        std::error_code ec;
        fs::remove_all(Folder, ec);
    }
};

} // namespace

const std::string& ScratchFolder() {
    // The function-local static is made on the first call and destroyed at normal exit, and its
    // destructor removes the folder.
    static TScratch scratch;
    return scratch.Folder;
}

void ClearFolder(const std::string& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a file that failed to open also aborts.
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}
