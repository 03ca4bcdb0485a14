#pragma once
// Which build each file of an install belongs to, told apart as the update itself moves them:
// a rename or a link keeps the file, so a file met once in a build's folder (the install as
// made, or a version's unpacked update) is that build's wherever it goes. Two builds may hold
// files of the same bytes (their fonts, their images), so the bytes alone cannot say whose a
// file is; they do only for a file no update moved (a copy made by hand).
#include "tests/explorer/launcher_releases.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace zg::test::explorer {

class BuildLedger {
public:
    // The builds a run offers, by version (the current one is always known).
    void offered(const LauncherRelease& release);
    const LauncherRelease* release(const std::string& version) const;

    // Every file now below `folder` is `version`'s, at its path relative to `folder`.
    void learn(const std::string& version, const std::filesystem::path& folder);
    // Files unpacked into the work folders of the install at `install` (".zg-update-<version>/files").
    void learnUnpacked(const std::filesystem::path& install);

    // True when the file at `path` is a plain file that is `version`'s file at `relative`.
    bool holds(const std::filesystem::path& path, const std::string& version, const std::filesystem::path& relative);
    // The version whose executable the process `pid` runs; empty when none the ledger knows.
    // An executable no update moved (one a power cut wrote again) is told by its bytes.
    std::string versionRunBy(pid_t pid);
    // Whose file lies at `path` ("0.1.3 zenvar-games"), for messages.
    std::string describe(const std::filesystem::path& path);

private:
    using Key = std::tuple<dev_t, ino_t, off_t, long long>;  // the file, its size and its last write
    static std::optional<Key> keyOf(const std::filesystem::path& path);

    mutable std::mutex mutex_;
    std::map<std::string, const LauncherRelease*> releases_;
    std::map<Key, std::pair<std::string, std::filesystem::path>> known_;
    std::map<Key, std::string> executablesByBytes_;  // each told once: its version, or none
};

} // namespace zg::test::explorer
