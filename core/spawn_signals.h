#pragma once
// The launcher ignores SIGPIPE (a closed terminal must not end it); a program it starts gets it
// back at its default, as a shell would start it.
#include <spawn.h>

namespace zg {

// Adds SIGPIPE to the signals `attributes` resets; the caller sets POSIX_SPAWN_SETSIGDEF among
// its flags.
void resetBrokenPipeIn(posix_spawnattr_t& attributes);

} // namespace zg
