// The Studios screen: the developer's studios as cards and, for the selected one, its
// settings, members, games and the way out of it.
#include <memory>
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/studios/studio_layout.h"
#include "features/developer/portal/studios/studio_settings.h"
#include "features/developer/portal/studios/studio_tables.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/field_validators.h"
#include "features/developer/validation/form_text.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/widget_common.h"

namespace zg::features::developer {

namespace {

constexpr const char* kNetworkText = "Couldn't reach Zenvar Games. Check your connection and try again.";

// The trimmed values of the form, in the order a patch carries them.
struct SettingsValues {
    // The member order matters: trimmedValues and storedValues both fill this struct by position,
    // so swapping two strings here would compile and mix up the fields.
    std::string name, website, contactEmail;
    friend bool operator==(SettingsValues const&, SettingsValues const&) = default;
};

SettingsValues trimmedValues(StudioSettingsForm const& form) {
    return {trimText(form.name), trimText(form.website), trimText(form.contactEmail)};
}

// Stored values are taken as they are, untrimmed, just as studioSettingsPatch compares them. The
// two checks therefore agree: the form counts as changed exactly when the patch would have at
// least one key.
SettingsValues storedValues(Org const& org) { return {org.name, org.website, org.contact_email}; }

} // namespace

nlohmann::json studioSettingsPatch(Org const& org, StudioSettingsForm const& form) {
    // Starts as an explicit object so that an unchanged form yields {} and not a JSON null.
    nlohmann::json patch = nlohmann::json::object();
    SettingsValues const edited = trimmedValues(form);
    if (edited.name != org.name) patch["name"] = edited.name;
    if (edited.website != org.website) patch["website"] = edited.website;
    if (edited.contactEmail != org.contact_email) patch["contact_email"] = edited.contactEmail;
    return patch;
}

// Draws one of four states: first load, failed first load, no studios, or the card list followed
// by the cards of the selected studio. It also brings the selection, the settings form and the
// member list in line with each other before drawing them.
void DeveloperTab::buildStudios(zui::Ui& ui) {
    auto const& t = zui::theme();
    pageHeader(ui, "Studios", "Your studios, their members and settings", [&] {
        zui::iconButton(ui, "refresh", zui::iconByName("refresh-cw"), "Refresh", [this] { reload(); }, 40, false);
        zui::ButtonOptions create;
        create.variant = zui::ButtonVariant::Secondary;
        create.icon = zui::iconByName("plus");
        zui::button(ui, "new", "Create studio", [this] { openCreateStudio(); }, create);
    });

    // The loading row is for the first load alone. During a reload, loaded is already set and the
    // existing list stays on screen; the error card below follows the same rule.
    if (studios.loading && !studios.loaded) {
        loadingRow(ui, "loading", "Loading your studios");
        return;
    }
    if (!studios.loading && !studios.error.empty() && !studios.loaded) {
        errorCard(ui, "error", studios.error, [this] { reload(); });
        return;
    }
    // Past this return the list has at least one entry, which the front() call below depends on.
    if (studios.value.empty()) {
        zui::emptyState(ui, "none", zui::iconByName("building-2"), "No studio yet",
                        "Create a studio to publish games on Zenvar Games, or ask a studio owner to invite you.",
                        "Create studio", [this] { openCreateStudio(); });
        return;
    }

    // The selection follows the list by id; a repair is not written to the state file.
    if (!selectedOrg()) selectedOrgId = studios.value.front().id;
    // The form remembers the studio it was filled from. Refilling on a mismatch alone lets typed
    // edits survive the many rebuilds that happen while the same studio stays selected.
    if (studioSettings.orgId != selectedOrgId) resetStudioSettingsForm();
    // The loading check keeps a rebuild from calling loadMembers again while a member load is
    // still running.
    if (membersOrgId != selectedOrgId && !members.loading) loadMembers();

    zui::Node* list = ui.begin("list", zui::Style{}.row().wrapping().spacing(12));
    list->focusScope = true;
    for (std::size_t i = 0; i < studios.value.size(); ++i) {
        Org const& org = studios.value[i];
        bool const selected = org.id == selectedOrgId;
        zui::Style style = zui::Style{}.row().px(280, 72).spacing(12).alignItems(zui::Align::Center).noShrink();
        style.padLeft = 14;
        style.padRight = 14;
        zui::Node* cardNode = ui.begin("o" + std::to_string(i), style);
        cardNode->background = t.surface;
        cardNode->hoverBackground = t.surfaceHover;
        cardNode->radius = 14;
        cardNode->borderColor = selected ? t.accent : t.hairline;
        cardNode->borderWidth = selected ? 2 : 1;
        cardNode->selected = selected;
        cardNode->role = zui::Role::Button;
        cardNode->extras().label = org.name;
        // The id is captured by value because the click comes after this loop has ended, when the
        // studio list that org refers to may have been replaced.
        zui::widgets::makeActivatable(cardNode, [this, id = org.id] { selectStudio(id); });
        zui::Node* ib = ui.begin("ib", zui::Style{}
                                           .column()
                                           .px(40, 40)
                                           .noShrink()
                                           .justifyContent(zui::Justify::Center)
                                           .alignItems(zui::Align::Center));
        ib->background = selected ? t.accent : t.surfaceRaised;
        ib->radius = 10;
        ui.icon("i", zui::iconByName("building-2"), 18, selected ? t.onAccent : t.text);
        ui.end();
        ui.begin("t", zui::Style{}.column().wGrow(1).spacing(3));
        ui.text("n", org.name, 15, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
        // A count of 0 or less is shown as 1, so the card reads "1 member" and never "0 members".
        int const count = org.member_count > 0 ? org.member_count : 1;
        ui.text("s", roleLabel(org.role) + " \u00b7 " + plural(count, "member", "members"), 12, zui::kFontRegular,
                t.textMuted, 1)
            ->ellipsisOk = true;
        ui.end();
        ui.end();
    }
    ui.end();

    // Looked up again because the selection may have been repaired above. Without a match the
    // screen ends after the studio cards.
    Org const* found = selectedOrg();
    if (!found) return;
    // A copy: the cards below run callbacks that may replace the studio list.
    Org const org = *found;
    bool const isOwner = org.role == "owner";
    std::string const myUserId = session.user() ? session.user()->id : std::string();

    // The card bodies capture locals by reference and so depend on card running them before it
    // returns. The click and change handlers inside them run later, which is why they capture this
    // and copied values instead.
    card(ui, "settings", [&] {
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.text("t", "Studio settings", 17, zui::kFontSemiBold, t.text, 1)->style.wGrow(1);
        if (!isOwner) zui::badge(ui, "ro", "View only", t.surfaceRaised, t.textMuted);
        ui.end();
        std::string const address = studioAddress(org.slug);
        if (isOwner) {
            ui.begin("name", zui::Style{}.column().spacing(8));
            zui::TextFieldOptions name;
            name.label = "Studio name";
            name.placeholder = "Studio name";
            // Typing clears the message under this field and leaves the others alone; the
            // validators do not run again until the next save. The rebuild also refreshes the Save
            // and Discard buttons, which depend on the text.
            name.onChange = [this] {
                studioSettings.nameError.clear();
                requestRebuild();
            };
            // The field edits studioSettings directly, so the form struct is the one copy of the
            // typed text that the change check, the save and the reset all work on.
            zui::textField(ui, "f", &studioSettings.name, name);
            formError(ui, "err", studioSettings.nameError);
            ui.end();

            ui.begin("contact", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::Start));
            zui::Style half = zui::Style{}.column().wGrow(1).spacing(8);
            half.minWidth = 240;
            ui.begin("web", half);
            zui::TextFieldOptions web;
            web.label = "Website";
            web.placeholder = "https://example.com";
            web.onChange = [this] {
                studioSettings.websiteError.clear();
                requestRebuild();
            };
            zui::textField(ui, "f", &studioSettings.website, web);
            formError(ui, "err", studioSettings.websiteError);
            ui.end();
            ui.begin("mail", half);
            zui::TextFieldOptions mail;
            mail.label = "Contact email";
            mail.placeholder = "studio@example.com";
            mail.onChange = [this] {
                studioSettings.contactError.clear();
                requestRebuild();
            };
            zui::textField(ui, "f", &studioSettings.contactEmail, mail);
            formError(ui, "err", studioSettings.contactError);
            ui.end();
            ui.end();

            keyValueRow(ui, "url", "Studio URL", address)->rawIdOk = true;
            ui.text("urlhint", "The Studio URL can't be changed.", 12, zui::kFontRegular, t.textFaint, 1);
            formError(ui, "err", studioSettings.error);

            // Worked out anew on each build from trimmed text: adding a space after "Nova" leaves
            // Save disabled, and typing the old value back disables it again.
            bool const dirty = trimmedValues(studioSettings) != storedValues(org);
            ui.begin("acts", zui::Style{}
                                 .row()
                                 .spacing(10)
                                 .justifyContent(zui::Justify::End)
                                 .alignItems(zui::Align::Center));
            auto saveButton = [&] {
                zui::ButtonOptions save;
                save.variant = zui::ButtonVariant::Primary;
                save.icon = zui::iconByName("save");
                save.disabled = !dirty;
                zui::button(ui, "save", "Save settings", [this] { saveStudioSettings(); }, save);
            };
            if (studioSettings.saving) {
                // The spinner takes the place of both buttons while a save runs, and holdFocusFor
                // is given the id of the Save button it stands in for.
                ui.holdFocusFor(zui::spinner(ui, "saving", 18), "save");
            } else {
                if (dirty) {
                    zui::ButtonOptions discard;
                    discard.variant = zui::ButtonVariant::Ghost;
                    zui::button(ui, "discard", "Discard", [this] {
                        // Refills from the studio list, not from the server. Since the form is
                        // rebuilt from defaults, its error messages go as well.
                        resetStudioSettingsForm();
                        requestRebuild();
                    }, discard);
                }
                saveButton();
            }
            ui.end();
        } else {
            keyValueRow(ui, "name", "Name", org.name);
            keyValueRow(ui, "url", "Studio URL", address)->rawIdOk = true;
            keyValueRow(ui, "web", "Website", org.website)->rawIdOk = true;
            keyValueRow(ui, "mail", "Contact", org.contact_email);
            keyValueRow(ui, "role", "Your role", roleLabel(org.role));
            ui.text("hint", "Only owners can change studio settings and members.", 13, zui::kFontRegular, t.textFaint,
                    2);
        }
    }, 24, 16);

    card(ui, "members", [&] { buildMembersCard(ui, org, isOwner, myUserId); }, 24, 14);

    // These pointers lead into games.value and are meant for this build alone. The row handlers
    // below copy the game id instead of keeping a pointer.
    std::vector<Game const*> ownGames;
    for (Game const& game : games.value)
        if (game.org_id == org.id) ownGames.push_back(&game);
    card(ui, "games", [&] {
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.text("t", "Games", 17, zui::kFontSemiBold, t.text, 1)->style.wGrow(1);
        // Viewers get the game list without the button.
        if (org.role == "owner" || org.role == "developer") {
            // openNewGame is given the studio's row in the list, not its id: for the third studio
            // the loop ends with position 2. The handler keeps the number found at build time.
            int position = 0;
            for (std::size_t i = 0; i < studios.value.size(); ++i)
                if (studios.value[i].id == org.id) position = static_cast<int>(i);
            zui::ButtonOptions add;
            add.variant = zui::ButtonVariant::Secondary;
            add.size = zui::ButtonSize::Small;
            add.icon = zui::iconByName("plus");
            zui::button(ui, "newgame", "New game", [this, position] { openNewGame(position); }, add);
        }
        ui.end();
        // Leaves just this card's body, after its header row has been closed; the Leave button
        // below is still drawn.
        if (ownGames.empty()) {
            ui.text("none", "No games yet. Create a draft; nothing is visible in the store until you publish it.", 13,
                    zui::kFontRegular, t.textFaint, 2);
            return;
        }
        ui.begin("rows", zui::Style{}.column().spacing(2));
        for (std::size_t j = 0; j < ownGames.size(); ++j) {
            Game const& game = *ownGames[j];
            zui::Style style = zui::Style{}.row().h(52).spacing(14).alignItems(zui::Align::Center);
            style.padLeft = 12;
            style.padRight = 12;
            zui::Node* row = ui.begin("g" + std::to_string(j), style);
            row->hoverBackground = t.surfaceHover;
            row->pressBackground = t.surfacePressed;
            row->radius = 10;
            row->role = zui::Role::ListRow;
            row->extras().label = game.name;
            zui::widgets::makeActivatable(row, [this, id = game.id] { selectGame(id, Screen::Listing); });
            ui.icon("i", zui::iconByName("gamepad-2"), 16, t.textMuted);
            zui::Node* name = ui.text("n", game.name, 14, zui::kFontSemiBold, t.text, 1);
            name->style.wGrow(1);
            name->ellipsisOk = true;
            ui.begin("st", zui::Style{}.row().w(100).noShrink().justifyContent(zui::Justify::End));
            statusChip(ui, "b", game.status);
            ui.end();
            ui.end();
        }
        ui.end();
    }, 24, 12);

    ui.begin("leave", zui::Style{}.row().justifyContent(zui::Justify::End));
    zui::ButtonOptions leave;
    leave.variant = zui::ButtonVariant::Ghost;
    leave.icon = iconOr("log-out", 0xE112);
    // Clicking opens the confirmation dialog and leaves nothing yet. The error text and busy flag
    // are cleared first because the dialogs share them, and a message from an earlier one would
    // otherwise show up here.
    zui::button(ui, "leave", "Leave studio", [this] {
        dialogError.clear();
        dialogBusy = false;
        dialogTicket = guard.nextTicket();
        dialog = Dialog::LeaveStudio;
        requestRebuild();
    }, leave);
    ui.end();
}

// Saves the selection when the id changes, but refills the form and reloads the members on every
// call. Clicking the card that is already selected therefore also drops unsaved edits.
// selectedOrgId has to be set first, because the form is refilled from selectedOrg().
void DeveloperTab::selectStudio(std::string const& orgId) {
    if (orgId != selectedOrgId) {
        selectedOrgId = orgId;
        saveSelection();
    }
    resetStudioSettingsForm();
    loadMembers();
    requestRebuild();
}

void DeveloperTab::resetStudioSettingsForm() {
    // The ticket stays: an answer still on its way updates the studio list, and its
    // form check then sees the fresh form.
    std::uint64_t const ticket = studioSettings.saveTicket;
    // The default form also clears the saving flag, so a refilled form shows its buttons again
    // even if an earlier save has not been answered yet.
    studioSettings = StudioSettingsForm{};
    studioSettings.saveTicket = ticket;
    // With no selected studio the form stays blank.
    if (Org const* org = selectedOrg()) {
        studioSettings.orgId = org->id;
        studioSettings.name = org->name;
        studioSettings.website = org->website;
        studioSettings.contactEmail = org->contact_email;
    }
}

// Validates the form, sends the changed fields and returns at once; the answer arrives through two
// nested callbacks. The outer one ends the spinner, the inner one, wrapped by the guard, updates
// the studio list and the form.
void DeveloperTab::saveStudioSettings() {
    Org const* found = selectedOrg();
    // A second call while a save is running does nothing, so one form has at most one save showing
    // its spinner.
    if (!found || studioSettings.saving) return;
    if (app.ui) app.ui->stopEditing();
    // All three validators run before the check, so that the user sees every bad field at once and
    // not one per attempt.
    studioSettings.nameError = validateStudioName(studioSettings.name);
    studioSettings.websiteError = validateWebsite(studioSettings.website);
    studioSettings.contactError = validateEmail(studioSettings.contactEmail);
    studioSettings.error.clear();
    if (!studioSettings.nameError.empty() || !studioSettings.websiteError.empty() ||
        !studioSettings.contactError.empty()) {
        requestRebuild();
        return;
    }
    nlohmann::json patch = studioSettingsPatch(*found, studioSettings);
    // Trimming can leave nothing to send: "Nova " against a stored "Nova" gives {}, and no request
    // goes out.
    if (patch.empty()) {
        toast("Nothing to save", "The studio settings have no changes.", zui::ToastKind::Info);
        return;
    }
    // A copy, because found points into studios.value, which may be replaced before the answer
    // arrives. It also keeps the values from before the save for the comparison in the answer.
    Org const org = *found;
    SettingsValues const sent = trimmedValues(studioSettings);
    std::uint64_t const ticket = guard.nextTicket();
    // The flag and ticket are set before patchOrg is called, so the answer finds them in place
    // however early it comes.
    studioSettings.saving = true;
    studioSettings.saveTicket = ticket;
    ResultCallback<Org> answer = guard.guarded<Org>([this, org, sent, ticket](Result<Org> result) {
        bool const mine = studioSettings.saveTicket == ticket;
        if (result) {
            Org const& saved = *result;
            // The entry is found by id and updated even when the user has moved to another studio
            // or a newer save has started; those checks apply to the form alone.
            for (Org& entry : studios.value) {
                if (entry.id != saved.id) continue;
                // An answer without a role must not erase the known one: isOwner would turn false
                // and the owner would see the read-only card.
                std::string const role = entry.role;
                entry = saved;
                if (saved.role.empty()) entry.role = role;
            }
            // Edits made while the save was on its way, or in a form refilled since,
            // stay: only a form that still shows what was sent (or nothing new) takes
            // the answer.
            SettingsValues const now = trimmedValues(studioSettings);
            // Say "Nova" was changed to "Nova 2" and saved. A form still showing "Nova 2", or back
            // at "Nova", is refilled from the answer; one that now says "Nova 3" keeps its text.
            // The refill reads the studio list, so it has to come after the loop above.
            bool const untouched = studioSettings.orgId == saved.id && (now == sent || now == storedValues(org));
            if (mine && untouched) resetStudioSettingsForm();
            toast("Studio settings saved", saved.name, zui::ToastKind::Success);
            return;
        }
        // The ticket alone is not enough: it survives a form reset, so after a switch to another
        // studio it still matches. The id check keeps this error out of that studio's form.
        if (!mine || studioSettings.orgId != org.id) return;
        Error const& error = result.error();
        MessageParts const parts = splitErrorMessage(error.message);
        // A code naming a field puts the text under that field: "website" ends up below Website.
        // Field codes are tested before the status, so a 403 that carries one still goes to its
        // field. What fits no case is shown below the form.
        if (parts.code == "name") studioSettings.nameError = parts.text;
        else if (parts.code == "website") studioSettings.websiteError = parts.text;
        else if (parts.code == "contact_email") studioSettings.contactError = parts.text;
        else if (error.status == 403) studioSettings.error = "Only owners can change studio settings.";
        else if (error.kind == Error::Kind::Network) studioSettings.error = kNetworkText;
        else studioSettings.error = parts.text;
    });
    // The spinner ends with its own answer even when the guard drops it as stale (another
    // game was selected meanwhile); a newer save owns it otherwise.
    api.patchOrg(org.id, std::move(patch),
                 [this, alive = std::weak_ptr<int>(studioAlive), ticket, answer = std::move(answer)](Result<Org> result) {
                     // Has to come first: once studioAlive is gone, the tab behind this may be
                     // gone too, and the lines below use it.
                     if (alive.expired()) return;
                     // A newer save has another ticket and a refilled form has saving off already;
                     // in both cases this answer leaves the flag alone.
                     if (studioSettings.saveTicket == ticket && studioSettings.saving) {
                         studioSettings.saving = false;
                         requestRebuild();
                     }
                     answer(std::move(result));
                 });
    // Shows the spinner and removes the messages cleared above.
    requestRebuild();
}

} // namespace zg::features::developer
