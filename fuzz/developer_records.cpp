// Every reader of a developer or admin record, fed the developer API's answers: the text
// through the JSON reader, then the reader the first byte picks.
#include "fuzz/fuzz_support.h"
#include "features/developer/records/administration.h"
#include "features/developer/records/configuration.h"
#include "features/developer/records/game.h"
#include "features/developer/records/operations.h"
#include "features/developer/records/scoring.h"
#include "features/developer/records/studio.h"

#include <vector>

namespace {

using Reader = zg::fuzz::AnswerReader;

// Feeds arbitrary JSON to the developer and admin record parsers to find input that makes one
// crash. The parsers take different arguments, so small wrappers turn each into the same callable,
// which drops the parsed result. The shared readAnswer then parses the text and calls the one
// entry that the first byte selects.
template <class Parse>
Reader reader(Parse parse) {
    return [parse](const nlohmann::json& answer) { (void)parse(answer); };
}

// The table is built on the first call and reused for later inputs, since building it each time
// would only slow the run.
const std::vector<Reader>& readers() {
    namespace dev = zg::features::developer;
    // Answer readers that take the request's result: an answer that arrived.
    auto answered = [](auto fromAnswer) {
        // The JSON is wrapped as a successful result, so these parsers are tried on answer
        // contents and not on a failed request.
        return [fromAnswer](const nlohmann::json& answer) {
            (void)fromAnswer(zg::Result<nlohmann::json>(answer));
        };
    };
    // Position decides which input reaches which parser: with 42 entries, a first byte of 45 picks
    // index 3, parseReportPage. Adding, removing or moving entries therefore changes what inputs
    // kept from earlier runs exercise. One byte can reach at most 256 entries.
    static const std::vector<Reader> all = {
        reader(dev::parseAdminUser), reader(dev::parseAdminUserPage), reader(dev::parseReport),
        reader(dev::parseReportPage), reader(dev::parseAuditEvent), reader(dev::parseAuditEvents),
        reader(dev::parseAuditPage), reader(dev::parseGameMode), reader(dev::parseGameModes),
        reader(dev::parseRatingMode), reader(dev::parseRatingModes), reader(dev::parseProduct),
        reader(dev::parseProducts), answered(dev::catalogProductsFromAnswer), reader(dev::parseGame),
        answered(dev::gameFromAnswer), answered(dev::gamesFromAnswer), reader(dev::parseRelease),
        reader(dev::parseReleases), reader(dev::parseBuild), reader(dev::parseBuildPage),
        reader(dev::parseCredentials), reader(dev::parseNewCredential), reader(dev::parseRollback),
        reader(dev::parseMetrics), reader(dev::parseScoreReview), reader(dev::parseScoreReviews),
        reader(dev::parseScoreReviewPage), reader(dev::parseAnnouncement), reader(dev::parseAnnouncements),
        reader(dev::parseAchievement), reader(dev::parseAchievements), reader(dev::parseLeaderboard),
        reader(dev::parseLeaderboards), reader(dev::parseSeasons), reader(dev::parseOrg), reader(dev::parseOrgs),
        reader(dev::parseMember), reader(dev::parseMembers), reader(dev::parseCategory),
        reader(dev::parseCategories), reader(dev::parseSlugCheck),
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zg::fuzz::readAnswer(data, size, readers());
    return 0;
}
