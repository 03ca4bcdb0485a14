#include "platform/desktop/open_url.h"

#include "core/spawn_signals.h"
#include "platform/desktop/environment.h"
#include "platform/desktop/error_text.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zg::platform::desktop {

namespace {

// xdg-open normally hands the link over and exits at once, but on a bare
// desktop it may run the browser itself in the foreground. Waiting this long
// catches a handler that is missing or fails; after it the child is reaped in
// the background.
constexpr auto kHandlerWait = std::chrono::seconds(2);

zg::Error openFailed(const std::string& detail) {
    return zg::Error(zg::Error::Kind::Io, "open_failed", "could not open the browser (" + detail + ")", 0);
}

} // namespace

std::expected<void, zg::Error> checkWebUrl(const std::string& url) {
    std::string scheme;
    for (std::size_t i = 0; i < url.size() && i < 8; ++i)
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    bool https = url.size() >= 8 && scheme == "https://";
    bool http = url.size() >= 7 && scheme.compare(0, 7, "http://") == 0;
    if (!https && !http) return zg::fail(zg::Error::Kind::InvalidData, "invalid_url", "only http(s) links can be opened");
    for (unsigned char c : url)
        if (c <= 0x20 || c == '"' || c == 0x7F)
            return zg::fail(zg::Error::Kind::InvalidData, "invalid_url", "URL contains invalid characters");
    return {};
}

std::expected<void, zg::Error> openWebUrl(const std::string& url) {
    if (auto checked = checkWebUrl(url); !checked) return checked;
    // The browser it may start gets what a game gets: the launcher's secrets stay here.
    auto environment = mergeEnvironment(currentEnvironment(), {});
    if (!environment) return zg::fail(environment.error());
    std::vector<char*> envp;
    for (auto& entry : *environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The browser it may start must not inherit our files and sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a terminal's Ctrl+C aimed at us does not reach the browser.
    resetBrokenPipeIn(attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return zg::fail(openFailed("xdg-open: " + errorText(spawned)));

    auto deadline = std::chrono::steady_clock::now() + kHandlerWait;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return zg::fail(openFailed("code " + std::to_string(code)));
        }
        if (done < 0 && errno != EINTR) return {}; // someone else reaped it; it was started
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(50)) pause *= 2;
    }
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace zg::platform::desktop
