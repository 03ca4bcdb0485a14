#include "tools/platform-server/route_tables.h"

namespace zg::tools {

void addPlayerRoutes(Router& router, Context& ctx) {}

zg::Result<void> prepareContent(Context& ctx, const SigningKey& key) { return {}; }

} // namespace zg::tools
