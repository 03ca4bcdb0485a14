// The Store listing screen: the listing's form beside a live preview and its
// identifiers; a save sends only the changed fields.
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/studios/listing_model.h"
#include "features/developer/portal/studios/listing_pickers.h"
#include "features/developer/portal/studios/studio_layout.h"
#include "features/developer/portal/studios/studio_tables.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "features/developer/validation/listing_validator.h"
#include "features/shell/server_urls.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"
#include "ui/window.h"

namespace zg::features::developer {

namespace {

// Shortens the field definitions below. A width of 0 is the default; the release date is the one
// field that passes its own.
zui::TextFieldOptions fieldOptions(const char* label, const char* placeholder, float width = 0) {
    zui::TextFieldOptions options;
    options.label = label;
    options.placeholder = placeholder;
    options.width = width;
    return options;
}

} // namespace

// Works with two versions of the listing. loaded is what the server last returned and feeds the
// identifiers; form is what the widgets currently hold, put together by formListing, and feeds the
// preview. The difference between them decides whether there is something to save or discard.
void DeveloperTab::buildListing(zui::Ui& ui) {
    auto const& t = zui::theme();
    // May be null, for example when the selected game is not in the list; the title then falls
    // back to a general one.
    Game const* listed = selectedGame();
    std::string const title = listed ? listed->name : std::string("Store listing");
    // Until the detail has arrived there is nothing to compare the form with, so only the header
    // and an error or loading row are drawn.
    if (!gameDetail.loaded) {
        pageHeader(ui, title, "Store listing", {});
        if (!gameDetail.error.empty())
            errorCard(ui, "error", gameDetail.error, [this] { reload(); });
        else
            loadingRow(ui, "loading", "Loading the listing");
        return;
    }
    Game const& loaded = gameDetail.value;
    Game const form = formListing(listingForm, categories.value);
    // Dirty is worked out from the patch and not kept as a flag. Typing a new name and then
    // restoring the old one makes the patch empty again, and the notice and the Discard button
    // disappear.
    bool const dirty = !listingFormPatch(listingForm, loaded, categories.value).empty();

    pageHeader(ui, title, "Store listing \u00b7 " + orgName(loaded.org_id), [&] {
        if (dirty) {
            zui::ButtonOptions discard;
            discard.variant = zui::ButtonVariant::Ghost;
            zui::button(ui, "discard", "Discard", [this] {
                // Opens the confirmation only; the edits stay in the form until that dialog is
                // answered. The ticket marks this opening.
                dialogTicket = guard.nextTicket();
                dialog = Dialog::DiscardChanges;
                requestRebuild();
            }, discard);
        }
        if (listingForm.saving) {
            // The spinner replaces the button during a save and is tied to its id, "save", so the
            // two names must stay equal.
            ui.holdFocusFor(zui::spinner(ui, "saving", 18), "save");
        } else {
            zui::ButtonOptions save;
            save.variant = zui::ButtonVariant::Primary;
            save.icon = zui::iconByName("save");
            // saveListing tests for an empty patch as well, so calling it from elsewhere without
            // changes sends nothing.
            save.disabled = !dirty;
            zui::button(ui, "save", "Save changes", [this] { saveListing(); }, save);
        }
    });
    if (dirty)
        noticeRow(ui, "dirty", zui::iconByName("pencil"), t.warning,
                  "Unsaved changes. Only changed fields are sent (PATCH /v1/dev/games/{id}).");
    if (!listingForm.error.empty())
        noticeRow(ui, "err", zui::iconByName("triangle-alert"), t.accent, listingForm.error)->revealsOnShow = true;

    // The widgets write straight into this copy, not into gameDetail.value, which must stay as the
    // server sent it for the comparison to work. Lists and choices are edited in separate text and
    // index members of listingForm, and formListing folds them back in.
    Game& edited = listingForm.edited;
    ui.begin("cols", zui::Style{}.column().spacing(20));
    ui.begin("main", zui::Style{}.column().wGrow(1).spacing(20));
    section(ui, "basics", "Basics", "Shown on the store page and in the library.", [&] {
        zui::textField(ui, "name", &edited.name, fieldOptions("Name", "Game name"));
        zui::textField(ui, "short", &edited.short_description,
                       fieldOptions("Short description", "One line, up to 300 characters"));
        zui::textField(ui, "desc", &edited.description, fieldOptions("Description", "Full description"));
        ui.begin("credits", zui::Style{}.row().wrapping().spacing(16));
        formField(ui, "dev", &edited.developer_name, fieldOptions("Developer", "Studio name"));
        formField(ui, "pub", &edited.publisher_name, fieldOptions("Publisher", "Publisher name"));
        ui.end();
    });
    section(ui, "store", "Store", "Categories, platforms, release date and visibility.", [&] {
        buildCategoryPicker(ui);
        formField(ui, "platforms", &listingForm.platformsText,
                  fieldOptions("Platforms (comma separated)", "windows-x64, macos-arm64, linux-x64"));
        ui.begin("r1", zui::Style{}.row().wrapping().spacing(16));
        zui::textField(ui, "release", &edited.release_date, fieldOptions("Release date", "YYYY-MM-DD", 200));
        // Wide enough for the longest status label.
        ui.begin("status", zui::Style{}.column().w(300).noShrink().spacing(8));
        ui.text("l", "Status", 13, zui::kFontMedium, t.textMuted, 1)->labelsNext = true;
        // The widget stores a position, and formListing looks that position up in
        // listingStatuses(). The labels must therefore keep the same order as the values, or the
        // wrong status is saved.
        zui::dropdown(ui, "dd", "Status", listingStatusLabels(), &listingForm.statusIndex, {});
        ui.end();
        ui.end();
    });
    section(ui, "media", "Media", "https:// URLs or platform media paths (/v1/media/\u2026).", [&] {
        zui::textField(ui, "cover", &edited.cover_url, fieldOptions("Cover URL", "Portrait cover (3:4)"));
        ui.begin("r", zui::Style{}.row().wrapping().spacing(16));
        formField(ui, "hero", &edited.hero_url, fieldOptions("Hero URL", "Wide hero (16:9)"));
        formField(ui, "logo", &edited.logo_url, fieldOptions("Logo URL", "Transparent logo"));
        ui.end();
        zui::textField(ui, "shots", &listingForm.screenshotsText,
                       fieldOptions("Screenshots (comma separated, in order)", "URL, URL, \u2026"));
        zui::textField(ui, "trailers", &listingForm.trailersText,
                       fieldOptions("Trailers (comma separated)", "URL, URL, \u2026"));
    });
    section(ui, "dist", "Distribution & multiplayer",
            "Enforced by the platform at launch, matchmaking and server validation.", [&] {
                ui.begin("r", zui::Style{}.row().wrapping().spacing(16));
                formField(ui, "minver", &edited.min_client_version, fieldOptions("Minimum client version", "1.0.0"));
                ui.begin("policy", zui::Style{}.column().wGrow(1).spacing(8));
                ui.text("l", "Update policy", 13, zui::kFontMedium, t.textMuted, 1)->labelsNext = true;
                // Shows the stored values themselves as labels, so here the list on screen and the
                // one formListing reads are the same table.
                zui::dropdown(ui, "dd", "Update policy", updatePolicies(), &listingForm.policyIndex, {});
                ui.end();
                ui.end();
                // Stands in while the modes are not loaded. Being static, it can be passed by
                // reference without ending with the build.
                static std::vector<GameMode> const noModes;
                multiplayerModes(ui, listingForm.modesText, gameModes.loaded ? gameModes.value : noModes,
                                 gameModes.loaded, [this] { requestRebuild(); },
                                 [this] { setScreen(Screen::Modes); });
                zui::toggle(ui, "reviews", "Player reviews", "Owners can recommend the game and write a review",
                            &edited.reviews_enabled, {});
            });
    ui.end();

    // Side by side while both fit, the identifiers under the preview when not; the same
    // for the form rows above.
    ui.begin("side", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::Start));
    ui.begin("pv", zui::Style{}.column().w(240).noShrink());
    card(ui, "preview", [&] {
        // Only https (or this machine's) addresses, resolved against the API base, reach
        // the image cache; anything else shows the placeholder.
        std::string const source = serverUrl(hooks.apiBase, form.cover_url.empty() ? form.hero_url : form.cover_url);
        if (!source.empty()) {
            // The placeholder below has the same width and ratio, so the name and status under it
            // do not move when a cover appears.
            ui.image("cover", source, zui::Style{}.wPct(100).ratio(0.75f), 10, false);
        } else {
            zui::Node* ph = ui.begin("ph", zui::Style{}
                                               .column()
                                               .wPct(100)
                                               .ratio(0.75f)
                                               .spacing(8)
                                               .justifyContent(zui::Justify::Center)
                                               .alignItems(zui::Align::Center));
            ph->background = t.surfaceRaised;
            ph->radius = 10;
            ui.icon("i", zui::iconByName("image"), 28, t.textFaint);
            ui.text("t", "No cover yet", 13, zui::kFontMedium, t.textFaint, 1);
            ui.end();
        }
        ui.text("name", form.name.empty() ? std::string("Untitled") : form.name, 17, zui::kFontSemiBold, t.text, 2);
        if (!form.short_description.empty())
            ui.text("short", form.short_description, 13, zui::kFontRegular, t.textMuted, 3);
        ui.begin("b", zui::Style{}.row().spacing(8).alignItems(zui::Align::Start));
        statusChip(ui, "st", form.status);
        ui.end();
    }, 16, 12);
    ui.end();
    // Takes the rest of the row but needs at least 240. With the preview's 240 and the gap of 16,
    // the two stand side by side from a width of 496; below that this one wraps under the preview.
    ui.begin("idw", zui::Style{}.column().wGrow(1).minSize(240, 0));
    // Reads loaded and not form: these are the server's values, and unsaved edits must not show
    // among them.
    card(ui, "ids", [&] {
        keyValueRow(ui, "id", "Game ID", loaded.id)->rawIdOk = true;
        keyValueRow(ui, "slug", "Store URL", loaded.slug)->rawIdOk = true;
        keyValueRow(ui, "org", "Studio", orgName(loaded.org_id));
        keyValueRow(ui, "created", "Created", shortDateTime(loaded.created_at));
        keyValueRow(ui, "updated", "Updated", shortDateTime(loaded.updated_at));
        zui::ButtonOptions copy;
        copy.variant = zui::ButtonVariant::Secondary;
        copy.size = zui::ButtonSize::Small;
        copy.icon = zui::iconByName("copy");
        // The id is copied because the handler runs later, when a save or another selection may
        // have replaced the value loaded refers to.
        zui::button(ui, "copy", "Copy game ID", [this, id = loaded.id] {
            if (app.window) app.window->setClipboardText(id);
            toast("Game ID copied", "", zui::ToastKind::Success);
        }, copy);
    }, 18, 10);
    ui.end();
    ui.end();
    ui.end();
}

