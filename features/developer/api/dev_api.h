#pragma once
// The typed client of the developer and administrator endpoints. Every method sends one
// request through the developer session and hands its callback the typed result, or
// the request's zg::Error unchanged.
//
// Main thread only. A callback runs on the main thread exactly once while the session
// lives, possibly before the method returns: when the session refuses the call (not
// signed in) or when an identifier is refused. Identifiers placed in paths are sent as
// one percent-encoded segment each and are refused with (7, "invalid_id") before
// anything is sent when they are empty, hold a "/" or are "." or "..". Text placed in a
// query is percent-encoded; numbers are written in decimal.
//
// No request carries an Idempotency-Key, nothing is cached, and nothing here refers to
// the DevApi once a request is handed over, so it may be destroyed meanwhile.
#include "core/error.h"
#include "features/developer/records/administration.h"
#include "features/developer/records/configuration.h"
#include "features/developer/records/game.h"
#include "features/developer/records/operations.h"
#include "features/developer/records/scoring.h"
#include "features/developer/records/studio.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zg::features::developer {

class DevSession;

template <class T>
using DevCallback = std::function<void(Result<T>)>;

class DevApi {
public:
    // The session must outlive every request; the DevApi need not.
    explicit DevApi(DevSession& session) : session_(&session) {}

    // Reads, changes and removals.
    void orgs(DevCallback<std::vector<Org>> callback);
    // The slug is sent as typed, also when empty.
    void slugAvailable(const std::string& slug, DevCallback<SlugCheck> callback);
    void patchOrg(const std::string& org, nlohmann::json body, DevCallback<Org> callback);
    void members(const std::string& org, DevCallback<std::vector<Member>> callback);
    void removeMember(const std::string& org, const std::string& userId, DevCallback<bool> callback);
    // Entries that do not read as a game are skipped.
    void games(DevCallback<std::vector<Game>> callback);
    // "malformed game listing" when the answer is not a game.
    void game(const std::string& game, DevCallback<Game> callback);
    // `body` is a listingPatch; send nothing when it has no member.
    void patchGame(const std::string& game, nlohmann::json body, DevCallback<Game> callback);
    void categories(DevCallback<std::vector<Category>> callback);
    void achievements(const std::string& game, DevCallback<std::vector<Achievement>> callback);
    void leaderboards(const std::string& game, DevCallback<std::vector<Leaderboard>> callback);
    void seasons(const std::string& game, const std::string& key, DevCallback<std::vector<Season>> callback);
    void ratingModes(const std::string& game, DevCallback<std::vector<RatingMode>> callback);
    // Stably sorted by sort_order.
    void modes(const std::string& game, DevCallback<std::vector<GameMode>> callback);
    void products(const std::string& game, DevCallback<std::vector<Product>> callback);
    // The game's public store entry, editions then add-ons; none yet (404) is an empty list.
    void catalogProducts(const std::string& game, DevCallback<std::vector<CatalogProduct>> callback);
    // The newest 100 builds.
    void builds(const std::string& game, DevCallback<Page<Build>> callback);
    void releases(const std::string& game, DevCallback<std::vector<Release>> callback);
    void credentials(const std::string& game, DevCallback<std::vector<Credential>> callback);
    void revokeCredential(const std::string& game, const std::string& clientId, DevCallback<bool> callback);
    void metrics(const std::string& game, DevCallback<Metrics> callback);
    // At most 100; "status=" is always sent, empty when `status` is.
    void scoreReviews(const std::string& game, const std::string& status, DevCallback<Page<ScoreReview>> callback);
    void announcements(DevCallback<std::vector<Announcement>> callback);
    // Pages of 50. The search text is trimmed and left out when blank; the status is
    // sent as given and left out when empty.
    void adminUsers(const std::string& query, const std::string& status, int offset,
                    DevCallback<Page<AdminUser>> callback);
    void reports(const std::string& status, int offset, DevCallback<Page<Report>> callback);
    // The newest 50 events, or those older than `beforeId` when it is above 0; the
    // action filter is trimmed and left out when blank.
    void audit(const std::string& action, long long beforeId, DevCallback<AuditPage> callback);

    // Whole-set replacements: the list as it is now becomes the game's set; the answer
    // is the set as saved.
    void putAchievements(const std::string& game, const std::vector<Achievement>& list,
                         DevCallback<std::vector<Achievement>> callback);
    void putLeaderboards(const std::string& game, const std::vector<Leaderboard>& list,
                         DevCallback<std::vector<Leaderboard>> callback);
    void putProducts(const std::string& game, const std::vector<Product>& list,
                     DevCallback<std::vector<Product>> callback);
    void putRatingModes(const std::string& game, const std::vector<RatingMode>& list,
                        DevCallback<std::vector<RatingMode>> callback);
    void putModes(const std::string& game, const std::vector<GameMode>& list,
                  DevCallback<std::vector<GameMode>> callback);

    // Creations and actions, each one POST.
    void createOrg(const std::string& slug, const std::string& name, const std::string& website,
                   const std::string& contactEmail, DevCallback<Org> callback);
    // Invites, or changes the role of, the account with that handle ("@name" or "name").
    void setMember(const std::string& org, const std::string& handle, const std::string& role,
                   DevCallback<bool> callback);
    void createGame(const std::string& org, const std::string& slug, const std::string& name,
                    DevCallback<Game> callback);
    // Times as RFC 3339 text, sent trimmed and otherwise as given.
    void createSeason(const std::string& game, const std::string& key, const std::string& name,
                      const std::string& startsAt, const std::string& endsAt, DevCallback<nlohmann::json> callback);
    void createRelease(const std::string& game, const std::string& buildId, const std::string& channel,
                       int rolloutPercent, bool required, DevCallback<Release> callback);
    // The id of the release rolled back; an empty platform means every platform.
    void rollback(const std::string& game, const std::string& channel, const std::string& platform,
                  DevCallback<std::string> callback);
    // The only answer that carries the secret; it is handed on, never logged or kept.
    void createCredential(const std::string& game, const std::string& name, DevCallback<NewCredential> callback);
    void resolveScoreReview(const std::string& game, const std::string& reviewId, const std::string& action,
                            DevCallback<nlohmann::json> callback);
    // For the game when a game id is given, else for the studio.
    void createAnnouncement(const std::string& org, const std::string& game, const std::string& title,
                            const std::string& body, const std::string& link, DevCallback<Announcement> callback);
    void suspendUser(const std::string& userId, const std::string& reason, DevCallback<bool> callback);
    void restoreUser(const std::string& userId, const std::string& reason, DevCallback<bool> callback);
    void resolveReport(const std::string& reportId, const std::string& status, const std::string& resolution,
                       DevCallback<bool> callback);

private:
    DevSession* session_;
};

} // namespace zg::features::developer
