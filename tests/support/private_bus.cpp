/*
 * Runs a bus daemon as a child process for as long as a PrivateBus object lives. The constructor
 * writes a policy file, starts the daemon on it and reads the address the daemon prints; the
 * destructor stops and collects the child. pid_ carries the state between the two: above zero
 * means there is a daemon to end.
 */
#include "tests/support/private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

extern char** environ;

namespace zg::test {

PrivateBus::PrivateBus(const std::filesystem::path& daemon, const std::filesystem::path& dir) {
    if (daemon.empty()) return;
    const auto config = dir / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << (dir / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string configArg = "--config-file=" + config.string();
    // --nofork keeps the daemon in the spawned process itself, so pid_ is the one the destructor
    // must signal.
    char const* argv[] = {daemon.c_str(), "--nofork", "--print-address", configArg.c_str(), nullptr};
    const int rc = posix_spawn(&pid_, daemon.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The write end here must go before the read below: while it is open, a daemon that died
    // without printing would give no end of file and the read would hang.
    close(out[1]);
    if (rc != 0) {
        // A failed posix_spawn may leave pid_ unspecified; zero makes the destructor do nothing.
        pid_ = 0;
        close(out[0]);
        return;
    }
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
}

PrivateBus::~PrivateBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

std::filesystem::path findBusDaemon() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "dbus-daemon";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // "/a:/b" is tried as /a, then /b, and then rest is empty and the loop ends.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return {};
}

} // namespace zg::test
