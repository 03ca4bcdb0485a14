// Every developer API endpoint: the request as the transport receives it (method, path
// with its encoded segments and query, exact body) and its answer read into the result.
#include "tests/developer/dev_fixture.h"
#include "tests/developer/endpoint_table.h"

#include <algorithm>
#include <span>

using namespace zg;
using namespace zg::test;
using namespace zg::features::developer;
using nlohmann::json;

namespace {

using namespace zg::test::endpoints;

// Drives the API methods of `dev` against a scripted transport and checks both ends of a call: the
// request the transport recorded and the result given to the callback. The table and shape tests
// go through run(), which installs the endpoint's answer, starts the call and pumps the main loop
// until its text is in. Tests of refused and signed-out calls do not pump, because those results
// must be there when the call returns. Tests that expect a request to leave call signedIn() first,
// which also empties the transport's record.
class DevApiRequests : public DevFixture {
protected:
    // Runs one endpoint against the scripted platform and gives its result text.
    std::string run(const Endpoint& e) {
        // The route must be spelled exactly as platformAnswer() builds it from the request. A
        // scripted route is found before the bearer token is looked at, so a wrong token shows
        // only in the header checks of the tests. The lambda keeps a reference to `e`, which
        // callers take from arrays that outlive this call.
        answerWith(std::string(e.method) + " " + e.path, [&e](const SentRequest&) {
            // An empty answer in the table stands for a 204 without a body, any other text for a
            // 200 with exactly that body.
            return std::string(e.answer).empty() ? answer(204) : answer(200, e.answer);
        });
        std::optional<std::string> result;
        e.invoke(*dev, [&](std::string r) { result = std::move(r); });
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function must
        // return a string. After a timeout "no answer" makes the caller's comparison fail as well.
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or("no answer");
    }
};

} // namespace

TEST_F(DevApiRequests, EveryEndpointAsTheTransportIsAskedToSendIt) {
    signedIn();
    // The spans give two separate arrays one type, so a single loop covers the reads and the
    // writes.
    for (std::span<const Endpoint> table : {std::span<const Endpoint>(kReads), std::span<const Endpoint>(kWrites)}) {
        for (const Endpoint& e : table) {
            SCOPED_TRACE(e.name);
            transport.clear();
            EXPECT_EQ(run(e), e.result);
            const auto sent = transport.sent();
            // Exactly one request also rules out a resend. ASSERT, because sent[0] below needs an
            // element; a failure here ends the whole test, not just this entry.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].method, e.method);
            EXPECT_EQ(sent[0].path(), e.path);
            EXPECT_EQ(sent[0].body, e.body);
            // The header is present exactly when there is a body: a POST with
            // {"name":"n","slug":"s"} has it, a GET with an empty body does not.
            EXPECT_EQ(sent[0].header("Content-Type").has_value(), std::string(e.body).size() > 0);
            // signedIn() makes the platform issue its first token pair, number 1, and no answer in
            // the tables may lead to a refresh that would replace it.
            EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
            EXPECT_FALSE(sent[0].header("Idempotency-Key"));
        }
    }
}

// Only what would make the transport ask for another path is refused: an empty segment
// and the dot segments, which are folded away before the request leaves.
TEST_F(DevApiRequests, EmptyAndDotIdentifiersAreRefusedBeforeSending) {
    // Signed in on purpose: otherwise the calls would be refused with not_signed_in and the
    // identifier check would not show.
    signedIn();
    const Error refused(Error::Kind::InvalidData, "invalid_id", "The item's identifier is missing or not valid.");
    for (const std::string id : {"", ".", ".."}) {
        SCOPED_TRACE("id [" + id + "]");
        // A list and not one optional, so a callback that ran twice would be seen as a fifth
        // entry.
        std::vector<Result<bool>> removals;
        dev->removeMember("o1", id, [&](Result<bool> r) { removals.push_back(r); });
        dev->removeMember(id, "u1", [&](Result<bool> r) { removals.push_back(r); });
        dev->revokeCredential("g1", id, [&](Result<bool> r) { removals.push_back(r); });
        dev->suspendUser(id, "spam", [&](Result<bool> r) { removals.push_back(r); });
        std::optional<Result<Metrics>> metrics;
        dev->metrics(id, [&](Result<Metrics> r) { metrics = r; });
        std::optional<Result<std::vector<Season>>> seasons;
        dev->seasons("g1", id, [&](auto r) { seasons = r; });
        // No pump comes before this line, so four results mean that each callback ran inside its
        // own call. The bad identifier stands in turn for a member, a studio, a credential and a
        // user.
        ASSERT_EQ(removals.size(), 4u) << "answered before the call returns";
        for (const auto& r : removals) EXPECT_EQ(r.error(), refused);
        ASSERT_TRUE(metrics && seasons);
        EXPECT_EQ(metrics->error(), refused);
        EXPECT_EQ(seasons->error(), refused);
    }
    // The record is not cleared between rounds, so this covers 3 identifiers times 6 calls.
    EXPECT_TRUE(transport.sent().empty());
}

