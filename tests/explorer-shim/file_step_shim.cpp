// Loaded into the launchers an update explorer runs (LD_PRELOAD), it makes every change of the
// install folder a step the explorer can hold: before a call that writes, renames, links,
// removes or starts something under ZG_EXPLORER_ROOT (and after an exclusive lock taken
// there) it tells the explorer on the socket ZG_EXPLORER_SOCKET what it is about to do and
// waits for the answer. The explorer checks the install while the process waits, and may end,
// stop or hang up the process there, so a fault lands at that very step; or answer that the
// process crashes right after the call (a build that crashes there), or that a program's start
// is refused as at a limit of processes (EAGAIN, the call not made). With ZG_EXPLORER_SYNCS set
// it tells every sync of a file or folder too, anywhere, before it is made, so the explorer
// knows what a power cut would keep. Without the socket (or its explorer) every call goes on at
// once: the shim changes nothing a call does.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

struct Settings {
    std::string root;    // the install folder, with a trailing "/"
    std::string socket;  // where the explorer listens
    bool syncs = false;  // every sync is told too
};

// Read at the first call: a call may come before the library's own initialisers have run.
const Settings& settings() {
    static const Settings read = [] {
        Settings s;
        const char* root = std::getenv("ZG_EXPLORER_ROOT");
        const char* socket = std::getenv("ZG_EXPLORER_SOCKET");
        if (!root || !*root || !socket || !*socket) return s;
        s.root = root;
        if (s.root.back() != '/') s.root += '/';
        s.socket = socket;
        const char* syncs = std::getenv("ZG_EXPLORER_SYNCS");
        s.syncs = syncs && *syncs == '1';
        return s;
    }();
    return read;
}

// The absolute path a call names: relative ones from the folder `dirfd` stands for.
std::string absolute(int dirfd, const char* path) {
    if (!path) return {};
    if (path[0] == '/') return path;
    char base[4096];
    if (dirfd == AT_FDCWD) {
        if (!::getcwd(base, sizeof base)) return path;
    } else {
        const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
        const ssize_t n = ::readlink(link.c_str(), base, sizeof base - 1);
        if (n <= 0) return path;
        base[n] = '\0';
    }
    return std::string(base) + "/" + path;
}

bool underRoot(const std::string& path) {
    const std::string& root = settings().root;
    return !root.empty() && (path.compare(0, root.size(), root) == 0 || path + "/" == root);
}

// What the explorer answers: go on; crash once the call is made; or the start refused.
enum class Answer { Go, Crash, Refuse };

// Tells the explorer "<pid>\t<op>\t<path>\t<second path>\n" and waits for its answer (or for
// the connection to end); a line of the log is told without waiting. errno is the caller's
// again afterwards.
Answer tell(const char* op, const std::string& path, const std::string& second, bool wait) {
    const std::string& socketPath = settings().socket;
    if (socketPath.empty()) return Answer::Go;
    Answer said = Answer::Go;
    const int saved = errno;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line =
            std::to_string(::getpid()) + "\t" + op + "\t" + path + "\t" + second + "\n";
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        char answer[16];
        for (; wait;) {
            const ssize_t n = ::read(fd, answer, sizeof answer);
            if (n < 0 && errno == EINTR) continue;  // a signal the explorer sent while holding
            if (n >= 5 && std::strncmp(answer, "crash", 5) == 0) said = Answer::Crash;
            if (n >= 6 && std::strncmp(answer, "refuse", 6) == 0) said = Answer::Refuse;
            break;
        }
    }
    if (fd >= 0) ::close(fd);
    errno = saved;
    return said;
}

// A change of the install, told before it is made; a crash asked for comes once it is made
// (the object goes after the call's result is taken).
struct Step {
    Answer answer;
    ~Step() {
        if (answer != Answer::Crash) return;
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);  // no core file in the install
        ::raise(SIGSEGV);
    }
};

Step report(const char* op, const std::string& path, const std::string& second = {}) {
    if (underRoot(path) || underRoot(second)) return {tell(op, path, second, true)};
    return {Answer::Go};
}

// open's third argument is there only with these flags.
bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

mode_t modeOf(int flags, va_list args) { return takesMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0; }

// Every open goes through the one call the others are made of (on this system open64 is open,
// and open is openat from the current folder).
int openReported(int dir, const char* path, int flags, mode_t mode) {
    const Step step = writes(flags) ? report("write", absolute(dir, path)) : Step{Answer::Go};
    return next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}
bool writes(const char* mode) { return mode && (std::strpbrk(mode, "wa+") != nullptr); }

