/*
 * Answers the program's questions about the Linux machine it runs on: where its folders are, which
 * platform this is, how much disk and memory there is. Both factory functions end in one
 * constructor, which settles the folder paths, moves an older folder into place and creates what
 * is missing. After that the paths are only handed out, while host name, disk space and memory are
 * asked of the system on each call. The executable's own path serves both the default resources
 * folder and the autostart entry.
 */
#include "platform/desktop/system.h"

#include "core/log.h"
#include "core/private_files.h"
#include "platform/desktop/autostart_entry.h"
#include "platform/desktop/error_text.h"
#include "platform/desktop/locale_tag.h"
#include "platform/desktop/open_url.h"
#include "platform/desktop/xdg_dirs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zg::platform::desktop {

namespace {

constexpr const char* kDefaultAppName = "ZenvarGames";
constexpr const char* kLegacyAppName = "PelmarGames";

// A path that cannot be examined counts as absent, the same as one that does not exist.
bool existsNoThrow(const std::filesystem::path& path) {
    std::error_code ec;
    bool found = std::filesystem::exists(path, ec);
    return found && !ec;
}

// The former brand's folder becomes ours on the first start after the rename.
// Every failure is ignored: the program then simply starts with fresh folders.
void moveLegacyFolder(const std::filesystem::path& base, const std::filesystem::path& appFolder) {
    if (base.empty()) return;
    std::filesystem::path legacy = base / kLegacyAppName;
    // A new folder that already exists wins: its contents stay as they are and the old folder is
    // left alone.
    if (!existsNoThrow(legacy) || existsNoThrow(appFolder)) return;
    std::error_code ec;
    std::filesystem::create_directories(appFolder.parent_path(), ec);
    std::filesystem::rename(legacy, appFolder, ec);
}

class LinuxSystem final : public System {
public:
    explicit LinuxSystem(const SystemOptions& options) {
        appName_ = options.appName.empty() ? kDefaultAppName : options.appName;
        std::filesystem::path base = dataHome();
        std::filesystem::path appFolder = base / appName_;
        // Has to run before the folders below are created, since an existing appFolder makes the
        // move a no-op. A custom app name never takes over the old folder.
        if (appName_ == kDefaultAppName) moveLegacyFolder(base, appFolder);

        // Each override replaces only its own folder: with just data given, cache and library
        // still land under appFolder.
        paths_.data = options.data.empty() ? appFolder / "data" : options.data;
        paths_.cache = options.cache.empty() ? appFolder / "cache" : options.cache;
        paths_.library = options.library.empty() ? appFolder / "Library" : options.library;
        if (!options.resources.empty()) {
            paths_.resources = options.resources;
        } else {
            std::filesystem::path executable = executablePath();
            std::error_code ec;
            // Resources sit beside the program, so /opt/app/run gives /opt/app/resources; the
            // current folder stands in only when the program's path cannot be read.
            std::filesystem::path folder = executable.empty() ? std::filesystem::current_path(ec) : executable.parent_path();
            paths_.resources = folder / "resources";
        }

        // The profile's data and cache are the player's alone; games in the library are not.
        for (const std::filesystem::path* folder : {&paths_.data, &paths_.cache, &paths_.library}) {
            std::error_code ec;
            // The loop holds the members' own addresses, so comparing pointers picks out the
            // library even if two paths are equal.
            if (folder == &paths_.library) std::filesystem::create_directories(*folder, ec);
            else ec = zg::makePrivateFolder(*folder);
            // A failure is only logged: construction goes on and paths() still names the folder.
            if (ec) zg::log(zg::LogLevel::Warn, "system", "cannot create %s: %s", folder->c_str(), ec.message().c_str());
        }
    }

    Paths paths() const override { return paths_; }

    std::string platformId() const override {
        utsname name{};
        if (::uname(&name) == 0) {
            std::string machine = name.machine;
            if (machine == "aarch64" || machine == "arm64" || machine.rfind("armv8", 0) == 0) return "linux-arm64";
        }
        return "linux-x64";
    }

    std::string deviceName() const override {
        char buffer[HOST_NAME_MAX + 1] = {};
        // The last byte is held back from the call, so the zero-filled buffer stays terminated
        // even if the name fills the rest.
        if (::gethostname(buffer, sizeof buffer - 1) == 0 && buffer[0] != '\0') return buffer;
        return "Linux PC";
    }

    std::string locale() const override { return userLocaleTag(); }

    std::expected<void, zg::Error> openUrl(const std::string& url) const override { return openWebUrl(url); }

    std::expected<std::uint64_t, zg::Error> freeDiskSpace(const std::filesystem::path& path) const override {
        std::filesystem::path probe = path;
        // statvfs needs an existing path, so this climbs to the nearest existing ancestor:
        // /games/new/title is measured at /games if only that exists. A relative path can run out
        // to empty and becomes the current folder.
        while (!probe.empty() && !existsNoThrow(probe)) {
            std::filesystem::path parent = probe.parent_path();
            if (parent == probe) break;
            probe = parent;
        }
        if (probe.empty()) probe = ".";
        struct statvfs info{};
        if (::statvfs(probe.c_str(), &info) != 0) return zg::fail(lastError(zg::Error::Kind::Io, "io_error", "statvfs"));
        // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
        // 4096 give 4096000 bytes.
        return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    }

    std::expected<void, zg::Error> setLaunchAtLogin(bool enable) const override {
        if (enable) return writeAutostartEntry(appName_, executablePath());
        return removeAutostartEntry(appName_);
    }

    std::uint64_t memoryUsage() const override {
        std::FILE* file = std::fopen("/proc/self/statm", "re");
        if (!file) return 0;
        unsigned long long size = 0, resident = 0;
        int read = std::fscanf(file, "%llu %llu", &size, &resident);
        std::fclose(file);
        long page = ::sysconf(_SC_PAGESIZE);
        if (read != 2 || page <= 0) return 0;
        // The second field of statm is resident memory in pages, so 500 pages of 4096 bytes give
        // 2048000. Zero means it could not be read.
        return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(page);
    }

private:
    // Also names the autostart entry, so the entry is removed under the same name it was written
    // with.
    std::string appName_;
    Paths paths_;
};

} // namespace

std::unique_ptr<System> makeSystem(const std::string& appName) {
    SystemOptions options;
    options.appName = appName;
    return makeSystemWithOptions(options);
}

std::unique_ptr<System> makeSystemWithOptions(const SystemOptions& options) {
    return std::make_unique<LinuxSystem>(options);
}

std::filesystem::path executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return {};
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // may hold a partial path and is retried at double size.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(length));
            // The name this process was started by, even when another file has taken it since
            // (an update put back or swapped in): the kernel then marks the link " (deleted)".
            constexpr std::string_view kReplaced = " (deleted)";
            struct stat st {};
            // The suffix is dropped only if no file has the full name, which keeps a program
            // really named that way intact.
            if (path.ends_with(kReplaced) && ::lstat(path.c_str(), &st) != 0) path.resize(path.size() - kReplaced.size());
            return path;
        }
        // Eight doublings from 4096 reach this limit of 1048576 bytes; a path that fills even that
        // yields an empty result.
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace zg::platform::desktop
