/*
 * Registers the route tables of the developer side on one router, all of them with the same
 * context.
 */
#include "tools/platform-server/developer_routes.h"

namespace zg::tools {

void addDeveloperRoutes(Router& router, Context& ctx) {
    addStudioRoutes(router, ctx);
    addDevGameRoutes(router, ctx);
    addGameConfigRoutes(router, ctx);
    addReleaseRoutes(router, ctx);
    addBuildUploadRoutes(router, ctx);
    addOperationsRoutes(router, ctx);
    addAdminRoutes(router, ctx);
}

} // namespace zg::tools
