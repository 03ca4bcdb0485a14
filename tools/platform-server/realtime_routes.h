#pragma once
#include "tools/platform-server/context.h"
#include "tools/platform-server/listener.h"

namespace zg::tools {

// Serves "/v1/events" (and "/events"): bearer token in the upgrade request, then frames
// {"type", "data"} pushed through the hub until the peer leaves or the session is revoked.
void serveRealtime(Context& ctx, UpgradeContext& upgrade);

} // namespace zg::tools
