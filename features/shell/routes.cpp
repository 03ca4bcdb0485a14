// Pages, routes and history: navigation with the refreshes a page needs, one step
// back, the page router, the developer-role test and the reset at sign-out.
#include "features/model/app_model.h"
#include "features/shell/shell.h"
#include "ui/ui.h"

#include <algorithm>
#include <string>

namespace zg::features {

namespace {

// A game parameter of the shape of a UUID gets its per-game lists loaded; a slug
// waits until the page knows the id.
bool looksLikeUuid(std::string const& text) { return text.size() == 36 && text[8] == '-' && text[13] == '-'; }

// Tells pages that stack on the history from those that replace it. A Profile with an empty
// parameter is the signed-in account's own, for which navigate calls refreshAccount, so it counts
// as a top-level page.
bool isDrillDown(Shell::Page page, std::string const& param) {
    return page == Shell::Page::Game || page == Shell::Page::Series || (page == Shell::Page::Profile && !param.empty());
}

// Caps how much of a route's parameter goes into the page node's id. A 36-character UUID fits
// whole; longer parameters that share their first 40 bytes get the same id.
constexpr std::size_t kPageIdParamBytes = 40;

} // namespace

// Going to the route already shown does nothing, not even a refresh. The history must hold at
// least one route here, because back() on the vector is read without a check; pages rely on the
// same rule when they are built.
void Shell::navigate(Page page, std::string param) {
    if (history.back().page == page && history.back().param == param) return;
    if (isDrillDown(page, param)) {
        // Store, then a game, then a series leaves three routes to step back through; going on to
        // Library collapses them to one.
        history.push_back(Route{page, std::move(param)});
    } else {
        history.assign(1, Route{page, std::move(param)});
    }
    // param was moved into the route above, so the stored copy is read from here on. The reference
    // holds only until the history next changes.
    std::string const& current = history.back().param;
    bool const signedIn = model.isSignedIn();
    switch (page) {
    case Page::Home:
    case Page::Library:
    case Page::Downloads: break;
    case Page::Store: model.refreshStoreExtras(); break;
    case Page::Game:
        model.refreshGame(current);
        if (looksLikeUuid(current)) {
            model.refreshAchievements(current);
            model.refreshLeaderboards(current);
            if (signedIn) model.refreshCloudSaves(current);
            model.refreshReviews(current);
        }
        if (signedIn) model.refreshStoreExtras();
        // The tab and leaderboard picked for the previous game must not carry over to this one.
        gameTab = 0;
        leaderboardKey.clear();
        break;
    case Page::SeriesList: model.refreshSeriesList(); break;
    case Page::Series: model.refreshSeries(current); break;
    case Page::Friends:
        model.refreshFriends();
        model.refreshNotifications();
        break;
    case Page::Profile:
        if (!current.empty()) {
            model.refreshPlayer(current);
        } else {
            model.refreshAccount();
        }
        break;
    case Page::Settings:
        if (signedIn) model.refreshAccount();
        break;
    case Page::Developer:
        if (developerTab && !current.empty()) developerTab->openRoute(current);
        // isDeveloper is false without a developerTab, so the pointer needs no check of its own
        // here.
        if (isDeveloper()) developerTab->opened();
        break;
    }
    redraw();
}

// Undoes one thing per call, in a fixed order: a step inside the developer tab, then an open
// dialog, then the top route, then a jump to Home. The result is false only when none of these
// applied, which means Home is the sole route.
bool Shell::back() {
    if (history.back().page == Page::Developer && developerTab && developerTab->back()) return true;
    if (dialog != Dialog::None) {
        dialog = Dialog::None;
        redraw();
        return true;
    }
    if (history.size() > 1) {
        // Stepping back only uncovers the earlier route; the refreshes that navigate makes for a
        // page do not run again.
        history.pop_back();
        redraw();
        return true;
    }
    // One route is left at this point, so front and back are the same entry. From Downloads, for
    // example, this goes Home and returns true; the next call returns false.
    if (history.front().page == Page::Home) return false;
    navigate(Page::Home, {});
    return true;
}

// Needs the developer tab, a signed-in session and a loaded user record, so it stays false while
// the record is absent. Either role is enough, and the match is exact, including case.
bool Shell::isDeveloper() const {
    if (!developerTab || !model.isSignedIn()) return false;
    std::optional<model::User> const user = model.user();
    if (!user) return false;
    return std::ranges::any_of(user->roles, [](std::string const& role) { return role == "developer" || role == "admin"; });
}

void Shell::buildPage(zui::Ui& ui) {
    // Copied, so the parameter handed to the page builders stays valid even if the history changes
    // meanwhile.
    Route const route = history.back();
    std::string id = "page-" + std::to_string(static_cast<int>(route.page));
    if (!route.param.empty()) id += "-" + route.param.substr(0, kPageIdParamBytes);

    zui::Style style = zui::Style{}.column().wPct(100).hGrow(1).spacing(40).scrollY();
    float const margin = ui.logicalWidth() < kNarrowWindowBelow ? 24.0f : 48.0f;
    style.padLeft = margin;
    style.padTop = 36;
    style.padRight = margin;
    style.padBottom = 64;
    zui::Node* page = ui.begin(id, style);
    page->focusScope = true;
    page->fadeIn = true;
    switch (route.page) {
    case Page::Home: buildHome(ui); break;
    case Page::Library: buildLibrary(ui); break;
    case Page::Store: buildStore(ui); break;
    case Page::Game: buildGame(ui, route.param); break;
    case Page::SeriesList: buildSeriesList(ui); break;
    case Page::Series: buildSeries(ui, route.param); break;
    case Page::Friends: buildFriends(ui); break;
    case Page::Profile: buildProfile(ui, route.param); break;
    case Page::Downloads: buildDownloads(ui); break;
    case Page::Settings: buildSettings(ui); break;
    case Page::Developer: buildDeveloper(ui, route.param); break;
    }
    ui.end();
}

// The model signs out first, then the sign-in form is emptied. forgetLeavingPlayer comes last
// because it ends with the redraw, which should find everything reset.
void Shell::onSignedOutReset() {
    model.onSignedOut();
    auth = AuthForm{};
    forgetLeavingPlayer();
}

// Clears what the Shell itself holds for a player and returns to a single default route. The
// sign-in form is left alone; only onSignedOutReset empties that. A new field that keeps typed
// text or a player's data needs a line here.
void Shell::forgetLeavingPlayer() {
    if (developerTab) developerTab->reset();
    history.assign(1, Route{});
    offlineBrowsing = false;
    // Nothing one account typed may reach the next.
    profileEditing = false;
    profileDraftName.clear();
    profileDraftBio.clear();
    currentPassword.clear();
    newPassword.clear();
    passwordRefusal.clear();
    playerResults.clear();
    playerQuery.clear();
    friendHandle.clear();
    deviceCode.clear();
    deletePassword.clear();
    reviewDraft.clear();
    reportDetails.clear();
    dialog = Dialog::None;
    dialogTarget.clear();
    dialogTargetName.clear();
    checkoutOrder = model::Order{};
    awaitedOrders.clear();
    redraw();
}

// Narrower than forgetLeavingPlayer: the route and typed drafts stay, and only work tied to the
// old session ends.
void Shell::onSessionChanged() {
    // A game keeps running across sessions; every other busy action waits for an answer
    // that sessionGuarded now drops.
    std::erase_if(busyActions, [](std::string const& key) { return !key.starts_with("play:"); });
    privacySaver.reset();
    playerResults.clear();
    switch (dialog) {
    case Dialog::Checkout:
    case Dialog::DeleteAccount:
    case Dialog::RemoveFriend:
    case Dialog::Block:
    case Dialog::Report:
        // Opened for the player who is gone.
        dialog = Dialog::None;
        dialogTarget.clear();
        dialogTargetName.clear();
        break;
    // Other dialogs, such as SignOut, stay open with their target untouched.
    default: break;
    }
    checkoutOrder = model::Order{};
    // The orders were the gone player's: their waits end here.
    awaitedOrders.clear();
    redraw();
}

} // namespace zg::features