// Validates the form, works out the changed fields and sends only those. The form stays editable
// while the request runs, which is why the answer is compared with what was sent before anything
// in the form is overwritten.
void DeveloperTab::saveListing() {
    if (listingForm.saving) return;
    // Ends text editing before the form is read on the next line; keep this order.
    if (app.ui) app.ui->stopEditing();
    Game const form = formListing(listingForm, categories.value);
    // The whole form is checked, not just the changed fields, so an unacceptable value in an
    // untouched field also stops the save. The message is shown by buildListing as a notice.
    if (std::string const message = validateListing(form); !message.empty()) {
        listingForm.error = message;
        requestRebuild();
        return;
    }
    nlohmann::json patch = listingFormPatch(listingForm, gameDetail.value, categories.value);
    if (patch.empty()) {
        toast("Nothing to save", "The listing has no changes.", zui::ToastKind::Info);
        return;
    }
    // An earlier error is dropped only now that a request really goes out.
    listingForm.error.clear();
    // Taken now because the callback replaces gameDetail.value. It is what the form looks like
    // after a reset, which lets the callback recognise one made during the save.
    Game const before = normalizedListing(gameDetail.value, categories.value);
    // The guard gets the addresses of the saving flag and its ticket. saving is what turns the
    // button into a spinner and makes a second call return at the top.
    api.patchGame(selectedGameId, std::move(patch),
                  guard.guardedInFlight<Game>(InFlight{&listingForm.saving, &listingForm.saveTicket},
                                              [this, sent = form, before](Result<Game> result) {
                                                  // On failure the edits stay in the form, so the save
                                                  // can be tried again without retyping.
                                                  if (!result) {
                                                      listingForm.error = result.error().message;
                                                      toastError("Listing not saved", result.error());
                                                      return;
                                                  }
                                                  Game const& saved = *result;
                                                  // Must precede the reset below, since
                                                  // resetListingForm fills the form from
                                                  // gameDetail.value.
                                                  gameDetail.value = saved;
                                                  // The Games table and the page title read their own
                                                  // copy of the listing, so it is replaced as well.
                                                  for (Game& entry : games.value)
                                                      if (entry.id == saved.id) entry = saved;
                                                  // Edits typed while the save was on its way stay; a form that
                                                  // still shows what was sent, or was reset since, takes the
                                                  // server's version of every field.
                                                  Game const now = formListing(listingForm, categories.value);
                                                  // Say the name "Nova" was sent. If the form still
                                                  // says "Nova", it takes the saved listing. If "Nova
                                                  // 2" was typed meanwhile, it matches neither version
                                                  // and is kept; the next build compares it with the
                                                  // saved listing and finds the name changed again. If
                                                  // the edits were reset during the save, the form
                                                  // equals before and is refilled too.
                                                  if (now == sent || now == before) resetListingForm();
                                                  toast("Listing saved", saved.name, zui::ToastKind::Success);
                                              }));
    requestRebuild();
}

// Throws away all edits and the form's error, so callers must have decided that nothing typed is
// worth keeping. listingSourceId records which game the form was filled from.
void DeveloperTab::resetListingForm() {
    listingSourceId = gameDetail.value.id;
    fillListingForm(listingForm, gameDetail.value);
}

} // namespace zg::features::developer
