// The Shell's modal dialogs: uninstall, remove or block a friend, delete the account,
// sign out, report a player, pick a store category; the checkout dialog is built from
// purchase.cpp. At most one is open: `dialog`.
#include "features/model/app_model.h"
#include "features/shell/guarded.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"
#include "core/text.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/platform_api.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/text_field.h"

#include <algorithm>
#include <array>
#include <string>

namespace zg::features {

namespace {

// `code` is what the report request carries and `label` is what the dropdown shows, so a label can
// be reworded without changing what is sent.
struct ReportReason {
    char const* code;
    char const* label;
};

// The dropdown's labels are built in this order and reportReason stores the chosen row's position,
// which is then used as an index here. Labels and codes therefore have to come from this one list.
constexpr std::array<ReportReason, 5> kReportReasons{{
    {"cheating", "Cheating"},
    {"harassment", "Harassment"},
    {"inappropriate_profile", "Inappropriate profile"},
    {"spam", "Spam"},
    {"other", "Other"},
}};

// `key` is compared with a category's group and also serves as the id of the group's node, so it
// must be unique. A category whose group is not in the list below does not appear in the dialog.
struct CategoryGroup {
    char const* key;
    char const* heading;
};

constexpr std::array<CategoryGroup, 3> kCategoryGroups{{
    {"genre", "Genres"},
    {"theme", "Themes"},
    {"feature", "Features"},
}};

constexpr float kDialogWidth = 480;
constexpr float kCategoriesWidth = 760;

} // namespace

// Resets only which dialog is open. Text such as the report details or the category filter stays
// in its member and is there when the dialog opens again.
void Shell::closeDialog() {
    dialog = Dialog::None;
    redraw();
}

// Runs on each build and describes the open dialog afresh. The lambdas that build content capture
// locals by reference, so they may run only during this call. The click handlers run later and
// capture `this` plus copies of what they need; a handler that took a local by reference would
// read a dead variable.
void Shell::buildDialogs(zui::Ui& ui) {
    if (dialog == Dialog::None) return;
    zui::Theme const& th = zui::theme();
    zui::DialogOptions options;
    options.width = kDialogWidth;
    options.onDismiss = [this] { closeDialog(); };
    auto cancelButton = [this, &ui] {
        zui::ButtonOptions cancel;
        cancel.variant = zui::ButtonVariant::Secondary;
        cancel.size = zui::ButtonSize::Medium;
        zui::button(ui, "cancel", "Cancel", [this] { closeDialog(); }, cancel);
    };
    // A null icon name gives 0, the value that the category chips below also treat as no icon
    // found.
    auto okOptions = [](zui::ButtonVariant variant, char const* icon) {
        zui::ButtonOptions ok;
        ok.variant = variant;
        ok.size = zui::ButtonSize::Medium;
        ok.icon = icon ? zui::iconByName(icon) : 0;
        return ok;
    };
    auto const nothing = [] {};

    switch (dialog) {
    case Dialog::None: return;
    case Dialog::Checkout: buildCheckoutDialog(ui); return;
    case Dialog::Uninstall: {
        // Copied so that the click acts on the game this dialog named, even if dialogTarget has
        // changed by then.
        std::string const gameId = dialogTarget;
        std::string const title = model.gameTitle(gameId);
        options.title = "Uninstall " + title + "?";
        options.body = "Installed files are removed from this device. Your library, achievements and cloud saves are kept.";
        // A running game's folder is in use: the dialog says so and stops it first, instead
        // of an uninstall that can only fail.
        services::GameRunner const* runner = model.services.gameRunner;
        // Without a game runner the game counts as not running. This value only shapes the text;
        // the click handler asks again.
        bool const running = runner && runner->isRunning(gameId);
        auto runningLine = [&] {
            if (!running) return;
            ui.begin("running", zui::Style{}.row().spacing(8).alignItems(zui::Align::Start));
            ui.icon("i", zui::iconByName("play"), 15, th.warning);
            ui.text("t", title + " is running. It is closed before its files are removed.", 13, 1, th.text, 3)
                ->style.wGrow(1);
            ui.end();
        };
        zui::dialog(ui, "uninstall", options, runningLine, [&, gameId, running] {
            cancelButton();
            zui::button(ui, "ok", running ? "Stop and uninstall" : "Uninstall",
                        [this, gameId] {
                            dialog = Dialog::None;
                            // Asked anew because the game can start or exit while the dialog is
                            // open. A game that has quit since then is uninstalled directly, even
                            // though the button still read "Stop and uninstall".
                            services::GameRunner const* runs = model.services.gameRunner;
                            if (runs && runs->isRunning(gameId)) {
                                // onGameExited uninstalls it once it has stopped.
                                uninstallAfterStop.insert(gameId);
                                // Comes after the insert, so that an exit reported straight away
                                // already finds the game marked for uninstall.
                                stopGame(gameId);
                            } else if (services::DownloadManager* downloads = model.services.downloadManager) {
                                downloads->uninstall(gameId, uninstallDone(gameId));
                            }
                            redraw();
                        },
                        okOptions(zui::ButtonVariant::Primary, "trash-2"));
        });
        return;
    }
    case Dialog::RemoveFriend:
    case Dialog::Block: {
        // Both actions share one dialog and one click handler. The flag is captured by value
        // because `dialog` is already None by the time the handler picks its request.
        bool const blocking = dialog == Dialog::Block;
        options.title = blocking ? "Block " + dialogTargetName + "?" : "Remove " + dialogTargetName + " from friends?";
        options.body = blocking ? "They won't be able to message you, invite you or see your activity. Blocking also "
                                  "removes the friendship."
                                : "You can send a new friend request at any time.";
        std::string const playerId = dialogTarget;
        zui::dialog(ui, "friend", options, nothing, [&, playerId, blocking] {
            cancelButton();
            zui::button(ui, "ok", blocking ? "Block" : "Remove",
                        [this, playerId, blocking] {
                            dialog = Dialog::None;
                            // One callback serves both requests and is moved into whichever is
                            // sent. It reloads the friends after a failure too, so the list shows
                            // the server's state whatever the answer was. Without an API it is
                            // dropped and the dialog simply closes.
                            auto done = sessionGuarded(alive, model, [this](Result<bool> result) {
                                if (!result) toast("Action failed", result.error().message, zui::ToastKind::Error);
                                model.reloadFriendsAfterChange();
                            });
                            if (services::PlatformApi* api = model.services.platformApi) {
                                if (blocking) {
                                    api->blockPlayer(playerId, std::move(done));
                                } else {
                                    api->removeFriend(playerId, std::move(done));
                                }
                            }
                            redraw();
                        },
                        okOptions(zui::ButtonVariant::Primary, nullptr));
        });
        return;
    }
    case Dialog::DeleteAccount: {
        options.title = "Delete your account?";
        options.body = "Your account is deactivated immediately and permanently deleted after 30 days. Purchases, "
                       "achievements and cloud saves are lost.";
        zui::dialog(
            ui, "delete", options,
            [&] {
                zui::TextFieldOptions field;
                field.label = "Confirm with your password";
                field.placeholder = "Password";
                field.password = true;
                // The field writes straight into deletePassword, which deleteAccount puts in the
                // request and clears once the answer is in.
                zui::textField(ui, "pw", &deletePassword, field);
            },
            [&] {
                cancelButton();
                zui::ButtonOptions ok = okOptions(zui::ButtonVariant::Danger, "trash-2");
                // This dialog stays open while the request is under way, so the button has to be
                // disabled here. deleteAccount makes the same check for a click that comes before
                // the next build.
                ok.disabled = busyActions.contains("delete");
                zui::button(ui, "ok", "Delete account", [this] { deleteAccount(); }, ok);
            });
        return;
    }
    case Dialog::SignOut: {
        options.title = "Sign out of Zenvar Games?";
        options.body = "Installed games stay on this device.";
        zui::dialog(ui, "signout", options, nothing, [&] {
            cancelButton();
            zui::button(ui, "ok", "Sign out",
                        [this] {
                            // Cleared before signOut, which may have to wait for the session's
                            // answer; the dialog does not stay up meanwhile.
                            dialog = Dialog::None;
                            signOut();
                        },
                        okOptions(zui::ButtonVariant::Primary, "log-out"));
        });
        return;
    }
    case Dialog::Report: {
        options.title = "Report " + dialogTargetName;
        options.body = "Reports are reviewed by the Zenvar Games team.";
        std::string const playerId = dialogTarget;
        zui::dialog(
            ui, "report", options,
            [&] {
                std::vector<std::string> labels;
                for (ReportReason const& reason : kReportReasons) labels.emplace_back(reason.label);
                // The same caption above the list as the details field has above it.
                ui.text("reasonLabel", "Reason", 13, 1, th.textMuted, 1)->labelsNext = true;
                zui::dropdown(ui, "reason", "Reason", labels, &reportReason, {});
                zui::TextFieldOptions field;
                field.label = "Details";
                field.placeholder = "What happened? (optional)";
                zui::textField(ui, "details", &reportDetails, field);
            },
            [&, playerId] {
                cancelButton();
                zui::ButtonOptions ok = okOptions(zui::ButtonVariant::Primary, "flag");
                // The key holds the player's id, so a report still being sent for one player does
                // not block a report on another.
                ok.disabled = busyActions.contains("report:" + playerId);
                zui::button(ui, "ok", "Send report",
                            [this, playerId] {
                                services::PlatformApi* api = model.services.platformApi;
                                std::string const key = "report:" + playerId;
                                // Checked again at the click, since a second click can arrive
                                // before a build has disabled the button. Returning here leaves
                                // the dialog open with its text.
                                if (!api || busyActions.contains(key)) return;
                                dialog = Dialog::None;
                                // Keeps the index inside kReportReasons whatever reportReason
                                // holds: with five reasons, -1 becomes 0 (cheating) and 7 becomes
                                // 4 (other).
                                std::size_t const index = static_cast<std::size_t>(
                                    std::clamp(reportReason, 0, static_cast<int>(kReportReasons.size()) - 1));
                                // A snapshot of what is sent, kept so that the answer can tell
                                // whether the field has been edited since.
                                std::string const details = reportDetails;
                                busyActions.insert(key);
                                // The typed text is kept until the report has arrived, so a
                                // failed report can be sent again as it was.
                                api->reportPlayer(playerId, kReportReasons[index].code, details,
                                                  sessionGuarded(alive, model, [this, key, details](Result<bool> result) {
                                                      // Erased before the result is looked at: after a
                                                      // failure the key would otherwise stay and block
                                                      // another report on this player.
                                                      busyActions.erase(key);
                                                      if (result) {
                                                          // Clears the field only if it still holds the text
                                                          // that was sent. If the player has begun another
                                                          // report in the meantime, the newer text stays.
                                                          if (reportDetails == details) reportDetails.clear();
                                                          toast("Report sent", "Thank you.", zui::ToastKind::Success);
                                                      } else {
                                                          toast("Couldn't send report", result.error().message,
                                                                zui::ToastKind::Error);
                                                      }
                                                      redraw();
                                                  }));
                                redraw();
                            },
                            ok);
            });
        return;
    }
    case Dialog::Categories: {
        options.title = "All categories";
        options.width = kCategoriesWidth;
        zui::dialog(
            ui, "categories", options,
            [&] {
                zui::TextFieldOptions search;
                search.placeholder = "Search categories";
                search.icon = zui::iconByName("search");
                // The matches are worked out during a build, so each edit has to ask for one to
                // narrow the list.
                search.onChange = [this] { redraw(); };
                zui::textField(ui, "q", &categoryFilter, search);
                bool any = false;
                for (CategoryGroup const& group : kCategoryGroups) {
                    // Filled anew on every build, separately for each group, so the result follows
                    // both the filter and the loaded categories. An empty filter lets the whole
                    // group through.
                    std::vector<model::Category> matches;
                    for (model::Category const& category : model.categories.value)
                        if (category.group == group.key &&
                            (categoryFilter.empty() || icontains(category.name, categoryFilter)))
                            matches.push_back(category);
                    // Skips the heading of a group without matches. `any` stays false only when
                    // every group was skipped, and then the line below the loop says so.
                    if (matches.empty()) continue;
                    any = true;
                    ui.begin(group.key, zui::Style{}.column().spacing(10));
                    ui.text("h", group.heading, 13, 2, th.textMuted, 1);
                    ui.begin("chips", zui::Style{}.row().spacing(8).wrapping());
                    for (std::size_t i = 0; i < matches.size(); ++i) {
                        model::Category const& category = matches[i];
                        int icon = zui::iconByName(category.icon);
                        // A category whose icon name is unknown gets the general tag icon instead
                        // of none.
                        if (icon == 0) icon = zui::iconByName("tag");
                        // `matches` is gone when this build ends, so the click handler needs its
                        // own copy of the slug.
                        std::string const slug = category.slug;
                        // The index starts at 0 in each group. The ids stay distinct because every
                        // chip row sits inside a node named after its group's key.
                        zui::chip(ui, "c" + std::to_string(i), icon, category.name,
                                  model.catalogQuery.category == slug, [this, slug] {
                                      // Set before refreshCatalog, so that the reload starts with
                                      // the new category in the query. Clicking the chip that is
                                      // already chosen sets the same slug and reloads; it does not
                                      // remove the filter.
                                      model.catalogQuery.category = slug;
                                      model.refreshCatalog();
                                      dialog = Dialog::None;
                                      redraw();
                                  });
                    }
                    ui.end();
                    ui.end();
                }
                if (!any)
                    ui.text("none", "No category matches \"" + categoryFilter + "\".", 14, 0, th.textMuted, 1);
            },
            [&] {
                zui::ButtonOptions close;
                close.variant = zui::ButtonVariant::Secondary;
                close.size = zui::ButtonSize::Medium;
                zui::button(ui, "close", "Close", [this] { closeDialog(); }, close);
            });
        return;
    }
    }
}

// Without a session there is nothing to wait for and the window is reset at once. Otherwise the
// reset waits for the session's callback, so code after a call to signOut must not assume that the
// player is gone yet.
void Shell::signOut() {
    services::AuthSession* session = model.services.authSession;
    if (!session) {
        onSignedOutReset();
        return;
    }
    // Wrapped with guarded, which is given `alive` but not the model, because the session is
    // expected to end before this runs. The raw session pointer is captured as well, so the
    // session must outlive the request.
    session->signOut(guarded(alive, [this, session] {
        // The server's revocation can end the session here before the logout is answered,
        // and the next player can sign in meanwhile. The model has followed both through
        // the session and the sign-in form is the next player's: only what this window
        // still holds for the leaving player goes.
        if (session->state() != services::AuthState::SignedOut) return forgetLeavingPlayer();
        // Reached only while the session still reads SignedOut, so the full reset cannot hit a
        // player who has signed in since.
        onSignedOutReset();
    }));
}

// Called from the delete dialog's button. The "delete" entry in busyActions lets one request run
// at a time, and the dialog stays open until the answer decides: success closes it and signs out,
// failure leaves it up for another try.
void Shell::deleteAccount() {
    services::PlatformApi* api = model.services.platformApi;
    if (!api || busyActions.contains("delete")) return;
    busyActions.insert("delete");
    services::RequestOptions options;
    options.auth = true;
    options.timeoutMs = 20000;
    // The password is copied into the body here, so later edits to the field do not change the
    // request.
    nlohmann::json body{{"password", deletePassword}};
    api->client().request(
        "DELETE", "/me", std::move(body),
        sessionGuarded(alive, model,
                [this](Result<nlohmann::json> answer) {
                    busyActions.erase("delete");
                    // Cleared on success and failure alike, so a retry needs the password typed
                    // again.
                    deletePassword.clear();
                    if (answer) {
                        dialog = Dialog::None;
                        toast("Account scheduled for deletion", {}, zui::ToastKind::Success);
                        // The account is gone on the server's side, but this window still holds
                        // the player's session and data, so the normal sign-out follows.
                        signOut();
                    } else {
                        toast("Account not deleted", answer.error().message, zui::ToastKind::Error);
                    }
                    redraw();
                }),
        options);
    // Shows the button as disabled while the request runs; the redraw in the callback enables it
    // again after a failure.
    redraw();
}

} // namespace zg::features
