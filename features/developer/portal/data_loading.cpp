// Filling the portal: the restore of a stored developer session, what an unlock loads,
// the data sets each screen asks for, and what each answer does to its set.
#include "features/developer/portal/developer_tab.h"

namespace zg::features::developer {

namespace {

// A request whose answer does more than store itself. `loading` is owned by the newest
// request of the set; a superseded or stale reply is dropped. A failure stores the
// error's message as it stands and keeps the last good value; a success stores the
// value, then runs `then`.
template <class T, class Call, class Then>
void requestSet(DeveloperTab& tab, Load<T>& slot, Call&& call, Then then) {
    call(tab.guard.guardedInFlight<T>(InFlight{&slot.loading, &slot.ticket},
                                      [&slot, then = std::move(then)](Result<T> result) {
                                          if (!result) {
                                              slot.error = result.error().message;
                                              return;
                                          }
                                          slot.value = std::move(*result);
                                          slot.loaded = true;
                                          then();
                                      }));
}

template <class T>
bool hasId(std::vector<T> const& list, std::string const& id) {
    for (T const& item : list)
        if (item.id == id) return true;
    return false;
}

// The status texts of the two paged review lists, by tab index; out-of-range indexes
// take the nearest end.
std::string statusAt(const char* const (&texts)[3], int index) {
    return texts[index < 0 ? 0 : index > 2 ? 2 : index];
}

} // namespace

void DeveloperTab::opened() {
    DevSession::State const state = session.state();
    if (state == DevSession::State::SignedIn) {
        reload();
        return;
    }
    if (state != DevSession::State::SignedOut || restoreStarted) return;
    restoreStarted = true;
    // The session runs its callbacks only while it exists, and it dies with the tab.
    session.restore([this](bool restored) { onRestored(restored); });
    requestRebuild();
}

void DeveloperTab::onRestored(bool restored) {
    if (restored) {
        std::optional<model::User> const user = hooks.currentUser ? hooks.currentUser() : std::nullopt;
        // A stored developer session of another account, or one that cannot be matched,
        // is ended rather than used.
        if (user && session.user() && user->id == session.user()->id)
            onUnlocked();
        else
            session.signOut([this] { requestRebuild(); });
    }
    requestRebuild();
}

void DeveloperTab::onUnlocked() {
    // Nothing sent before the unlock may land after it.
    guard.advanceEpoch();
    openAtTop_ = true;
    requestStudios();
    requestGames();
    load(categories, [this](auto cb) { api.categories(std::move(cb)); });
    // A game screen waits for the games: their answer knows whether the game exists.
    // Other screens load now, except the studios and games just asked for: a second
    // request of either would supersede the unlock's own, whose answer repairs the
    // saved selection.
    if (isGameScreen(screen)) return;
    unlockAsked_ = true;
    setScreen(screen);
    unlockAsked_ = false;
}

void DeveloperTab::requestStudios() {
    requestSet(*this, studios, [this](auto cb) { api.orgs(std::move(cb)); }, [this] {
        if (studios.value.empty() || selectedOrg()) {
            if (screen == Screen::Studios) {
                resetStudioSettingsForm();
                loadMembers();
            }
            return;
        }
        selectStudio(studios.value.front().id);
    });
}

void DeveloperTab::requestStudiosForScreen() {
    studios.error.clear();
    requestSet(*this, studios, [this](auto cb) { api.orgs(std::move(cb)); }, [this] {
        if (!studios.value.empty() && !selectedOrg()) selectedOrgId = studios.value.front().id;
        resetStudioSettingsForm();
        loadMembers();
    });
}

void DeveloperTab::requestGames() {
    requestSet(*this, games, [this](auto cb) { api.games(std::move(cb)); }, [this] {
        if (!selectedGameId.empty() && !hasId(games.value, selectedGameId)) {
            // A selection saved or routed as a Store URL slug becomes the game's id.
            for (Game const& g : games.value)
                if (g.slug == selectedGameId) selectedGameId = g.id;
            if (!selectedGameId.empty() && !hasId(games.value, selectedGameId)) {
                selectedGameId.clear();
                if (isGameScreen(screen)) screen = Screen::Games;
                return;
            }
        }
        if (isGameScreen(screen)) setScreen(screen);
    });
}

void DeveloperTab::requestCategories() {
    load(categories, [this](auto cb) { api.categories(std::move(cb)); });
}

void DeveloperTab::requestGameDetail() {
    gameDetail.error.clear();
    api.game(selectedGameId, guard.guardedInFlight<Game>(InFlight{&gameDetail.loading, &gameDetail.ticket},
                                                         [this](Result<Game> result) { onGameDetail(std::move(result)); }));
}

void DeveloperTab::reload() {
    if (session.state() != DevSession::State::SignedIn) return;
    std::string const game = selectedGameId;
    // The game switcher names the selected game from the games list. A game chosen while
    // that list was on its way (a route right after unlocking) dropped it with the rest of
    // the last game's answers, and no game screen would ask again.
    if (isGameScreen(screen) && !games.loaded && !games.loading) load(games, [this](auto cb) { api.games(std::move(cb)); });
    switch (screen) {
    case Screen::Games:
        if (unlockAsked_) break;
        load(studios, [this](auto cb) { api.orgs(std::move(cb)); });
        load(games, [this](auto cb) { api.games(std::move(cb)); });
        break;
    case Screen::Studios:
        if (unlockAsked_) break;
        requestStudiosForScreen();
        if (!games.loaded) load(games, [this](auto cb) { api.games(std::move(cb)); });
        break;
    case Screen::Listing:
        if (!categories.loaded) load(categories, [this](auto cb) { api.categories(std::move(cb)); });
        if (!gameModes.loaded) loadGameModes();
        requestGameDetail();
        break;
    case Screen::Achievements:
        achievements.error.clear();
        requestSet(*this, achievements, [&](auto cb) { api.achievements(game, std::move(cb)); },
                   [this] { achievementEdits.refreshFrom(achievements.value); });
        break;
    case Screen::Leaderboards:
        leaderboards.error.clear();
        requestSet(*this, leaderboards, [&](auto cb) { api.leaderboards(game, std::move(cb)); }, [this] {
            leaderboardEdits.refreshFrom(leaderboards.value);
            for (Leaderboard const& board : leaderboards.value)
                if (board.period == "season") loadSeasons(board.key);
        });
        ratingModes.error.clear();
        requestSet(*this, ratingModes, [&](auto cb) { api.ratingModes(game, std::move(cb)); },
                   [this] { ratingModeEdits.refreshFrom(ratingModes.value); });
        if (!gameModes.loaded) loadGameModes();
        break;
    case Screen::Modes: loadGameModes(); break;
    case Screen::Products:
        load(catalogProducts, [&](auto cb) { api.catalogProducts(game, std::move(cb)); });
        products.error.clear();
        requestSet(*this, products, [&](auto cb) { api.products(game, std::move(cb)); },
                   [this] { productEdits.refreshFrom(products.value); });
        break;
    case Screen::Builds:
        load(builds, [&](auto cb) { api.builds(game, std::move(cb)); });
        load(releases, [&](auto cb) { api.releases(game, std::move(cb)); });
        break;
    case Screen::Credentials: load(credentials, [&](auto cb) { api.credentials(game, std::move(cb)); }); break;
    case Screen::Metrics: load(metrics, [&](auto cb) { api.metrics(game, std::move(cb)); }); break;
    case Screen::Reviews: {
        static const char* const statuses[3] = {"pending_review", "approved", "rejected"};
        std::string const status = statusAt(statuses, reviewStatus);
        load(scoreReviews, [&](auto cb) { api.scoreReviews(game, status, std::move(cb)); });
        break;
    }
    case Screen::Announcements:
        load(announcements, [this](auto cb) { api.announcements(std::move(cb)); });
        if (!studios.loaded && !unlockAsked_) load(studios, [this](auto cb) { api.orgs(std::move(cb)); });
        break;
    case Screen::AdminUsers: loadUsers(); break;
    case Screen::AdminReports: {
        static const char* const statuses[3] = {"open", "resolved", "dismissed"};
        std::string const status = statusAt(statuses, reportStatus);
        load(reports, [&](auto cb) { api.reports(status, 0, std::move(cb)); });
        break;
    }
    case Screen::AdminAudit: loadAudit(false); break;
    }
}

void DeveloperTab::onGameDetail(Result<Game> result) {
    if (!result) {
        gameDetail.error = result.error().message;
        return;
    }
    Game& g = *result;
    for (Game& entry : games.value)
        if (entry.id == g.id) entry = g;
    // The developer's listing edits stay unless the server's copy changed under them.
    bool const refill = !(listingSourceId == g.id && gameDetail.value.updated_at == g.updated_at);
    gameDetail.value = std::move(g);
    gameDetail.loaded = true;
    if (refill) resetListingForm();
}

} // namespace zg::features::developer
