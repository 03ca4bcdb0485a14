#pragma once
// A message a start shows the player while it can run no window of its own (the build it would
// run is still on trial and may yet be put back): shown by a process of its own, a run of the
// launcher told `--start-message`, so the start can close it the moment it can go on.
#include "platform/process.h"
#include "platform/process_launcher.h"

#include <memory>
#include <string>

namespace zg::app {

// The `--start-message` run: shows `text` in a message box until the player closes it. 0 once
// closed, 1 when no message box can be shown (no display).
int runStartMessage(const std::string& text);

// Starts a run showing `text`; empty when it cannot be started (the caller's log says why).
std::unique_ptr<platform::Process> openStartMessage(platform::ProcessLauncher& launcher, const std::string& text);

} // namespace zg::app
