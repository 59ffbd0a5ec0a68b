// What the fuzz targets share: a private scratch folder that stands in for the user's home, and
// reading whole files. Each target runs in one process, one input at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The process's scratch folder (made on first use, in /dev/shm when there is one, removed at
// exit), with XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR pointed at "config", "data" and "tmp"
// inside it.
const std::string& ScratchFolder();
// Empties folder (made when missing).
void ClearFolder(const std::string& folder);
// Writes bytes to path as they are; aborts when it cannot (the fuzzer's own fault).
void WriteBytes(const std::string& path, std::string_view bytes);
// The file's bytes, or "" when it cannot be read.
std::string ReadBytes(const std::string& path);
// The input as text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
