/*
 * Maps platform ids to the builds a host can run and to the names shown for them. platformLabel()
 * builds on platformDisplayName() and adds a mark for translated builds.
 */
#include "services/host_platform.h"

namespace zg::services {

std::vector<std::string> platformCandidates(std::string_view host) {
    if (host == "windows-arm64") return {"windows-arm64", "windows-x64"};
    if (host == "macos-arm64") return {"macos-arm64", "macos-x64"};
    return {std::string(host)};
}

std::string platformDisplayName(std::string_view id) {
    struct Name { std::string_view id; const char* text; };
    static constexpr Name names[] = {
        {"windows-x64", "Windows x64"}, {"windows-arm64", "Windows on Arm"}, {"linux-x64", "Linux x64"},
        {"linux-arm64", "Linux ARM64"}, {"macos-x64", "macOS Intel"},      {"macos-arm64", "macOS Apple silicon"},
        {"windows", "Windows"},         {"linux", "Linux"},                 {"macos", "macOS"},
        {"unknown", "Unknown platform"}, {"", "Unknown platform"},
    };
    // An id that is not in the table is shown as it is, so "freebsd-x64" stays "freebsd-x64".
    for (const auto& n : names)
        if (n.id == id) return n.text;
    return std::string(id);
}

std::string platformLabel(std::string_view build, std::string_view host) {
    // A build without a platform counts as the host's own and so gets no mark.
    if (build.empty()) build = host;
    std::string label = platformDisplayName(build);
    const bool translated = (build == "windows-x64" && host == "windows-arm64") || (build == "macos-x64" && host == "macos-arm64");
    // "windows-x64" on "windows-arm64" gives "Windows x64 (emulated)".
    if (translated) label += host.starts_with("macos-") ? " (Rosetta 2)" : " (emulated)";
    return label;
}

} // namespace zg::services
