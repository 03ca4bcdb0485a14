// The game-configuration sets of the portal tab against a scripted platform: whole-set
// saves that never land over later edits, editors that write back to the row they
// opened, reloads that keep unsaved edits, and season answers after the game changed.
#include "tests/developer/portal_config_fixture.h"

namespace zg::test {
namespace {

using features::developer::Screen;

// Fills the fields these tests compare. Points default to 10, so two rows built here differ only
// in key and name unless a test passes a third argument.
nlohmann::json achievement(const std::string& key, const std::string& name, int points = 10) {
    return {{"key", key}, {"name", name}, {"description", ""}, {"points", points}};
}
// `period` is a parameter because it decides whether the tab asks for a board's seasons: the
// season test gives "cup" the period "season" and leaves "plain" at "alltime".
nlohmann::json board(const std::string& key, const std::string& period = "alltime") {
    return {{"key", key},         {"name", key + " board"}, {"metric", "score"},  {"order", "desc"},
            {"aggregation", "best"}, {"period", period},       {"trust", "client"}, {"format", "integer"},
            {"max_per_minute", 30}, {"anomaly_detection", true}};
}

// Adds helpers for the achievement set, which most of the save and reload tests use as their
// example.
class PortalConfigSaves : public PortalConfigFixture {
protected:
    // Adds an achievement through the editor, as the dialog's OK does.
    void addAchievement(const std::string& key) {
        // -1 opens the editor for a new row; a position from 0 up opens it on an existing one.
        tab->openAchievementEditor(-1);
        tab->achievementForm.key = key;
        tab->achievementForm.name = "Name of " + key;
        // A fatal assertion leaves only this helper, not the test that called it: the test is
        // marked failed and runs on with the dialog still open.
        ASSERT_TRUE(tab->applyAchievementEditor()) << tab->achievementForm.error;
        tab->closeDialog();
    }
    // Reads the edited copy, not the loaded set in `achievements.value`. The order is kept, so
    // comparing the result also checks where a new row lands.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& a : tab->achievementEdits.items) out.push_back(a.key);
        return out;
    }
    // A bare path without a method, the form `held` takes. The fixture answers both GET and PUT on
    // it.
    const std::string putPath = "/dev/games/g1/achievements";
};

TEST_F(PortalConfigSaves, ASaveWithNoLaterEditClearsTheUnsavedStateAndReloads) {
    serverHolds("achievements", {achievement("first_win", "First Win")});
    open(Screen::Achievements);
    addAchievement("second_win");
    tab->confirmSaveAchievements();
    ASSERT_EQ(tab->dialog, Dialog::SaveAchievements);
    tab->saveAchievements();
    // Checked before settleTab, which waits until no request is open: this is the dialog's state
    // while the save is still on its way.
    EXPECT_TRUE(tab->dialogBusy);
    ASSERT_TRUE(settleTab());

    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_FALSE(tab->achievementEdits.dirty);
    // The fixture's PUT handler replaces its set with the body it receives. Two rows here mean the
    // save sent the whole set; sending only the added row would leave one.
    EXPECT_EQ(serverSet("achievements").size(), 2u);
    EXPECT_EQ(tab->achievements.value.size(), 2u) << "the reload after the save brings the server's set";
    EXPECT_EQ(keys(), (std::vector<std::string>{"first_win", "second_win"}));
    ASSERT_FALSE(toasts.empty());
    // The fixture's toast hook joins title and message with ": ". Nothing follows "for " because
    // the fixture selects the game by id alone.
    EXPECT_EQ(toasts.back(), "Achievements saved: 2 achievements live for ");
}

TEST_F(PortalConfigSaves, ASaveCancelledAndFollowedByAnEditNeverLandsOverThatEdit) {
    serverHolds("achievements", {achievement("first_win", "First Win")});
    open(Screen::Achievements);
    addAchievement("second_win");
    tab->confirmSaveAchievements();
    // The hold has to come before the save, or the answer could be handled before the test cancels
    // and edits.
    held.hold(putPath);
    tab->saveAchievements();
    // Waits until the PUT has really been sent. Without this the third achievement might be added
    // before the send, and there would be no later edit to protect.
    ASSERT_TRUE(pumpUntil([&] { return held.waiting(putPath) == 1; }));
    // Closing the dialog does not call the request back: the server still takes the two rows, as
    // the loaded set shows below.
    tab->closeDialog();               // Cancel while the save is on its way
    addAchievement("third_win");      // ...and edit on
    held.release(putPath);
    ASSERT_TRUE(settleTab());

    EXPECT_TRUE(tab->achievementEdits.dirty) << "the edit made after the send is still unsaved";
    EXPECT_EQ(keys(), (std::vector<std::string>{"first_win", "second_win", "third_win"}));
    EXPECT_EQ(tab->achievements.value.size(), 2u) << "the loaded set is what the server now holds";
    EXPECT_EQ(tab->dialog, Dialog::None);
}

TEST_F(PortalConfigSaves, ASupersededSaveOfASetThatReplacesItsCopyIsDropped) {
    serverHolds("leaderboards", {board("best_time")});
    open(Screen::Leaderboards);
    // Does not close the editor, unlike addAchievement; the confirm step that follows puts its own
    // dialog in its place.
    auto addBoard = [&](const std::string& key) {
        tab->openLeaderboardEditor(-1);
        tab->leaderboardForm.key = key;
        tab->leaderboardForm.name = key;
        ASSERT_TRUE(tab->applyLeaderboardEditor()) << tab->leaderboardForm.error;
    };
    const std::string path = "/dev/games/g1/leaderboards";
    held.hold(path);
    addBoard("laps");
    tab->confirmSaveBoards();
    ASSERT_EQ(tab->dialog, Dialog::SaveLeaderboards) << tab->leaderboardEdits.error;
    tab->saveBoards();
    tab->closeDialog();
    addBoard("drifts");
    tab->confirmSaveBoards();
    ASSERT_EQ(tab->dialog, Dialog::SaveLeaderboards) << tab->leaderboardEdits.error;
    tab->saveBoards();
    // Both saves must be under way together. The first carries best_time and laps, the second
    // those two and drifts, so an older answer taken over the copy would lose drifts.
    ASSERT_TRUE(pumpUntil([&] { return held.waiting(path) == 2; }));
    held.release(path);
    ASSERT_TRUE(settleTab());

    std::vector<std::string> shown;
    for (const auto& b : tab->leaderboardEdits.items) shown.push_back(b.key);
    EXPECT_EQ(shown, (std::vector<std::string>{"best_time", "laps", "drifts"}))
        << "the older answer, whenever it arrives, never replaces the copy";
    EXPECT_FALSE(tab->leaderboardEdits.dirty);
    // Counts the exact text of the newer save, which names three boards. Exactly one match means
    // its answer was reported once.
    EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "Leaderboards saved: 3 leaderboards"), 1);
    EXPECT_EQ(tab->dialog, Dialog::None);
}

