#pragma once
// The Linux process launcher: posix_spawn into a new process group.
#include "platform/process_launcher.h"

#include <cstdint>
#include <memory>

namespace zg::platform::desktop {

std::unique_ptr<ProcessLauncher> makeProcessLauncher();

// Waits up to timeoutMs (negative counts as 0) for another, unrelated process to end; true
// when it ended or cannot be watched, false when the time ran out.
bool waitForPid(std::uint32_t pid, int timeoutMs);

} // namespace zg::platform::desktop
