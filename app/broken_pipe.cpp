/*
 * Sets the process-wide SIGPIPE action to ignore, which all its threads then share.
 */
#include "app/broken_pipe.h"

#include <csignal>

#include <signal.h>

namespace zg::app {

void ignoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace zg::app
