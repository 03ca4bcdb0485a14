#pragma once
// The passkey service over the client's sign-in stack and the local platform server, with
// the demo player signed in by password: each test brings the authenticator (a software one,
// or virtual security keys) and gets the ceremonies as plain calls that wait for their answer.
#include "platform/passkeys.h"
#include "services/passkey_service.h"
#include "tests/services/loopback_fixture.h"

#include <memory>
#include <optional>
#include <string>

namespace zg::test {

class PasskeyFixture : public LoopbackFixture {
protected:
    // Call from SetUp: `authenticator` must outlive the service.
    void startService(platform::Passkeys& authenticator) {
        service = std::make_unique<services::PasskeyService>(*api, *session, authenticator);
        ASSERT_TRUE(signIn(tools::LocalPlatformServer::kDemoEmail, server->demoPassword()));
    }
    void TearDown() override {
        service.reset();
        LoopbackFixture::TearDown();
    }

    template <class T, class Start>
    Result<T> await(Start start) {
        std::optional<Result<T>> got;
        start([&](Result<T> r) { got = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return got.has_value(); }));
        return got ? *got : Result<T>(fail(Error()));
    }
    Result<services::PasskeyInfo> registerPasskey(const std::string& label) {
        return await<services::PasskeyInfo>([&](auto done) { service->registerPasskey(label, nullptr, done); });
    }
    Result<model::User> passkeySignIn() {
        return await<model::User>([&](auto done) { service->signIn(nullptr, done); });
    }

    std::unique_ptr<services::PasskeyService> service;
};

} // namespace zg::test
