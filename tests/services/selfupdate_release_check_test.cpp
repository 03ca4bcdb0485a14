// The release check against the local platform server's site state.
#include "services/selfupdate/release.h"
#include "core/sha256.h"
#include "core/text.h"
#include "tests/services/selfupdate_fixture.h"
#include "tools/platform-server/signing_key.h"

#include <gtest/gtest.h>

namespace {

using zg::tools::LauncherReleaseSpec;
using Signing = zg::tools::LauncherReleaseSpec::Signing;
using zg::services::selfupdate::pickRelease;
using zg::services::selfupdate::Release;

// Builds a release whose archive bytes follow from its version, so a test can work out the
// expected size and hash itself: version 0.1.3 gives "archive of 0.1.3", 16 bytes.
LauncherReleaseSpec spec(std::string version, std::string platform = "linux-x64", Signing signing = Signing::Trusted) {
    LauncherReleaseSpec s;
    s.version = std::move(version);
    s.platform = std::move(platform);
    // Reads the version from `s`, because the parameter has already been moved from.
    s.archive = "archive of " + s.version;
    s.signing = signing;
    return s;
}

class ReleaseCheck : public zg::test::SelfUpdateTest {};

TEST_F(ReleaseCheck, OffersOnlyANewerSignedReleaseForThisHost) {
    struct Case {
        const char* what;
        std::vector<LauncherReleaseSpec> published;
        std::string expected;  // empty: no update
    };
    // The expectations rest on the updater running as 0.1.2. In the numeric case 0.1.10 must beat
    // 0.1.9, although it sorts lower as text, and it stands in the middle so that taking the first
    // or last entry fails too.
    const std::vector<Case> cases = {
        {"nothing published", {}, ""},
        {"newer", {spec("0.1.3")}, "0.1.3"},
        {"same", {spec("0.1.2")}, ""},
        {"older", {spec("0.1.1")}, ""},
        {"other platform", {spec("0.2.0", "windows-x64")}, ""},
        {"unsigned", {spec("0.2.0", "linux-x64", Signing::Unsigned)}, ""},
        {"signed by an unknown key", {spec("0.2.0", "linux-x64", Signing::UnknownKey)}, ""},
        {"newest of several, numerically", {spec("0.1.4"), spec("0.1.10"), spec("0.1.9")}, "0.1.10"},
        {"a refused newer entry does not hide a signed one",
         {spec("0.3.0", "linux-x64", Signing::UnknownKey), spec("0.1.5")},
         "0.1.5"},
        {"pre-release of the running version", {spec("0.1.2-rc1")}, ""},
    };
    auto updater = makeUpdater();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server keeps its releases between cases, so each case starts from an empty list.
        server->clearLauncherReleases();
        for (const auto& s : c.published) server->publishLauncherRelease(s);
        auto result = updater->checkForRelease();
        // The result has two layers: the outer one says whether the check itself worked, the inner
        // optional whether there is an update. Finding nothing to install is a success with an
        // empty optional, not an error.
        ASSERT_TRUE(result) << result.error().message;
        if (c.expected.empty()) {
            // The message dereferences the optional, which is fine because it is evaluated only
            // when the expectation fails, that is, when a release is present.
            EXPECT_FALSE(result->has_value()) << (*result)->version;
            continue;
        }
        ASSERT_TRUE(result->has_value());
        const Release& r = **result;
        EXPECT_EQ(r.version, c.expected);
        EXPECT_EQ(r.platform, "linux-x64");
        EXPECT_EQ(r.url, server->baseUrl() + "/downloads/launcher/zenvar-games-" + c.expected + "-linux-x64.zip");
        EXPECT_EQ(r.size_bytes, ("archive of " + c.expected).size());
        EXPECT_EQ(r.sha256, zg::sha256Hex("archive of " + c.expected));
    }
}

TEST_F(ReleaseCheck, ServerAnswersThatAreNotAReleaseList) {
    auto updater = makeUpdater();
    server->failNext("/v1/site/state", 1, 503);
    auto unavailable = updater->checkForRelease();
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(),
              zg::Error(zg::Error::Kind::Server, "http_error", "update check failed (HTTP 503)", 503));

    // A dropped request brings no HTTP status, so the error must be of the Network kind, unlike
    // the 503 above, which is a Server error carrying its status.
    server->dropNext("/v1/site/state");
    auto cut = updater->checkForRelease();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, zg::Error::Kind::Network);

    zg::services::selfupdate::UpdaterConfig twoSlashes = config();
    twoSlashes.apiBase += "//";
    zg::services::selfupdate::Updater slashes(*transport, *launcher, twoSlashes);
    // Earlier checks used the same path, so only the difference counts. The rise by one shows that
    // the extra slashes in the base did not change the requested path.
    const int before = server->requestCount("/v1/site/state");
    EXPECT_TRUE(slashes.checkForRelease());
    EXPECT_EQ(server->requestCount("/v1/site/state"), before + 1);
}

