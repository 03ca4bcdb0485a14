/*
 * Walks orders through the sandbox shop over HTTP: a checkout call creates an order, its
 * checkout_url leads to a page, and a POST to that page's pay or cancel path settles it. The first
 * test follows a purchase to its library entry and a refused second purchase; the second covers
 * cancelling, a free product and refusals. The API calls carry a token, while the page calls are
 * sent without one.
 */
#include "tests/platform_server/server_fixture.h"

namespace zg::test {
namespace {

class Commerce : public ServerTest {};

TEST_F(Commerce, CheckoutOpensASandboxOrderThatPayingFulfils) {
    std::string token = demoToken();
    std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + token}, {"Idempotency-Key", "aaaabbbbccccddddeeeeffff00001111"}};
    // Serialised once, so the resend below carries the same bytes and the same Idempotency-Key.
    std::string body = nlohmann::json{{"product_id", "prod_g_hollow"}, {"currency", "EUR"}}.dump();
    auto r = http->send("POST", "/v1/commerce/checkout", body, headers);
    ASSERT_EQ(r.status, 201) << r.body;
    nlohmann::json order = r.json();
    EXPECT_EQ(order["status"], "pending");
    EXPECT_EQ(order["provider"], "sandbox");
    EXPECT_EQ(order["product_id"], "prod_g_hollow");
    EXPECT_EQ(order["items"][0]["game_id"], "g_hollow");
    // Amounts are in minor units: 2999 here is the 29.99 EUR shown on the page.
    EXPECT_EQ(order["total"]["amount"], 2999);
    EXPECT_EQ(order["total"]["currency"], "EUR");
    EXPECT_FALSE(order.contains("user_id"));
    std::string url = order["checkout_url"];
    // An ASSERT, since the next step cuts the base address off by length and needs it to be a
    // prefix.
    ASSERT_EQ(url.rfind(server->baseUrl() + "/checkout/", 0), 0u) << url;
    // The resend of the same call is the same order.
    EXPECT_EQ(http->send("POST", "/v1/commerce/checkout", body, headers).json()["id"], order["id"]);

    std::string path = url.substr(server->baseUrl().size());
    auto pageAnswer = http->send("GET", path);
    EXPECT_EQ(pageAnswer.status, 200);
    EXPECT_NE(pageAnswer.body.find("id=\"pay\""), std::string::npos);
    EXPECT_NE(pageAnswer.body.find("29.99 EUR"), std::string::npos);

    // Connected before the payment so that the event it triggers is not missed.
    TestEvents events(server->port(), token);
    auto paid = http->send("POST", path + "/pay");
    EXPECT_NE(paid.body.find("Payment complete"), std::string::npos);
    EXPECT_EQ(http->get("/v1/commerce/orders/" + order["id"].get<std::string>(), token).json()["status"], "paid");
    EXPECT_TRUE(events.waitFor("entitlement.changed"));
    bool owned = false;
    nlohmann::json list1 = http->get("/v1/library", token).json()["items"];
    for (const auto& item : list1) owned |= item["game"]["id"] == "g_hollow";
    EXPECT_TRUE(owned);
    // Paying twice changes nothing; cancelling a paid order neither.
    http->send("POST", path + "/cancel");
    EXPECT_EQ(server->order(order["id"])["status"], "paid");
    EXPECT_EQ(http->get("/v1/commerce/orders", token).json()["items"][0]["id"], order["id"]);

    auto again = http->post("/v1/commerce/checkout", {{"product_id", "prod_g_hollow"}, {"currency", "EUR"}}, token);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.errorCode(), "already_owned");
}

TEST_F(Commerce, CancelFreeGamesAndRefusals) {
    std::string token = demoToken();
    auto order = http->post("/v1/commerce/checkout", {{"product_id", "prod_g_velocity"}, {"currency", "EUR"}}, token).json();
    std::string path = order["checkout_url"].get<std::string>().substr(server->baseUrl().size());
    http->send("POST", path + "/cancel");
    EXPECT_EQ(http->get("/v1/commerce/orders/" + order["id"].get<std::string>(), token).json()["status"], "cancelled");
    // The first outcome stands: paying after a cancel leaves the order cancelled.
    http->send("POST", path + "/pay");
    EXPECT_EQ(server->order(order["id"])["status"], "cancelled");

    auto other = server->createAccount({"free@zenvar.test", "a long password", "freebie", ""});
    auto tokens = server->signIn("freebie", "a long password");
    ASSERT_TRUE(tokens);
    auto free = http->post("/v1/commerce/checkout", {{"product_id", "prod_g_starter"}, {"currency", "EUR"}}, tokens->accessToken).json();
    EXPECT_EQ(free["status"], "fulfilled");
    // The new account's single entry is the free game, granted without a visit to the pay page.
    EXPECT_EQ(http->get("/v1/library", tokens->accessToken).json()["items"].size(), 1u);

    // The refusals differ by cause. The third id merely begins with a real product id and must not
    // match it, and the last product needs a base game this account lacks.
    struct Case {
        std::string product, currency;
        int status;
        std::string code;
    } cases[] = {
        {"prod_nothing", "EUR", 404, "product_not_found"},
        {"prod_g_hollow", "USD", 400, "unsupported_currency"},
        {"prod_g_hollow_nothing", "EUR", 404, "product_not_found"},
        {"prod_g_skyforge_stormfront", "EUR", 409, "base_game_required"},
    };
    for (const Case& c : cases) {
        auto r = http->post("/v1/commerce/checkout", {{"product_id", c.product}, {"currency", c.currency}}, tokens->accessToken);
        EXPECT_EQ(r.status, c.status) << c.product;
        EXPECT_EQ(r.errorCode(), c.code) << c.product;
    }
    // Another account's order answers 404, as if it did not exist.
    EXPECT_EQ(http->get("/v1/commerce/orders/" + order["id"].get<std::string>(), tokens->accessToken).status, 404);
    EXPECT_EQ(http->send("GET", "/checkout/ord_unknown").status, 404);
}

} // namespace
} // namespace zg::test