TEST_F(PortalConfigSaves, AFailedSaveStaysInItsDialogAndNeverInALaterOne) {
    serverHolds("achievements", {achievement("first_win", "First Win")});
    open(Screen::Achievements);
    addAchievement("second_win");
    // The PUT handler reads this flag on a worker thread, so it is set before a save is sent.
    // Loading is unaffected: the GET handlers do not look at it.
    failPuts = true;

    tab->confirmSaveAchievements();
    tab->saveAchievements();
    ASSERT_TRUE(settleTab());
    EXPECT_EQ(tab->dialog, Dialog::SaveAchievements);
    EXPECT_FALSE(tab->dialogBusy);
    // The server's message goes to two places, the open dialog and the set's own error. The second
    // half of the test needs both to tell them apart.
    EXPECT_EQ(tab->dialogError, "The set is locked.");
    EXPECT_EQ(tab->achievementEdits.error, "The set is locked.");
    EXPECT_TRUE(tab->achievementEdits.dirty);

    held.hold(putPath);
    // The failed save left its dialog open, so it is sent again without another confirm step.
    tab->saveAchievements();
    ASSERT_TRUE(pumpUntil([&] { return held.waiting(putPath) == 1; }));
    tab->closeDialog();
    // Opened while the answer is still held, so the failure arrives with another dialog on screen.
    tab->openAchievementEditor(0);
    held.release(putPath);
    ASSERT_TRUE(settleTab());
    EXPECT_EQ(tab->dialog, Dialog::AchievementEditor);
    // The first failure had already put its text in `dialogError`, so this also requires that the
    // old text was cleared on the way to the new dialog.
    EXPECT_TRUE(tab->dialogError.empty()) << "the editor opened later shows no error of the save";
    EXPECT_EQ(tab->achievementEdits.error, "The set is locked.") << "the screen's notice still tells";
}

TEST_F(PortalConfigSaves, AReloadKeepsUnsavedEditsAndRefreshesOnlyTheLoadedSet) {
    serverHolds("achievements", {achievement("first_win", "First Win")});
    open(Screen::Achievements);
    addAchievement("second_win");
    // The server's new set has two rows, just like the edited copy, so its size proves nothing.
    // The key "other" in the loaded set is what shows that the reload arrived.
    serverHolds("achievements", {achievement("first_win", "First Win"), achievement("other", "From elsewhere")});
    tab->reload();
    ASSERT_TRUE(settleTab());
    EXPECT_EQ(keys(), (std::vector<std::string>{"first_win", "second_win"}));
    EXPECT_EQ(tab->achievements.value.size(), 2u);
    EXPECT_EQ(tab->achievements.value[1].key, "other");
}

