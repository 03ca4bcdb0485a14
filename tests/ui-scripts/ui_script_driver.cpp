// Runs one UI script end to end: starts the local platform server in this process, then the
// real launcher with a fresh profile pointed at it, and passes the launcher's exit code on.
//
//   zg-ui-script-test --launcher PATH --script FILE --work DIR [--window WxH] [--cwd DIR]
//
// A script may ask for more launcher arguments or environment in header lines:
//   #! args --route store --window 1024x700
//   #! env ZG_SIGNIN_PASSWORD=zenvar-demo
// and server faults armed before the launcher starts (path patterns as the server takes them):
//   #! fault fail /v1/catalog/games 1 503 The store is resting.
//   #! fault stall /v1/catalog/series*
//   #! fault delay /v1/library 2000
#include "tools/platform-server/local_platform_server.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kLauncherTimeLimitSeconds = 240;

struct Options {
    std::string launcher, script, work, window, cwd;
};

struct Header {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::vector<std::string>> faults;
};

Header readHeader(const std::string& script) {
    Header header;
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#! ", 0) != 0) continue;
        std::istringstream words(line.substr(3));
        std::string kind, word;
        words >> kind;
        if (kind == "fault") {
            header.faults.emplace_back();
            while (words >> word) header.faults.back().push_back(word);
            continue;
        }
        while (words >> word) (kind == "env" ? header.env : header.args).push_back(word);
    }
    return header;
}

// "fail PATH COUNT STATUS [MESSAGE…]", "stall PATH" or "delay PATH MS".
bool armFault(zg::tools::LocalPlatformServer& server, const std::vector<std::string>& words) {
    if (words.size() >= 4 && words[0] == "fail") {
        std::string message;
        for (std::size_t i = 4; i < words.size(); ++i) message += (message.empty() ? "" : " ") + words[i];
        server.failNext(words[1], std::stoi(words[2]), std::stoi(words[3]), message.empty() ? "" : "unavailable", message);
        return true;
    }
    if (words.size() == 2 && words[0] == "stall") {
        server.stall(words[1]);
        return true;
    }
    if (words.size() == 3 && words[0] == "delay") {
        server.delay(words[1], std::stoi(words[2]));
        return true;
    }
    return false;
}

// The test's environment with the launcher's own settings replaced.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    const auto replaced = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : extra)
            if (e.rfind(name, 0) == 0) return true;
        return name == "ZG_API_BASE=" || name == "ZG_SELF_UPDATE=";
    };
    bool hasBus = false;
    for (char** e = environ; *e; ++e) {
        if (replaced(*e)) continue;
        env.emplace_back(*e);
        if (env.back().rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) hasBus = true;
    }
    // Without a session bus the secret service would be autolaunched on the X display,
    // which stalls when several launchers share one virtual display.
    if (!hasBus) env.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int runLauncher(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "ui-script-test: cannot start %s: %s\n", argv[0], std::strerror(rc));
        return 125;
    }
    // A launcher that hangs is killed, so the test fails with its output instead of a time-out.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(kLauncherTimeLimitSeconds), [&] { return done; })) {
            std::fprintf(stderr, "ui-script-test: launcher still running after %d s, killing it\n",
                         kLauncherTimeLimitSeconds);
            kill(pid, SIGKILL);
        }
    });
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--launcher") o.launcher = value;
        else if (name == "--script") o.script = value;
        else if (name == "--work") o.work = value;
        else if (name == "--window") o.window = value;
        else if (name == "--cwd") o.cwd = value;
        else {
            std::fprintf(stderr, "ui-script-test: unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (o.launcher.empty() || o.script.empty() || o.work.empty()) {
        std::fprintf(stderr, "usage: zg-ui-script-test --launcher PATH --script FILE --work DIR [--window WxH] [--cwd DIR]\n");
        return 2;
    }
    std::error_code ec;
    const fs::path work = fs::absolute(o.work);
    fs::remove_all(work, ec);
    fs::create_directories(work / "server", ec);
    fs::create_directories(work / "cwd", ec);

    zg::tools::ServerOptions serverOptions;
    serverOptions.dataDir = work / "server";
    serverOptions.logRequests = false;
    zg::tools::LocalPlatformServer server(serverOptions);
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "ui-script-test: platform server: %s\n", started.error().message.c_str());
        return 125;
    }
    const fs::path config = work / "platform.json";
    if (auto written = server.writePlatformConfig(config); !written) {
        std::fprintf(stderr, "ui-script-test: %s\n", written.error().message.c_str());
        return 125;
    }

    const Header header = readHeader(o.script);
    for (const auto& f : header.faults) {
        bool armed = false;
        try {
            armed = armFault(server, f);
        } catch (const std::exception&) {  // a count, status or time that is not a number
        }
        if (!armed) {
            std::fprintf(stderr, "ui-script-test: bad fault line in %s\n", o.script.c_str());
            return 2;
        }
    }
    std::vector<std::string> args = {o.launcher,  "--profile", (work / "profile").string(), "--config", config.string(),
                                     "--api",     server.baseUrl(), "--ui-script", fs::absolute(o.script).string()};
    if (!o.window.empty()) args.insert(args.end(), {"--window", o.window});
    args.insert(args.end(), header.args.begin(), header.args.end());
    const int code = runLauncher(args, childEnvironment(header.env), o.cwd.empty() ? (work / "cwd").string() : o.cwd);
    if (code != 0) {
        std::fprintf(stderr, "ui-script-test: launcher exit code %d; log %s, failure picture %s\n", code,
                     (work / "profile" / "data" / "logs" / "launcher.log").c_str(),
                     (work / "profile" / "data" / "ui-script-failure.png").c_str());
    }
    server.stop();
    return code;
}
