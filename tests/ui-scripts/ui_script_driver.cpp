// Runs one UI script end to end: starts the local platform server in this process, then the
// real launcher with a fresh profile pointed at it, and passes the launcher's exit code on.
//
//   zg-ui-script-test --launcher PATH --script FILE --work DIR [--window WxH] [--cwd DIR]
//
// A script may ask for more launcher arguments or environment in header lines:
//   #! args --route store --window 1024x700
//   #! env ZG_SIGNIN_PASSWORD=zenvar-demo
// server faults armed before the launcher starts (path patterns as the server takes them):
//   #! fault fail /v1/catalog/games 1 503 The store is resting.
//   #! fault stall /v1/catalog/series*
//   #! fault delay /v1/library 2000
// and, in place of the demo game, the fake game with these arguments (its output goes to
// the run's game-output.txt, which `server game-output TEXT` waits on):
//   #! game --request ok --sleep-ms 600000
// Mid-script, `server ...` lines reach the server through ServerHost (see server_host.h).
// A script about the window against the whole screen runs on a display of its own, bare
// or with a window manager, and asks (`server display-filled`) whether the launcher covers it:
//   #! display 1920x1080
//   #! display 1920x1080 openbox
// There the script can press keys on the display's keyboard, as a player does, through the
// X server (`server keyboard ctrl+shift+equal`, see display_keyboard.h), on the layout a
// header line names (setxkbmap's name):
//   #! keyboard de
// and minimise or cover the launcher's window (`server window iconify`, see display_window.h).
// A `restart` line ends the launcher there and starts it again on the same profile with the
// rest of the script; later runs leave out the header's --sign-in (the session is restored).
#include "tests/ui-scripts/display_keyboard.h"
#include "tests/ui-scripts/display_window.h"
#include "tests/ui-scripts/own_display.h"
#include "tests/ui-scripts/server_channel.h"
#include "tests/ui-scripts/server_host.h"
#include "tools/platform-server/local_platform_server.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// How long one launcher run may take before it is killed; the test's own time-out is set
// above it (ZG_UI_SCRIPT_TIME_LIMIT, from the test's definition).
int launcherTimeLimitSeconds() {
    const char* set = std::getenv("ZG_UI_SCRIPT_TIME_LIMIT");
    const int seconds = set ? std::atoi(set) : 0;
    return seconds > 0 ? seconds : 240;
}

struct Options {
    std::string launcher, script, work, window, cwd;
};

struct Header {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::vector<std::string>> faults;
    std::vector<std::string> game;
    bool fakeGame = false;
    std::string displaySize, displayManager, keyboardLayout;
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
        if (kind == "display") {
            words >> header.displaySize >> header.displayManager;
            continue;
        }
        if (kind == "keyboard") {
            words >> header.keyboardLayout;
            continue;
        }
        if (kind == "game") {
            header.fakeGame = true;
            while (words >> word) header.game.push_back(word);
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

// The test's environment with the launcher's own settings replaced. Links the launcher opens
// go to a stand-in xdg-open in `shims`, which writes them down instead of starting a browser.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra, const fs::path& shims) {
    std::vector<std::string> env;
    const auto replaced = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : extra)
            if (e.rfind(name, 0) == 0) return true;
        return name == "ZG_API_BASE=" || name == "ZG_SELF_UPDATE=" || name == "PATH=";
    };
    bool hasBus = false;
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + shims.string() + ":" + (path ? path : "/usr/bin:/bin"));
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
        const int limit = launcherTimeLimitSeconds();
        if (!cv.wait_for(lock, std::chrono::seconds(limit), [&] { return done; })) {
            std::fprintf(stderr, "ui-script-test: launcher still running after %d s, killing it\n", limit);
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

// A shell script that appends its first argument to `record`, standing in for xdg-open.
bool writeOpenShim(const fs::path& shims, const fs::path& record) {
    std::error_code ec;
    fs::create_directories(shims, ec);
    const fs::path shim = shims / "xdg-open";
    {
        std::ofstream out(shim);
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
        if (!out) return false;
    }
    fs::permissions(shim, fs::perms::owner_all, ec);
    return !ec;
}

// The program every demo build carries in place of the demo game: the fake game with the
// header's arguments, writing what it saw to `output`.
bool writeGameProgram(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& output) {
    std::ofstream out(program);
    out << "#!/bin/sh\nexec '" << ZG_FAKE_GAME << "' --out '" << output.string() << "'";
    for (const auto& a : arguments) {
        if (a.find('\'') != std::string::npos) return false;
        out << " '" << a << "'";
    }
    out << " \"$@\"\n";
    return static_cast<bool>(out);
}

// The script cut at its `restart` lines. Each part keeps the script's line numbers: the
// lines of the parts before it become comments.
std::vector<std::string> scriptParts(const std::string& script) {
    std::ifstream in(script);
    std::vector<std::string> parts(1);
    std::string line, padding;
    while (std::getline(in, line)) {
        std::string trimmed = line;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\r')) trimmed.pop_back();
        if (trimmed == "restart") {
            padding.resize(0);
            for (char c : parts.back())
                if (c == '\n') padding += "#\n";
            padding += "#\n";
            parts.push_back(padding);
            continue;
        }
        parts.back() += line + "\n";
    }
    return parts;
}

// The header's launcher arguments without `--sign-in LOGIN`.
std::vector<std::string> withoutSignIn(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--sign-in") {
            ++i;
            continue;
        }
        out.push_back(args[i]);
    }
    return out;
}

