#pragma once
// The rows of the local database that cross its boundary.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zg::services {

struct InstallRecord {
    std::string game_id;
    std::string name;
    std::string build_id;
    std::string version;
    std::string channel;
    std::filesystem::path install_dir;
    std::string executable;  // relative to install_dir
    std::string working_dir; // relative to install_dir
    std::vector<std::string> args;
    std::int64_t size_bytes = 0;
    std::int64_t installed_at = 0;
    std::string platform;
};

struct QueuedInstall {
    std::string game_id;
    std::string name;
    std::string channel;
    bool paused = false;
    std::int64_t enqueued_at = 0; // 0 when saving: now
};

struct PendingOperation {
    std::int64_t id = 0;
    std::string kind;
    std::string payload;
};

} // namespace zg::services
