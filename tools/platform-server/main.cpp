// zg-platform-server: the local platform for the demo and for development builds.
#include "tools/platform-server/listener.h"
#include "tools/platform-server/local_platform_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Text for stderr, shown for --help and after an unknown option. The other argument errors print a
// single line of their own instead. The defaults quoted here are plain text, so a changed default
// must be edited here as well: 8080 is set in main and 4096 in the --large-build branch.
void usage() {
    std::fprintf(stderr,
                 "usage: zg-platform-server [--port N] [--bind ADDRESS [--allow-remote]] [--data DIR] [--write-config PATH]\n"
                 "                          [--catalogue FILE] [--demo-password TEXT] [--launcher-release VERSION=ZIP]\n"
                 "                          [--large-build GAME=MIB[:CHUNK_KIB]]\n"
                 "  --port          TCP port (default 8080; 0 picks a free one)\n"
                 "  --bind          loopback address to listen on (default 127.0.0.1)\n"
                 "  --allow-remote  let --bind name an address other computers reach (plain HTTP); the demo\n"
                 "                  accounts then get a random password, written to --write-config as\n"
                 "                  demo_password, unless --demo-password or ZG_DEMO_PASSWORD chooses one\n"
                 "  --data          folder that keeps accounts, orders and the signing key across restarts\n"
                 "  --write-config  where to write the platform.json that trusts this server's key\n"
                 "  --catalogue     demo catalogue file (default: the one of the source tree)\n"
                 "  --demo-password password of the demo accounts (default: $ZG_DEMO_PASSWORD, else zenvar-demo)\n"
                 "  --launcher-release publish that launcher archive as release VERSION for linux-x64 (repeatable)\n"
                 "  --large-build   GAME=MIB[:CHUNK_KIB] replaces that game's stable build with MIB of stand-in\n"
                 "                  data in chunks of CHUNK_KIB (default 4096), for install benchmarks (repeatable)\n");
}

// The one object the handler shares with main. volatile sig_atomic_t is a type a signal handler
// may write, and the handler does nothing but set it; the real shutdown work is left to main.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

} // namespace

