// The launcher's own release list: what the catalogue names ("launcher_downloads") and the
// signed releases published on this server, whose archives it serves itself.
#include "tools/platform-server/builds.h"
#include "tools/platform-server/launcher_releases.h"

namespace zg::tools {

void addSiteRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/site/state", [&ctx](const HttpRequest&) {
        nlohmann::json downloads = nlohmann::json::array();
        for (const auto& d : field(ctx.catalogue, "launcher_downloads")) downloads.push_back(d);
        if (ctx.launcherReleases)
            for (const auto& d : ctx.launcherReleases->entries()) downloads.push_back(d);
        return HttpResponse::json(200, {{"launcher", {{"downloads", downloads}}}});
    });
    router.add("GET", "/downloads/launcher/{}", [&ctx](const HttpRequest& request) {
        HttpResponse response;
        if (!ctx.launcherReleases || !ctx.launcherReleases->archive(request.param(0), response.body))
            return HttpResponse::error(404, "not_found", "No such launcher archive.");
        response.contentType = "application/zip";
        return response;
    });
}

} // namespace zg::tools
