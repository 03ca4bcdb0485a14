#pragma once
// The Linux process object: a child that leads its own process group, watched through a pidfd.
#include "platform/process.h"

#include <memory>
#include <sys/types.h>

namespace zg::platform::desktop {

// Takes over `pidfd`, which refers to `pid`, a not yet reaped child of this process that leads
// a process group of its own.
std::unique_ptr<Process> makeLinuxProcess(pid_t pid, int pidfd);

} // namespace zg::platform::desktop
