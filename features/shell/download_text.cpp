/*
 * Turns download state and limits into the rows, words and fractions that the interface shows. The
 * two bandwidth functions convert in opposite directions through kBandwidthSteps, one by exact
 * value and one by row. jobStatusLine builds its text from left to right and takes its last part
 * from remainingTimeText, whose empty result means that there is no estimate. The functions keep
 * no state between calls.
 */
#include "features/shell/download_text.h"

#include "core/format.h"

#include <algorithm>

namespace zg::features {

int bandwidthIndex(std::uint64_t limit) {
    for (std::size_t i = 0; i < kBandwidthSteps.size(); ++i)
        if (kBandwidthSteps[i].bytesPerSecond == limit) return static_cast<int>(i);
    return 0;
}

std::uint64_t bandwidthValue(int index) {
    // Row -1 becomes row 0, unlimited, and row 9 becomes row 6, 104857600.
    return kBandwidthSteps[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(kBandwidthSteps.size()) - 1))]
        .bytesPerSecond;
}

std::string remainingTimeText(std::int64_t s) {
    if (s < 0) return {};
    if (s < 60) return std::to_string(s) + " s left";
    // Hours begin at 3600: 3599 falls through to "59 min left", while 3725 gives 1 h and 125 / 60
    // = 2 min. Leftover seconds are dropped.
    if (s > 3599) return std::to_string(s / 3600) + " h " + std::to_string((s % 3600) / 60) + " min left";
    return std::to_string(s / 60) + " min left";
}

std::string jobStatusLine(const services::JobSnapshot& job) {
    std::string line = services::stateName(job.state);
    if (!job.version.empty()) line += " · v" + job.version;
    if (job.state == services::JobState::Downloading && job.speed > 0) {
        line += " · " + zg::formatRate(job.speed);
        // No estimate yet: no dangling separator.
        if (std::string left = remainingTimeText(job.secondsLeft); !left.empty()) line += " · " + left;
    }
    return line;
}

float jobProgress(const services::JobSnapshot& job) {
    if (job.bytesTotal <= 0) return 0;
    return static_cast<float>(job.bytesDone) / static_cast<float>(job.bytesTotal);
}

std::string jobBytesLine(const services::JobSnapshot& job) {
    auto bytes = [](std::int64_t n) { return zg::formatBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0))); };
    std::string line = bytes(job.bytesDone) + " of " + bytes(job.bytesTotal);
    if (job.bytesTotal < job.installSize) line += " (only changed content)";
    return line;
}

bool isActiveJob(services::JobState state) {
    return state != services::JobState::Installed && state != services::JobState::Failed &&
           state != services::JobState::Cancelled;
}

} // namespace zg::features
