/*
 * Answers media requests with trailer clips read from disk and with PNG pictures computed from the
 * request path. A route handler first asks clip() for trailer bytes and then picture() for art;
 * both fill caches in ctx.media under its mutex and return pointers into them. describe() turns a
 * path into kind, hue and variant, so the same path and catalogue give the same drawing inputs
 * without stored image files. gameArtUrl() builds the paths that describe() later compares
 * against, so the two must stay in step.
 */
#include "tools/platform-server/media.h"

#include "tools/platform-server/png.h"

#include "core/sha256.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef ZG_TRAILER_DIR
#define ZG_TRAILER_DIR ""
#endif

namespace zg::tools {

std::string gameArtUrl(const std::string& gameId, const std::string& name) {
    return "/v1/media/games/" + gameId + "/" + name + ".png";
}

// Gives an array of one entry or none. The url has the same form that clip() compares with the
// request path, and the thumbnail is the game's generated hero picture.
nlohmann::json gameTrailers(const nlohmann::json& game) {
    nlohmann::json out = nlohmann::json::array();
    const nlohmann::json& t = field(game, "trailer");
    if (!t.is_object() || t.value("file", "").empty()) return out;
    std::string id = game.value("id", "");
    out.push_back({{"url", "/v1/media/games/" + id + "/" + t.value("file", "")},
                   {"thumbnail_url", gameArtUrl(id, "hero")},
                   {"mime", t.value("mime", "")},
                   {"duration_s", t.value("duration_s", 0.0)}});
    return out;
}

namespace {

// The bytes of a game's trailer for a media path, or null for a path that is none.
const std::string* clip(Context& ctx, const std::string& path) {
    std::string file;
    for (const auto& game : field(ctx.catalogue, "games")) {
        const nlohmann::json& t = field(game, "trailer");
        if (!t.is_object()) continue;
        if (path == "/v1/media/games/" + game.value("id", "") + "/" + t.value("file", "")) file = t.value("file", "");
    }
    // Only plain names of the build's own clips, never a path.
    if (file.empty() || file.find('/') != std::string::npos || file.find("..") != std::string::npos) return nullptr;
    // Held while the file is read, so two first requests for a clip do not both load it. The
    // returned pointer is used after the lock is released; that works because std::map entries
    // stay in place when others are added, so clips must not be erased or replaced while being
    // served.
    std::lock_guard lock(ctx.media->mutex);
    auto it = ctx.media->clips.find(file);
    if (it != ctx.media->clips.end()) return &it->second;
    std::ifstream in(std::filesystem::path(ZG_TRAILER_DIR) / file, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return &ctx.media->clips.emplace(file, bytes.str()).first->second;
}

// Sends the whole clip, or one part of it when the request has a Range header, which players use
// for seeking.
HttpResponse serveClip(const std::string& bytes, const std::string& mime, const HttpRequest& r) {
    HttpResponse out;
    out.contentType = mime.empty() ? "application/octet-stream" : mime;
    out.headers.push_back({"Accept-Ranges", "bytes"});
    out.headers.push_back({"Cache-Control", "public, max-age=86400"});
    RangeRequest range = parseRangeRequest(r.header("range"), bytes.size());
    if (range.present && !range.valid) {
        // Replaces the whole response, so the Accept-Ranges and Cache-Control headers added above
        // are dropped from the error.
        out = HttpResponse::error(416, "range_not_satisfiable", "The range lies outside the file.");
        out.headers.push_back({"Content-Range", "bytes */" + std::to_string(bytes.size())});
        return out;
    }
    if (!range.present) {
        out.body = bytes;
        return out;
    }
    out.status = 206;
    // Both ends of a range are inclusive, hence the + 1: first 0 and last 99 of a 1000-byte clip
    // give 100 bytes and "bytes 0-99/1000".
    out.body = bytes.substr(range.first, range.last - range.first + 1);
    out.headers.push_back({"Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                                std::to_string(bytes.size())});
    return out;
}

// What a media path shows: kind, hue and variant; false for a path that is no picture of ours.
bool describe(const Context& ctx, const std::string& path, ArtKind& kind, int& hue, int& variant) {
    // Scales the first hash byte to a hue from 0 to 358: byte 128 gives 180. Equal text gives an
    // equal hue.
    auto hueOf = [](const std::string& text) { return static_cast<int>(zg::sha256(zg::asBytes(text))[0]) * 360 / 256; };
    if (path.rfind("/v1/media/avatars/", 0) == 0 && path.ends_with(".png")) {
        kind = ArtKind::Avatar, hue = hueOf(path), variant = 1;
        return true;
    }
    for (const auto& game : field(ctx.catalogue, "games")) {
        std::string id = game.value("id", "");
        int gameHue = field(game, "art").value("hue", 200);
        // The order matters, because the index becomes the variant: cover 0, hero 1, logo 2.
        // Screenshots 1 to 3 follow with variants 3 to 5, so reordering changes the art.
        const std::pair<const char*, ArtKind> names[] = {{"cover", ArtKind::Cover}, {"hero", ArtKind::Hero}, {"logo", ArtKind::Logo}};
        for (int i = 0; i < 3; ++i)
            if (path == gameArtUrl(id, names[i].first)) {
                kind = names[i].second, hue = gameHue, variant = i;
                return true;
            }
        for (int i = 1; i <= 3; ++i)
            if (path == gameArtUrl(id, "screenshot-" + std::to_string(i))) {
                kind = ArtKind::Screenshot, hue = gameHue, variant = 2 + i;
                return true;
            }
    }
    for (const auto& series : field(ctx.catalogue, "series")) {
        std::string id = series.value("id", "");
        if (path == "/v1/media/series/" + id + "/logo.png") {
            kind = ArtKind::Logo, hue = hueOf(id), variant = 0;
            return true;
        }
        if (path == "/v1/media/series/" + id + "/hero.png") {
            kind = ArtKind::Hero, hue = hueOf(id), variant = 3;
            return true;
        }
    }
    return false;
}

// Draws on the first request and answers later ones from the cache. Null means that describe() did
// not know the path, and nothing is cached for it. The lock is held while drawing, so other
// picture and clip lookups wait meanwhile.
const std::string* picture(Context& ctx, const std::string& path) {
    std::lock_guard lock(ctx.media->mutex);
    auto it = ctx.media->files.find(path);
    if (it != ctx.media->files.end()) return &it->second;
    ArtKind kind;
    int hue = 0, variant = 0;
    if (!describe(ctx, path, kind, hue, variant)) return nullptr;
    return &ctx.media->files.emplace(path, encodePng(makeArt(kind, hue, variant))).first->second;
}

} // namespace

void prepareMedia(Context& ctx) {
    // Covers and heroes of the hand-written games are on every first screen; the rest, the
    // generated games' art included, is made when first asked for.
    for (const auto& game : field(ctx.catalogue, "games")) {
        if (game.value("generated", false)) continue;
        // Called for its effect on the cache; the returned pointer is not needed.
        picture(ctx, gameArtUrl(game.value("id", ""), "cover"));
        picture(ctx, gameArtUrl(game.value("id", ""), "hero"));
    }
}

void addMediaRoutes(Router& router, Context& ctx) {
    // Holds ctx by reference, so the context must outlive the routes. clip() has released the
    // media mutex before picture() takes it, which matters because std::mutex cannot be locked
    // twice by one thread.
    auto serve = [&ctx](const HttpRequest& r) {
        if (const std::string* bytes = clip(ctx, r.path))
            return serveClip(*bytes, r.path.ends_with(".webm") ? "video/webm" : "video/mp4", r);
        const std::string* png = picture(ctx, r.path);
        if (!png) return HttpResponse::error(404, "not_found", "No such picture.");
        HttpResponse out;
        out.contentType = "image/png";
        out.body = *png;
        out.headers.push_back({"Cache-Control", "public, max-age=86400"});
        return out;
    };
    router.add("GET", "/v1/media/games/{}/{}", serve);
    router.add("GET", "/v1/media/series/{}/{}", serve);
    router.add("GET", "/v1/media/avatars/{}", serve);
}

} // namespace zg::tools
