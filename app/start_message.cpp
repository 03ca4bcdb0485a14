#include "app/start_message.h"

#include "app/version.h"
#include "core/log.h"
#include "platform/desktop/system.h"

#include <SDL.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace zg::app {

int runStartMessage(const std::string& text) {
    // It speaks for the start that opened it, and goes with it however that one ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 1;
    // Callable before SDL_Init: it opens a display connection of its own.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, kProductName, text.c_str(), nullptr) != 0) return 1;
    return 0;
}

std::unique_ptr<platform::Process> openStartMessage(platform::ProcessLauncher& launcher, const std::string& text) {
    platform::LaunchSpec spec;
    spec.executable = platform::desktop::executablePath();
    spec.args = {"--start-message", text};
    // One of the launcher's own starts, not a game: in a group of its own, which a terminate
    // ends whole (the message box's own helper too).
    auto started = launcher.launchOutsideJob(spec);
    if (!started) {
        log(LogLevel::Error, "app", "cannot show the player a message (%s): %s", started.error().message.c_str(),
            text.c_str());
        return nullptr;
    }
    return std::move(*started);
}

} // namespace zg::app
