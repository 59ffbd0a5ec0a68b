/*
 * Builds the program's XDG base directories from the environment at each call, falling back under
 * HOME, or under the working directory when HOME is unset or empty; of the three, only
 * WindowsDirectory creates its folder.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string BaseDirectory(const char* variable, const char* fallback) {
    // XDG: a relative or empty value is to be ignored.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the result is relative, such as "./.config".
    return std::string(home && home[0] ? home : ".") + "/" + fallback;
}

} // namespace

std::string ConfigDirectory() {
    return BaseDirectory("XDG_CONFIG_HOME", ".config") + "/sonmira";
}

std::string WindowsDirectory() {
    std::string dir = BaseDirectory("XDG_DATA_HOME", ".local/share") + "/sonmira";
    std::error_code ignored;
    // The error_code overload reports failure without throwing.
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::string CoverCacheDirectory() {
    return BaseDirectory("XDG_CACHE_HOME", ".cache") + "/sonmira/covers";
}
