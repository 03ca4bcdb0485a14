#pragma once
// Every developer API endpoint as one table row: how to call it, the request it must
// send (method, path below "/v1" with its query, exact body), a canned answer and the
// result that answer must read into. Shared by the transport-level and the wire tests.
#include "core/json_text.h"
#include "features/developer/api/dev_api.h"

#include <functional>
#include <string>
#include <vector>

namespace zg::test::endpoints {

using namespace zg::features::developer;
using nlohmann::json;

using Done = std::function<void(std::string)>;

// The callback of one endpoint, turning its result into a short text to compare.
template <class T, class Show>
DevCallback<T> shown(Done done, Show show) {
    return [done, show](const Result<T>& result) {
        if (!result) return done("error " + result.error().code + ": " + result.error().message);
        done(show(*result));
    };
}

template <class T, class Show>
std::string joined(const std::vector<T>& items, Show show) {
    std::string out;
    for (const T& item : items) out += (out.empty() ? "" : ",") + show(item);
    return out;
}

inline auto ok = [](bool value) { return std::string(value ? "true" : "false"); };
inline auto dumped = [](const json& value) { return compactJson(value); };

struct Endpoint {
    const char* name;
    std::function<void(DevApi&, Done)> invoke;
    const char* method;
    const char* path;   // below "/v1", as sent
    const char* body;   // exact text; "" for none
    const char* answer; // the answer body; "" answers 204 without one
    const char* result;
};

inline Achievement achievement(std::string key, std::string name) {
    Achievement a;
    a.key = std::move(key);
    a.name = std::move(name);
    return a;
}

inline const Endpoint kReads[] = {
    {"orgs", [](DevApi& d, Done done) { d.orgs(shown<std::vector<Org>>(done, [](auto& v) {
         return joined(v, [](const Org& o) { return o.id + ":" + o.role; }); })); },
     "GET", "/dev/orgs", "", R"({"items": [{"id": "o1", "role": "owner"}, {"id": "o2", "role": "viewer"}]})",
     "o1:owner,o2:viewer"},
    {"slug check", [](DevApi& d, Done done) { d.slugAvailable("my studio&x=1", shown<SlugCheck>(done, [](auto& c) {
         return c.slug + ":" + ok(c.available) + ":" + c.reason; })); },
     "GET", "/dev/orgs/slug-available?slug=my%20studio%26x%3D1", "", R"({"slug": "my-studio", "available": false, "reason": "taken"})",
     "my-studio:false:taken"},
    {"slug check, empty", [](DevApi& d, Done done) { d.slugAvailable("", shown<SlugCheck>(done, [](auto& c) {
         return ok(c.available); })); },
     "GET", "/dev/orgs/slug-available?slug=", "", R"({"available": true})", "true"},
    {"studio change", [](DevApi& d, Done done) { d.patchOrg("o 1", {{"name", "Acme"}, {"website", ""}},
         shown<Org>(done, [](auto& o) { return o.name + "/" + std::to_string(o.member_count); })); },
     "PATCH", "/dev/orgs/o%201", R"({"name":"Acme","website":""})", R"({"id": "o 1", "name": "Acme", "member_count": 3})",
     "Acme/3"},
    {"members", [](DevApi& d, Done done) { d.members("o1", shown<std::vector<Member>>(done, [](auto& v) {
         return joined(v, [](const Member& m) { return m.handle + ":" + m.role; }); })); },
     "GET", "/dev/orgs/o1/members", "", R"({"items": [{"user": {"id": "u1", "handle": "kim"}, "role": "owner"}]})",
     "kim:owner"},
    {"member removal", [](DevApi& d, Done done) { d.removeMember("o1", "u1", shown<bool>(done, ok)); },
     "DELETE", "/dev/orgs/o1/members/u1", "", "", "true"},
    {"games", [](DevApi& d, Done done) { d.games(shown<std::vector<Game>>(done, [](auto& v) {
         return joined(v, [](const Game& g) { return g.id; }); })); },
     "GET", "/dev/games", "", R"({"items": [{"id": "g1"}, {"name": "no id"}, "g3", {"id": "g2"}]})", "g1,g2"},
    {"game", [](DevApi& d, Done done) { d.game("g\xC3\xA4-._~", shown<Game>(done, [](auto& g) { return g.name; })); },
     "GET", "/dev/games/g%C3%A4-._~", "", R"({"id": "g1", "name": "Hollow Peaks"})", "Hollow Peaks"},
    {"game, not a game", [](DevApi& d, Done done) { d.game("g1", shown<Game>(done, [](auto& g) { return g.name; })); },
     "GET", "/dev/games/g1", "", "[]", "error invalid_data: malformed game listing"},
    {"listing change", [](DevApi& d, Done done) { d.patchGame("g1", {{"status", "published"}},
         shown<Game>(done, [](auto& g) { return g.status; })); },
     "PATCH", "/dev/games/g1", R"({"status":"published"})", R"({"id": "g1", "status": "published"})", "published"},
    {"listing change, answer without id", [](DevApi& d, Done done) { d.patchGame("g1", {{"name", "X"}},
         shown<Game>(done, [](auto& g) { return g.name; })); },
     "PATCH", "/dev/games/g1", R"({"name":"X"})", R"({"name": "X"})", "error invalid_data: malformed game listing"},
    {"categories", [](DevApi& d, Done done) { d.categories(shown<std::vector<Category>>(done, [](auto& v) {
         return joined(v, [](const Category& c) { return c.slug + ":" + c.name; }); })); },
     "GET", "/catalog/categories", "", R"({"items": [{"slug": "rpg"}, {"slug": "puzzle", "name": "Puzzle"}]})",
     "rpg:rpg,puzzle:Puzzle"},
    {"achievements", [](DevApi& d, Done done) { d.achievements("g1", shown<std::vector<Achievement>>(done, [](auto& v) {
         return joined(v, [](const Achievement& a) { return a.key + "/" + std::to_string(a.points); }); })); },
     "GET", "/dev/games/g1/achievements", "", R"([{"key": "first", "points": 5}, {"key": "last"}])", "first/5,last/10"},
    {"leaderboards", [](DevApi& d, Done done) { d.leaderboards("g1", shown<std::vector<Leaderboard>>(done, [](auto& v) {
         return joined(v, [](const Leaderboard& b) { return b.key + "/" + b.order; }); })); },
     "GET", "/dev/games/g1/leaderboards", "", R"({"items": [{"key": "speed", "order": "asc"}]})", "speed/asc"},
    {"seasons", [](DevApi& d, Done done) { d.seasons("g1", "speed run", shown<std::vector<Season>>(done, [](auto& v) {
         return joined(v, [](const Season& s) { return s.name + "@" + s.starts_at; }); })); },
     "GET", "/dev/games/g1/leaderboards/speed%20run/seasons", "",
     R"({"items": [{"id": "s1", "name": "S1", "starts_at": "2026-12-01T00:00:00Z"}]})", "S1@2026-12-01T00:00:00Z"},
    {"rating modes", [](DevApi& d, Done done) { d.ratingModes("g1", shown<std::vector<RatingMode>>(done, [](auto& v) {
         return joined(v, [](const RatingMode& m) { return m.mode + "/" + std::to_string(static_cast<int>(m.k_factor)); }); })); },
     "GET", "/dev/games/g1/rating-modes", "", R"({"items": [{"mode": "duel", "k_factor": 24}]})", "duel/24"},
    {"modes", [](DevApi& d, Done done) { d.modes("g1", shown<std::vector<GameMode>>(done, [](auto& v) {
         return joined(v, [](const GameMode& m) { return m.mode; }); })); },
     "GET", "/dev/games/g1/modes", "",
     R"({"items": [{"key": "b", "sort_order": 2}, {"key": "a", "sort_order": 1}, {"key": "c", "sort_order": 2}]})", "a,b,c"},
    {"products", [](DevApi& d, Done done) { d.products("g1", shown<std::vector<Product>>(done, [](auto& v) {
         return joined(v, [](const Product& p) { return p.sku + "/" + std::to_string(p.prices.size()); }); })); },
     "GET", "/dev/games/g1/products", "", R"({"items": [{"sku": "base", "prices": [{"currency": "EUR", "amount": 999}]}]})",
     "base/1"},
    {"store products", [](DevApi& d, Done done) { d.catalogProducts("g1", shown<std::vector<CatalogProduct>>(done, [](auto& v) {
         return joined(v, [](const CatalogProduct& p) { return p.id + ":" + p.currency + std::to_string(p.amount); }); })); },
     "GET", "/catalog/games/g1", "",
     R"({"dlc": [{"id": "p2"}], "editions": [{"id": "p1", "price": {"currency": "EUR", "amount": 999}}]})", "p1:EUR999,p2:0"},
    {"builds", [](DevApi& d, Done done) { d.builds("g1", shown<Page<Build>>(done, [](auto& p) {
         return joined(p.items, [](const Build& b) { return b.id; }) + "/" + std::to_string(p.total); })); },
     "GET", "/dev/games/g1/builds?limit=100", "", R"({"items": [{"id": "b1"}], "total": 7, "limit": 100})", "b1/7"},
    {"releases", [](DevApi& d, Done done) { d.releases("g1", shown<std::vector<Release>>(done, [](auto& v) {
         return joined(v, [](const Release& r) { return r.id + "/" + std::to_string(r.rollout_percent); }); })); },
     "GET", "/dev/games/g1/releases", "", R"({"items": [{"id": "r1"}, {"id": "r2", "rollout_percent": 25}]})", "r1/100,r2/25"},
    {"credentials", [](DevApi& d, Done done) { d.credentials("g1", shown<std::vector<Credential>>(done, [](auto& v) {
         return joined(v, [](const Credential& c) { return c.client_id + ":" + c.name; }); })); },
     "GET", "/dev/games/g1/credentials", "", R"({"items": [{"client_id": "c1", "name": "EU servers"}]})", "c1:EU servers"},
    {"credential revocation", [](DevApi& d, Done done) { d.revokeCredential("g1", "c1", shown<bool>(done, ok)); },
     "DELETE", "/dev/games/g1/credentials/c1", "", "{}", "true"},
    {"metrics", [](DevApi& d, Done done) { d.metrics("g1", shown<Metrics>(done, [](auto& m) {
         return std::to_string(m.owners) + "/" + std::to_string(m.dau.size()); })); },
     "GET", "/dev/games/g1/metrics", "", R"({"owners": 12, "dau": [{"date": "2026-12-01", "users": 3}]})", "12/1"},
    {"held scores, any status", [](DevApi& d, Done done) { d.scoreReviews("g1", "", shown<Page<ScoreReview>>(done, [](auto& p) {
         return joined(p.items, [](const ScoreReview& r) { return r.id; }); })); },
     "GET", "/dev/games/g1/score-reviews?limit=100&status=", "", R"({"items": [{"id": "sr1"}]})", "sr1"},
    {"held scores, pending", [](DevApi& d, Done done) { d.scoreReviews("g1", "pending_review", shown<Page<ScoreReview>>(done, [](auto& p) {
         return std::to_string(p.items.size()); })); },
     "GET", "/dev/games/g1/score-reviews?limit=100&status=pending_review", "", "{}", "0"},
    {"announcements", [](DevApi& d, Done done) { d.announcements(shown<std::vector<Announcement>>(done, [](auto& v) {
         return joined(v, [](const Announcement& a) { return a.title; }); })); },
     "GET", "/catalog/announcements", "", R"({"items": [{"id": "a1", "title": "Patch 1.1"}]})", "Patch 1.1"},
    {"accounts, search", [](DevApi& d, Done done) { d.adminUsers("  ana ", "", 0, shown<Page<AdminUser>>(done, [](auto& p) {
         return joined(p.items, [](const AdminUser& u) { return u.handle; }); })); },
     "GET", "/admin/users?limit=50&offset=0&q=ana", "", R"({"items": [{"id": "u1", "handle": "ana"}]})", "ana"},
    {"accounts, status", [](DevApi& d, Done done) { d.adminUsers("   ", "suspended", 50, shown<Page<AdminUser>>(done, [](auto& p) {
         return std::to_string(p.offset); })); },
     "GET", "/admin/users?limit=50&offset=50&status=suspended", "", R"({"items": [], "offset": 50})", "50"},
    {"accounts, encoded", [](DevApi& d, Done done) { d.adminUsers("a&b=c", "x y", -1, shown<Page<AdminUser>>(done, [](auto&) {
         return std::string("read"); })); },
     "GET", "/admin/users?limit=50&offset=-1&q=a%26b%3Dc&status=x%20y", "", "{}", "read"},
    {"reports", [](DevApi& d, Done done) { d.reports("", 100, shown<Page<Report>>(done, [](auto& p) {
         return joined(p.items, [](const Report& r) { return r.id + ":" + r.status; }); })); },
     "GET", "/admin/reports?limit=50&status=&offset=100", "", R"({"items": [{"id": 9, "status": "open"}]})", "9:open"},
    {"audit, action", [](DevApi& d, Done done) { d.audit(" login ", 0, shown<AuditPage>(done, [](auto& p) {
         return std::to_string(p.items.size()) + ">" + std::to_string(p.next_before_id); })); },
     "GET", "/admin/audit?limit=50&action=login", "", R"({"items": [{"id": 40}], "next_before_id": 40})", "1>40"},
    {"audit, older", [](DevApi& d, Done done) { d.audit("", 42, shown<AuditPage>(done, [](auto& p) {
         return std::to_string(p.next_before_id); })); },
     "GET", "/admin/audit?limit=50&before_id=42", "", "{}", "0"},
    {"audit, no cursor", [](DevApi& d, Done done) { d.audit("\t", -1, shown<AuditPage>(done, [](auto& p) {
         return std::to_string(p.items.size()); })); },
     "GET", "/admin/audit?limit=50", "", "", "0"},
};

inline const Endpoint kWrites[] = {
    {"achievements set", [](DevApi& d, Done done) {
         d.putAchievements("g 1", {achievement("c", " Cee "), achievement("a", "A")},
             shown<std::vector<Achievement>>(done, [](auto& v) { return joined(v, [](const Achievement& a) { return a.key; }); })); },
     "PUT", "/dev/games/g%201/achievements",
     R"([{"description":"","hidden":false,"key":"c","name":"Cee","points":10,"server_authoritative":false,"sort_order":0},)"
     R"({"description":"","hidden":false,"key":"a","name":"A","points":10,"server_authoritative":false,"sort_order":1}])",
     R"({"items": [{"key": "c"}, {"key": "a"}]})", "c,a"},
    {"leaderboards set", [](DevApi& d, Done done) {
         Leaderboard b;
         b.key = "speed";
         b.name = "Speed";
         d.putLeaderboards("g1", {b}, shown<std::vector<Leaderboard>>(done, [](auto& v) { return std::to_string(v.size()); })); },
     "PUT", "/dev/games/g1/leaderboards",
     R"([{"aggregation":"best","anomaly_detection":true,"format":"integer","key":"speed","max_per_minute":30,)"
     R"("metric":"score","name":"Speed","order":"desc","period":"alltime","trust":"client"}])",
     R"([{"key": "speed"}])", "1"},
    {"products set", [](DevApi& d, Done done) {
         Product p;
         p.sku = "base";
         p.name = "Base";
         p.prices = {{"EUR", 999}};
         p.id = "never-sent";
         d.putProducts("g1", {p}, shown<std::vector<Product>>(done, [](auto& v) { return std::to_string(v.size()); })); },
     "PUT", "/dev/games/g1/products",
     R"([{"active":true,"kind":"game","name":"Base","prices":[{"amount":999,"currency":"EUR"}],"sku":"base","sort_order":0}])",
     "", "0"},
    {"rating modes set", [](DevApi& d, Done done) {
         d.putRatingModes("g1", {RatingMode{"duel", 32.0, 1500.5, 2, 2, ""}},
             shown<std::vector<RatingMode>>(done, [](auto& v) { return std::to_string(v.size()); })); },
     "PUT", "/dev/games/g1/rating-modes",
     R"([{"initial_rating":1500.5,"k_factor":32.0,"max_players":2,"min_players":2,"mode":"duel"}])", "[{}]", "1"},
    {"modes set, empty", [](DevApi& d, Done done) {
         d.putModes("g1", {}, shown<std::vector<GameMode>>(done, [](auto& v) { return std::to_string(v.size()); })); },
     "PUT", "/dev/games/g1/modes", "[]", R"({"items": []})", "0"},
    {"studio", [](DevApi& d, Done done) { d.createOrg(" acme ", " Acme Games ", "   ", "", shown<Org>(done, [](auto& o) {
         return o.id + ":" + o.slug; })); },
     "POST", "/dev/orgs", R"({"name":"Acme Games","slug":"acme"})", R"({"id": "o9", "slug": "acme"})", "o9:acme"},
    {"studio with contacts", [](DevApi& d, Done done) { d.createOrg("acme", "Acme", " https://acme.test ", " hi@acme.test ",
         shown<Org>(done, [](auto& o) { return o.website; })); },
     "POST", "/dev/orgs", R"({"contact_email":"hi@acme.test","name":"Acme","slug":"acme","website":"https://acme.test"})",
     R"({"id": "o9", "website": "https://acme.test"})", "https://acme.test"},
    {"member", [](DevApi& d, Done done) { d.setMember("o1", " @@kim ", " developer", shown<bool>(done, ok)); },
     "POST", "/dev/orgs/o1/members", R"({"handle":"@kim","role":" developer"})", R"({"status": "ignored"})", "true"},
    {"member, plain handle", [](DevApi& d, Done done) { d.setMember("o1", "kim ", "viewer", shown<bool>(done, ok)); },
     "POST", "/dev/orgs/o1/members", R"({"handle":"kim","role":"viewer"})", "", "true"},
    {"game creation", [](DevApi& d, Done done) { d.createGame(" o1", " my-game", " My Game ", shown<Game>(done, [](auto& g) {
         return g.id; })); },
     "POST", "/dev/games", R"({"name":"My Game","org_id":" o1","slug":" my-game"})", R"({"id": "g7"})", "g7"},
    {"game creation, odd answer", [](DevApi& d, Done done) { d.createGame("o1", "s", "n", shown<Game>(done, [](auto& g) {
         return g.id; })); },
     "POST", "/dev/games", R"({"name":"n","org_id":"o1","slug":"s"})", R"({"id": ""})", "error invalid_data: malformed game listing"},
    {"season", [](DevApi& d, Done done) { d.createSeason("g1", "speed", " Winter ", " 2026-12-01T00:00:00Z", "2027-01-01T00:00:00Z ",
         shown<json>(done, dumped)); },
     "POST", "/dev/games/g1/leaderboards/speed/seasons",
     R"({"ends_at":"2027-01-01T00:00:00Z","name":"Winter","starts_at":"2026-12-01T00:00:00Z"})", R"({"id": "s3"})", R"({"id":"s3"})"},
    {"release", [](DevApi& d, Done done) { d.createRelease("g1", "b1", "beta", 0, false, shown<Release>(done, [](auto& r) {
         return r.id + "/" + std::to_string(r.rollout_percent); })); },
     "POST", "/dev/games/g1/releases", R"({"build_id":"b1","channel":"beta","required":false,"rollout_percent":0})",
     R"({"id": "r5", "rollout_percent": 0})", "r5/0"},
    {"rollback", [](DevApi& d, Done done) { d.rollback("g1", "stable", "", shown<std::string>(done, [](auto& id) { return id; })); },
     "POST", "/dev/games/g1/releases/rollback", R"({"channel":"stable"})", R"({"rolled_back_release_id": 42})", "42"},
    {"rollback, blank platform", [](DevApi& d, Done done) { d.rollback("g1", "stable", " ", shown<std::string>(done, [](auto& id) {
         return "[" + id + "]"; })); },
     "POST", "/dev/games/g1/releases/rollback", R"({"channel":"stable","platform":" "})", "{}", "[]"},
    {"credential", [](DevApi& d, Done done) { d.createCredential("g1", " EU servers ", shown<NewCredential>(done, [](auto& c) {
         return c.client_id + ":" + c.client_secret; })); },
     "POST", "/dev/games/g1/credentials", R"({"name":"EU servers"})", R"({"client_id": "c2", "client_secret": "s3cr3t"})",
     "c2:s3cr3t"},
    {"held score", [](DevApi& d, Done done) { d.resolveScoreReview("g1", "sr 1", "approve", shown<json>(done, dumped)); },
     "POST", "/dev/games/g1/score-reviews/sr%201/resolve", R"({"action":"approve"})", "", "null"},
    {"announcement for a game", [](DevApi& d, Done done) { d.createAnnouncement("o1", "g1", " Patch ", " body ", "   ",
         shown<Announcement>(done, [](auto& a) { return a.id; })); },
     "POST", "/dev/announcements", R"({"body":" body ","game_id":"g1","title":"Patch"})", R"({"id": "a1"})", "a1"},
    {"announcement for nobody", [](DevApi& d, Done done) { d.createAnnouncement("", "", "T", "B", " https://x.test/n ",
         shown<Announcement>(done, [](auto& a) { return a.id; })); },
     "POST", "/dev/announcements", R"({"body":"B","org_id":"","title":"T","url":"https://x.test/n"})", "{}", ""},
    {"suspension", [](DevApi& d, Done done) { d.suspendUser("u1", " cheating ", shown<bool>(done, ok)); },
     "POST", "/admin/users/u1/suspend", R"({"reason":"cheating"})", "", "true"},
    {"restoration", [](DevApi& d, Done done) { d.restoreUser("u1", "", shown<bool>(done, ok)); },
     "POST", "/admin/users/u1/restore", R"({"reason":""})", "[1]", "true"},
    {"report", [](DevApi& d, Done done) { d.resolveReport("rp1", "dismissed", " no violation ", shown<bool>(done, ok)); },
     "POST", "/admin/reports/rp1/resolve", R"({"resolution":" no violation ","status":"dismissed"})", "", "true"},
};

} // namespace zg::test::endpoints