// A sync of a file or folder, told before it is made: what it makes durable is what is there
// while the process waits.
void tellSync(int fd) {
    if (!settings().syncs) return;
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0 || path[0] != '/') return;
    path[n] = '\0';
    (void)tell("sync", path, {}, true);
}

} // namespace

extern "C" {

int rename(const char* from, const char* to) {
    const Step step = report("rename", absolute(AT_FDCWD, from), absolute(AT_FDCWD, to));
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    const Step step = report("rename", absolute(fromDir, from), absolute(toDir, to));
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    const Step step = report((flags & RENAME_EXCHANGE) ? "exchange" : "rename", absolute(fromDir, from), absolute(toDir, to));
    return next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir, to, flags);
}

int link(const char* existing, const char* name) {
    const Step step = report("link", absolute(AT_FDCWD, existing), absolute(AT_FDCWD, name));
    return next<int (*)(const char*, const char*)>("link")(existing, name);
}

int linkat(int fromDir, const char* existing, int toDir, const char* name, int flags) {
    const Step step = report("link", absolute(fromDir, existing), absolute(toDir, name));
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, existing, toDir, name, flags);
}

int symlink(const char* target, const char* name) {
    const Step step = report("symlink", absolute(AT_FDCWD, name), target);
    return next<int (*)(const char*, const char*)>("symlink")(target, name);
}

int unlink(const char* path) {
    const Step step = report("unlink", absolute(AT_FDCWD, path));
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags) {
    const Step step = report((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", absolute(dir, path));
    return next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int rmdir(const char* path) {
    const Step step = report("rmdir", absolute(AT_FDCWD, path));
    return next<int (*)(const char*)>("rmdir")(path);
}

int remove(const char* path) {
    struct stat st {};
    const bool folder = ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
    const Step step = report(folder ? "rmdir" : "unlink", absolute(AT_FDCWD, path));
    return next<int (*)(const char*)>("remove")(path);
}

int mkdir(const char* path, mode_t mode) {
    const Step step = report("mkdir", absolute(AT_FDCWD, path));
    return next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
    const Step step = report("mkdir", absolute(dir, path));
    return next<int (*)(int, const char*, mode_t)>("mkdirat")(dir, path, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openReported(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openReported(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openReported(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openReported(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    const Step step = writes(mode) ? report("write", absolute(AT_FDCWD, path)) : Step{Answer::Go};
    return next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    const Step step = writes(mode) ? report("write", absolute(AT_FDCWD, path)) : Step{Answer::Go};
    return next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

int truncate(const char* path, off_t length) {
    const Step step = report("write", absolute(AT_FDCWD, path));
    return next<int (*)(const char*, off_t)>("truncate")(path, length);
}

// Told after the lock is taken: the step is "this process holds the lock".
int flock(int fd, int operation) {
    const int taken = next<int (*)(int, int)>("flock")(fd, operation);
    if (taken == 0 && (operation & LOCK_EX)) {
        const std::string path = absolute(fd, ".");
        const Step step = report("lock", path.size() > 2 && path.ends_with("/.") ? path.substr(0, path.size() - 2) : path);
    }
    return taken;
}

// The update's lines of the launcher's log, as they go to its log file through stdio (not to
// its standard error), so the explorer knows which process decided what about an update.
void tellUpdateLine(FILE* stream, const char* text, std::size_t size) {
    if (stream == stderr || settings().socket.empty()) return;
    const std::string line(text, size);
    const auto at = line.find("[update] ");
    if (at == std::string::npos) return;
    std::string said = line.substr(at + 9);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\t')) said.pop_back();
    for (char& c : said)
        if (c == '\t' || c == '\n') c = ' ';
    (void)tell("log", said, {}, false);
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int written = std::vfprintf(stream, format, args);
    va_end(args);
    char line[4096];
    const int size = std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (size > 0) tellUpdateLine(stream, line, std::min(static_cast<std::size_t>(size), sizeof line - 1));
    return written;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    const size_t written = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite")(data, size, count, stream);
    tellUpdateLine(stream, static_cast<const char*>(data), size * count);
    return written;
}

// A start of a program under the root: "spawn <program> <its first argument>".
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    const Step step = report("spawn", absolute(AT_FDCWD, path), argv[0] && argv[1] ? argv[1] : "");
    // As the kernel refuses a new process at a limit of processes: the call fails as a whole.
    if (step.answer == Answer::Refuse) return EAGAIN;
    return next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[])>("posix_spawn")(pid, path, actions, attributes, argv, envp);
}

int fsync(int fd) {
    tellSync(fd);
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    tellSync(fd);
    return next<int (*)(int)>("fdatasync")(fd);
}

} // extern "C"
