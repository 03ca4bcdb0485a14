#pragma once
// The builds an explorer run installs and offers: the current launcher (0.1.2), the real later
// builds the project makes (0.1.3, 0.1.4, 0.1.5: tools/launcher-release), and a later build
// that answers its probe run and then fails at every start, after its own start-up steps (it
// settles an update as any build does) but before its window. Each knows the files it is made
// of, so a check can tell its files from another's. A build that crashes is a real one the run
// makes crash (the shim, at a step of its).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zg::test::explorer {

inline constexpr const char* kCurrentVersion = "0.1.2";
inline constexpr const char* kExecutable = "zenvar-games";

struct LauncherRelease {
    enum class Kind {
        Real,          // the project's own build of that version
        FailsAtStart,  // the same with a font it cannot read: its start ends in an error before its window
    };
    std::string version;
    Kind kind = Kind::Real;
    std::string archive;  // the bytes the server publishes
    // Relative path -> SHA-256 (hex) of every file the archive holds.
    std::map<std::filesystem::path, std::string> digests;

    std::vector<std::filesystem::path> paths() const;
};

// The folder of the project's build of `version` (0.1.2: the one installed, as this program
// first found it, whatever a build of the tree does to it since).
std::filesystem::path releaseFolder(const std::string& version);
const LauncherRelease& launcherRelease(const std::string& version, LauncherRelease::Kind kind);
// The current build (what every run installs first).
const LauncherRelease& currentRelease();
// The digest of a file's bytes, as `digests` holds them.
std::string digestOf(const std::filesystem::path& file);

} // namespace zg::test::explorer
