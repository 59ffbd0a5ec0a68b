// Replacements cut short: a writer killed between writing its temporary file and renaming it
// leaves that file behind; the sweep removes the files of writers that are gone and keeps those
// of processes that still run.
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies the file's whole stream buffer into a string, so the bytes come back exactly as written.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The stream is a temporary, so it is flushed and closed when the statement ends, before any check
// or sweep looks at the file.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The names are sorted so tests can index them in a fixed order; a temporary name starting with
// "." sorts before "registry.reg".
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pid of a process that has ended and been reaped.
pid_t DeadPid() {
    // The child exits at once and waitpid reaps it, so the returned pid names no running process
    // unless the system hands that number out again.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Each test gets a fresh temporary folder whose target holds "old", so every test can check that
// the sweep leaves the target itself alone; QTemporaryDir removes the folder when the fixture
// goes.
class StaleTempFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Folder = Dir.path().toStdString();
        Target = Folder / "registry.reg";
        Write(Target, "old");
    }
    QTemporaryDir Dir;
    fs::path Folder, Target;
};

} // namespace

TEST_F(StaleTempFiles, AWriterKilledMidWriteLeavesItsFileAndTheNextStartRemovesIt) {
    // The pipe lets the parent wait until the child is inside the hook, so the kill lands after
    // the temporary file is written and before the rename.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The writer stops between writing its temporary file and the rename, and is killed.
        SetReplaceFileHook([&](const std::string&) {
            // One byte on the pipe wakes the parent; the child then pauses forever, and the return
            // only gives the lambda its bool type.
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
            return true;
        });
        // Should the replacement ever return, _exit ends the child without running destructors, so
        // the child's copy of the fixture cannot delete the shared folder.
        ReplaceFileAtomically(Target.string(), "new contents");
        ::_exit(1);
    }
    ::close(ready[1]);
    // The parent closed its write end first, so if the child dies before writing, read returns 0
    // and the assertion fails instead of hanging.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    // Reaping the killed writer means its pid no longer names a process when the sweep checks it.
    int status = 0;
    ::waitpid(writer, &status, 0);

    const std::vector<std::string> left = Names(Folder);
    ASSERT_EQ(left.size(), 2u);
    const std::string temp = left[0];
    // rfind with position 0 tests only that the name begins with the dot, target name, "tmp-", the
    // writer's pid and "-"; the rest of the name is not checked.
    EXPECT_EQ(temp.rfind(".registry.reg.tmp-" + std::to_string(writer) + "-", 0), 0u) << temp;
    EXPECT_EQ(left[1], "registry.reg");
    // The temporary file holds the full new contents, so the writer was killed after the write and
    // before the rename.
    EXPECT_EQ(Read(Folder / temp), "new contents");

    // The sweep returns how many files it removed; the target still reads "old" because the rename
    // never ran.
    EXPECT_EQ(RemoveStaleTempFiles(Target.string()), 1);
    EXPECT_EQ(Names(Folder), std::vector<std::string>{"registry.reg"});
    EXPECT_EQ(Read(Target), "old");
}

// Of these names, only the two in the exact form with a dead pid and a numeric tail are removed,
// so the sweep must return 2.
TEST_F(StaleTempFiles, OnlyTheFilesOfWritersThatAreGoneAreRemoved) {
    const std::string dead = std::to_string(DeadPid());
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    struct TCase {
        std::string Name;
        bool Removed;
    };
    const std::vector<TCase> cases = {
        {".registry.reg.tmp-" + dead + "-0", true},
        {".registry.reg.tmp-" + dead + "-17", true},
        {".registry.reg.tmp-" + self + "-3", false},   // this process: maybe writing now
        {".registry.reg.tmp-" + parent + "-0", false}, // another running process
        {".registry.reg.tmp-1-0", false},              // init runs (or belongs to another user)
        {".registry.reg.tmp-" + dead, false},          // not a name this program gives
        {".registry.reg.tmp-" + dead + "-", false},
        {".registry.reg.tmp-" + dead + "-0.bak", false},
        {".registry.reg.tmp-x" + dead + "-0", false},
        {".registry.reg.tmp-0-0", false},
        {".registry.reg.tmp-99999999999999999999-0", false},
        {".cdplayer.ini.tmp-" + dead + "-0", false}, // another file's: its own sweep
        {"registry.reg.tmp-" + dead + "-0", false},
        {"registry.reg.broken", false},
    };
    // Every file holds the same "x"; only the names matter to the sweep.
    for (const TCase& c : cases)
        Write(Folder / c.Name, "x");

    EXPECT_EQ(RemoveStaleTempFiles(Target.string()), 2);
    for (const TCase& c : cases)
        EXPECT_EQ(fs::exists(Folder / c.Name), !c.Removed) << c.Name;
    EXPECT_EQ(Read(Target), "old");
}

// The sweep follows the link to the real file and clears the folder beside it, not the folder
// holding the link.
TEST_F(StaleTempFiles, ThroughASymbolicLinkTheFilesBesideItsTargetAreSwept) {
    const fs::path link = Folder / "links" / "cdplayer.ini";
    fs::create_directories(link.parent_path());
    Write(Folder / "cdplayer.ini", "[a]\n");
    fs::create_symlink(Folder / "cdplayer.ini", link);
    const std::string temp = ".cdplayer.ini.tmp-" + std::to_string(DeadPid()) + "-0";
    Write(Folder / temp, "half");
    // A directory with a stale-looking name is not counted, so the count stays at 1 with only the
    // plain file gone.
    fs::create_directory(Folder / (".cdplayer.ini.tmp-" + std::to_string(DeadPid()) + "-1"));

    EXPECT_EQ(RemoveStaleTempFiles(link.string()), 1);
    EXPECT_FALSE(fs::exists(Folder / temp));
    // A target inside a folder that does not exist sweeps nothing and returns 0.
    EXPECT_EQ(RemoveStaleTempFiles((Folder / "missing" / "cdplayer.ini").string()), 0);
}
