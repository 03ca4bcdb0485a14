// Server credentials: the game's credentials with their state, and the dialogs that
// create one (its secret shown once), show that secret and revoke a credential.
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/operations_text.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/validation/form_text.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {
namespace {

constexpr int kKeyRound = 0xE4A8;
constexpr int kPlus = 0xE141;
constexpr int kServer = 0xE157;
constexpr int kCopy = 0xE0A2;
constexpr int kBan = 0xE055;
constexpr int kAlert = 0xE193;

// Shown by createCredential when credentialNameAccepted refuses the name, so the limits in this
// text and in that check have to change together.
constexpr const char* kNameMessage = "Enter a name of 1-64 characters (e.g. the fleet or region).";

// Starts the New dialog from a clean state: a name or error left by an earlier dialog would
// otherwise appear in this one. The fresh ticket sets it apart from the dialog before it, whose
// request may still be waiting for its reply.
void openNewCredential(DeveloperTab& tab) {
    tab.credentialName.clear();
    tab.dialogError.clear();
    tab.dialogTicket = tab.guard.nextTicket();
    tab.dialog = DeveloperTab::Dialog::NewServerCredential;
    tab.requestRebuild();
}

// One labelled value with its copy button. The secret's row is marked sensitive: its
// value is drawn for the developer but never reaches collected text or the audit output.
void copyRow(DeveloperTab& tab, zui::Ui& ui, std::string const& label, std::string const& value, bool secret) {
    auto const& t = zui::theme();
    ui.text("l", label, 13, zui::kFontMedium, t.textMuted, 1);
    zui::Style style = zui::Style{}.row().spacing(10).alignItems(zui::Align::Center);
    style.minHeight = 48;
    style.padLeft = 16;
    style.padRight = 6;
    style.padTop = 6;
    style.padBottom = 6;
    zui::Node* box = ui.begin("box", style);
    box->background = t.background;
    box->radius = 10;
    box->borderWidth = 1;
    // The secret's box gets a warning-coloured border, so it stands out from the client ID's box,
    // which is built by the same code.
    box->borderColor = secret ? t.warning.withAlpha(0x6e) : t.hairline;
    box->sensitive = secret;
    // Shown whole, over as many lines as it takes: a cut secret could be copied by hand wrongly.
    zui::Node* text = ui.text("v", value, 14, zui::kFontMedium, t.text, 0);
    // Growing with a least width of 0 lets a long value take the room beside the button and wrap
    // there, instead of pushing the button out of the box.
    text->style.wGrow(1);
    text->style.minWidth = 0;
    text->rawIdOk = true;
    text->sensitive = secret;
    // The button copies from the credential itself, so no copy of the secret is kept here.
    zui::iconButton(ui, "copy", kCopy, "Copy " + label, [&tab, label, secret] {
        // The value is looked up at the click, not when the row is built. The toast names the
        // label and carries no message, so the secret does not appear in it.
        copyToClipboard(tab, secret ? tab.newCredential.client_secret : tab.newCredential.client_id, label + " copied",
                        "");
    }, 36, false);
    ui.end();
}

void credentialsTable(DeveloperTab& tab, zui::Ui& ui) {
    auto const& t = zui::theme();
    // A width of 0 marks the flexible column. The last number is the drop order fitColumns follows
    // when room is short: last used (1) goes first, then created (2), then status (3), while the
    // name column has none and stays.
    wideTable(ui, "table", {{"Name & client ID", 0}, {"Created (UTC)", 130, 2}, {"Last used (UTC)", 130, 1},
                                             {"Status", 90, 3}},
                                  110, [&] {
        auto const& items = tab.credentials.value;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Credential const& c = items[i];
            const bool revoked = !c.revoked_at.empty();
            // Fitting needs one child per column plus one for the actions, so each row must hold
            // five, in header order. A row with another count makes fitColumns give up fitting the
            // whole table. The id comes from the index, since two credentials may share a name.
            beginTableRow(ui, "c" + std::to_string(i), 64, false);
            // fitColumns adjusts a flexible cell only if its width kind is Grow, so wGrow has to
            // stay. The 96 below equals the least width it reckons for such a column.
            zui::Style nameStyle = zui::Style{}.row().wGrow(1).spacing(8).alignItems(zui::Align::Center);
            nameStyle.minWidth = 96;
            ui.begin("nm", nameStyle);
            zui::Style column = zui::Style{}.column().wGrow(1).spacing(3);
            column.minWidth = 0;
            ui.begin("t", column);
            ui.text("n", c.name, 14, zui::kFontSemiBold, revoked ? t.textFaint : t.text, 1)->ellipsisOk = true;
            // One line: an id broken over two reads as two words. The column is given its
            // width before others; where even that is too little the middle goes, since ids
            // differ at their ends, and the copy button still has it whole.
            zui::Node* id = ui.text("id", c.client_id, 12, zui::kFontRegular, t.textMuted, 1);
            id->ellipsisOk = true;
            id->cutInMiddle = true;
            id->rawIdOk = true;
            ui.end();
            // The id is captured by value: credentials.value is replaced whole when a new list
            // arrives, and a reference into the old one would dangle by the time of a click.
            zui::iconButton(ui, "copy", kCopy, "Copy client ID", [&tab, id = c.client_id] {
                copyToClipboard(tab, id, "Client ID copied", id);
            }, 32, false);
            ui.end();
            DeveloperTab::tableCell(ui, "cr", shortDateTime(c.created_at), 130, t.textFaint, zui::kFontRegular, 13);
            // An empty last_used_at means no use is recorded, so it is not passed on to be
            // formatted as a date.
            DeveloperTab::tableCell(ui, "lu", c.last_used_at.empty() ? std::string("Never") : shortDateTime(c.last_used_at),
                                    130, t.textFaint, zui::kFontRegular, 13);
            // The widths 90 here and 110 below repeat those given to wideTable for the header; if
            // they differ, the cells no longer line up with it.
            ui.begin("st", zui::Style{}.row().w(90).noShrink().alignItems(zui::Align::Center));
            DeveloperTab::statusChip(ui, "b", revoked ? "revoked" : "active");
            ui.end();
            ui.begin("act", zui::Style{}.row().w(110).noShrink().justifyContent(zui::Justify::End)
                                .alignItems(zui::Align::Center));
            // A revoked credential gets no button, but its actions cell is still built, as the row
            // must keep its five children.
            if (!revoked) {
                zui::ButtonOptions revoke;
                revoke.variant = zui::ButtonVariant::Danger;
                revoke.size = zui::ButtonSize::Small;
                revoke.icon = kBan;
                // The id goes to the API call and the name to the dialog's title and the toast, so
                // both are stored. They are copies, as the row's credential may be gone when the
                // click comes.
                zui::Node* button = zui::button(ui, "revoke", "Revoke", [&tab, id = c.client_id, name = c.name] {
                    tab.dialogTarget = id;
                    tab.dialogTargetDetail = name;
                    tab.dialogError.clear();
                    tab.dialogTicket = tab.guard.nextTicket();
                    tab.dialog = DeveloperTab::Dialog::RevokeCredential;
                    tab.requestRebuild();
                }, revoke);
                // The visible text is the same on every row, so the label adds the name to tell
                // the buttons apart.
                button->extras().label = "Revoke " + c.name;
            }
            ui.end();
            ui.end();
        }
    });
}

} // namespace

