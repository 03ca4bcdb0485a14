#pragma once
// The Linux process object: a game started under its job's supervisor (job_supervisor.h).
#include "platform/desktop/job_supervisor.h"
#include "platform/process.h"

#include <memory>

namespace zg::platform::desktop {

// Takes over the supervisor's pidfd and the status descriptor.
std::unique_ptr<Process> makeLinuxProcess(const SupervisedGame& started);

} // namespace zg::platform::desktop
