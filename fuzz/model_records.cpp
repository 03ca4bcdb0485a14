// Every reader of a platform record, fed the way the API facade feeds it: the answer's text
// through the JSON reader, then one record, or a list answer {"items": [...]} (or a bare
// array where the platform may send one). The first byte picks the reader and the shape.
#include "fuzz/fuzz_support.h"
#include "model/achievement.h"
#include "model/cloud_saves.h"
#include "model/game_detail.h"
#include "model/game_summary.h"
#include "model/items.h"
#include "model/leaderboard.h"
#include "model/library_item.h"
#include "model/order.h"
#include "model/release.h"
#include "model/review.h"
#include "model/series.h"
#include "model/social.h"
#include "model/user.h"
#include "services/detail/api_adapters.h"

#include <vector>

namespace {

using Reader = zg::fuzz::AnswerReader;

// One record from the whole answer, or the list answer of such records.
template <class Parse>
Reader record(Parse parse) {
    return [parse](const nlohmann::json& answer) { (void)parse(answer); };
}
template <class Parse>
Reader list(Parse parse) {
    return [parse](const nlohmann::json& answer) {
        if (answer.is_array()) {
            nlohmann::json wrapped = nlohmann::json::object();
            wrapped["items"] = answer;
            (void)zg::model::parseItems(wrapped, parse);
        } else {
            (void)zg::model::parseItems(answer, parse);
        }
    };
}

const std::vector<Reader>& readers() {
    namespace m = zg::model;
    namespace d = zg::services::detail;
    static const std::vector<Reader> all = {
        record(m::parseAchievement), list(m::parseAchievement), list(m::parseRecentAchievement),
        record(m::parseCloudSaves), record(m::parseGameDetail), record(m::parsePrice), record(m::parseGameSummary),
        list(m::parseGameSummary), record(m::parseProduct), list(m::parseProduct), list(m::parseLeaderboardDef),
        record(m::parseLeaderboardEntry), record(m::parseLeaderboardPage), list(m::parseLibraryItem),
        record(m::parseOrder), list(m::parseOrder), record(m::parseRelease), record(m::parseManifestEnvelope),
        list(m::parseReview), record(m::parseReview), record(m::parseSeries), list(m::parseSeries),
        record(m::parseCategories), record(m::parsePresence), list(m::parseFriend), record(m::parseFriendRequests),
        list(m::parseNotification), list(m::parseAnnouncement), record(m::parsePlayer), record(m::parsePrivacy),
        record(m::parseUser), list(m::parseSessionInfo), list(m::parseEntitlement), list(d::readBlockedPlayer),
        list(d::readCategoryPair), list(d::readWishlistProductId), record(d::readCatalogPage),
        record([](const nlohmann::json& a) { return d::readCheckoutAnswer(a, "prod_fuzz"); }),
        record(d::readFriendRequestAnswer), record(d::readPlaySessionAnswer),
        record([](const nlohmann::json& a) { return d::readPrivacyAnswer(a, zg::model::Privacy{}); }),
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zg::fuzz::readAnswer(data, size, readers());
    return 0;
}
