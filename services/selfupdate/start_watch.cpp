#include "services/selfupdate/start_watch.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/log.h"
#include "services/library_files.h"

#include <chrono>
#include <fstream>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

constexpr std::int64_t kLookEveryMs = 50;

fs::path asideOf(const fs::path& p) { return p.parent_path() / (p.filename().string() + ".zg-old"); }

fs::path bundleAsideOf(const fs::path& root) {
    return root.parent_path() / ("." + root.filename().string() + ".zg-old");
}

std::vector<std::string> stringList(const nlohmann::json& document, const char* name) {
    std::vector<std::string> out;
    auto found = document.find(name);
    if (found == document.end() || !found->is_array()) return out;
    for (const auto& item : *found)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

bool markerThere(const fs::path& marker) {
    std::error_code ec;
    return fs::exists(marker, ec);
}

void startPrevious(const StartWatch& watch, platform::ProcessLauncher& launcher) {
    std::vector<std::string> args = watch.previousArgs;
    args.insert(args.end(), {"--update-failed", watch.version});
    // The installing process may still be on its way out and hold the profile.
    if (watch.installerPid != 0) args.insert(args.end(), {"--wait-pid", std::to_string(watch.installerPid)});
    auto started = launcher.launch(startSpec(watch.location, std::move(args)));
    if (!started) {
        log(LogLevel::Error, "update", "could not start %s again: %s (start Zenvar Games again)",
            watch.previousVersion.c_str(), started.error().message.c_str());
        return;
    }
    started->reset();
}

} // namespace

fs::path startWatchFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "start-watch.json";
}

fs::path startedMarker(const AppLocation& location, std::string_view version) {
    const fs::path base = location.bundle ? location.root.parent_path() : location.root;
    return base / (".zg-started-" + std::string(version));
}

Result<void> writeStartWatch(const fs::path& file, const StartWatch& watch) {
    nlohmann::json files = nlohmann::json::array();
    for (const SwappedFile& f : watch.files)
        files.push_back({{"relative", f.relative.string()}, {"moved_aside", f.movedAside}, {"installed", f.installed}});
    const nlohmann::json document = {
        {"version", watch.version},
        {"previous_version", watch.previousVersion},
        {"root", watch.location.root.string()},
        {"relative_exe", watch.location.relativeExe.string()},
        {"bundle", watch.location.bundle},
        {"staged_root", watch.stagedRoot.string()},
        {"files", files},
        {"new_args", watch.newArgs},
        {"previous_args", watch.previousArgs},
        {"installer_pid", watch.installerPid},
        {"bound_ms", watch.boundMs},
    };
    return writeFileAtomic(file, compactJson(document));
}

std::optional<StartWatch> readStartWatch(const fs::path& file) {
    auto text = readFile(file, 1 << 20);
    if (!text) return std::nullopt;
    const nlohmann::json document = parseJson(*text);
    if (!document.is_object()) return std::nullopt;
    StartWatch watch;
    watch.version = stringMember(document, "version");
    watch.previousVersion = stringMember(document, "previous_version");
    watch.location.root = stringMember(document, "root");
    watch.location.relativeExe = stringMember(document, "relative_exe");
    watch.location.bundle = document.value("bundle", false);
    watch.stagedRoot = stringMember(document, "staged_root");
    if (auto files = document.find("files"); files != document.end() && files->is_array())
        for (const auto& f : *files) {
            if (!f.is_object()) return std::nullopt;
            watch.files.push_back({stringMember(f, "relative"), f.value("moved_aside", false), f.value("installed", false)});
        }
    watch.newArgs = stringList(document, "new_args");
    watch.previousArgs = stringList(document, "previous_args");
    watch.installerPid = document.value("installer_pid", 0u);
    watch.boundMs = document.value("bound_ms", std::int64_t{0});
    if (watch.version.empty() || watch.location.root.empty() || watch.location.relativeExe.empty() ||
        watch.stagedRoot.empty())
        return std::nullopt;
    return watch;
}

platform::LaunchSpec startSpec(const AppLocation& location, std::vector<std::string> args) {
    platform::LaunchSpec spec;
    if (location.bundle) {
        spec.executable = "/usr/bin/open";
        spec.args = {"-n", location.root.string(), "--args"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
    } else {
        spec.executable = location.root / location.relativeExe;
        spec.args = std::move(args);
        spec.workingDir = location.root;
    }
    return spec;
}

void reportStarted(const AppLocation& location, std::string_view version) {
    const fs::path marker = startedMarker(location, version);
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    if (!out) log(LogLevel::Warn, "update", "cannot report the start at %s", marker.c_str());
}

void undoSwap(const StartWatch& watch, FileOps& files) {
    const fs::path& root = watch.location.root;
    std::error_code ec;
    if (watch.location.bundle) {
        files.rename(root, watch.stagedRoot, ec);
        if (ec) log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
        ec.clear();
        files.rename(bundleAsideOf(root), root, ec);
        if (ec) log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
        return;
    }
    for (auto it = watch.files.rbegin(); it != watch.files.rend(); ++it) {
        const fs::path target = root / it->relative;
        if (it->installed) {
            ec.clear();
            files.createDirectories((watch.stagedRoot / it->relative).parent_path(), ec);
            ec.clear();
            files.rename(target, watch.stagedRoot / it->relative, ec);
            if (ec) log(LogLevel::Error, "update", "rollback (%s): %s", it->relative.c_str(), ec.message().c_str());
        }
        if (it->movedAside) {
            ec.clear();
            files.rename(asideOf(target), target, ec);
            if (ec) log(LogLevel::Error, "update", "rollback (%s): %s", it->relative.c_str(), ec.message().c_str());
        }
    }
}

int watchStart(const StartWatch& watch, platform::ProcessLauncher& launcher, FileOps& files) {
    const fs::path marker = startedMarker(watch.location, watch.version);
    std::error_code ec;
    fs::remove(marker, ec);
    auto started = launcher.launch(startSpec(watch.location, watch.newArgs));
    if (started) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(watch.boundMs);
        const std::unique_ptr<platform::Process> process = std::move(*started);
        for (;;) {
            if (markerThere(marker)) {
                fs::remove(marker, ec);
                return 0;
            }
            // A bundle is started through a helper that ends at once; only the bound counts there.
            if (process->wait(kLookEveryMs) && !watch.location.bundle) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                process->terminate();
                process->wait(5000);
                break;
            }
        }
        // The report may have come just before the end.
        if (markerThere(marker)) {
            fs::remove(marker, ec);
            return 0;
        }
        log(LogLevel::Warn, "update", "%s did not start; putting %s back", watch.version.c_str(),
            watch.previousVersion.c_str());
    } else {
        log(LogLevel::Warn, "update", "%s could not be started (%s); putting %s back", watch.version.c_str(),
            started.error().message.c_str(), watch.previousVersion.c_str());
    }
    undoSwap(watch, files);
    startPrevious(watch, launcher);
    return 1;
}

} // namespace zg::services::selfupdate
