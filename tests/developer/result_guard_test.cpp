// Late developer API answers: epochs, the guard's life, and the tickets of data slots
// and dialogs, with answers arriving in every order.
#include "features/developer/portal/result_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zg::features::developer;

namespace {

zg::Error failure() { return zg::Error(zg::Error::Kind::Server, "internal", "Boom", 500); }

// Counts how often it was copied on its way to the callback.
struct Heavy {
    int copies = 0;
    Heavy() = default;
    Heavy(Heavy const& o) : copies(o.copies + 1) {}
    Heavy(Heavy&&) noexcept = default;
    Heavy& operator=(Heavy const& o) { copies = o.copies + 1; return *this; }
    Heavy& operator=(Heavy&&) noexcept = default;
};

struct Portal {
    int rebuilds = 0;
    ResultGuard guard{[this] { ++rebuilds; }};
};

} // namespace

TEST(DeveloperResultGuard, CurrentAnswersArriveOnceThenRebuild) {
    Portal p;
    EXPECT_EQ(p.guard.epoch(), 1u);
    std::vector<std::string> seen;
    int rebuildsSeenByCallback = -1;
    auto done = p.guard.guarded<std::string>([&](std::expected<std::string, zg::Error> r) {
        rebuildsSeenByCallback = p.rebuilds;
        seen.push_back(r ? *r : "error:" + r.error().code);
    });
    done(std::string("games"));
    EXPECT_EQ(seen, (std::vector<std::string>{"games"}));
    EXPECT_EQ(rebuildsSeenByCallback, 0) << "the callback runs before the rebuild request";
    EXPECT_EQ(p.rebuilds, 1);

    // An error that is current reaches the callback unchanged.
    zg::Error got;
    p.guard.guarded<int>([&](std::expected<int, zg::Error> r) { got = r.error(); })(std::unexpected(failure()));
    EXPECT_EQ(got, failure());

    // Results travel by move, never by copy.
    int copies = -1;
    p.guard.guarded<Heavy>([&](std::expected<Heavy, zg::Error> r) { copies = r->copies; })(Heavy{});
    EXPECT_EQ(copies, 0);

    // Copies of one wrapper are independent: each calls its own copy of the callback.
    int total = 0;
    auto counting = p.guard.guarded<int>([&, mine = 0](std::expected<int, zg::Error> r) mutable {
        mine += *r;
        total += 1;
        EXPECT_EQ(mine, *r) << "a copy's callback state is its own";
    });
    auto copy = counting;
    const int before = p.rebuilds;
    counting(5);
    copy(7);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(p.rebuilds, before + 2);
}

TEST(DeveloperResultGuard, StaleAnswersAreDroppedWithoutATrace) {
    const struct {
        const char* what;
        bool error;
        int epochMoves;
    } cases[] = {
        {"value after the game changed", false, 1},
        {"error after the portal locked", true, 1},
        {"value after several moves", false, 3},
    };
    for (const auto& c : cases) {
        Portal p;
        int calls = 0;
        auto done = p.guard.guarded<int>([&](std::expected<int, zg::Error>) { ++calls; });
        for (int i = 0; i < c.epochMoves; ++i) p.guard.advanceEpoch();
        // A wrapper made after the move is current again.
        auto fresh = p.guard.guarded<int>([&](std::expected<int, zg::Error>) { calls += 10; });
        if (c.error) done(std::unexpected(failure()));
        else done(1);
        EXPECT_EQ(calls, 0) << c.what;
        EXPECT_EQ(p.rebuilds, 0) << c.what;
        fresh(2);
        EXPECT_EQ(calls, 10) << c.what;
    }

    // The guard is gone (its owner is being destroyed): the answer touches nothing.
    int calls = 0;
    auto portal = std::make_unique<Portal>();
    auto late = portal->guard.guarded<Heavy>([&](std::expected<Heavy, zg::Error>) { ++calls; });
    bool busy = false;
    std::uint64_t ticket = 0;
    auto lateLoad = portal->guard.guardedInFlight<int>({&busy, &ticket}, [&](std::expected<int, zg::Error>) { ++calls; });
    portal.reset();
    late(Heavy{});
    lateLoad(1);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(busy) << "state of a destroyed owner is not written";

    // A callback that ends its owner (the portal closes): no rebuild reaches the gone guard.
    auto owner = std::make_unique<Portal>();
    auto closing = owner->guard.guarded<int>([&](std::expected<int, zg::Error>) { owner.reset(); });
    closing(1);
    EXPECT_EQ(owner, nullptr);
}

