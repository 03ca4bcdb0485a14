// The Games screen: every studio of the developer with a table of its games, and the
// New game dialog with the creation request.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/field_validators.h"
#include "features/developer/validation/form_text.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/widget_common.h"

namespace zg::features::developer {

namespace {

// Only blanks and tabs count as blank here.
bool isBlankName(std::string const& name) {
    // all_of is true for an empty range, so an empty name is blank just like one of three spaces.
    // A single other character, as in " x ", makes it a name.
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

// Passes a row of gates, each of which draws one thing and returns: first load, studio error, game
// error, no studio. The studio cards below can therefore rely on both lists being usable and on at
// least one studio.
void DeveloperTab::buildGames(zui::Ui& ui) {
    auto const& t = zui::theme();
    pageHeader(ui, "Games", "Games of your studios", [&] {
        zui::iconButton(ui, "refresh", zui::iconByName("refresh-cw"), "Refresh", [this] { reload(); }, 40, false);
        zui::ButtonOptions add;
        add.variant = zui::ButtonVariant::Primary;
        add.icon = zui::iconByName("plus");
        // createGame refuses to run without a studio, so the button is disabled in that case too.
        add.disabled = studios.value.empty();
        // -1 stands for "no particular studio"; openNewGame then looks for the selected one.
        zui::button(ui, "new", "New game", [this] { openNewGame(-1); }, add);
    });
    // Needs loading set and loaded unset, so a refresh of a list that still counts as loaded keeps
    // the table on screen instead of replacing it with the loading row.
    if ((studios.loading && !studios.loaded) || (games.loading && !games.loaded)) {
        loadingRow(ui, "loading", "Loading studios and games");
        return;
    }
    if (!studios.error.empty()) {
        errorCard(ui, "error", studios.error, [this] { reload(); });
        return;
    }
    if (!games.error.empty()) {
        errorCard(ui, "error", games.error, [this] { reload(); });
        return;
    }
    if (studios.value.empty()) {
        zui::emptyState(ui, "noorg", zui::iconByName("building-2"), "No studio yet",
                        "Create a studio to publish games on Zenvar Games, or ask a studio owner to invite you.",
                        "Create studio", [this] { openCreateStudio(); });
        return;
    }
    for (std::size_t i = 0; i < studios.value.size(); ++i) {
        Org const& org = studios.value[i];
        // Holds pointers into games.value, good only for this build: a push_back such as the one
        // in createGame can move the elements. Anything that outlives the build has to copy what
        // it needs.
        std::vector<Game const*> own;
        for (Game const& game : games.value)
            if (game.org_id == org.id) own.push_back(&game);
        // The index keeps the ids of the cards apart. The body captures org and own by reference,
        // and both end with this loop pass.
        card(ui, "org" + std::to_string(i), [&] {
            ui.begin("h", zui::Style{}.row().spacing(14).alignItems(zui::Align::Center));
            zui::Node* ib = ui.begin("ib", zui::Style{}
                                               .column()
                                               .px(40, 40)
                                               .noShrink()
                                               .justifyContent(zui::Justify::Center)
                                               .alignItems(zui::Align::Center));
            ib->background = t.surfaceRaised;
            ib->radius = t.radiusMedium;
            ui.icon("i", zui::iconByName("building-2"), 18, t.text);
            ui.end();
            ui.begin("t", zui::Style{}.column().wGrow(1).spacing(3));
            ui.text("n", org.name, 17, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
            ui.text("s", plural(static_cast<std::int64_t>(own.size()), "game", "games"), 13, zui::kFontRegular,
                    t.textMuted, 1);
            ui.end();
            zui::badge(ui, "role", roleLabel(org.role), t.surfaceRaised, t.textMuted);
            ui.end();
            // The return leaves only this card's body; the loop goes on with the next studio.
            if (own.empty()) {
                ui.text("none", "No games in this studio yet.", 13, zui::kFontRegular, t.textFaint, 1);
                return;
            }
            // The widths 150, 130 and 100 are repeated in the cells of each row below. Change them
            // in both places or the headings no longer stand over their columns. The game name
            // takes the remaining width.
            tableHeader(ui, "th", {{"Game", 0}, {"Store URL", 150}, {"Updated (UTC)", 130}, {"Status", 100}}, 0);
            ui.begin("rows", zui::Style{}.column().spacing(2));
            for (std::size_t k = 0; k < own.size(); ++k) {
                Game const& game = *own[k];
                bool const selected = game.id == selectedGameId;
                zui::Style style = zui::Style{}.row().h(56).spacing(16).alignItems(zui::Align::Center);
                style.padLeft = 16;
                style.padRight = 16;
                zui::Node* row = ui.begin("g" + std::to_string(k), style);
                if (selected) row->background = t.surfaceRaised;
                row->hoverBackground = t.surfaceHover;
                row->pressBackground = t.surfacePressed;
                row->radius = 10;
                row->role = zui::Role::ListRow;
                row->extras().label = game.name;
                // The id is copied into the handler, because game points into a list that may have
                // changed by the time the row is activated.
                zui::widgets::makeActivatable(row, [this, id = game.id] { selectGame(id, Screen::Listing); });
                ui.begin("name", zui::Style{}.row().wGrow(1).spacing(10).alignItems(zui::Align::Center));
                if (selected) {
                    zui::Node* dot = ui.box("dot", zui::Style{}.px(8, 8).noShrink());
                    dot->background = t.accent;
                    dot->radius = 4;
                }
                ui.text("t", game.name, 15, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
                ui.end();
                tableCell(ui, "slug", game.slug, 150, t.textMuted, zui::kFontRegular, 14)->rawIdOk = true;
                tableCell(ui, "up", shortDateTime(game.updated_at), 130, t.textFaint, zui::kFontRegular, 13);
                ui.begin("st", zui::Style{}.row().w(100).noShrink());
                statusChip(ui, "b", game.status);
                ui.end();
                ui.end();
            }
            ui.end();
        }, 24, 14);
    }
}

// Resets the dialog's fields and picks the studio to preselect. An index of 0 or more is taken as
// it is; a negative one searches for selectedOrgId, so if that studio is third in the list
// newGameStudio becomes 2. Without a match the previous choice stays, and createGame brings it
// into range before use.
void DeveloperTab::openNewGame(int studioIndex) {
    newGameName.clear();
    newGameSlug.clear();
    newGameSlugEdited = false;
    if (studioIndex >= 0) {
        newGameStudio = studioIndex;
    } else {
        for (std::size_t i = 0; i < studios.value.size(); ++i)
            if (studios.value[i].id == selectedOrgId) newGameStudio = static_cast<int>(i);
    }
    dialogError.clear();
    // A new ticket for each opening lets createGame tell this dialog from an earlier one whose
    // answer is still on its way.
    dialogTicket = guard.nextTicket();
    dialog = Dialog::NewGame;
    requestRebuild();
}

// The widgets get pointers to members, so what is typed outlives the rebuilds that the handlers
// ask for. Creating is left to createGame, reached from both the footer and the slug field.
void DeveloperTab::buildNewGameDialog(zui::Ui& ui) {
    auto const& t = zui::theme();
    zui::DialogOptions options;
    options.title = "New game";
    options.body = "Creates a draft listing. Nothing is visible in the store until you publish it.";
    options.width = 520;
    options.onDismiss = [this] { closeDialog(); };
    // Built in the order of studios.value, because newGameStudio is an index into both lists.
    // Sorting or filtering the choices alone would create the game in the wrong studio.
    std::vector<std::string> choices;
    for (Org const& org : studios.value) choices.push_back(org.name + " (" + roleLabel(org.role) + ")");
    zui::dialog(ui, "newgame", options, [&] {
        ui.begin("org", zui::Style{}.column().spacing(8));
        ui.text("l", "Studio", 13, zui::kFontMedium, t.textMuted, 1);
        zui::dropdown(ui, "dd", "Studio", choices, &newGameStudio, {});
        ui.end();
        zui::TextFieldOptions name;
        name.label = "Game name";
        name.placeholder = "My Game";
        name.onChange = [this] {
            // The slug follows the name until it is edited by hand; after that, changes to the
            // name leave it alone.
            if (!newGameSlugEdited) newGameSlug = slugify(newGameName, 64);
            requestRebuild();
        };
        zui::textField(ui, "name", &newGameName, name);
        zui::TextFieldOptions slug;
        slug.label = "Store URL (cannot be changed later)";
        slug.placeholder = "my-game";
        slug.onSubmit = [this] { createGame(); };
        slug.onChange = [this] {
            // Emptying the field hands the slug back to the name. Typing "my-g" sets the flag and
            // stops the filling in; deleting it all clears the flag, and the next change to the
            // name writes a slug again.
            newGameSlugEdited = !newGameSlug.empty();
            requestRebuild();
        };
        zui::textField(ui, "slug", &newGameSlug, slug);
        ui.text("hint", "Lowercase letters, digits and hyphens. Filled in from the name until you edit it.", 12,
                zui::kFontRegular, t.textFaint, 2);
        formError(ui, "err", dialogError);
    }, [&] { standardFooter(ui, "Create game", zui::ButtonVariant::Primary, zui::iconByName("plus"), [this] { createGame(); }); });
}

// Checks first, then sends. A failed check leaves its message in dialogError, keeps the dialog
// open and does not set dialogBusy, so the user can correct the input and submit again.
void DeveloperTab::createGame() {
    if (dialogBusy) return;
    if (studios.value.empty()) {
        dialogError = "You are not a member of any studio yet.";
        requestRebuild();
        return;
    }
    if (isBlankName(newGameName)) {
        dialogError = "Enter a name for the game.";
        requestRebuild();
        return;
    }
    // The validator answers with a message; an empty one means the slug is accepted.
    if (std::string const message = validateStoreSlug(newGameSlug); !message.empty()) {
        dialogError = message;
        requestRebuild();
        return;
    }
    // The list may have changed since the studio was picked. With three studios last is 2, so an
    // index of 5 becomes 2 and -1 becomes 0. The empty list was turned away above, which keeps the
    // upper bound from falling below 0.
    int const last = static_cast<int>(studios.value.size()) - 1;
    Org const target = studios.value[static_cast<std::size_t>(std::clamp(newGameStudio, 0, last))];
    dialogError.clear();
    if (app.ui) app.ui->stopEditing();
    // A cancelled dialog does not withdraw the request: a game created meanwhile still
    // joins the list, but only the dialog that sent it is closed, shows its error or
    // moves on to the new game's listing.
    std::uint64_t const ticket = dialogTicket;
    // Set before the request leaves, so a second submit from the button or the slug field returns
    // at the top.
    dialogBusy = true;
    ResultCallback<Game> answer = guard.guarded<Game>([this, ticket](Result<Game> result) {
        // Both tests are needed: the ticket tells apart two openings of this dialog, the kind
        // tells whether it is still the one on screen.
        bool const mine = dialogTicket == ticket && dialog == Dialog::NewGame;
        if (result) {
            Game const game = *result;
            // Done before the test of mine, so the list and the toast show the new game even if
            // the dialog was closed meanwhile.
            games.value.push_back(game);
            toast("Game created", game.name + " is a draft until you publish it.", zui::ToastKind::Success);
            if (!mine) return;
            closeDialog();
            selectGame(game.id, Screen::Listing);
            return;
        }
        if (!mine) return;
        Error const& error = result.error();
        // A conflict is put in terms of the field the user can change; other errors show the text
        // part of the server's message.
        dialogError = error.code == "conflict" ? std::string("That Store URL is already taken.")
                                               : splitErrorMessage(error.message).text;
    });
    api.createGame(target.id, newGameSlug, newGameName,
                   [this, alive = std::weak_ptr<int>(studioAlive), ticket, answer = std::move(answer)](Result<Game> result) {
                       // Comes first, since the ticket, the busy flag and the rebuild all belong
                       // to the tab.
                       if (alive.expired()) return;
                       // Cleared here and not inside answer, so it does not depend on what the
                       // guard does with the result. The ticket test keeps a late answer from
                       // unlocking a newer dialog that is waiting for its own request.
                       if (dialogTicket == ticket) dialogBusy = false;
                       answer(std::move(result));
                       requestRebuild();
                   });
    requestRebuild();
}

} // namespace zg::features::developer