// Reads the options, starts the server, publishes launcher archives, writes the config, prints the
// sign-in hints and then sleeps until a signal. Exit code 2 means a bad command line, 1 a failure
// while starting, reading an archive or writing the config, and 0 --help or a stop by signal.
int main(int argc, char** argv) {
    zg::tools::ServerOptions options;
    options.port = 8080;
    // Read before the arguments, so a later --demo-password overwrites it. A variable that is set
    // but empty counts as not set.
    if (const char* p = std::getenv("ZG_DEMO_PASSWORD"); p && *p) {
        options.demoPassword = p;
        options.demoPasswordChosen = true;
    }
    std::string configPath;
    std::vector<std::pair<std::string, std::string>> launcherReleases;  // version, archive
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, which is why i is
        // captured by reference. An option at the end of the line has no value and ends the
        // program here with code 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zg-platform-server: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") {
            char* end = nullptr;
            std::string text = value();
            long port = std::strtol(text.c_str(), &end, 10);
            // *end is non-zero when text follows the digits, as in "80x". The range is checked
            // while the number is still a long, because 65536 cast to 16 bits would become 0,
            // which asks for a free port.
            if (*end || port < 0 || port > 65535) {
                std::fprintf(stderr, "zg-platform-server: bad port %s\n", text.c_str());
                return 2;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--bind") {
            options.bind = value();
        } else if (arg == "--allow-remote") {
            options.allowRemote = true;
        } else if (arg == "--data") {
            options.dataDir = value();
        } else if (arg == "--write-config") {
            configPath = value();
        } else if (arg == "--catalogue") {
            options.catalogueFile = value();
        } else if (arg == "--demo-password") {
            options.demoPassword = value();
            options.demoPasswordChosen = true;
        } else if (arg == "--launcher-release") {
            const std::string text = value();
            const auto eq = text.find('=');
            // The split is at the first '=', so "1.2=/tmp/a=b.zip" gives version "1.2" and path
            // "/tmp/a=b.zip". Both sides must have text.
            if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
                std::fprintf(stderr, "zg-platform-server: --launcher-release needs VERSION=ZIP\n");
                return 2;
            }
            launcherReleases.emplace_back(text.substr(0, eq), text.substr(eq + 1));
        } else if (arg == "--large-build") {
            const std::string text = value();
            const auto eq = text.find('=');
            zg::tools::ServerOptions::LargeBuild large;
            char* end = nullptr;
            unsigned long long mib = 0, kib = 4096;
            // Without a game name before '=', end stays null and the check below rejects the
            // value. The second strtoull moves end on, so that one check covers trailing text
            // after either number.
            if (eq != std::string::npos && eq > 0) {
                large.gameId = text.substr(0, eq);
                mib = std::strtoull(text.c_str() + eq + 1, &end, 10);
                if (end && *end == ':') kib = std::strtoull(end + 1, &end, 10);
            }
            // The limit of 1u << 20 MiB is 1 TiB, which keeps the shift to bytes far inside 64
            // bits. "demo=512:1024" passes and gives 536870912 bytes in chunks of 1048576;
            // "demo=512" keeps chunks of 4096 KiB.
            if (large.gameId.empty() || !end || *end || mib == 0 || kib == 0 || mib > (1u << 20)) {
                std::fprintf(stderr, "zg-platform-server: --large-build needs GAME=MIB[:CHUNK_KIB]\n");
                return 2;
            }
            large.bytes = mib << 20;
            large.chunkSize = static_cast<std::size_t>(kib) << 10;
            options.largeBuilds.push_back(std::move(large));
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "zg-platform-server: unknown option %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    // The random password of a server other computers reach goes into the config file only.
    if (options.allowRemote && !options.demoPasswordChosen && !zg::tools::isLoopbackAddress(options.bind) &&
        configPath.empty()) {
        std::fprintf(stderr, "zg-platform-server: --allow-remote needs --write-config (where the demo accounts' "
                             "random password goes) or --demo-password\n");
        return 2;
    }
    // Options are complete from here on: the server is built from them after the loop and the
    // password check.
    zg::tools::LocalPlatformServer server(options);
    auto started = server.start();
    if (!started) {
        std::fprintf(stderr, "zg-platform-server: %s\n", started.error().message.c_str());
        return 1;
    }
    for (const auto& [version, path] : launcherReleases) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zg-platform-server: cannot read %s\n", path.c_str());
            return 1;
        }
        zg::tools::LauncherReleaseSpec release;
        release.version = version;
        // Stream-buffer iterators copy the bytes as they are, while the >> operator would skip
        // whitespace and damage the archive.
        release.archive.assign(std::istreambuf_iterator<char>(in), {});
        server.publishLauncherRelease(release);
    }
    // Comes after the start and the releases, so when either fails the program returns before this
    // config is written.
    if (!configPath.empty()) {
        auto written = server.writePlatformConfig(configPath);
        if (!written) {
            std::fprintf(stderr, "zg-platform-server: %s\n", written.error().message.c_str());
            return 1;
        }
    }
    // When a config path was given, the control token is not printed, just the file that holds it.
    // The strings built inside the call live until fprintf returns, so their c_str() pointers stay
    // valid for it.
    std::fprintf(stderr,
                 "zg-platform-server: listening on %s\n"
                 "  demo sign-in: %s (or handle \"%s\") with %s\n"
                 "  two-step demo account: %s; current code: POST %s/_control/mfa-code {\"login\":\"%s\"}\n"
                 "  control paths need Content-Type: application/json and X-Control-Token: %s\n"
                 "  manifest key: %s\n",
                 server.baseUrl().c_str(), zg::tools::LocalPlatformServer::kDemoEmail,
                 zg::tools::LocalPlatformServer::kDemoHandle,
                 server.demoPasswordIsRandom()
                     ? ("the demo_password of " + configPath).c_str()
                     : "the demo password (default \"zenvar-demo\"; set by --demo-password or ZG_DEMO_PASSWORD)",
                 zg::tools::LocalPlatformServer::kTwoStepEmail,
                 server.baseUrl().c_str(), zg::tools::LocalPlatformServer::kTwoStepEmail,
                 configPath.empty() ? server.controlToken().c_str() : ("the control_token of " + configPath).c_str(),
                 server.keyId().c_str());
    // Installed after start-up, so until this point either signal has its default effect and ends
    // the process.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) pause();
    // Runs on the main thread once the flag is set, not inside the handler, where few calls are
    // allowed.
    server.stop();
    return 0;
}