// Two loads of one data slot, A then B, answered in either order, with the epoch moving
// at different points. Only the newest request owns the loading flag; a dropped answer
// that still owns it clears it.
TEST(DeveloperResultGuard, SlotTicketsKeepTheNewestRequest) {
    enum Move { Never, BeforeB, AfterBoth };
    const struct {
        const char* what;
        Move move;
        bool bFirst;
        const char* delivered;  // callbacks that ran, in order
        bool busyAfterFirst;
    } cases[] = {
        {"A then B answered in order", Never, false, "B", true},
        {"A then B answered B first", Never, true, "B", false},
        {"epoch moved between the sends, in order", BeforeB, false, "B", true},
        {"epoch moved between the sends, B first", BeforeB, true, "B", false},
        {"epoch moved after both, in order", AfterBoth, false, "", true},
        {"epoch moved after both, B first", AfterBoth, true, "", false},
    };
    for (const auto& c : cases) {
        Portal p;
        bool loading = false;
        std::uint64_t ticket = 0;
        std::string delivered;
        auto send = [&](char name) {
            return p.guard.guardedInFlight<int>({&loading, &ticket},
                                                [&, name](std::expected<int, zg::Error>) { delivered += name; });
        };
        auto a = send('A');
        EXPECT_TRUE(loading);
        if (c.move == BeforeB) p.guard.advanceEpoch();
        auto b = send('B');
        if (c.move == AfterBoth) p.guard.advanceEpoch();
        if (c.bFirst) b(2);
        else a(1);
        EXPECT_EQ(loading, c.busyAfterFirst) << c.what;
        if (c.bFirst) a(1);
        else b(2);
        EXPECT_EQ(delivered, c.delivered) << c.what;
        EXPECT_FALSE(loading) << c.what << ": no flag spins after every answer arrived";
    }
}

TEST(DeveloperResultGuard, InFlightFlagsAcrossResetsAndDialogs) {
    Portal p;

    // A stale answer still clears its own flag, and asks for a rebuild so it shows.
    bool saving = false;
    std::uint64_t saveTicket = 0;
    int calls = 0;
    auto save = p.guard.guardedInFlight<int>({&saving, &saveTicket}, [&](std::expected<int, zg::Error>) { ++calls; });
    p.guard.advanceEpoch();
    save(std::unexpected(failure()));
    EXPECT_FALSE(saving);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(p.rebuilds, 1);

    // A slot reset to its defaults and loaded again: the old answer, though its epoch is
    // current, no longer owns the new load's flag.
    bool loading = false;
    std::uint64_t loadTicket = 0;
    std::string delivered;
    auto oldLoad = p.guard.guardedInFlight<int>({&loading, &loadTicket}, [&](std::expected<int, zg::Error>) { delivered += 'O'; });
    loading = false;
    loadTicket = 0;
    auto newLoad = p.guard.guardedInFlight<int>({&loading, &loadTicket}, [&](std::expected<int, zg::Error>) { delivered += 'N'; });
    oldLoad(1);
    EXPECT_TRUE(loading);
    newLoad(2);
    EXPECT_EQ(delivered, "N");
    EXPECT_FALSE(loading);

    // The flag is free again when the callback runs, so it can send the next load.
    std::function<void()> reload;
    ResultCallback<int> next;
    auto first = p.guard.guardedInFlight<int>({&loading, &loadTicket}, [&](std::expected<int, zg::Error>) {
        next = p.guard.guardedInFlight<int>({&loading, &loadTicket}, [](std::expected<int, zg::Error>) {});
    });
    first(1);
    EXPECT_TRUE(loading) << "the follow-up load owns the flag";
    next(2);
    EXPECT_FALSE(loading);

    // A confirm of dialog 1 answers after dialog 2 opened: it acts on neither.
    bool dialogBusy = false;
    std::uint64_t dialogTicket = p.guard.nextTicket();
    std::string dialogError;
    auto confirm1 = p.guard.guardedInFlight<int>({&dialogBusy, &dialogTicket}, [&](std::expected<int, zg::Error> r) {
        if (!r) dialogError = r.error().message;
    });
    dialogTicket = p.guard.nextTicket();  // dialog 2 opens
    dialogBusy = false;
    auto confirm2 = p.guard.guardedInFlight<int>({&dialogBusy, &dialogTicket}, [&](std::expected<int, zg::Error> r) {
        if (!r) dialogError = "second: " + r.error().message;
    });
    confirm1(std::unexpected(failure()));
    EXPECT_TRUE(dialogBusy) << "dialog 2's confirm is still running";
    EXPECT_EQ(dialogError, "");
    confirm2(std::unexpected(failure()));
    EXPECT_FALSE(dialogBusy);
    EXPECT_EQ(dialogError, "second: Boom");
}