// The document rules, without a server: shapes, field checks and the URL rule.
TEST(ReleasePick, EntryChecks) {
    zg::tools::SigningKey signer;
    std::string error;
    ASSERT_TRUE(signer.loadOrCreate({}, error)) << error;
    zg::services::TrustedKey trusted;
    trusted.keyId = signer.keyId();
    std::copy(signer.publicKey().begin(), signer.publicKey().end(), trusted.publicKey.begin());
    const std::string hex = std::string(64, 'a');
    // A well-formed entry signed over what it announces; `change` then edits it unsigned.
    auto entry = [&](std::function<void(nlohmann::json&)> change, bool resign = true) {
        nlohmann::json e = {{"platform", "linux-x64"}, {"version", "2.0"}, {"url", "https://h/x.zip"},
                            {"sha256", hex},           {"size_bytes", 100}};
        // The edit runs before signing, so the signature matches the edited entry and a refusal
        // comes from the field check under test, not from a bad signature.
        change(e);
        if (resign) {
            // A size of any JSON type must yield a number to sign: 100 stays 100, while -5, 12.5,
            // "100" and null all become 0.
            std::uint64_t size = e["size_bytes"].is_number_unsigned() ? e["size_bytes"].get<std::uint64_t>()
                                 : e["size_bytes"].is_number_integer() ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, e["size_bytes"].get<std::int64_t>()))
                                                                       : 0;
            // The signed text takes in platform, version, size and lower-cased digest. The URL is
            // not part of it.
            const std::string text = zg::services::selfupdate::releaseSigningText(
                "linux-x64", e["version"].is_string() ? e["version"].get<std::string>() : "", size,
                zg::toLower(e["sha256"].is_string() ? e["sha256"].get<std::string>() : ""));
            e["key_id"] = signer.keyId();
            e["signature"] = zg::base64Encode(signer.sign(zg::asBytes(text)));
        }
        return nlohmann::json{{"launcher", {{"downloads", nlohmann::json::array({e})}}}};
    };
    // The running version is 1.0, so the default entry's 2.0 counts as newer and only the edited
    // field can decide the outcome.
    auto picked = [&](const nlohmann::json& doc, bool allowHttp = false) {
        return pickRelease(doc, "linux-x64", "1.0", allowHttp, {trusted}).has_value();
    };
    EXPECT_TRUE(picked(entry([](auto&) {})));
    EXPECT_FALSE(pickRelease(entry([](auto&) {}), "linux-x64", "1.0", false, {}));  // no trusted keys
    EXPECT_FALSE(picked(nlohmann::json::array()));
    EXPECT_FALSE(picked(nlohmann::json{{"launcher", {{"downloads", nlohmann::json::object()}}}}));
    // What the signature covers cannot be changed afterwards.
    auto altered = entry([](auto&) {});
    // The edit comes after signing: the signature still stands for 2.0 while the entry announces
    // 3.0.
    altered["launcher"]["downloads"][0]["version"] = "3.0";
    EXPECT_FALSE(picked(altered));
    for (auto size : {nlohmann::json(0), nlohmann::json(-5), nlohmann::json(12.5), nlohmann::json("100"), nlohmann::json()})
        EXPECT_FALSE(picked(entry([&](auto& e) { e["size_bytes"] = size; }))) << size.dump();
    // The literal 100u is stored as an unsigned JSON number, whereas the default 100 is a signed
    // one; both must be accepted.
    EXPECT_TRUE(picked(entry([](auto& e) { e["size_bytes"] = 100u; })));
    // One digit short, one too many, and the right length with a character that is not
    // hexadecimal.
    for (const std::string& digest : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
        EXPECT_FALSE(picked(entry([&](auto& e) { e["sha256"] = digest; })));
    // An upper-case digest is accepted because the signature covers its lower-case form, and the
    // release returned carries the lower-case digest.
    auto upper = entry([](auto& e) { e["sha256"] = std::string(64, 'A'); });
    ASSERT_TRUE(pickRelease(upper, "linux-x64", "1.0", false, {trusted}));
    EXPECT_EQ(pickRelease(upper, "linux-x64", "1.0", false, {trusted})->sha256, hex);
    // The same plain HTTP entry is refused or accepted depending on the flag alone.
    auto plain = entry([](auto& e) { e["url"] = "http://127.0.0.1/x.zip"; });
    EXPECT_FALSE(picked(plain, false));
    EXPECT_TRUE(picked(plain, true));
    // Each of these versions is correctly signed and still refused: separators, dots alone, a
    // trailing dot or space, and the empty string.
    for (const char* version : {"1/2", "1\\2", "..", "2.0.", "2.0 ", ""})
        EXPECT_FALSE(picked(entry([&](auto& e) { e["version"] = version; }))) << version;
    EXPECT_FALSE(picked(entry([](auto& e) { e["version"] = std::string(261, '9'); })));
}

TEST(ReleasePick, LocationAndPlatforms) {
    using zg::services::selfupdate::locateApp;
    auto flat = locateApp("/opt/zg/zenvar-games");
    EXPECT_EQ(flat.root, "/opt/zg");
    EXPECT_EQ(flat.relativeExe, "zenvar-games");
    EXPECT_FALSE(flat.bundle);
    // For a bundle the root is the .app folder, not the executable's own folder, so the relative
    // path keeps Contents/MacOS. The same layout under a folder without the .app suffix is no
    // bundle.
    auto bundle = locateApp("/Apps/Z.app/Contents/MacOS/z");
    EXPECT_EQ(bundle.root, "/Apps/Z.app");
    EXPECT_EQ(bundle.relativeExe, "Contents/MacOS/z");
    EXPECT_TRUE(bundle.bundle);
    EXPECT_FALSE(locateApp("/Apps/Z/Contents/MacOS/z").bundle);
    // The order matters in this comparison: the host's own platform comes first, then the x64
    // build it also accepts. Linux x64 has no such second choice.
    EXPECT_EQ(zg::services::selfupdate::releasePlatforms("windows-arm64"),
              (std::vector<std::string>{"windows-arm64", "windows-x64"}));
    EXPECT_EQ(zg::services::selfupdate::releasePlatforms("linux-x64"), std::vector<std::string>{"linux-x64"});
}

} // namespace