void DeveloperTab::buildCredentials(zui::Ui& ui) {
    auto const& t = zui::theme();
    // Revoked credentials stay in the list, so its size is not the active count: five entries of
    // which two are revoked give "3 active (max 50)".
    int active = 0;
    for (Credential const& c : credentials.value)
        if (c.revoked_at.empty()) ++active;
    std::string subtitle = std::to_string(active) + " active (max 50)";
    if (Game const* game = selectedGame()) subtitle = game->name + " \u00b7 " + subtitle;
    pageHeader(ui, "Server credentials", subtitle, [&] {
        zui::ButtonOptions create;
        create.variant = zui::ButtonVariant::Primary;
        create.icon = kPlus;
        zui::button(ui, "new", "New credential", [this] { openNewCredential(*this); }, create);
    });
    noticeRow(ui, "info", kServer, t.textMuted,
              "Dedicated servers authenticate with a client id + secret (POST /v1/auth/server-token) and may then "
              "report matches, submit server-trusted scores and unlock server-authoritative achievements. Secrets "
              "are shown once.");
    // The loaded flag is tested before the error, so a failed refresh leaves an already loaded
    // list on screen. The error card appears only when there is no list to show.
    if (credentials.loaded) {
        if (credentials.value.empty()) {
            zui::emptyState(ui, "empty", kKeyRound, "No server credentials",
                            "Create one for each server fleet so you can revoke them independently.", "New credential",
                            [this] { openNewCredential(*this); });
        } else {
            credentialsTable(*this, ui);
        }
    } else if (!credentials.error.empty()) {
        errorCard(ui, "error", credentials.error, [this] { reload(); });
    } else {
        loadingRow(ui, "loading", "Loading credentials");
    }
}

