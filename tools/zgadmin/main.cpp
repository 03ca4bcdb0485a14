// zgadmin publish: uploads a build folder to the platform as a signed build and, with
// --channel, releases it. The platform's address and the credential come from options or the
// environment, so the command a build machine runs can stay as the portal shows it:
//
//     zgadmin publish --game g_x --version 1.2.0 --platform linux-x64 --dir build --exe bin/game
//         (--channel stable --rollout 100)
//
// ZG_API_BASE (or --api) names the platform; ZGADMIN_CLIENT_ID and ZGADMIN_CLIENT_SECRET (a
// server credential of the game) or ZGADMIN_TOKEN (a developer token) sign the upload in.
#include "tools/zgadmin/publish.h"

#include "platform/desktop/network.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using zg::tools::zgadmin::PublishRequest;

constexpr const char* kUsage =
    "usage: zgadmin publish --game ID --version X.Y.Z --platform linux-x64 --dir FOLDER --exe PATH\n"
    "                       [--channel NAME [--rollout 1-100] [--required]] [--chunk-size BYTES]\n"
    "                       [--api URL] [--client-id ID] [--token TOKEN]\n"
    "  --exe      the executable, relative to --dir (e.g. bin/game)\n"
    "  --channel  also release the build on that channel (omit to upload only)\n"
    "  --api      the platform's address (else $ZG_API_BASE)\n"
    "  sign-in    $ZGADMIN_CLIENT_ID and $ZGADMIN_CLIENT_SECRET (a server credential of the game),\n"
    "             or $ZGADMIN_TOKEN / --token (a developer token); --client-id overrides the id\n";

// An unset variable and an empty one both give "", which the checks in main treat as missing.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Returns 2 for a mistake on the command line, where main returns 1 for a failed scan or upload.
// An empty problem prints the usage text alone.
int usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "zgadmin: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// Accepts plain digits only, so signs, spaces and fractions are refused. The limit of 12 digits
// keeps std::stoll from throwing on overflow. out is written before the range test: "150" with the
// range 1-100 leaves 150 in out and returns false, so use it only after true.
bool parseInt(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::stoll(text);
    return out >= low && out <= high;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "publish") return usage(argc < 2 ? "" : "unknown command " + std::string(argv[1]));
    // The flag says whether the option takes a value; --required stands alone and is stored as
    // "1".
    const std::map<std::string, bool> known = {{"--game", true},     {"--version", true}, {"--platform", true},
                                               {"--dir", true},      {"--exe", true},     {"--channel", true},
                                               {"--rollout", true},  {"--required", false}, {"--chunk-size", true},
                                               {"--api", true},      {"--client-id", true}, {"--token", true}};
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        auto it = known.find(name);
        if (it == known.end()) return usage("unknown option " + name);
        if (!it->second) {
            options[name] = "1";
            continue;
        }
        if (i + 1 >= argc) return usage(name + " needs a value");
        // Steps over the value so that the loop does not read it as an option name. A repeated
        // option keeps its last value.
        options[name] = argv[++i];
    }
    // The fallback applies only when the option is absent: an option given as "" stays empty and
    // does not fall back to the environment.
    auto option = [&](const char* name, const std::string& fallback = "") {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    };
    PublishRequest request;
    request.gameId = option("--game");
    request.version = option("--version");
    request.platform = option("--platform");
    request.executable = option("--exe");
    request.channel = option("--channel");
    request.required = options.contains("--required");
    request.apiBase = option("--api", env("ZG_API_BASE"));
    while (!request.apiBase.empty() && request.apiBase.back() == '/') request.apiBase.pop_back();
    // A token takes precedence: publishBuild trades the client id and secret for one only when
    // this is empty.
    request.token = option("--token", env("ZGADMIN_TOKEN"));
    request.clientId = option("--client-id", env("ZGADMIN_CLIENT_ID"));
    // Read from the environment only, which keeps the secret out of the process's argument list.
    request.clientSecret = env("ZGADMIN_CLIENT_SECRET");
    const std::string dir = option("--dir");
    // An option given with an empty value is reported here just like a missing one.
    for (const char* required : {"--game", "--version", "--platform", "--dir", "--exe"})
        if (option(required).empty()) return usage(std::string(required) + " is required");
    if (request.apiBase.empty()) return usage("name the platform with --api or ZG_API_BASE");
    if (request.token.empty() && (request.clientId.empty() || request.clientSecret.empty()))
        return usage("sign in with ZGADMIN_CLIENT_ID and ZGADMIN_CLIENT_SECRET, or with ZGADMIN_TOKEN");
    // 4 << 20 is 4194304 bytes (4 MiB), both the default chunk size and the largest one accepted.
    long long rollout = 100, chunkSize = 4 << 20;
    if (!parseInt(option("--rollout", "100"), 1, 100, rollout)) return usage("--rollout is a whole percentage 1-100");
    if (!parseInt(option("--chunk-size", std::to_string(chunkSize)), 1, 4 << 20, chunkSize))
        return usage("--chunk-size is 1-4194304 bytes");
    // Looks at whether the option was given, not at its value, because the default of 100 would
    // look the same as an explicit 100.
    if (options.contains("--rollout") && request.channel.empty()) return usage("--rollout needs --channel");
    request.rollout = static_cast<int>(rollout);

    // --exe may name the executable inside --dir as a path from here (build/bin/game) too.
    std::error_code ec;
    // The path is tried from the current directory first. If no regular file is there, the text is
    // kept as typed and counts as relative to --dir.
    if (std::filesystem::is_regular_file(request.executable, ec)) {
        const auto inside = std::filesystem::weakly_canonical(request.executable, ec)
                                .lexically_relative(std::filesystem::weakly_canonical(dir, ec));
        // With --dir build, build/bin/game becomes bin/game. A relative path starting with ".."
        // lies outside the folder, so the option is then left unchanged.
        if (!ec && !inside.empty() && *inside.begin() != "..") request.executable = inside.generic_string();
    }
    // Scanning comes before any request, so an unreadable or unsuitable folder ends the run with
    // nothing sent.
    auto folder = zg::tools::zgadmin::scanBuildFolder(dir, static_cast<std::size_t>(chunkSize));
    if (!folder) {
        std::fprintf(stderr, "zgadmin: %s\n", folder.error().message.c_str());
        return 1;
    }
    auto http = zg::platform::desktop::makeHttpTransport("zgadmin/1.0");
    // Progress goes to standard error, which leaves standard output to the build id.
    auto published = zg::tools::zgadmin::publishBuild(*http, request, *folder, [](const std::string& line) {
        std::fprintf(stderr, "zgadmin: %s\n", line.c_str());
    });
    if (!published) {
        std::fprintf(stderr, "zgadmin: %s\n", published.error().message.c_str());
        return 1;
    }
    // The build id alone on standard output, for scripts.
    std::printf("%s\n", published->buildId.c_str());
    return 0;
}