// Any other identifier is sent as typed, untrimmed, as one percent-encoded segment.
TEST_F(DevApiRequests, OtherIdentifiersAreSentEncodedAsOneSegment) {
    signedIn();
    // A slash in an identifier becomes %2F and cannot open a new segment. That is why "a/../b" may
    // keep its dots: as "a%2F..%2Fb" it is one segment, not a dot segment. The last entry is one
    // character of two UTF-8 bytes, and each byte is encoded on its own.
    const struct {
        std::string id;
        const char* segment;
    } cases[] = {
        {"a b/c", "a%20b%2Fc"}, {"/", "%2F"}, {"../metrics", "..%2Fmetrics"}, {"a/../b", "a%2F..%2Fb"},
        {" g1 ", "%20g1%20"}, {"...", "..."}, {"\xC3\xA4", "%C3%A4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id [" + c.id + "]");
        transport.clear();
        // Both answers are registered under the encoded form, since routes are matched against the
        // path as sent.
        answerWith(std::string("GET /dev/games/") + c.segment + "/metrics", [](const SentRequest&) { return answer(200, "{}"); });
        answerWith(std::string("GET /dev/games/g1/leaderboards/") + c.segment + "/seasons",
                   [](const SentRequest&) { return answer(200, "[]"); });
        std::optional<Result<Metrics>> metrics;
        dev->metrics(c.id, [&](Result<Metrics> r) { metrics = r; });
        std::optional<Result<std::vector<Season>>> seasons;
        dev->seasons("g1", c.id, [&](auto r) { seasons = r; });  // a board key
        ASSERT_TRUE(pumpUntil([&] { return metrics.has_value() && seasons.has_value(); }));
        EXPECT_TRUE(metrics->has_value());
        EXPECT_TRUE(seasons->has_value());
        // The two requests leave on their own threads, in either order.
        std::vector<std::string> paths;
        for (const auto& request : transport.sent()) paths.push_back(request.path());
        std::ranges::sort(paths);
        std::vector<std::string> expected = {std::string("/dev/games/") + c.segment + "/metrics",
                                             std::string("/dev/games/g1/leaderboards/") + c.segment + "/seasons"};
        // Sorted like `paths`, so the comparison does not depend on how a segment happens to sort
        // against "g1".
        std::ranges::sort(expected);
        EXPECT_EQ(paths, expected);
    }
}

