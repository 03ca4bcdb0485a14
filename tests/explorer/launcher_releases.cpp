#include "tests/explorer/launcher_releases.h"

#include "tests/services/selfupdate_fixture.h"
#include "tests/support/temp_dir.h"
#include "core/sha256.h"
#include "tools/launcher-release/zip_writer.h"

#include <mutex>

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

std::map<fs::path, std::string> digestsBelow(const fs::path& folder) {
    std::map<fs::path, std::string> digests;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) digests[e.path().lexically_relative(folder)] = digestOf(e.path());
    return digests;
}

// The font a build that fails at its start cannot read.
constexpr const char* kUnreadableFont = "resources/zenvarui/fonts/Inter-Regular.ttf";

LauncherRelease makeRelease(const std::string& version, LauncherRelease::Kind kind) {
    LauncherRelease release;
    release.version = version;
    release.kind = kind;
    const fs::path folder = releaseFolder(version);
    if (kind == LauncherRelease::Kind::Real) {
        release.archive = readBytes(binaryDir() / "tools" / "launcher-release" /
                                    ("zenvar-games-" + version + "-linux-x64.zip"));
        release.digests = digestsBelow(folder);
        return release;
    }
    std::vector<tools::ZipWriterEntry> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        tools::ZipWriterEntry entry;
        entry.name = e.path().lexically_relative(folder).generic_string();
        entry.data = entry.name == kUnreadableFont ? std::string("not a font") : readBytes(e.path());
        entry.unixMode = 0100000 | static_cast<std::uint32_t>(e.status().permissions());
        release.digests[entry.name] = sha256Hex(entry.data);
        entries.push_back(std::move(entry));
    }
    release.archive = tools::writeZip(entries);
    return release;
}

// The current build as this program first found it, kept in a folder of its own for as long
// as the program runs. A long seeded run beside a build of the tree sees the tree's current
// build replaced under it; every run must install, copy back and tell apart the one build whose
// files it knows, or a copy of the rebuilt one is a file no build brought.
const fs::path& currentBuildKept() {
    static const TempDir kept;
    static const fs::path folder = [] {
        const fs::path copy = kept / "current";
        fs::copy(currentLauncherDir(), copy, fs::copy_options::recursive);
        return copy;
    }();
    return folder;
}

} // namespace

fs::path releaseFolder(const std::string& version) {
    if (version == kCurrentVersion) return currentBuildKept();
    const fs::path releases = binaryDir() / "tools" / "launcher-release";
    if (version == kNextVersion) return releases / "next";
    return releases / ("next-" + version);
}

const LauncherRelease& launcherRelease(const std::string& version, LauncherRelease::Kind kind) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, LauncherRelease::Kind>, LauncherRelease> made;
    std::lock_guard lock(mutex);
    auto found = made.find({version, kind});
    if (found == made.end()) found = made.emplace(std::pair(version, kind), makeRelease(version, kind)).first;
    return found->second;
}

const LauncherRelease& currentRelease() { return launcherRelease(kCurrentVersion, LauncherRelease::Kind::Real); }

std::string digestOf(const fs::path& file) { return sha256Hex(readBytes(file)); }

std::vector<fs::path> LauncherRelease::paths() const {
    std::vector<fs::path> paths;
    for (const auto& [relative, digest] : digests) paths.push_back(relative);
    return paths;
}

} // namespace zg::test::explorer
