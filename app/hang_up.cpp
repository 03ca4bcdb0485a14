#include "app/hang_up.h"

#include <csignal>

#include <signal.h>
#include <unistd.h>

namespace zg::app {
namespace {

// Passed on as SIGTERM, whose handling (the default end before the window system is up, its quit
// event after) is already what the launcher wants; kill is safe inside a signal handler.
void passOnAsTerminate(int) { ::kill(::getpid(), SIGTERM); }

} // namespace

void quitOnHangUp() {
    struct sigaction action {};
    action.sa_handler = passOnAsTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
}

void ignoreHangUps() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace zg::app
