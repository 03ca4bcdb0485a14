#pragma once
// A started server whose developer side is called as the portal calls it: developer-audience
// sign-ins of the seeded accounts and JSON requests with their bearer tokens.
#include "tests/platform_server/server_fixture.h"

#include <map>
#include <string>

namespace zg::test {

struct DevTokens {
    std::string access;
    std::string refresh;
    std::string userId;
};

class DeveloperServerTest : public ServerTest {
protected:
    static constexpr const char* kStudio = "org_zenvar_demo";
    static constexpr const char* kGame = "g_skyforge";

    static nlohmann::json loginBody(const std::string& login, const std::string& password, const std::string& audience) {
        nlohmann::json body = {{"login", login}, {"password", password}, {"device_name", "Test PC"}, {"platform", "linux-x64"}};
        if (!audience.empty()) body["audience"] = audience;
        return body;
    }

    // Signs in with the developer audience (or another), once per login and audience.
    DevTokens signInAs(const std::string& login, const std::string& audience = "developer") {
        std::string key = login + "|" + audience;
        if (auto it = signedIn_.find(key); it != signedIn_.end()) return it->second;
        auto r = http->post("/v1/auth/login", loginBody(login, server->demoPassword(), audience));
        EXPECT_EQ(r.status, 200) << login << ": " << r.body;
        nlohmann::json j = r.json();
        DevTokens tokens{j.value("access_token", ""), j.value("refresh_token", ""), j["user"].value("id", "")};
        signedIn_[key] = tokens;
        return tokens;
    }
    std::string tokenOf(const std::string& login) { return signInAs(login).access; }

    TestResponse call(const std::string& method, const std::string& path, const std::string& token,
                      const nlohmann::json& body = nullptr) {
        std::map<std::string, std::string> headers;
        if (!token.empty()) headers["Authorization"] = "Bearer " + token;
        return http->send(method, path, body.is_null() ? std::string() : body.dump(), headers);
    }
    TestResponse get(const std::string& path, const std::string& login = "devlead") { return call("GET", path, tokenOf(login)); }

    // A fresh account, verified, without roles or studios.
    std::string createStranger(const std::string& handle) {
        zg::tools::AccountSpec spec;
        spec.email = handle + "@example.test";
        spec.handle = handle;
        spec.password = server->demoPassword();
        auto id = server->createAccount(spec);
        EXPECT_TRUE(id) << (id ? "" : id.error().message);
        return id ? *id : std::string();
    }

private:
    std::map<std::string, DevTokens> signedIn_;
};

} // namespace zg::test
