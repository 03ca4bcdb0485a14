// The launcher's own release list. This server offers no launcher archives, so the list is
// empty unless the catalogue names some ("launcher_downloads").
#include "tools/platform-server/builds.h"

namespace zg::tools {

void addSiteRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/site/state", [&ctx](const HttpRequest&) {
        nlohmann::json downloads = nlohmann::json::array();
        for (const auto& d : field(ctx.catalogue, "launcher_downloads")) downloads.push_back(d);
        return HttpResponse::json(200, {{"launcher", {{"downloads", downloads}}}});
    });
}

} // namespace zg::tools
