#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex HookMutex;
TReplaceFileHook ReplaceHook;
std::atomic<unsigned> TempCounter{0};

[[noreturn]] void Fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// The file that really gets replaced: the target of a symbolic link, else the path itself.
std::string ResolveTarget(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

// The temporary file name of a replacement of target, without its "<pid>-<n>".
std::string TempPrefix(const std::filesystem::path& target) {
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "." + name + ".tmp-".
    std::string prefix(1, '.');
    prefix += target.filename().string();
    prefix += ".tmp-";
    return prefix;
}

// The writer's pid in a temporary file's name ("<prefix><pid>-<n>"), or 0 when name is none of
// target's temporary files.
pid_t TempWriter(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    size_t at = prefix.size();
    long long pid = 0;
    const size_t pidStart = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - pidStart < 10)
        pid = pid * 10 + (name[at++] - '0');
    if (at == pidStart || at >= name.size() || name[at] != '-' || pid <= 0 || pid > INT32_MAX)
        return 0;
    const size_t counterStart = ++at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9')
        ++at;
    if (at == counterStart || at != name.size())
        return 0;
    return static_cast<pid_t>(pid);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

void SetReplaceFileHook(TReplaceFileHook hook) {
    std::lock_guard lock(HookMutex);
    ReplaceHook = std::move(hook);
}

void ReplaceFileAtomically(const std::string& path, std::string_view contents,
                           std::optional<mode_t> mode) {
    const std::string target = ResolveTarget(path);
    std::filesystem::path targetPath(target);
    std::string folder = targetPath.parent_path().string();
    if (folder.empty())
        folder.assign(1, '.'); // not `= "."`: GCC 12 warns wrongly (-Wrestrict) at -O3

    if (!mode) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    }

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The writer's pid in the name tells a later start whether the file is litter.
        temp = folder + "/" + TempPrefix(targetPath) + std::to_string(::getpid()) + "-" +
               std::to_string(TempCounter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            Fail(errno, "cannot create a temporary file beside " + target);
    }
    if (fd < 0)
        Fail(EEXIST, "cannot create a temporary file beside " + target);

    auto abandon = [&](int error, const std::string& what) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        Fail(error, what);
    };

    if (mode && ::fchmod(fd, *mode) != 0)
        abandon(errno, "cannot set the mode of " + temp);
    if (!WriteAll(fd, contents))
        abandon(errno, "cannot write " + temp);
    if (::fsync(fd) != 0)
        abandon(errno, "cannot flush " + temp);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        abandon(errno, "cannot close " + temp);

    TReplaceFileHook hook;
    {
        std::lock_guard lock(HookMutex);
        hook = ReplaceHook;
    }
    if (hook && !hook(temp))
        abandon(EIO, "interrupted before replacing " + target);

    // The folder is not synced after the rename: after a crash the name then points at the old
    // file or at the new one, both complete, which is all the program needs, and a window drag
    // (which stores the position at every move) does not wait for a second disc flush.
    if (::rename(temp.c_str(), target.c_str()) != 0)
        abandon(errno, "cannot replace " + target);
}

int RemoveStaleTempFiles(const std::string& path) {
    const std::filesystem::path target(ResolveTarget(path));
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string prefix = TempPrefix(target);
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t writer = TempWriter(name, prefix);
        if (writer == 0)
            continue;
        // kill with signal 0 only asks whether the process exists; EPERM: it does, as another
        // user's.
        if (::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

int ReadWholeFile(const std::string& path, std::string& contents) {
    contents.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        contents.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            contents.clear();
            return error;
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}
