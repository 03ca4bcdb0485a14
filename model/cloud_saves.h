#pragma once
// A game's cloud-save slots and the player's storage quota for it.
#include "core/error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::model {

struct CloudSave {
    std::string slot;
    // As text, also when the answer gives an integer.
    std::string revision;
    std::string sha256;
    std::string device_name;
    // Never negative.
    std::int64_t size = 0;
    std::int64_t updated_at = 0;

    friend bool operator==(const CloudSave&, const CloudSave&) = default;
};

struct CloudSaves {
    std::vector<CloudSave> items;
    // Neither is ever negative; they are not compared with each other.
    std::int64_t quota_bytes = 0;
    std::int64_t used_bytes = 0;

    friend bool operator==(const CloudSaves&, const CloudSaves&) = default;
};

Result<CloudSaves> parseCloudSaves(const nlohmann::json& json);

} // namespace zg::model