// An editor opened on a row of a clean set writes back to that row after a reload moved
// or dropped it, never to whatever now stands at its old position.
TEST_F(PortalConfigSaves, EditorsWriteBackToTheRowTheyOpenedByKey) {
    serverHolds("achievements", {achievement("a", "A"), achievement("b", "B")});
    open(Screen::Achievements);
    // Row 1 is "b" at this point. Nothing has been edited, so the reload is free to replace the
    // copy and swap the two rows under the open editor.
    tab->openAchievementEditor(1);
    serverHolds("achievements", {achievement("b", "B"), achievement("a", "A")});
    tab->reload();
    ASSERT_TRUE(settleTab());
    tab->achievementForm.name = "B renamed";
    ASSERT_TRUE(tab->applyAchievementEditor()) << tab->achievementForm.error;
    // "b" now stands at position 0. Writing back by the old position 1 would have renamed "a"
    // instead.
    EXPECT_EQ(tab->achievementEdits.items[0].name, "B renamed");
    EXPECT_EQ(tab->achievementEdits.items[1].name, "A");

    // Products: the form may change the SKU; the row is the one whose SKU it opened.
    auto product = [](const std::string& sku) {
        // The id is derived from the SKU but separate from it, so a row can still be recognised
        // after its SKU has been edited.
        return nlohmann::json{{"sku", sku}, {"kind", "dlc"}, {"name", sku + " pack"}, {"id", "id_" + sku},
                              {"prices", {{{"currency", "EUR"}, {"amount", 499}}}}};
    };
    serverHolds("products", {product("one"), product("two")});
    open(Screen::Products);
    tab->openProductEditor(0);
    // Changed before the reload, so the row has to be found by the SKU it was opened with, "one".
    // Looking for "uno" would match nothing and add a third product.
    tab->productForm.sku = "uno";
    serverHolds("products", {product("two"), product("one")});
    tab->reload();
    ASSERT_TRUE(settleTab());
    ASSERT_TRUE(tab->applyProductEditor()) << tab->productForm.error;
    ASSERT_EQ(tab->productEdits.items.size(), 2u);
    EXPECT_EQ(tab->productEdits.items[0].sku, "two");
    EXPECT_EQ(tab->productEdits.items[1].sku, "uno");
    EXPECT_EQ(tab->productEdits.items[1].id, "id_one") << "the product keeps its server id";

    // A row the reload dropped is added again rather than written over another.
    tab->productEdits.dirty = false;
    // Position 1 holds "uno". The dirty flag was cleared by hand just before, since a reload keeps
    // a copy with unsaved edits and the row would then never be dropped.
    tab->openProductEditor(1);
    serverHolds("products", {product("two")});
    tab->reload();
    ASSERT_TRUE(settleTab());
    ASSERT_TRUE(tab->applyProductEditor()) << tab->productForm.error;
    // Two rows are the reloaded "two" and the "uno" added back behind it. One row would mean that
    // "two" had been overwritten.
    ASSERT_EQ(tab->productEdits.items.size(), 2u);
    EXPECT_EQ(tab->productEdits.items[0].sku, "two");
    EXPECT_EQ(tab->productEdits.items[0].name, "two pack");
}

TEST_F(PortalConfigSaves, DropdownChoicesOutsideTheirListsStayInside) {
    serverHolds("leaderboards", {board("best_time")});
    open(Screen::Leaderboards);
    tab->openRatingModeEditor(-1);
    tab->ratingModeForm.mode = "duel";
    // One board is loaded, so 99 is far past the list. It must not settle on the last board,
    // best_time: the mode ends up linked to none.
    tab->ratingModeForm.leaderboard = 99;
    ASSERT_TRUE(tab->applyRatingModeEditor()) << tab->ratingModeForm.error;
    EXPECT_EQ(tab->ratingModeEdits.items.back().leaderboard_key, "");

    tab->openLeaderboardEditor(-1);
    tab->leaderboardForm.key = "odd";
    tab->leaderboardForm.name = "Odd";
    // Order and period, unlike the board link above, settle at the nearest end of their lists: -4
    // gives the first order, "desc", and 40 the last period, "season".
    tab->leaderboardForm.order = -4;
    tab->leaderboardForm.period = 40;
    ASSERT_TRUE(tab->applyLeaderboardEditor()) << tab->leaderboardForm.error;
    EXPECT_EQ(tab->leaderboardEdits.items.back().order, "desc");
    EXPECT_EQ(tab->leaderboardEdits.items.back().period, "season");
}

