// Filling the portal: the restore of a stored developer session, what an unlock loads,
// and the data sets each screen asks for.
#include "features/developer/portal/developer_tab.h"

namespace zg::features::developer {

namespace {

// One request of one data set: `loading` is owned by the newest request of the set, a
// superseded or stale reply is dropped, and a failure keeps the last good value.
template <class T, class Call, class Done>
void loadSet(DeveloperTab& tab, Load<T>& slot, Call&& call, Done done) {
    slot.error.clear();
    call(tab.guard.guardedInFlight<T>(InFlight{&slot.loading, &slot.ticket},
                                      [&slot, done = std::move(done)](Result<T> result) {
                                          if (!result) {
                                              slot.error = result.error().message;
                                              return;
                                          }
                                          slot.value = std::move(*result);
                                          slot.loaded = true;
                                          done();
                                      }));
}

template <class T, class Call>
void loadSet(DeveloperTab& tab, Load<T>& slot, Call&& call) {
    loadSet(tab, slot, std::forward<Call>(call), [] {});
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
    session.restore([this](bool restored) {
        std::optional<model::User> const user = hooks.currentUser ? hooks.currentUser() : std::nullopt;
        if (restored) {
            if (user && session.user() && user->id == session.user()->id)
                onUnlocked();
            else
                session.signOut([this] { requestRebuild(); });
        }
        requestRebuild();
    });
    requestRebuild();
}

void DeveloperTab::onUnlocked() {
    guard.advanceEpoch();
    requestStudios();
    requestGames();
    requestCategories();
    requestRebuild();
    if (!isGameScreen(screen)) setScreen(screen);
}

void DeveloperTab::requestStudios() {
    loadSet(*this, studios, [this](auto cb) { api.orgs(std::move(cb)); }, [this] {
        if (!studios.value.empty() && !selectedOrg()) {
            selectStudio(studios.value.front().id);
        } else if (screen == Screen::Studios) {
            loadMembers();
        }
    });
}

void DeveloperTab::requestGames() {
    loadSet(*this, games, [this](auto cb) { api.games(std::move(cb)); }, [this] {
        if (!selectedGameId.empty() && !selectedGame()) {
            for (Game const& g : games.value)
                if (g.slug == selectedGameId) selectedGameId = g.id;
        }
        if (!selectedGameId.empty() && !selectedGame()) {
            selectedGameId.clear();
            if (isGameScreen(screen)) setScreen(Screen::Games);
        } else if (isGameScreen(screen)) {
            setScreen(screen);
        }
    });
}

void DeveloperTab::requestCategories() {
    loadSet(*this, categories, [this](auto cb) { api.categories(std::move(cb)); });
}

void DeveloperTab::requestGameDetail() {
    gameDetail.error.clear();
    api.game(selectedGameId, guard.guardedInFlight<Game>(InFlight{&gameDetail.loading, &gameDetail.ticket},
                                                         [this](Result<Game> result) {
        if (!result) {
            gameDetail.error = result.error().message;
            return;
        }
        Game& g = *result;
        for (Game& entry : games.value)
            if (entry.id == g.id) entry = g;
        bool const refill = !(listingSourceId == g.id && gameDetail.value.updated_at == g.updated_at);
        gameDetail.value = g;
        gameDetail.loaded = true;
        if (refill) resetListingForm();
    }));
}

void DeveloperTab::reload() {
    if (session.state() != DevSession::State::SignedIn) return;
    std::string const game = selectedGameId;
    switch (screen) {
    case Screen::Games:
        requestStudios();
        requestGames();
        break;
    case Screen::Studios:
        requestStudios();
        if (!games.loaded) requestGames();
        break;
    case Screen::Listing:
        if (!categories.loaded) requestCategories();
        if (!gameModes.loaded) loadGameModes();
        requestGameDetail();
        break;
    case Screen::Achievements:
        loadSet(*this, achievements, [&](auto cb) { api.achievements(game, std::move(cb)); },
                [this] { achievementEdits.refreshFrom(achievements.value); });
        break;
    case Screen::Leaderboards:
        if (!gameModes.loaded) loadGameModes();
        loadSet(*this, leaderboards, [&](auto cb) { api.leaderboards(game, std::move(cb)); }, [this] {
            leaderboardEdits.refreshFrom(leaderboards.value);
            for (Leaderboard const& board : leaderboards.value) loadSeasons(board.key);
        });
        loadSet(*this, ratingModes, [&](auto cb) { api.ratingModes(game, std::move(cb)); },
                [this] { ratingModeEdits.refreshFrom(ratingModes.value); });
        break;
    case Screen::Modes: loadGameModes(); break;
    case Screen::Products:
        loadSet(*this, catalogProducts, [&](auto cb) { api.catalogProducts(game, std::move(cb)); });
        loadSet(*this, products, [&](auto cb) { api.products(game, std::move(cb)); },
                [this] { productEdits.refreshFrom(products.value); });
        break;
    case Screen::Builds:
        loadSet(*this, builds, [&](auto cb) { api.builds(game, std::move(cb)); });
        loadSet(*this, releases, [&](auto cb) { api.releases(game, std::move(cb)); });
        break;
    case Screen::Credentials:
        loadSet(*this, credentials, [&](auto cb) { api.credentials(game, std::move(cb)); });
        break;
    case Screen::Metrics: loadSet(*this, metrics, [&](auto cb) { api.metrics(game, std::move(cb)); }); break;
    case Screen::Reviews: {
        static const char* const statuses[] = {"pending_review", "approved", "rejected"};
        std::string const status = statuses[reviewStatus >= 0 && reviewStatus < 3 ? reviewStatus : 0];
        loadSet(*this, scoreReviews, [&](auto cb) { api.scoreReviews(game, status, std::move(cb)); });
        break;
    }
    case Screen::Announcements:
        loadSet(*this, announcements, [&](auto cb) { api.announcements(std::move(cb)); });
        if (!studios.loaded) requestStudios();
        break;
    case Screen::AdminUsers: loadUsers(); break;
    case Screen::AdminReports: {
        static const char* const statuses[] = {"open", "resolved", "dismissed"};
        std::string const status = statuses[reportStatus >= 0 && reportStatus < 3 ? reportStatus : 0];
        loadSet(*this, reports, [&](auto cb) { api.reports(status, 0, std::move(cb)); });
        break;
    }
    case Screen::AdminAudit: loadAudit(false); break;
    }
}

} // namespace zg::features::developer
