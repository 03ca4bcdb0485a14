// The store listing change: only what the developer changed, media entries rebuilt.
#include "core/json_text.h"
#include "features/developer/api/listing_patch.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zg::features::developer;
using nlohmann::json;

namespace {

Game loadedListing() {
    Game g;
    g.id = "g1";
    g.org_id = "o1";
    g.slug = "hollow-peaks";
    g.name = "Hollow Peaks";
    g.short_description = "Climb.";
    g.developer_name = "Acme";
    g.platforms = {"linux-x64", "windows-x64"};
    g.screenshots = {"/v1/media/a.png", "/v1/media/b.png"};
    g.screenshots_json = json::parse(R"([
        {"url": "/v1/media/a.png", "thumbnail_url": "/v1/media/a-t.png", "mime": "image/png", "width": 1920},
        {"url": "/v1/media/b.png", "thumbnail_url": "/v1/media/b-t.png", "mime": 7},
        "/v1/media/c.png"])");
    g.trailers = {"/v1/media/t.mp4"};
    g.trailers_json = json::parse(R"([{"url": "/v1/media/t.mp4", "mime": "video/mp4"}])");
    g.status = "draft";
    return g;
}

} // namespace

TEST(ListingPatch, CarriesOnlyTheChangedFields) {
    const struct {
        const char* name;
        std::function<void(Game&)> edit;
        const char* patch;
    } cases[] = {
        {"nothing", [](Game&) {}, "{}"},
        {"trailing blank on a trimmed field", [](Game& g) { g.name += " "; }, "{}"},
        {"blanks around a description", [](Game& g) { g.short_description = "Climb.  "; },
         R"({"short_description":"Climb.  "})"},
        {"cleared field", [](Game& g) { g.developer_name = " "; }, R"({"developer_name":""})"},
        {"fields never sent", [](Game& g) { g.id = "x"; g.org_id = "x"; g.slug = "x"; g.series_id = "x"; g.created_at = "x"; },
         "{}"},
        {"reviews switched", [](Game& g) { g.reviews_enabled = true; }, R"({"reviews_enabled":true})"},
        {"platforms swapped", [](Game& g) { std::swap(g.platforms[0], g.platforms[1]); },
         R"({"platforms":["windows-x64","linux-x64"]})"},
        {"status and policy as entered", [](Game& g) { g.status = " published"; g.update_policy = "required"; },
         R"({"status":" published","update_policy":"required"})"},
        {"screenshots swapped", [](Game& g) { std::swap(g.screenshots[0], g.screenshots[1]); },
         R"({"screenshots":[{"thumbnail_url":"/v1/media/b-t.png","url":"/v1/media/b.png"},)"
         R"({"mime":"image/png","thumbnail_url":"/v1/media/a-t.png","url":"/v1/media/a.png"}]})"},
        {"screenshot added", [](Game& g) { g.screenshots.push_back("/v1/media/c.png"); },
         R"({"screenshots":[{"mime":"image/png","thumbnail_url":"/v1/media/a-t.png","url":"/v1/media/a.png"},)"
         R"({"thumbnail_url":"/v1/media/b-t.png","url":"/v1/media/b.png"},{"url":"/v1/media/c.png"}]})"},
        {"trailers removed", [](Game& g) { g.trailers.clear(); }, R"({"trailers":[]})"},
        {"trailers edited, screenshots untouched", [](Game& g) { g.trailers = {"/v1/media/t2.mp4"}; },
         R"({"trailers":[{"url":"/v1/media/t2.mp4"}]})"},
    };
    const Game loaded = loadedListing();
    for (const auto& c : cases) {
        Game edited = loaded;
        c.edit(edited);
        EXPECT_EQ(zg::compactJson(listingPatch(loaded, edited)), c.patch) << c.name;
    }

    // A loaded value with a blank the editor trims away is a change.
    Game spaced = loaded;
    spaced.name = "Hollow Peaks ";
    EXPECT_EQ(zg::compactJson(listingPatch(spaced, spaced)), R"({"name":"Hollow Peaks"})");
}

TEST(ListingPatch, MediaEntriesTakeTheLastStoredEntryOfTheirUrl) {
    const json stored = json::parse(R"([
        {"url": "u", "thumbnail_url": "old"},
        {"url": "u", "thumbnail_url": "new", "mime": "image/jpeg", "duration_s": 3},
        {"url": 5, "thumbnail_url": "x"}, {"thumbnail_url": "y"}, null])");
    EXPECT_EQ(zg::compactJson(mediaListJson({"u", "v", "u"}, stored)),
              R"([{"mime":"image/jpeg","thumbnail_url":"new","url":"u"},{"url":"v"},)"
              R"({"mime":"image/jpeg","thumbnail_url":"new","url":"u"}])");
    EXPECT_EQ(zg::compactJson(mediaListJson({"u"}, json::object())), R"([{"url":"u"}])");
    EXPECT_EQ(zg::compactJson(mediaListJson({}, stored)), "[]");
}
