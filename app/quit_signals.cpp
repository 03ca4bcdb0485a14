#include "app/quit_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <signal.h>
#include <unistd.h>

namespace zg::app {
namespace {

// Read and written inside signal handlers: a lock-free atomic is all they may touch.
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The window system's own handlers of the signals noted, found when noting began.
struct sigaction windowSystemTerminate {};
struct sigaction windowSystemInterrupt {};

// Passed on as SIGTERM, whose handling (the default end before the window system is up, its quit
// event after) is already what the launcher wants; kill is safe inside a signal handler.
void passOnAsTerminate(int) {
    signalled.store(true);
    ::kill(::getpid(), SIGTERM);
}

void noteAndPassOn(int number, siginfo_t* info, void* context);

void installNoting(int number) {
    struct sigaction action {};
    action.sa_sigaction = noteAndPassOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    ::sigaction(number, &action, nullptr);
}

// Notes the quit, then does what the window system's handler does: its quit event, or the
// default end where it had none. Its handler puts itself back as it runs, so noting is put back
// after it.
void noteAndPassOn(int number, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    signalled.store(true);
    const struct sigaction& next = number == SIGTERM ? windowSystemTerminate : windowSystemInterrupt;
    if (next.sa_flags & SA_SIGINFO) {
        next.sa_sigaction(number, info, context);
    } else if (next.sa_handler == SIG_DFL) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    } else {
        next.sa_handler(number);
    }
    installNoting(number);
    errno = savedErrno;
}

// A signal the launcher was started ignoring (a shell's background job ignores Ctrl-C) brings
// no quit, so it stays ignored and says nothing.
void noteUnlessIgnored(int number, struct sigaction& windowSystems) {
    ::sigaction(number, nullptr, &windowSystems);
    if (!(windowSystems.sa_flags & SA_SIGINFO) && windowSystems.sa_handler == SIG_IGN) return;
    installNoting(number);
}

bool noting(int number) {
    struct sigaction current {};
    ::sigaction(number, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == noteAndPassOn;
}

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

void noteQuitSignals() {
    if (noting(SIGTERM) || noting(SIGINT)) return;
    noteUnlessIgnored(SIGTERM, windowSystemTerminate);
    noteUnlessIgnored(SIGINT, windowSystemInterrupt);
}

void stopNotingQuitSignals() {
    if (noting(SIGTERM)) ::sigaction(SIGTERM, &windowSystemTerminate, nullptr);
    if (noting(SIGINT)) ::sigaction(SIGINT, &windowSystemInterrupt, nullptr);
}

bool quitSignalled() { return signalled.load(); }

} // namespace zg::app
