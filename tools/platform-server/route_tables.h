#pragma once
// The player-side route tables and the content the server prepares at start.
#include "tools/platform-server/context.h"
#include "tools/platform-server/signing_key.h"

namespace zg::tools {

void addPlayerRoutes(Router& router, Context& ctx);
// Generated art, signed demo builds and their chunks; needs ctx.baseUrl.
zg::Result<void> prepareContent(Context& ctx, const SigningKey& key);

// With store.mutex held.
void grantEntitlementLocked(Context& ctx, const std::string& userId, const std::string& productId,
                            const std::string& gameId, const std::string& kind, const std::string& source);

} // namespace zg::tools