// A Remove pressed on a row of a frame drawn before the last change, whose row is gone,
// removes nothing: no row, no toast, no new revision for a save on its way to lose to.
TEST_F(PortalConfigSaves, ARemoveAtOrPastTheEndOfTheSetRemovesNothing) {
    serverHolds("achievements", {achievement("a", "A"), achievement("b", "B")});
    open(Screen::Achievements);
    tab->removeAchievement(1);  // the frame that drew it still has a row 1
    ASSERT_EQ(keys(), (std::vector<std::string>{"a"}));
    ASSERT_EQ(toasts.size(), 1u);
    // One row is left, so 1 is the first position past the end, the boundary an off-by-one check
    // would let through; 2 and 40 lie further out.
    for (int stale : {1, 2, 40}) {
        SCOPED_TRACE(stale);
        const std::uint64_t revision = tab->achievementEdits.revision;
        // The valid removal above left its toast, so the list is emptied before each stale
        // attempt.
        toasts.clear();
        tab->removeAchievement(stale);
        EXPECT_EQ(keys(), (std::vector<std::string>{"a"}));
        // The message after << is evaluated only when the expectation fails, so `front()` is not
        // called on an empty list.
        EXPECT_TRUE(toasts.empty()) << toasts.front();
        EXPECT_EQ(tab->achievementEdits.revision, revision);
    }
}

// The Leaderboards page's one Discard throws away the edits of both its sets: the boards
// and the rating modes drawn below them.
TEST_F(PortalConfigSaves, DiscardOnTheLeaderboardsPageThrowsAwayTheRatingModeEditsToo) {
    serverHolds("leaderboards", {board("best_time")});
    serverHolds("rating-modes", {{{"mode", "duel"}, {"k_factor", 32}, {"initial_rating", 1500}, {"min_players", 2},
                                  {"max_players", 2}}});
    open(Screen::Leaderboards);
    tab->openLeaderboardEditor(-1);
    tab->leaderboardForm.key = "laps";
    tab->leaderboardForm.name = "Laps";
    ASSERT_TRUE(tab->applyLeaderboardEditor()) << tab->leaderboardForm.error;
    tab->closeDialog();
    tab->removeRatingMode(0);
    // Both sets must be dirty before the discard, or the checks that they are clean afterwards
    // would pass without it doing anything.
    ASSERT_TRUE(tab->leaderboardEdits.dirty);
    ASSERT_TRUE(tab->ratingModeEdits.dirty);

    tab->openConfigDialog(Dialog::DiscardChanges);
    tab->confirmDiscard();
    ASSERT_TRUE(settleTab());
    EXPECT_FALSE(tab->leaderboardEdits.dirty);
    ASSERT_EQ(tab->leaderboardEdits.items.size(), 1u);
    EXPECT_EQ(tab->leaderboardEdits.items[0].key, "best_time");
    EXPECT_FALSE(tab->ratingModeEdits.dirty) << "the rating modes kept their edits";
    ASSERT_EQ(tab->ratingModeEdits.items.size(), 1u) << "the removed rating mode stayed removed";
    EXPECT_EQ(tab->ratingModeEdits.items[0].mode, "duel");
    // No PUT was sent, so the rating mode is back because its edit was dropped, not because
    // something was saved.
    EXPECT_EQ(sent("PUT", "/dev/games/g1/rating-modes"), 0u);
}

TEST_F(PortalConfigSaves, SeasonAnswersAfterTheGameChangedTouchNothing) {
    const std::string path = "/dev/games/g1/leaderboards/cup/seasons";
    // The fixture answers only the five set paths. This one has to be in place before the screen
    // opens, since opening it already loads the seasons of "cup".
    answerWith("GET " + path, [](const SentRequest&) {
        return answerJson(200, {{"items", {{{"id", "s1"}, {"name", "Cup 1"}, {"starts_at", "2026-12-01T00:00:00Z"},
                                            {"ends_at", "2027-01-01T00:00:00Z"}}}}});
    });
    serverHolds("leaderboards", {board("cup", "season"), board("plain")});
    open(Screen::Leaderboards);
    // `count` does not insert, whereas [] on a map would create the entry being looked for; hence
    // this assertion comes before the [] below.
    ASSERT_EQ(tab->seasons.count("cup"), 1u);
    EXPECT_TRUE(tab->seasons["cup"].loaded);
    EXPECT_EQ(tab->seasons.count("plain"), 0u) << "only season boards have seasons";

    held.hold(path);
    tab->loadAllSeasons();
    // Exactly one request waits, because "cup" is the only season board. It has to be on its way
    // before the reset, so that its answer belongs to the game left behind.
    ASSERT_TRUE(pumpUntil([&] { return held.waiting(path) == 1; }));
    tab->resetGameState();  // another game selected: the seasons map is emptied
    held.release(path);
    ASSERT_TRUE(settleTab());
    // An answer stored by board key alone would put "cup" back into the emptied map.
    EXPECT_TRUE(tab->seasons.empty());
}

} // namespace
} // namespace zg::test
