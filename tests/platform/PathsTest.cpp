/*
 * Checks that ConfigDirectory and WindowsDirectory take their base from absolute XDG variables and
 * fall back to HOME for a relative one, and that of the two only WindowsDirectory creates its
 * folder.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Paths, FollowXdgVariablesAndCreateTheWindowsDirectory) {
    // The process id keeps concurrent runs apart, and removing the root first lets the exists
    // checks see only the folders this test made.
    fs::path root = fs::temp_directory_path() / ("sonmira-paths-" + std::to_string(::getpid()));
    fs::remove_all(root);
    setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    EXPECT_EQ(ConfigDirectory(), (root / "cfg" / "sonmira").string());
    EXPECT_FALSE(fs::exists(root / "cfg"));
    EXPECT_EQ(WindowsDirectory(), (root / "data" / "sonmira").string());
    EXPECT_TRUE(fs::is_directory(root / "data" / "sonmira"));
    fs::remove_all(root);
}

TEST(Paths, RelativeXdgValuesFallBackToHome) {
    const char* home = std::getenv("HOME");
    // The value is copied because the string getenv returned may change once HOME is set again.
    const std::string savedHome = home ? home : "";
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(ConfigDirectory(), "/home/someone/.config/sonmira");
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
}
