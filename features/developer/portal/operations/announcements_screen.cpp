// Announcements: the form that publishes news to a studio's or a game's players, the
// published list, and the confirmation that sends it.
#include <algorithm>
#include <string>
#include <vector>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/operations_text.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/validation/form_text.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {
namespace {

// Builds the announcement form and the list of published items, and sends a new one in two steps.
// The Publish button runs the checks on the form and, if they pass, opens the confirmation; its
// footer button then posts. The form lives in announcementForm, which both steps and the dialog
// read, so the text stays there until the post succeeds. The audience is kept as one index into a
// list of studios followed by games, and the code that fills, decodes and describes that index has
// to agree on this order.
constexpr int kMegaphone = 0xE235;
constexpr int kSend = 0xE156;

// Studios come first and games after them, and the form stores just the position. With 2 studios
// and 3 games, index 1 is the second studio and index 3 is the second game (3 - 2 = 1). A change
// of order here needs the same change in postAnnouncement and buildAnnouncementDialog.
std::vector<std::string> audienceOptions(DeveloperTab const& tab) {
    std::vector<std::string> options;
    for (Org const& org : tab.studios.value) options.push_back("Studio \u00b7 " + org.name);
    for (Game const& game : tab.games.value)
        options.push_back("Game \u00b7 " + game.name + (game.status.empty() ? "" : " (" + game.status + ")"));
    return options;
}

// The name is looked up in the loaded games, so a game that is not in that list gets the plain
// word "Game".
std::string scopeLabel(DeveloperTab const& tab, Announcement const& a) {
    if (a.game_id.empty()) return "Platform-wide";
    for (Game const& game : tab.games.value)
        if (game.id == a.game_id) return game.name;
    return "Game";
}

// Sends nothing: a failed check shows a toast and returns before the dialog opens, with the form
// left as typed.
void checkAndConfirm(DeveloperTab& tab) {
    stopEditing(tab);
    AnnouncementForm const& form = tab.announcementForm;
    // size() counts bytes, not characters. A UTF-8 character takes up to 4 bytes, so 200
    // characters can fill 200 * 4 = 800 bytes, and a lower bound would turn away valid titles in
    // some scripts.
    if (blankText(form.title) || form.title.size() > 800) {
        tab.toast("Enter a title", "Announcements need a title of 1-200 characters.", zui::ToastKind::Error);
        tab.requestRebuild();
        return;
    }
    // An empty link passes because the field is optional. Otherwise just the beginning is tested:
    // "example.com" is refused for its missing scheme.
    if (!form.link.empty() && !form.link.starts_with("http://") && !form.link.starts_with("https://")) {
        tab.toast("Invalid link", "The link must be an http(s) URL.", zui::ToastKind::Error);
        tab.requestRebuild();
        return;
    }
    tab.dialogError.clear();
    // A new ticket for this opening keeps the reply to an earlier dialog's request from being
    // taken for this one's.
    tab.dialogTicket = tab.guard.nextTicket();
    tab.dialog = DeveloperTab::Dialog::PublishAnnouncement;
    tab.requestRebuild();
}

void announcementCard(DeveloperTab const& tab, zui::Ui& ui, std::size_t index, Announcement const& a) {
    auto const& t = zui::theme();
    DeveloperTab::card(ui, "a" + std::to_string(index), [&] {
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.text("t", a.title, 15, zui::kFontSemiBold, t.text, 3)->style.wGrow(1);
        zui::badge(ui, "scope", scopeLabel(tab, a), t.surfaceRaised, t.textMuted);
        ui.end();
        if (!a.body.empty()) ui.text("b", a.body, 13, zui::kFontRegular, t.textMuted, 4);
        std::string line = shortDateTime(a.published_at);
        if (!a.url.empty()) line += "  \u00b7  " + a.url;
        zui::Node* at = ui.text("at", line, 12, zui::kFontRegular, t.textFaint, 1);
        at->ellipsisOk = true;
        at->rawIdOk = true;
    }, 18, 8);
}

} // namespace

