#pragma once
// The words and choices of the Downloads page that the downloads settings card shares.
#include "services/download_manager.h"

#include <array>
#include <cstdint>
#include <string>

namespace zg::features {

struct BandwidthStep {
    const char* label;
    std::uint64_t bytesPerSecond;  // 0 = unlimited
};
// The labels say MB; the values are multiples of 1048576.
inline constexpr std::array<BandwidthStep, 7> kBandwidthSteps{{
    {"Unlimited", 0},
    {"1 MB/s", 1048576},
    {"5 MB/s", 5242880},
    {"10 MB/s", 10485760},
    {"25 MB/s", 26214400},
    {"50 MB/s", 52428800},
    {"100 MB/s", 104857600},
}};
// The row whose value is exactly `limit`; any other value shows row 0.
int bandwidthIndex(std::uint64_t limit);
// The value of row `index`, clamped to the table.
std::uint64_t bandwidthValue(int index);

// "" below 0, "59 s left", "3 min left", "1 h 2 min left".
std::string remainingTimeText(std::int64_t seconds);
// "Downloading · v1.4.2 · 12.5 MB/s · 3 min left"; speed and time only while downloading.
std::string jobStatusLine(const services::JobSnapshot& job);
// The fraction fetched, 0 when there is nothing to fetch.
float jobProgress(const services::JobSnapshot& job);
// "1.0 MB of 4.0 MB", with " (only changed content)" when less than the build is fetched.
std::string jobBytesLine(const services::JobSnapshot& job);
// An unfinished job: queued, preparing, downloading, verifying, installing or paused.
bool isActiveJob(services::JobState state);

} // namespace zg::features
