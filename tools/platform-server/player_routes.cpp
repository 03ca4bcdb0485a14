/*
 * Gathers the player-facing route tables on one router and readies the media and builds behind
 * them.
 */
#include "tools/platform-server/builds.h"
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/media.h"
#include "tools/platform-server/route_tables.h"

namespace zg::tools {

void addPlayerRoutes(Router& router, Context& ctx) {
    addCatalogueRoutes(router, ctx);
    addLibraryRoutes(router, ctx);
    addSocialRoutes(router, ctx);
    addCommerceRoutes(router, ctx);
    addCheckoutPages(router, ctx);
    addMediaRoutes(router, ctx);
    addBuildRoutes(router, ctx);
    addChunkRoutes(router, ctx);
    addPlayRoutes(router, ctx);
    addSiteRoutes(router, ctx);
}

zg::Result<void> prepareContent(Context& ctx, const SigningKey& key) {
    // Runs before the mutex is taken; the build steps below run under it.
    prepareMedia(ctx);
    std::lock_guard lock(ctx.store.mutex);
    // Only the address is kept, so the key must outlive ctx.builds. launchGrant signs with it.
    ctx.builds->key = &key;
    if (!ctx.options.dataDir.empty()) ctx.builds->chunkDir = ctx.options.dataDir / "chunks";
    auto prepared = prepareBuilds(ctx, *ctx.builds);
    // Uploaded builds are restored only after preparation succeeds; a failure skips them and goes
    // back to the caller.
    if (prepared) restoreUploadedBuilds(ctx, *ctx.builds);
    return prepared;
}

} // namespace zg::tools
