// Privacy choices go out one at a time and only the newest choice's answer is adopted.
#include "features/shell/privacy_saver.h"

#include <gtest/gtest.h>

#include <deque>

namespace zg::features {
namespace {

struct Wire {
    std::deque<std::pair<model::Privacy, PrivacySaver::Done>> sent;
    std::vector<Result<model::Privacy>> settled;
    PrivacySaver saver{[this](const model::Privacy& p, PrivacySaver::Done done) { sent.emplace_back(p, std::move(done)); },
                       [this](Result<model::Privacy> r) { settled.push_back(std::move(r)); }};
    // The server answers the oldest open request, echoing what it was sent.
    void answerOldest(bool ok = true) {
        auto [record, done] = std::move(sent.front());
        sent.pop_front();
        if (ok) done(record);
        else done(std::unexpected(Error(Error::Kind::Server, "server_error", "Try later", 500)));
    }
};

model::Privacy with(const std::string& profile) {
    model::Privacy p;
    p.profile_visibility = profile;
    return p;
}

TEST(PrivacySaver, LaterChoicesWaitAndOnlyTheNewestIsSentAndAdopted) {
    Wire w;
    w.saver.save(with("friends"));
    w.saver.save(with("private"));
    w.saver.save(with("public"));
    ASSERT_EQ(w.sent.size(), 1u);  // one request out at a time
    EXPECT_TRUE(w.saver.saving());
    w.answerOldest();
    EXPECT_TRUE(w.settled.empty());  // the stale answer is not adopted
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent.front().first.profile_visibility, "public");  // "private" was superseded, never sent
    w.answerOldest();
    ASSERT_EQ(w.settled.size(), 1u);
    ASSERT_TRUE(w.settled[0]);
    EXPECT_EQ(w.settled[0]->profile_visibility, "public");
    EXPECT_FALSE(w.saver.saving());
}

TEST(PrivacySaver, FailuresReportOnlyForTheNewestChoice) {
    Wire w;
    w.saver.save(with("friends"));
    w.saver.save(with("private"));
    w.answerOldest(false);  // the older request failed, but a newer choice is still to be sent
    EXPECT_TRUE(w.settled.empty());
    w.answerOldest(false);
    ASSERT_EQ(w.settled.size(), 1u);
    EXPECT_FALSE(w.settled[0]);
    EXPECT_EQ(w.settled[0].error().message, "Try later");
    w.saver.save(with("public"));  // a failure does not stop the next change
    EXPECT_EQ(w.sent.size(), 1u);
}

TEST(PrivacySaver, AnswerAfterTheSaverIsGoneIsDropped) {
    std::vector<PrivacySaver::Done> pending;
    int settled = 0;
    {
        PrivacySaver saver([&](const model::Privacy&, PrivacySaver::Done done) { pending.push_back(std::move(done)); },
                           [&](Result<model::Privacy>) { ++settled; });
        saver.save(with("friends"));
    }
    pending[0](with("friends"));
    EXPECT_EQ(settled, 0);
}

} // namespace
} // namespace zg::features
