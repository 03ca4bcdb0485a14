// The words, orders and choices the Friends, Profile and Downloads pages work out.
#include "features/shell/download_text.h"
#include "features/shell/friend_presence.h"
#include "features/shell/notification_text.h"
#include "features/shell/profile_text.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace zg::features {
namespace {

// Feeds small hand-made models to free functions and compares the words, orders, icon names and
// numbers that come back; no shell or service is started. friendIn() and note() fill in just the
// fields a case needs, and namesInOrder() turns a sorted result into plain names so that a whole
// order is compared at once. Notification rows stand alone, while the download test changes one
// job step by step, so its expectations depend on the values set before them.
model::Friend friendIn(const std::string& name, const std::string& state) {
    model::Friend f;
    f.user.id = "u_" + name;
    f.user.display_name = name;
    f.presence.state = state;
    return f;
}

// The sort returns pointers, so the names are copied out here; a caller may pass a temporary list
// that dies with its expression.
std::vector<std::string> namesInOrder(const std::vector<model::Friend>& friends) {
    std::vector<std::string> names;
    for (const model::Friend* f : friendsInPresenceOrder(friends)) names.push_back(f->user.display_name);
    return names;
}

TEST(FriendPresence, ListOrderWordsAndOnlineCount) {
    // In-game comes first, then online, then away. The other three states share one last group,
    // and within a group names sort without regard to case: Alice before bob, then Eve, Fay, Gus.
    std::vector<model::Friend> friends = {friendIn("bob", "online"),  friendIn("Alice", "online"), friendIn("Carl", "in_game"),
                                          friendIn("dave", "away"),   friendIn("Gus", "busy"),     friendIn("Fay", "invisible"),
                                          friendIn("Eve", "offline")};
    EXPECT_EQ(namesInOrder(friends), (std::vector<std::string>{"Carl", "Alice", "bob", "dave", "Eve", "Fay", "Gus"}));
    int online = 0;
    for (const auto& f : friends) online += countsAsOnline(f.presence.state);
    // Only four friends stand above the last group, so at least one state sorted there still
    // counts as online. Order and count follow different rules.
    EXPECT_EQ(online, 5);
    // "busy" is not a state the wording knows, so it falls back to Offline and the faint colour;
    // "dnd" is the known one.
    EXPECT_EQ(presenceWords("busy"), "Offline");
    EXPECT_EQ(presenceColor("busy"), zui::theme().textFaint);
    EXPECT_EQ(presenceWords("dnd"), "Do not disturb");
    EXPECT_EQ(presenceColor("dnd"), zui::theme().accent);
    EXPECT_EQ(presenceColor("away"), zui::theme().warning);
    EXPECT_EQ(presenceColor("in_lobby"), zui::theme().success);

    // Equal after lower-casing keeps the list's order; a non-ASCII first byte sorts after both.
    EXPECT_EQ(namesInOrder({friendIn("\xC3\x89mile", "online"), friendIn("zed", "online"), friendIn("Zed", "online")}),
              (std::vector<std::string>{"zed", "Zed", "\xC3\x89mile"}));
    // The same pair in reverse input order shows that a tie keeps the input order and is not
    // broken by case.
    EXPECT_EQ(namesInOrder({friendIn("Zed", "online"), friendIn("zed", "online")}), (std::vector<std::string>{"Zed", "zed"}));
}

// The data may be any JSON, null included, so that cases can leave fields out or give them the
// wrong type.
model::Notification note(const std::string& type, nlohmann::json data) {
    model::Notification n;
    n.type = type;
    n.data = std::move(data);
    return n;
}

// The icon follows the kind's family, so "friend.removed" keeps the friend icon though it has no
// sentence of its own. A message in the data replaces the built sentence. Security events are
// matched by the words inside them, in exact case, so "Password" gets the general alert. A title
// of 7 or an object as event counts as missing.
TEST(NotificationText, IconsAndSentencesByKind) {
    struct Case {
        model::Notification n;
        std::string icon, sentence;
    } cases[] = {
        {note("friend.request", {{"display_name", "Mia"}}), "user-plus", "Mia sent you a friend request"},
        {note("friend.request", nullptr), "user-plus", " sent you a friend request"},
        {note("friend.accepted", {{"display_name", "Kai"}}), "user-plus", "Kai accepted your friend request"},
        {note("friend.removed", nlohmann::json::object()), "user-plus", "New notification"},
        {note("invite.received", {{"from_display_name", "Ola"}}), "gamepad-2", "Ola invited you to play"},
        {note("achievement.unlocked", {{"name", "First Forge"}}), "trophy", "Achievement unlocked: First Forge"},
        {note("achievement.unlocked", {{"name", ""}}), "trophy", "Achievement unlocked"},
        {note("security", {{"event", "login.new_device"}}), "shield", "New sign-in to your account"},
        {note("security", {{"event", "mfa_disabled"}}), "shield", "Two-step verification settings changed"},
        {note("security", {{"event", "password_reset_and_session_revoked"}}), "shield", "Your password was changed"},
        {note("security", {{"event", "passkey.added"}}), "shield", "Your passkeys changed"},
        {note("security", {{"event", "Password"}}), "shield", "Security alert on your account"},
        {note("system", {{"title", "Welcome"}}), "bell", "Welcome"},
        {note("system", {{"title", 7}}), "bell", "New notification"},
        {note("friend.request", {{"message", "Hello there"}, {"display_name", "Mia"}}), "user-plus", "Hello there"},
        {note("security", {{"event", {{"nested", true}}}}), "shield", "Security alert on your account"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notificationIconName(c.n.type), c.icon) << c.n.type;
        // Several rows share a type, so the data is printed as well to tell which one failed.
        EXPECT_EQ(notificationSentence(c.n), c.sentence) << c.n.type << " " << c.n.data.dump();
    }
}

TEST(DownloadText, StatusBytesAndBandwidthRows) {
    services::JobSnapshot job;
    job.state = services::JobState::Downloading;
    job.version = "1.4.2";
    // Speed is in bytes per second and a megabyte is 1048576 bytes, which gives 12.5 MB/s.
    job.speed = 12.5 * 1048576;
    // Minutes are rounded down: 200 s is 3 min 20 s.
    job.secondsLeft = 200;
    EXPECT_EQ(jobStatusLine(job), "Downloading · v1.4.2 · 12.5 MB/s · 3 min left");
    // A negative value means no estimate, and its part is dropped together with its separator.
    job.secondsLeft = -1;
    EXPECT_EQ(jobStatusLine(job), "Downloading · v1.4.2 · 12.5 MB/s");
    // The speed is still set, but it is shown only while downloading.
    job.state = services::JobState::Verifying;
    EXPECT_EQ(jobStatusLine(job), "Verifying · v1.4.2");
    job.state = services::JobState::Paused;
    job.version.clear();
    EXPECT_EQ(jobStatusLine(job), "Paused");

    EXPECT_EQ(remainingTimeText(3725), "1 h 2 min left");
    EXPECT_EQ(remainingTimeText(3599), "59 min left");
    EXPECT_EQ(remainingTimeText(59), "59 s left");
    EXPECT_EQ(remainingTimeText(60), "1 min left");
    EXPECT_EQ(remainingTimeText(-1), "");

    services::JobSnapshot empty;
    // A total of 0 bytes gives 0 progress rather than a division by zero.
    EXPECT_EQ(jobProgress(empty), 0.0f);
    EXPECT_EQ(jobBytesLine(empty), "0 B of 0 B");
    services::JobSnapshot update;
    update.bytesDone = 1048576;
    update.bytesTotal = 4 * 1048576;
    // The 4 MB to fetch is less than the 10 MB installed, which is what adds the "only changed
    // content" note.
    update.installSize = 10 * 1048576;
    EXPECT_EQ(jobBytesLine(update), "1.0 MB of 4.0 MB (only changed content)");
    EXPECT_FLOAT_EQ(jobProgress(update), 0.25f);

    EXPECT_EQ(bandwidthIndex(26214400), 4);
    EXPECT_EQ(bandwidthIndex(3000000), 0);  // not a row: shown as Unlimited
    EXPECT_EQ(bandwidthValue(6), 104857600u);
    // An index past the end gives the same limit as row 6, and a negative one gives 0.
    EXPECT_EQ(bandwidthValue(9), 104857600u);
    EXPECT_EQ(bandwidthValue(-2), 0u);
    EXPECT_TRUE(isActiveJob(services::JobState::Paused));
    EXPECT_FALSE(isActiveJob(services::JobState::Cancelled));
}

TEST(ProfileText, MemberSinceAndPlaytime) {
    // Zero means no known date, so nothing is shown instead of January 1970. Otherwise the suffix
    // brings its own separator.
    EXPECT_EQ(memberSinceSuffix(0), "");
    EXPECT_EQ(memberSinceSuffix(1709251200), " · Member since March 2024");  // 2024-03-01T00:00:00Z
    // The last second of 2024 in UTC. With the first second of March above, it pins the month to
    // UTC: a local zone on either side would shift one of them.
    EXPECT_EQ(memberSinceSuffix(1735689599), " · Member since December 2024");
    EXPECT_EQ(playtimeTotal(0), "0 min");
    EXPECT_EQ(playtimeTotal(3599), "59 min");
    EXPECT_EQ(playtimeTotal(3600), "1 h");
    // From one hour on the minutes are dropped: 7199 s is 1 h 59 min 59 s.
    EXPECT_EQ(playtimeTotal(7199), "1 h");
}

} // namespace
} // namespace zg::features
