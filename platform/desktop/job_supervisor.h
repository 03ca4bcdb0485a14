#pragma once
// A game's job on Linux: a small supervisor process, forked from the launcher, that starts the
// game and stays its parent. It is a child subreaper, so every process the game starts and
// later orphans (through a shell that exits, a double fork, a session of its own) is handed
// to it instead of to init: its descendants are exactly the job, however they detach.
#include <sys/types.h>

#include <functional>

namespace zg::platform::desktop {

struct SupervisedStart {
    const char* program = nullptr;     // absolute path of the game
    char* const* argv = nullptr;       // NULL-ended
    char* const* envp = nullptr;       // NULL-ended
    const char* workingDir = nullptr;  // null: the launcher's own folder
    // Called in the launcher once the supervisor runs and before it starts the game, with the
    // supervisor's id: what is done to the supervisor then (a cgroup it is moved into) is
    // inherited by the game and everything it starts.
    std::function<void(pid_t supervisor)> beforeGame;
};

struct SupervisedGame {
    pid_t game = 0;
    pid_t supervisor = 0;
    int supervisorPidfd = -1;  // a child of the launcher, reaped once it ends
    // The game itself, held apart from the supervisor: a game that kills its supervisor is
    // still seen running and still ended by stop. -1 when it had already ended.
    int gamePidfd = -1;
    // Non-blocking, close-on-exec. Yields the game's exit code as one native int (a death by
    // signal N reads 128 + N) once the supervisor reaped it; end of file without one means the
    // supervisor itself was ended.
    int statusFd = -1;
};

struct SupervisedFailure {
    const char* step = "";  // "pipe", "fork", "exec" (the program could not be run) ...
    int error = 0;          // errno of that step
};

// Starts the game in a session and process group of its own, with standard input from
// /dev/null, only standard output and error of the launcher's descriptors, every signal at
// its default and none blocked. Returns once the program runs (or failed to).
bool startSupervised(const SupervisedStart& start, SupervisedGame& started, SupervisedFailure& failure);

} // namespace zg::platform::desktop
