/*
 * Builds a signal set holding just SIGPIPE and stores it in the spawn attributes.
 */
#include "core/spawn_signals.h"

#include <csignal>

namespace zg {

void resetBrokenPipeIn(posix_spawnattr_t& attributes) {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &brokenPipe);
}

} // namespace zg
