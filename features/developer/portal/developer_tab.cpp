// The tab's life, its page frame, locking and the screen switch.
#include "features/developer/portal/developer_tab.h"

#include "ui/app.h"
#include "ui/ui.h"

namespace zg::features::developer {

namespace {

// The scroll container the node being built lies in, if any.
zui::Node const* enclosingScroller(zui::Ui const& ui) {
    // The walk starts at the node now open and goes outward, so the nearest scroller wins when
    // scrollers nest; the root's null parent ends it.
    for (zui::Node const* n = ui.current; n; n = n->parent)
        if (zui::isScroll(n->style.overflow)) return n;
    return nullptr;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// two owning pointers are declared ahead of `session` and `api`, so the references bind to objects
// that already exist; moving the pointers below them in the class would dereference pointers not
// yet set.
DeveloperTab::DeveloperTab(zui::App& application, services::ApiClient& client, platform::SecureStore& store,
                           Hooks givenHooks)
    : app(application),
      ownedSession_(std::make_unique<DevSession>(client, store)),
      ownedApi_(std::make_unique<DevApi>(*ownedSession_)),
      session(*ownedSession_),
      api(*ownedApi_),
      hooks(std::move(givenHooks)),
      guard([this] { requestRebuild(); }) {
    gameDetail.value = Game{};
    // A sign-out can come from the session itself, not only from lock(). The new epoch drops
    // answers still on their way. The dialog is closed by plain assignment, not through
    // closeDialog(), so the secret is wiped by hand, and before `dialog` changes, since the test
    // reads it.
    session.onChange = [this] {
        if (session.state() == DevSession::State::SignedOut) {
            guard.advanceEpoch();
            if (dialog == Dialog::CredentialCreated) wipeNewCredential();
            dialog = Dialog::None;
            dialogBusy = false;
        }
        requestRebuild();
    };
    loadSelection();
}

DeveloperTab::~DeveloperTab() {
    // A slug timer still pending would fire into a destroyed tab; -1 means none is running. The
    // guard and the session callback are cut off next, while all members still exist, because both
    // call back into the tab.
    if (slugTimer >= 0 && app.ui) app.ui->cancelTimer(slugTimer);
    guard.release();
    session.onChange = nullptr;
}

// Only raises a flag, so several calls before the next build cost one rebuild. Does nothing while
// the app has no Ui.
void DeveloperTab::requestRebuild() {
    if (app.ui) app.ui->rebuildRequested = true;
}

bool DeveloperTab::isUnlocked() const { return session.state() == DevSession::State::SignedIn; }

// Builds exactly one page per frame: restore notice, studio form, unlock card or portal. `state`
// is a copy, so it is read again after each call here that can change it.
void DeveloperTab::build(zui::Ui& ui) {
    std::optional<model::User> const user = hooks.currentUser ? hooks.currentUser() : std::nullopt;
    DevSession::State state = session.state();
    if (state == DevSession::State::SignedIn) {
        // Both accounts must be known for a mismatch: with no launcher user, the developer session
        // is left as it is.
        if (user && session.user() && user->id != session.user()->id) {
            // The developer session belongs to the launcher account that opened it.
            lock();
            state = session.state();
        } else if (creatingStudio) {
            buildCreateStudio(ui);
            return;
        }
    }
    if (state != DevSession::State::SignedIn) {
        // Starts the automatic restore from the first signed-out frame. confirmLock() sets the
        // flag to prevent this, and reset() clears it to allow it again.
        if (!restoreStarted && state == DevSession::State::SignedOut) {
            opened();
            state = session.state();
        }
        if (state == DevSession::State::Restoring) {
            loadingRow(ui, "restoring", "Checking developer access");
            return;
        }
        if (creatingStudio) {
            buildCreateStudio(ui);
            return;
        }
        // Tested again because of opened() above: should the session be signed in by now, control
        // falls through to the portal in this same frame.
        if (state != DevSession::State::SignedIn) {
            buildUnlock(ui);
            return;
        }
    }

    // Cleared on first use, so the jump happens once and later rebuilds keep the user's scroll
    // position.
    if (openAtTop_) {
        openAtTop_ = false;
        if (zui::Node const* page = enclosingScroller(ui)) ui.scrollTo(page->id, 0, false);
    }
    ui.begin("dev", zui::Style{}.row().spacing(32).alignItems(zui::Align::Start));
    buildSubNav(ui);
    zui::Node* content = ui.begin("content", zui::Style{}.column().wGrow(1).spacing(24).alignItems(zui::Align::Stretch));
    content->focusScope = true;
    buildScreen(ui);
    ui.end();
    ui.end();
    // Built after both end() calls, so a dialog is not laid out as a third item of the page row.
    buildDialogs(ui);
}

void DeveloperTab::buildScreen(zui::Ui& ui) {
    // There is no default, so a compiler that checks enum switches can report a new Screen without
    // a case.
    switch (screen) {
    case Screen::Games: buildGames(ui); break;
    case Screen::Studios: buildStudios(ui); break;
    case Screen::Listing: buildListing(ui); break;
    case Screen::Achievements: buildAchievements(ui); break;
    case Screen::Leaderboards: buildLeaderboards(ui); break;
    case Screen::Modes: buildModes(ui); break;
    case Screen::Products: buildProducts(ui); break;
    case Screen::Builds: buildBuilds(ui); break;
    case Screen::Credentials: buildCredentials(ui); break;
    case Screen::Metrics: buildMetrics(ui); break;
    case Screen::Reviews: buildReviews(ui); break;
    case Screen::Announcements: buildAnnouncements(ui); break;
    case Screen::AdminUsers: buildAdminUsers(ui); break;
    case Screen::AdminReports: buildAdminReports(ui); break;
    case Screen::AdminAudit: buildAdminAudit(ui); break;
    }
}

// Ends the session and empties what was loaded under it. `selectedOrgId` and `selectedGameId` are
// not cleared here.
void DeveloperTab::lock() {
    session.signOut([this] { requestRebuild(); });
    studios = {};
    games = {};
    resetGameState();
    adminUsers = {};
    reports = {};
    audit = {};
    auditBeforeId = 0;
    announcements = {};
    members = {};
    membersOrgId.clear();
    studioSettings = {};
    slugCheck = {};
    checkedSlug.clear();
    screen = Screen::Games;
    studioCreated = false;
    // resetGameState() spares the one-time secret dialog; this call closes that one too.
    closeDialog();
    creatingStudio = false;
    requestRebuild();
}

// Goes further than lock(): it also empties the unlock form and lets the next signed-out build try
// the restore again.
void DeveloperTab::reset() {
    restoreStarted = false;
    unlockPassword.clear();
    unlockCode.clear();
    unlockError.clear();
    codeRequired = false;
    lock();
}

void DeveloperTab::resetGameState() {
    guard.advanceEpoch();
    listingSourceId.clear();
    gameDetail = {};
    gameDetail.value = Game{};
    listingForm = {};
    gameModes = {};
    achievements = {};
    leaderboards = {};
    ratingModes = {};
    catalogProducts = {};
    products = {};
    builds = {};
    releases = {};
    credentials = {};
    metrics = {};
    scoreReviews = {};
    seasons.clear();
    // An open dialog was opened for the game that is gone, and its Save, Apply or
    // confirm would act on that game's data: it closes with it. The one-time secret is
    // the exception: it holds its own copy, acts on no game, and is dismissed only by
    // its own button (lock and sign-out wipe it).
    if (dialog != Dialog::CredentialCreated) {
        // The picker writes through a raw pointer to a string it does not own, so the pointer must
        // not outlast the dialog.
        iconPickerTarget = nullptr;
        if (dialog != Dialog::None) closeDialog();
        wipeNewCredential();
    }
    // The working copies go with the saved sets. Left behind, they would carry over to the next
    // game, and gameModeName() would still find the old names.
    gameModeEdits.clear();
    achievementEdits.clear();
    leaderboardEdits.clear();
    ratingModeEdits.clear();
    productEdits.clear();
    // These sets do not belong to the game and keep their values, but the new epoch also drops
    // their pending answers. Those answers would have cleared `loading`, so without these lines it
    // would stay set.
    studios.loading = false;
    games.loading = false;
    categories.loading = false;
}

void DeveloperTab::setScreen(Screen s) {
    creatingStudio = false;
    if (isGameScreen(s) && selectedGameId.empty()) s = Screen::Games;
    // The role is known only once signed in, so an admin screen asked for earlier is kept.
    if (isAdminScreen(s) && session.state() == DevSession::State::SignedIn && !isAdmin()) s = Screen::Games;
    screen = s;
    reload();
    requestRebuild();
}

// Undoes one layer per call and returns true when it used the press; false leaves Back to the
// caller. The picker is tested first because it goes back to the editor it covers, which the
// general branch would close.
bool DeveloperTab::back() {
    if (dialog == Dialog::IconPicker) {
        dialog = iconPickerReturn;
        iconPickerTarget = nullptr;
        requestRebuild();
        return true;
    }
    // The one-time secret is dismissed only by its own button: Back must not lose it.
    if (dialog == Dialog::CredentialCreated) return true;
    if (dialog != Dialog::None) {
        closeDialog();
        return true;
    }
    if (creatingStudio) {
        creatingStudio = false;
        requestRebuild();
        return true;
    }
    return false;
}

bool DeveloperTab::isAdmin() const { return session.user() && session.user()->isAdmin(); }

// The pointer leads into `studios.value` and dies when that list is replaced, so don't keep it
// between frames. Null means the selected id is not in the list, for example before it has loaded.
Org const* DeveloperTab::selectedOrg() const {
    for (Org const& org : studios.value)
        if (org.id == selectedOrgId) return &org;
    return nullptr;
}

Game const* DeveloperTab::selectedGame() const {
    for (Game const& game : games.value)
        if (game.id == selectedGameId) return &game;
    return nullptr;
}

std::string DeveloperTab::orgName(std::string const& orgId) const {
    for (Org const& org : studios.value)
        if (org.id == orgId) return org.name;
    return {};
}

// Unsaved edits win over the saved set: a mode saved as "Ranked" and renamed "Duel" in the editor
// already reads "Duel". An edited row with an empty name returns empty and does not fall back to
// the saved name.
std::string DeveloperTab::gameModeName(std::string const& mode) const {
    for (GameMode const& m : gameModeEdits.items)
        if (m.mode == mode) return m.name;
    for (GameMode const& m : gameModes.value)
        if (m.mode == mode) return m.name;
    return {};
}

std::string DeveloperTab::gameModeLabel(std::string const& mode) const {
    std::string name = gameModeName(mode);
    return name.empty() ? mode : name;
}

std::string DeveloperTab::dialogGameName() const {
    Game const* game = selectedGame();
    return game ? game->name : std::string("this game");
}

} // namespace zg::features::developer
