#include "tools/platform-server/media.h"

#include "tools/platform-server/png.h"

#include "core/sha256.h"

namespace zg::tools {

std::string gameArtUrl(const std::string& gameId, const std::string& name) {
    return "/v1/media/games/" + gameId + "/" + name + ".png";
}

void prepareMedia(Context& ctx) {
    std::lock_guard lock(ctx.media->mutex);
    for (const auto& game : field(ctx.catalogue, "games")) {
        std::string id = game.value("id", "");
        int hue = field(game, "art").value("hue", 200);
        ctx.media->files[gameArtUrl(id, "cover")] = encodePng(makeArt(ArtKind::Cover, hue, 0));
        ctx.media->files[gameArtUrl(id, "hero")] = encodePng(makeArt(ArtKind::Hero, hue, 1));
        ctx.media->files[gameArtUrl(id, "logo")] = encodePng(makeArt(ArtKind::Logo, hue, 2));
        for (int i = 1; i <= 3; ++i)
            ctx.media->files[gameArtUrl(id, "screenshot-" + std::to_string(i))] =
                encodePng(makeArt(ArtKind::Screenshot, hue, 2 + i));
    }
    for (const auto& series : field(ctx.catalogue, "series")) {
        std::string id = series.value("id", "");
        int hue = static_cast<int>(zg::sha256(zg::asBytes(id))[0]) * 360 / 256;
        ctx.media->files["/v1/media/series/" + id + "/logo.png"] = encodePng(makeArt(ArtKind::Logo, hue, 0));
        ctx.media->files["/v1/media/series/" + id + "/hero.png"] = encodePng(makeArt(ArtKind::Hero, hue, 3));
    }
}

void addMediaRoutes(Router& router, Context& ctx) {
    auto serve = [&ctx](const HttpRequest& r) {
        std::lock_guard lock(ctx.media->mutex);
        auto it = ctx.media->files.find(r.path);
        if (it == ctx.media->files.end() && r.path.rfind("/v1/media/avatars/", 0) == 0 && r.path.ends_with(".png")) {
            // Any account gets an avatar of its own colour, made on first use.
            int hue = static_cast<int>(zg::sha256(zg::asBytes(r.path))[0]) * 360 / 256;
            it = ctx.media->files.emplace(r.path, encodePng(makeArt(ArtKind::Avatar, hue, 1))).first;
        }
        if (it == ctx.media->files.end()) return HttpResponse::error(404, "not_found", "No such picture.");
        HttpResponse out;
        out.contentType = "image/png";
        out.body = it->second;
        out.headers.push_back({"Cache-Control", "public, max-age=86400"});
        return out;
    };
    router.add("GET", "/v1/media/games/{}/{}", serve);
    router.add("GET", "/v1/media/series/{}/{}", serve);
    router.add("GET", "/v1/media/avatars/{}", serve);
}

} // namespace zg::tools