// Reached from both the name field's submit and the footer button; the busy check keeps a second
// submit from creating a second credential while the first is under way.
void DeveloperTab::createCredential() {
    if (dialogBusy) return;
    // The field edits credentialName in place, so its edit is ended before the name is checked and
    // sent.
    stopEditing(*this);
    if (!credentialNameAccepted(credentialName)) {
        dialogError = kNameMessage;
        requestRebuild();
        return;
    }
    dialogError.clear();
    // The game and user are noted at the time of asking, because either may have changed when the
    // reply arrives. revokeUnshownCredential needs the original game for its call and the original
    // user for its check.
    const std::string gameId = selectedGameId;
    const std::string askedBy = session.user() ? session.user()->id : std::string();
    // Two handlers share the reply. The first runs while the portal session and game are still the
    // same and shows the secret; the second takes a reply that came too late for that and gives
    // the new credential up.
    api.createCredential(gameId, credentialName,
                         guard.guardedDialog<NewCredential>(InFlight{&dialogBusy, &dialogTicket},
                                                            [this](Result<NewCredential> r, bool open) {
        if (!r) {
            if (open) dialogError = errorText(r.error());
            else toastError("Credential not created", r.error());
            return;
        }
        // Still this portal session and game: the secret is shown even when its New dialog
        // was closed meanwhile, since the platform can never show it again.
        showCreatedCredential(std::move(*r));
    }, [this, gameId, askedBy](Result<NewCredential> r) {
        // A failed request made no credential, so there is nothing to revoke and no message is
        // due.
        if (r) revokeUnshownCredential(gameId, askedBy, std::move(*r));
    }));
    requestRebuild();
}

// Takes over whatever dialog is open and shows the secret, then refreshes the list behind it. The
// dialog does not wait for that refresh, so a failed list request cannot hide the secret.
void DeveloperTab::showCreatedCredential(NewCredential created) {
    wipeNewCredential();
    newCredential = std::move(created);
    // A moved-from string has an unspecified value and may still hold its characters, so the
    // source is wiped after the move as well.
    wipeSecret(created.client_secret);
    dialogError.clear();
    // This dialog has no request of its own, so the busy flag of the one it replaces must not
    // carry over.
    dialogBusy = false;
    dialogTicket = guard.nextTicket();
    dialog = Dialog::CredentialCreated;
    // Listed by the time the secret dialog is closed.
    credentials.error.clear();
    api.credentials(selectedGameId, guard.guardedInFlight<std::vector<Credential>>(
                                        InFlight{&credentials.loading, &credentials.ticket},
                                        [this](Result<std::vector<Credential>> list) {
        // On failure just the error is stored; the earlier list and its loaded flag stay, so
        // buildCredentials goes on showing that list.
        if (!list) {
            credentials.error = errorText(list.error());
            return;
        }
        credentials.value = std::move(*list);
        credentials.loaded = true;
    }));
}

// A credential whose secret nobody saw would stay active with no one able to use or
// rotate it: the developer who asked for it, still signed in here, revokes it at once.
// After a lock there is no session left to do so; it stays listed, to be revoked by hand.
void DeveloperTab::revokeUnshownCredential(std::string const& gameId, std::string const& askedBy,
                                           NewCredential created) {
    // Revoking needs only the client id, so the secret is wiped first, ahead of the return below,
    // and no path keeps it.
    wipeSecret(created.client_secret);
    // The order matters: user() is tested for null before its id is read.
    if (session.state() != DevSession::State::SignedIn || !session.user() || session.user()->id != askedBy) return;
    api.revokeCredential(gameId, created.client_id,
                         guard.guarded<bool>([this, gameId, name = created.name](Result<bool> r) {
        if (!r) {
            toastError("Credential not revoked", r.error());
            return;
        }
        toast("Credential revoked", name + ": its secret could not be shown.", zui::ToastKind::Success);
        // Another game's list does not contain this credential, and another screen does not show
        // it, so neither is reloaded.
        if (gameId == selectedGameId && screen == Screen::Credentials) reload();
    }));
}

