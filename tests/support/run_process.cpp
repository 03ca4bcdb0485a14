/*
 * Starts a program with an adjusted environment, gathers what it writes and turns its wait status
 * into one number. runProcess builds the environment through environmentWith, spawns the child
 * with a pipe on each output, drains both pipes to their end and then waits for the child. When a
 * pipe or the spawn fails, the result keeps its default exit code of -1.
 */
#include "tests/support/run_process.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zg::test {

std::vector<std::string> environmentWith(const std::vector<std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Names are compared up to the '=': an extra "PATH=/x" drops the inherited "PATH=/usr/bin"
        // here and is itself appended after the loop.
        for (const auto& extra : env)
            if (extra.substr(0, extra.find('=')) == name) replaced = true;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    return environment;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // envp holds bare pointers into this vector's strings, so it must stay alive and unchanged
    // until the spawn.
    const std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipeFds[2], outFds[2];
    ProcessResult result;
    if (::pipe(pipeFds) != 0) return result;
    if (::pipe(outFds) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, outFds[0]);
    pid_t pid = -1;
    // argv must not be empty and its first entry must be a path, since posix_spawn does not search
    // PATH.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(outFds[1]);
    if (rc == 0) {
        // Both pipes at once, so a child that fills one never blocks on it.
        pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {outFds[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.stderrText, &result.stdoutText};
        int open = 2;
        char buffer[4096];
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // A hang-up is read too, because bytes may still be left in the pipe; a read of 0
                // then ends the stream.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // poll ignores a negative descriptor, so the other pipe is drained alone.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by SIGKILL (9) gives 128 + 9 = 137.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(pipeFds[0]);
    ::close(outFds[0]);
    return result;
}

} // namespace zg::test