TEST_F(DevApiRequests, AnswersOfUnexpectedShapesAndErrors) {
    signedIn();
    // A missing body or a record of the wrong shape gives an empty list or default fields, except
    // for a game, which is refused as invalid_data. A bare array is taken as a list just like the
    // {"items": []} of the default answers. Text that is no JSON at all is an error for the
    // caller.
    const Endpoint cases[] = {
        {"empty list answer", [](DevApi& d, Done done) { d.members("o1", shown<std::vector<Member>>(done, [](auto& v) {
             return std::to_string(v.size()); })); }, "GET", "/dev/orgs/o1/members", "", "", "0"},
        {"record from an array", [](DevApi& d, Done done) { d.metrics("g1", shown<Metrics>(done, [](auto& m) {
             return std::to_string(m.owners); })); }, "GET", "/dev/games/g1/metrics", "", "[1, 2]", "0"},
        {"empty record answer", [](DevApi& d, Done done) { d.createOrg("s", "n", "", "", shown<Org>(done, [](auto& o) {
             return "[" + o.id + "]"; })); }, "POST", "/dev/orgs", R"({"name":"n","slug":"s"})", "", "[]"},
        {"game from nothing", [](DevApi& d, Done done) { d.game("g1", shown<Game>(done, [](auto& g) { return g.id; })); },
         "GET", "/dev/games/g1", "", "", "error invalid_data: malformed game listing"},
        {"list from an array", [](DevApi& d, Done done) { d.orgs(shown<std::vector<Org>>(done, [](auto& v) {
             return std::to_string(v.size()); })); }, "GET", "/dev/orgs", "", R"([{"id": "o1"}])", "1"},
        {"not JSON", [](DevApi& d, Done done) { d.orgs(shown<std::vector<Org>>(done, [](auto&) { return "?"; })); },
         "GET", "/dev/orgs", "", "<html>", "error invalid_json: Server sent malformed JSON"},
    };
    // Only the result text is compared here. Method and path still count, because run() registers
    // the answer under them, but the body column is not looked at.
    for (const Endpoint& e : cases) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(run(e), e.result);
    }

    // For the store listing a 404 means that there are no products and becomes an empty list,
    // while a 500 must stay an error and not pass for an empty store.
    const struct {
        platform::HttpResponse answer;
        const char* result;
    } storeAnswers[] = {
        {answer(404), "empty"},
        {errorAnswer(500, "internal", "Something broke"), "error internal: Something broke"},
    };
    for (const auto& a : storeAnswers) {
        answerWith("GET /catalog/games/g1", [&](const SentRequest&) { return a.answer; });
        std::optional<std::string> result;
        dev->catalogProducts("g1", shown<std::vector<CatalogProduct>>([&](std::string r) { result = r; }, [](auto& v) {
            return v.empty() ? std::string("empty") : std::string("items"); }));
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, a.result);
    }

    answerWith("POST /dev/orgs/o1/members", [](const SentRequest&) {
        return errorAnswer(409, "last_owner", "role: A studio needs at least one owner.");
    });
    std::optional<Result<bool>> refused;
    dev->setMember("o1", "kim", "viewer", [&](Result<bool> r) { refused = r; });
    ASSERT_TRUE(pumpUntil([&] { return refused.has_value(); }));
    // Code, message and status all arrive unchanged, including the "role: " at the start of the
    // message.
    EXPECT_EQ(refused->error(), Error(Error::Kind::Server, "last_owner", "role: A studio needs at least one owner.", 409));
}

TEST_F(DevApiRequests, SignedOutCallsAreAnsweredAtOnce) {
    std::vector<std::string> results;
    // signedIn() is not called and nothing is pumped: a list read, a list write and a plain yes/no
    // call must each answer before returning, in call order. A "?" would mean that a call had
    // succeeded.
    dev->games(shown<std::vector<Game>>([&](std::string r) { results.push_back(r); }, [](auto&) { return "?"; }));
    dev->putModes("g1", {}, shown<std::vector<GameMode>>([&](std::string r) { results.push_back(r); }, [](auto&) { return "?"; }));
    dev->resolveReport("r1", "resolved", "", shown<bool>([&](std::string r) { results.push_back(r); }, ok));
    EXPECT_EQ(results, std::vector<std::string>(3, "error not_signed_in: Not signed in"));
    EXPECT_TRUE(transport.sent().empty());
}

TEST_F(DevApiRequests, ResultsStillArriveAfterTheApiObjectIsGone) {
    signedIn();
    std::optional<std::string> result;
    dev->orgs(shown<std::vector<Org>>([&](std::string r) { result = r; }, [](auto& v) { return std::to_string(v.size()); }));
    // Only the API object goes; the session that carries the request lives on. The conversion from
    // JSON to a list must therefore not reach back into the DevApi. The "0" below is the size of
    // the default answer's empty item list.
    dev.reset();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "0");
}
