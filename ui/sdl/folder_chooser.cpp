/*
 * Gets a folder from the user, first through the desktop portal and, when that is unavailable,
 * through a chooser program whose standard output is the answer. A cancel in either ends the
 * search; only a program that can't be started leads on to the next. The calling thread is blocked
 * throughout.
 */
#include "ui/sdl/folder_chooser.h"

#include "core/spawn_signals.h"
#include "ui/sdl/folder_portal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace zui::sdl {
namespace {

// Runs argv[0] from PATH with its standard output captured. False when it cannot start.
bool runCaptured(const std::vector<std::string>& args, std::string& out, int& status) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard output loses close-on-exec, so the child keeps that one and neither
    // original pipe end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The launcher ignores SIGPIPE; the dialog gets it back at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    zg::resetBrokenPipeIn(attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's write end must go, or read() below would never report the end of the output.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, std::size_t(n));
            if (out.size() > 65536) break; // no folder path is this long
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // Closed before waiting: a child still writing past the size limit then gets a broken pipe
    // instead of blocking on a full one while waitpid() waits for it.
    close(pipeFds[0]);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

FolderChoice runFolderChooser(const std::string& startFolder, const std::string& title) {
    const PortalResult portal = askFolderPortal(startFolder, title);
    if (portal.answer == PortalAnswer::Chosen) return {portal.path, false};
    if (portal.answer == PortalAnswer::Cancelled) return {};
    // The slash makes zenity open inside the start folder: "/srv/games" is passed as
    // "--filename=/srv/games/".
    const std::vector<std::vector<std::string>> choosers = {
        {"zenity", "--file-selection", "--directory", "--title=" + title,
         "--filename=" + (startFolder.empty() ? std::string() : startFolder + "/")},
        {"kdialog", "--getexistingdirectory", startFolder.empty() ? std::string(".") : startFolder, "--title", title},
    };
    for (const auto& args : choosers) {
        std::string out;
        int status = 0;
        if (!runCaptured(args, out, status)) continue;
        // A chooser that ran but exited non-zero or was killed counts as a cancel, so no second
        // dialog follows.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // Only the first line is the answer.
        if (const auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
        return {out, false};
    }
    return {{}, true};
}

} // namespace zui::sdl
