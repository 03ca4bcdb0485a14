#pragma once
// Whether this run may have a self-update service at all.
#include "app/launch_options.h"

#include <string>

namespace zg::app {

struct SelfUpdateGateInput {
    const LaunchOptions* options = nullptr;
    std::string apiBase;
    std::string executablePath;
    bool forced = false;   // ZG_SELF_UPDATE
    bool disabled = false; // ZG_DISABLE_SELF_UPDATE
};

bool isAutomationRun(const LaunchOptions& options);
bool selfUpdateAllowed(const SelfUpdateGateInput& input);

} // namespace zg::app