// Scripts hold answers with the server's stall controls for as long as their steps take
// (a screenshot sweeps many sizes, slowly on a loaded machine); the launcher's own 20 s
// bound would end a held request on the clock, so scripted runs move it far out.
constexpr int kScriptRequestTimeoutMs = 600000;

bool boundRequestsFarOut(const fs::path& config) {
    std::ifstream in(config, std::ios::binary);
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    in.close();
    if (!doc.is_object()) return false;
    doc["request_timeout_ms"] = kScriptRequestTimeoutMs;
    // Rewritten in place: the file keeps its owner-only mode.
    std::ofstream out(config, std::ios::binary | std::ios::trunc);
    out << doc.dump(2) << "\n";
    return static_cast<bool>(out.flush());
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

    const Header header = readHeader(o.script);
    zg::tools::ServerOptions serverOptions;
    serverOptions.dataDir = work / "server";
    serverOptions.logRequests = false;
    if (header.fakeGame) {
        serverOptions.demoGameExecutable = work / "game.sh";
        if (!writeGameProgram(serverOptions.demoGameExecutable, header.game, work / "game-output.txt")) {
            std::fprintf(stderr, "ui-script-test: bad game line in %s\n", o.script.c_str());
            return 2;
        }
    }
    zg::uiscript::ServerHost host(work, serverOptions);
    if (auto started = host.start(); !started) {
        std::fprintf(stderr, "ui-script-test: platform server: %s\n", started.error().message.c_str());
        return 125;
    }
    zg::tools::LocalPlatformServer& server = host.server();
    const fs::path config = work / "platform.json";
    if (auto written = server.writePlatformConfig(config); !written) {
        std::fprintf(stderr, "ui-script-test: %s\n", written.error().message.c_str());
        return 125;
    }
    if (!boundRequestsFarOut(config)) {
        std::fprintf(stderr, "ui-script-test: cannot write the request bound into %s\n", config.c_str());
        return 125;
    }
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
    zg::uiscript::OwnDisplay display;
    zg::uiscript::DisplayKeyboard keyboard;
    zg::uiscript::DisplayWindow windowOnDisplay;
    std::vector<std::string> env = header.env;
    if (!header.displaySize.empty()) {
        std::string failed = display.start(header.displaySize, header.displayManager, work.string());
        if (failed.empty()) failed = keyboard.open(display.name());
        if (failed.empty()) failed = windowOnDisplay.open(display.name());
        if (failed.empty() && !header.keyboardLayout.empty()) failed = keyboard.setLayout(header.keyboardLayout);
        if (!failed.empty()) {
            std::fprintf(stderr, "ui-script-test: own display: %s\n", failed.c_str());
            return 125;
        }
        env.push_back("DISPLAY=" + display.name());
    } else if (!header.keyboardLayout.empty()) {
        std::fprintf(stderr, "ui-script-test: a keyboard layout needs a display of the script's own\n");
        return 2;
    }
    zg::uiscript::ServerChannel channel([&host, &display, &keyboard, &windowOnDisplay](const std::string& request) {
        std::printf("ui-script-test: server %s\n", request.c_str());
        std::fflush(stdout);
        if (request == "display-filled") return display.filledReport();
        if (request.rfind("keyboard ", 0) == 0) return keyboard.press(request.substr(9));
        if (request.rfind("window ", 0) == 0) return windowOnDisplay.act(request.substr(7));
        return host.perform(request);
    });
    const fs::path shims = work / "shims";
    if (!channel.open() || !writeOpenShim(shims, host.openedLinks())) return 125;
    env.push_back("ZG_UI_SCRIPT_SERVER=" + channel.path());
    const std::string baseUrl = server.baseUrl();

    const std::vector<std::string> parts = scriptParts(o.script);
    int code = 0;
    for (std::size_t part = 0; part < parts.size() && code == 0; ++part) {
        fs::path script = fs::absolute(o.script);
        if (parts.size() > 1) {
            script = work / ("script-part-" + std::to_string(part + 1) + ".txt");
            std::ofstream(script) << parts[part];
            std::printf("ui-script-test: launcher run %zu of %zu\n", part + 1, parts.size());
            std::fflush(stdout);
        }
        std::vector<std::string> args = {o.launcher, "--profile", (work / "profile").string(), "--config", config.string(),
                                         "--api",    baseUrl,     "--ui-script", script.string()};
        if (!o.window.empty()) args.insert(args.end(), {"--window", o.window});
        const auto extra = part == 0 ? header.args : withoutSignIn(header.args);
        args.insert(args.end(), extra.begin(), extra.end());
        code = runLauncher(args, childEnvironment(env, shims), o.cwd.empty() ? (work / "cwd").string() : o.cwd);
    }
    if (code != 0) {
        std::fprintf(stderr, "ui-script-test: launcher exit code %d; log %s, failure picture %s\n", code,
                     (work / "profile" / "data" / "logs" / "launcher.log").c_str(),
                     (work / "profile" / "data" / "ui-script-failure.png").c_str());
    }
    host.stop();
    keyboard.close();
    windowOnDisplay.close();
    display.stop();
    return code;
}
