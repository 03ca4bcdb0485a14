#pragma once
// The Linux process object: a game started under its job's supervisor (job_supervisor.h).
#include "platform/desktop/job_supervisor.h"
#include "platform/desktop/user_scope.h"
#include "platform/process.h"

#include <memory>

namespace zg::platform::desktop {

// Takes over the supervisor's pidfd and the status descriptor. With a scope, the job is also
// everything in the scope's cgroup, and terminate ends that whole cgroup.
std::unique_ptr<Process> makeLinuxProcess(const SupervisedGame& started, std::optional<GameScope> scope = std::nullopt);

} // namespace zg::platform::desktop
