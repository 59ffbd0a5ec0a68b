// Where the program keeps its files (XDG base directories).
//
// ConfigDirectory() holds the settings key's store file; WindowsDirectory() stands for the
// Windows directory of the original platform and holds the disc database cdplayer.ini.
// Both read the environment at every call, so tests can point them at temporary folders.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/sonmira, or ~/.config/sonmira. Not created.
std::string ConfigDirectory();

// $XDG_DATA_HOME/sonmira, or ~/.local/share/sonmira. Created on demand (with its parents);
// if it cannot be created the path is returned all the same and the first write through it
// reports the failure.
std::string WindowsDirectory();

// $XDG_CACHE_HOME/sonmira/covers, or ~/.cache/sonmira/covers: the front covers of looked-up
// releases. Not created (the writer creates it).
std::string CoverCacheDirectory();
