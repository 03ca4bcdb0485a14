/*
 * Folds a launcher's update log lines into one state: each recognised line replaces the state
 * before it and others leave it alone, so the last recognised line decides and the lines must come
 * in log order.
 */
#include "tests/explorer/update_check.h"

namespace zg::test::explorer {

UpdateCheck updateCheckOf(const std::vector<std::string>& updateLines) {
    UpdateCheck state = UpdateCheck::Undecided;
    for (const std::string& line : updateLines) {
        // Tested first, so "update to 2 failed: it waits until noon" is Decided although it also
        // matches the next branch.
        if (line.starts_with("check failed:") || line.starts_with("skipping ") ||
            line.ends_with(" is installed the next time the launcher starts") ||
            line.ends_with(" cannot update itself here") ||
            (line.starts_with("update to ") &&
             (line.find(" waits (") != std::string::npos || line.find(" failed: ") != std::string::npos)))
            state = UpdateCheck::Decided;
        else if (line.starts_with("update to ") && line.find(" waits until ") != std::string::npos)
            state = UpdateCheck::WaitsForItsTrial;
        else if (line.starts_with("version ") && line.find(" is available") != std::string::npos)
            state = UpdateCheck::Undecided;
        else if (line.starts_with("installed ") && line.ends_with("; restarting"))
            state = UpdateCheck::Restarting;
    }
    return state;
}

} // namespace zg::test::explorer