void DeveloperTab::submitRevoke() {
    if (dialogBusy) return;
    dialogError.clear();
    // The name is copied into the handler because dialogTargetDetail is overwritten when Revoke is
    // pressed on another row. With the dialog still open an error is shown inside it, otherwise as
    // a toast.
    api.revokeCredential(selectedGameId, dialogTarget,
                         guard.guardedDialog<bool>(InFlight{&dialogBusy, &dialogTicket},
                                                   [this, name = dialogTargetDetail](Result<bool> r, bool open) {
        if (!r) {
            if (open) dialogError = errorText(r.error());
            else toastError("Credential not revoked", r.error());
            return;
        }
        toast("Credential revoked", name, zui::ToastKind::Success);
        // If this dialog was already dismissed, another may be open by now, and closing that one
        // would be wrong. The list is reloaded in both cases.
        if (open) closeDialog();
        reload();
    }));
    requestRebuild();
}

// Handles the three kinds buildOperationsDialogs sends here. Two are tested and return; whatever
// remains is built as the revoke dialog, so a further kind needs its own branch above that part.
void DeveloperTab::buildCredentialDialogs(zui::Ui& ui) {
    auto const& t = zui::theme();
    if (dialog == Dialog::NewServerCredential) {
        zui::DialogOptions options;
        options.title = "New server credential";
        options.body = "Dedicated servers exchange the client id and secret for a server token (POST "
                       "/v1/auth/server-token).";
        options.width = 520;
        options.onDismiss = [this] { closeDialog(); };
        zui::dialog(ui, "newcred", options, [&] {
            zui::TextFieldOptions name;
            name.label = "Name (1-64 characters)";
            name.placeholder = "eu-fleet";
            name.onSubmit = [this] { createCredential(); };
            // The field is given the member's address, so the typed name outlives each rebuild and
            // is what createCredential reads.
            zui::textField(ui, "name", &credentialName, name);
            formError(ui, "err", dialogError);
        }, [&] {
            standardFooter(ui, "Create credential", zui::ButtonVariant::Primary, kKeyRound,
                           [this] { createCredential(); });
        });
        return;
    }
    if (dialog == Dialog::CredentialCreated) {
        zui::DialogOptions options;
        options.title = "Credential created";
        options.width = 600;
        // No dismissal by the scrim or Back: the secret is gone for good once this closes.
        zui::dialog(ui, "secret", options, [&] {
            noticeRow(ui, "warn", kAlert, t.warning,
                      "Copy the secret now and store it in your server's secret manager. It is shown only once: the "
                      "platform keeps only an Argon2id hash and cannot show it again.");
            keyValueRow(ui, "name", "Name", newCredential.name);
            // copyRow uses the same child ids, "l" and "box", on every call, so each call gets a
            // container of its own to keep them apart.
            ui.begin("id", zui::Style{}.column().spacing(8));
            copyRow(*this, ui, "Client ID", newCredential.client_id, false);
            ui.end();
            ui.begin("sec", zui::Style{}.column().spacing(8));
            copyRow(*this, ui, "Client secret", newCredential.client_secret, true);
            ui.end();
        }, [&] { secretFooter(ui); });
        return;
    }
    zui::DialogOptions options;
    options.title = "Revoke " + dialogTargetDetail + "?";
    options.body = "Servers using this credential can no longer get tokens, and tokens already issued stop working "
                   "immediately. This cannot be undone.";
    options.width = 520;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "revoke", options, [&] { formError(ui, "err", dialogError); }, [&] {
        standardFooter(ui, "Revoke", zui::ButtonVariant::Danger, kBan, [this] { submitRevoke(); });
    });
}

} // namespace zg::features::developer
