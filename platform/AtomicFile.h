// Whole-file replacement that never leaves a half-written file behind, shared by the file
// formats the program keeps (the registry store and the profile files).
//
// The new contents go to a temporary file in the target's own folder, are flushed to the disc
// and then renamed over the target, so that a reader sees either the old file or the new one.
// Runs on the calling thread; two writers of the same file must be serialised by the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Replaces the file at `path` with `contents`. The new file gets `mode` when one is given, else
// the mode of the file it replaces, else 0666 less the umask. When `path` is a symbolic link the
// file it points to is replaced and the link stays. The folder must exist.
// Throws std::system_error naming the step that failed; the old file is then untouched and no
// temporary file is left behind.
void ReplaceFileAtomically(const std::string& path, std::string_view contents,
                           std::optional<mode_t> mode = std::nullopt);

// The temporary files of replacements of `path` that were cut short (the writer killed or the
// machine stopped between writing and renaming): ".<name>.tmp-<pid>-<n>" beside the file (beside
// the file a symbolic link points to). Removes those whose writer process is gone and keeps those
// of a process that still runs (it may be writing right now); says nothing. Returns how many it
// removed. A pid that a new process took over keeps its file, which is left for a later start.
int RemoveStaleTempFiles(const std::string& path);

// Reads the whole file into `contents`. Returns 0, or the errno of the failure (ENOENT for a
// missing file).
int ReadWholeFile(const std::string& path, std::string& contents);

// Fault injection for tests: when set, the hook is called with the temporary file's path after
// its contents are written and synced and before the rename. Returning false makes the
// replacement fail there, as a crash or a full disc would. Pass nullptr to remove it.
using TReplaceFileHook = std::function<bool(const std::string& tempPath)>;
void SetReplaceFileHook(TReplaceFileHook hook);
