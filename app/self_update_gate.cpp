/*
 * Refuses self-update by a chain of checks in which the first refusal decides.
 */
#include "app/self_update_gate.h"

namespace zg::app {

bool isAutomationRun(const LaunchOptions& options) {
    return options.benchmark > 0 || !options.uiScript.empty() || !options.screenshot.empty() || !options.signIn.empty();
}

bool selfUpdateAllowed(const SelfUpdateGateInput& input) {
    const LaunchOptions& options = *input.options;
    // Checked first, so it wins even when forced is set.
    if (input.disabled) return false;
    if (isAutomationRun(options) && !input.forced) return false;
    if (!options.profile.empty() && !input.forced) return false;
    if (!input.apiBase.starts_with("https://") && !input.forced) return false;
    // forced lifts the three checks above, but an empty path still refuses.
    return !input.executablePath.empty();
}

} // namespace zg::app
