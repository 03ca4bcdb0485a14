#pragma once
// The world of one explorer run: version 0.1.2 of the launcher installed with real files in a
// folder of its own, the player's profile (and a second one), the platform config of the local
// server, and what lies around the install that an update must never touch: a neighbour folder
// beside it, and whatever a fault plants (a file a link points to, a file system mounted inside
// a work folder). Each of those is a sentinel, compared at the end of the run.
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zg::tools {
class LocalPlatformServer;
}

namespace zg::test::explorer {

class ExplorerInstall {
public:
    // `smallVolume`: the install lies on a file system of its own, small enough to fill.
    ExplorerInstall(const tools::LocalPlatformServer& server, bool smallVolume);
    ~ExplorerInstall();
    ExplorerInstall(const ExplorerInstall&) = delete;
    ExplorerInstall& operator=(const ExplorerInstall&) = delete;

    const std::filesystem::path& folder() const { return folder_; }        // everything of the run
    const std::filesystem::path& install() const { return install_; }      // the launcher's folder
    std::filesystem::path executable() const { return install_ / "zenvar-games"; }
    const std::filesystem::path& profile() const { return profile_; }
    const std::filesystem::path& otherProfile() const { return otherProfile_; }
    std::filesystem::path profileData(const std::filesystem::path& profile) const { return profile / "data"; }
    std::filesystem::path logOf(const std::filesystem::path& profile) const {
        return profile / "data" / "logs" / "launcher.log";
    }
    const std::filesystem::path& config() const { return config_; }
    // The user's own folders the launcher may write (its state, its temporary files).
    const std::filesystem::path& stateHome() const { return stateHome_; }
    const std::filesystem::path& tmp() const { return tmp_; }
    bool smallVolume() const { return volumeMounted_; }

    // A file outside everything the launcher may touch, made now and compared at the end.
    std::filesystem::path sentinel(const std::string& name, const std::string& bytes);
    // A file system mounted at `folder` (inside the install), with a sentinel file in it.
    bool mountInside(const std::filesystem::path& folder, std::string& why);
    // Sentinels whose bytes changed or that are gone, one line each.
    std::vector<std::string> sentinelsTouched() const;

    // What every launcher of the run gets in its environment.
    std::vector<std::pair<std::string, std::string>> environment() const;

    // Ends what holds the mounts and the immutable flags so the folder can go.
    void undoMounts();

private:
    TempDir dir_;
    std::filesystem::path folder_, volume_, install_, profile_, otherProfile_, config_, stateHome_, tmp_;
    bool volumeMounted_ = false;
    std::vector<std::filesystem::path> mounts_;
    std::map<std::filesystem::path, std::string> sentinels_;
};

} // namespace zg::test::explorer
