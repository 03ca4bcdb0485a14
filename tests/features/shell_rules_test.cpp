// The Shell's pure rules: server link resolution and the open policy, the order status
// table, the registration checks and the sign-in card's message clean-up.
#include "features/shell/auth_checks.h"
#include "features/shell/order_status.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"

#include <gtest/gtest.h>

namespace {

using namespace zg::features;

TEST(ServerUrls, ResolvesReferencesByTheStandardRules) {
    // The normal and abnormal examples of RFC 3986 section 5.4.
    std::string const base = "http://a/b/c/d;p?q";
    struct Case {
        char const* reference;
        char const* target;
    };
    Case const cases[] = {
        {"g:h", "g:h"},         {"g", "http://a/b/c/g"},       {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},  {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},  {"./", "http://a/b/c/"},        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"}, {"../..", "http://a/"},        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"}, {"/./g", "http://a/g"},   {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."}, {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (Case const& c : cases) EXPECT_EQ(resolveUri(base, c.reference), c.target) << c.reference;
}

TEST(ServerUrls, MediaPathsJoinTheApiBaseWithoutDoubleSlashesOrLostSegments) {
    // The slash between base and path may stand on either side, or be left out of the path, with
    // the same result.
    EXPECT_EQ(serverUrl("http://127.0.0.1:8080", "/media/cover.png"), "http://127.0.0.1:8080/media/cover.png");
    EXPECT_EQ(serverUrl("http://127.0.0.1:8080/", "media/cover.png"), "http://127.0.0.1:8080/media/cover.png");
    // The step up leaves the base's own /base/ segment, so the result sits directly under the
    // host.
    EXPECT_EQ(serverUrl("https://api.zenvar.test/base/", "../media/a.png"), "https://api.zenvar.test/media/a.png");
    // A reference starting with two slashes brings its own host and takes only the scheme from the
    // base.
    EXPECT_EQ(serverUrl("https://api.zenvar.test", "//cdn.zenvar.test/a.png"), "https://cdn.zenvar.test/a.png");
    // A relative address against a remote plain-http base stays unusable.
    EXPECT_EQ(serverUrl("http://api.zenvar.test", "/media/a.png"), "");
    // An empty path means no address at all, unlike resolveUri, which answers an empty reference
    // with the base.
    EXPECT_EQ(serverUrl("http://127.0.0.1:8080", ""), "");
}

TEST(ServerUrls, OnlySecureOrLoopbackLinksOpen) {
    struct Case {
        char const* url;
        bool openable;
    };
    Case const cases[] = {
        {"https://pay.zenvar.test/checkout/1", true},
        {"HTTPS://pay.zenvar.test/", true},
        {"http://127.0.0.1:8080/checkout/1", true},
        {"http://127.9.8.7/x", true},
        {"http://localhost:9000/", true},
        {"http://[::1]:9000/", true},
        {"http://pay.zenvar.test/checkout", false},
        {"http://127.0.0.1.evil.test/", false},
        {"http://127.0.0.1@evil.test/", false},
        {"http://evil.test@127.0.0.1/", true},
        {"http://128.0.0.1/", false},
        {"http://127.0.0.256/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https:///no-host", false},
        {"https://pay.zenvar.test/a b", false},
        {"https://pay.zenvar.test/\n", false},
        {"/relative/only", false},
        {"", false},
    };
    for (Case const& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.openable) << c.url;
}

TEST(OrderStatus, OneTableForWaitingAndLabels) {
    struct Case {
        char const* status;
        OrderOutcome outcome;
        char const* label;
    };
    // Matching is case-sensitive, and a status the table doesn't know counts as Open with the
    // label Processing. PAID and the empty string both end up there, so an unfamiliar answer is
    // neither a success nor a failure. Both spellings of cancelled are known.
    Case const cases[] = {
        {"fulfilled", OrderOutcome::Settled, "Completed"}, {"paid", OrderOutcome::Settled, "Paid"},
        {"pending", OrderOutcome::Open, "Waiting for payment"}, {"created", OrderOutcome::Open, "Waiting for payment"},
        {"failed", OrderOutcome::Ended, "Payment failed"},  {"canceled", OrderOutcome::Ended, "Cancelled"},
        {"cancelled", OrderOutcome::Ended, "Cancelled"},    {"expired", OrderOutcome::Ended, "Expired"},
        {"refunded", OrderOutcome::Ended, "Refunded"},      {"processing", OrderOutcome::Open, "Processing"},
        {"PAID", OrderOutcome::Open, "Processing"},         {"", OrderOutcome::Open, "Processing"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(orderOutcome(c.status), c.outcome) << c.status;
        EXPECT_EQ(orderStatusLabel(c.status), c.label) << c.status;
    }
}

TEST(RegistrationChecks, FirstProblemInFormOrder) {
    std::string const emailProblem = "Enter a valid email address, like you@example.com.";
    std::string const handleProblem = "Handles use 3 to 20 characters: lowercase letters, digits and underscores.";
    struct Case {
        char const* email;
        char const* handle;
        char const* display;
        char const* password;
        // Empty means that the form is accepted.
        std::string problem;
    };
    // The first row breaks several rules and must report only the email. Handles are tried at both
    // limits: 2 and 21 characters fail, 3 and 20 pass. A single space is enough for a display
    // name. Passwords are counted in characters, not bytes: five two-byte letters and five digits
    // make 10 and pass, while four and five make 9 and fail although they take 13 bytes. Those
    // literals are split before the digits because a hex escape would otherwise swallow them.
    Case const cases[] = {
        {"player.example.com", "x", "", "", emailProblem},
        {"@example.com", "good_handle", "Name", "long enough pw", emailProblem},
        {"player@example", "good_handle", "Name", "long enough pw", emailProblem},
        {"player@example.", "good_handle", "Name", "long enough pw", emailProblem},
        {"player@example.com", "ab", "Name", "long enough pw", handleProblem},
        {"player@example.com", "a23456789012345678901", "Name", "long enough pw", handleProblem},
        {"player@example.com", "Player", "Name", "long enough pw", handleProblem},
        {"player@example.com", "pl-ayer", "Name", "long enough pw", handleProblem},
        {"player@example.com", "pl ayer", "Name", "long enough pw", handleProblem},
        {"player@example.com", "abc", "", "long enough pw", "Choose a display name."},
        {"player@example.com", "a2345678901234567890", " ", "123456789", "Use a password with at least 10 characters."},
        {"player@example.com", "abc", " ", "1234567890", ""},
        {"player@example.com", "abc", "Name", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "12345", ""},
        {"player@example.com", "abc", "Name", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "12345", "Use a password with at least 10 characters."},
    };
    for (Case const& c : cases) {
        auto const problem = registrationProblem(c.email, c.handle, c.display, c.password);
        // An absent problem is compared as an empty string, to match the accepted rows.
        EXPECT_EQ(problem.value_or(""), c.problem) << c.email << " / " << c.handle;
    }
}

TEST(FriendlyMessage, DropsMachineCodesAndEndsSentences) {
    struct Case {
        char const* in;
        char const* out;
    };
    // A prefix before the colon is dropped when it is made of lowercase letters and underscores,
    // or is empty. A capital or a digit in it keeps the text whole: of the two 31-byte prefixes,
    // only the one without digits goes. What remains gets a capital first letter and a full stop,
    // unless it already ends in ! or ?. When nothing remains, as with "code: ", no full stop is
    // added.
    Case const cases[] = {
        {"", ""},
        {"invalid_credentials: wrong password", "Wrong password."},
        {"HTTP 503", "HTTP 503."},
        {"server said no", "Server said no."},
        {"Already done!", "Already done!"},
        {"Really?", "Really?"},
        {"code: ", ""},
        {": the sentence", "The sentence."},
        {"Bad_Code: kept whole", "Bad_Code: kept whole."},
        {"code2: kept whole", "Code2: kept whole."},
        {"a_very_long_machine_code_of_32by: kept", "A_very_long_machine_code_of_32by: kept."},
        {"a_machine_code_of_31_bytes_okay: dropped", "A_machine_code_of_31_bytes_okay: dropped."},
        {"a_machine_code_of_thirtyone_byt: dropped", "Dropped."},
        {"x", "X."},
    };
    for (Case const& c : cases) EXPECT_EQ(friendlyMessage(c.in), c.out) << c.in;
}

TEST(ClampTab, StoredTabStaysAmongTheTabsShown) {
    EXPECT_EQ(clampTab(0, 4), 0);
    EXPECT_EQ(clampTab(3, 4), 3);
    // The second argument is a count, so with 4 tabs the last valid index is 3 and a stored 4
    // falls back to it.
    EXPECT_EQ(clampTab(4, 4), 3);
    EXPECT_EQ(clampTab(7, 2), 1);
    EXPECT_EQ(clampTab(-1, 3), 0);
    // With no tabs the answer is 0, not -1, so it is never negative but also isn't the index of a
    // tab.
    EXPECT_EQ(clampTab(2, 0), 0);
}

} // namespace