void DeveloperTab::buildAnnouncements(zui::Ui& ui) {
    auto const& t = zui::theme();
    pageHeader(ui, "Announcements", "News shown to players on the launcher home screen.", {});
    // The published list moves under the form when the page is too narrow for both.
    ui.begin("cols", zui::Style{}.row().wrapping().spacing(24).alignItems(zui::Align::Start));
    // Side by side the two columns need 560 + 24 + 360 = 944 units, the last being the minimum
    // width set on the list below.
    ui.begin("form", zui::Style{}.column().w(560).spacing(16));
    card(ui, "new", [&] {
        ui.text("t", "New announcement", 16, zui::kFontSemiBold, t.text, 1);
        ui.begin("scope", zui::Style{}.column().spacing(8));
        ui.text("l", "Audience", 13, zui::kFontMedium, t.textMuted, 1);
        zui::dropdown(ui, "dd", "Audience", audienceOptions(*this), &announcementForm.target, {});
        ui.end();
        zui::TextFieldOptions title;
        title.label = "Title (1-200 characters)";
        title.placeholder = "Season 2 is live";
        zui::textField(ui, "title", &announcementForm.title, title);
        zui::TextFieldOptions body;
        body.label = "Body";
        body.placeholder = "What's new";
        zui::textField(ui, "body", &announcementForm.body, body);
        zui::TextFieldOptions link;
        link.label = "Link";
        link.placeholder = "https://\u2026 (optional)";
        zui::textField(ui, "url", &announcementForm.link, link);
        zui::ButtonOptions publish;
        publish.variant = zui::ButtonVariant::Primary;
        publish.icon = kSend;
        // Tied to the studio list alone, so the button is also off while the studios have not
        // arrived yet.
        publish.disabled = studios.value.empty();
        zui::button(ui, "publish", "Publish\u2026", [this] { checkAndConfirm(*this); }, publish);
    }, 24, 16);
    ui.end();

    zui::Style list = zui::Style{}.column().wGrow(1).spacing(12);
    list.minWidth = 360;
    ui.begin("list", list);
    zui::sectionHeader(ui, "h", "Published");
    // loaded is tested before error, so a list that arrived once stays on screen when a later
    // reload fails; the error card is for the case with nothing to show.
    if (announcements.loaded) {
        if (announcements.value.empty()) {
            zui::emptyState(ui, "empty", kMegaphone, "No announcements yet",
                            "Published announcements appear here and in the launcher.");
        } else {
            // The first 30 entries are drawn in the order they were received. The template
            // argument is spelled out because size() and the literal 30 have different types,
            // which std::min cannot deduce.
            const std::size_t shown = std::min<std::size_t>(announcements.value.size(), 30);
            for (std::size_t i = 0; i < shown; ++i) announcementCard(*this, ui, i, announcements.value[i]);
        }
    } else if (!announcements.error.empty()) {
        errorCard(ui, "error", announcements.error, [this] { reload(); });
    } else {
        loadingRow(ui, "loading", "Loading announcements");
    }
    ui.end();
    ui.end();
}

// Turns the chosen index back into an id and posts the form. For an index inside the list exactly
// one of org and game is filled, and the other stays empty.
void DeveloperTab::postAnnouncement() {
    if (dialogBusy) return;
    std::string org, game;
    // The count is made signed so that a negative target compares as negative; against an unsigned
    // size it would turn into a huge number.
    const int studioCount = static_cast<int>(studios.value.size());
    const int target = announcementForm.target;
    if (target >= 0 && target < studioCount) {
        org = studios.value[static_cast<std::size_t>(target)].id;
    } else if (target >= studioCount && target - studioCount < static_cast<int>(games.value.size())) {
        game = games.value[static_cast<std::size_t>(target - studioCount)].id;
    }
    dialogError.clear();
    AnnouncementForm const& form = announcementForm;
    api.createAnnouncement(org, game, form.title, form.body, form.link,
                           guard.guardedDialog<Announcement>(InFlight{&dialogBusy, &dialogTicket},
                                                             [this](Result<Announcement> r, bool open) {
        if (!r) {
            // An error inside the dialog can be seen only while that dialog is up, so once it is
            // gone the failure is told by a toast instead.
            if (open) dialogError = errorText(r.error());
            else toastError("Announcement not published", r.error());
            return;
        }
        toast("Announcement published", r->title, zui::ToastKind::Success);
        // Cleared on success alone, so a failed post can be retried without typing again. The
        // target is left as it is, and the next announcement starts with the same audience.
        announcementForm.title.clear();
        announcementForm.body.clear();
        announcementForm.link.clear();
        // Skipped when the dialog is no longer open, since closing then could hit another one
        // opened since.
        if (open) closeDialog();
        reload();
    }));
    requestRebuild();
}

void DeveloperTab::buildAnnouncementDialog(zui::Ui& ui) {
    // Same split as in postAnnouncement: with 2 studios, target 1 is a studio and target 2 the
    // first game, whose text adds the condition about publishing.
    const bool toStudio = announcementForm.target >= 0 &&
                          announcementForm.target < static_cast<int>(studios.value.size());
    zui::DialogOptions options;
    options.title = "Publish this announcement?";
    options.body = std::string("It appears in the launcher for every player right away") +
                   (toStudio ? "." : " (once the game is published).") + " Announcements cannot be edited afterwards.";
    options.width = 520;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "ann", options, [&] {
        keyValueRow(ui, "t", "Title", announcementForm.title);
        keyValueRow(ui, "b", "Body", announcementForm.body);
        formError(ui, "err", dialogError);
    }, [&] {
        standardFooter(ui, "Publish", zui::ButtonVariant::Primary, kSend, [this] { postAnnouncement(); });
    });
}

} // namespace zg::features::developer
