// The achievements screen: the edited set's table, its editor and its save.
#include "features/developer/portal/config/config_kit.h"
#include "features/developer/portal/config/config_texts.h"
#include "features/developer/portal/config/save_summaries.h"
#include "features/developer/portal/config/set_editor.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "features/developer/validation/set_validators.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

#include <algorithm>

namespace zg::features::developer {

namespace {

constexpr zui::Color kWarning = zui::Color::rgb(0xe0a93b);
constexpr zui::Color kSuccess = zui::Color::rgb(0x3dbe7a);

// Ties the loaded set to its working copy for one operation. The editor is built anew at each use,
// so callers keep none between frames.
SetEditor<Achievement> achievementSet(DeveloperTab& tab) { return {tab, tab.achievements, tab.achievementEdits}; }

// The key accessor that rowOfKey and keyTaken take as their last argument.
std::string const& achievementKey(Achievement const& a) { return a.key; }

bool hasKey(std::vector<Achievement> const& list, std::string const& key) {
    return std::any_of(list.begin(), list.end(), [&](Achievement const& a) { return a.key == key; });
}

// Builds one table row. The callbacks outlive this call, so they capture the position i by value
// and not the reference `a`, which would dangle once the vector of edits changes. The cell widths
// 70, 90 and 170 repeat those of the table header in buildAchievements and must change together
// with them.
void achievementRow(DeveloperTab& tab, zui::Ui& ui, Achievement const& a, int i) {
    auto const& t = zui::theme();
    zui::Node* row = tableRow(ui, "a" + std::to_string(i));
    opensEditor(row, a.name, [&tab, i] { tab.openAchievementEditor(i); });

    ui.begin("main", zui::Style{}.row().wGrow(1).spacing(16).alignItems(zui::Align::Center));
    if (a.icon_url.size() > 7 && a.icon_url.starts_with("https://")) {
        ui.image("img", a.icon_url, zui::Style{}.px(36, 36).noShrink(), 6, false);
    } else {
        iconBox(ui, a.icon, zui::iconByName("trophy"));
    }
    ui.begin("nd", zui::Style{}.column().wGrow(1).spacing(3));
    ui.text("n", a.name, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
    // Two lines: a long description wraps rather than being cut beside the narrow columns.
    zui::Node* detail = ui.text("d", a.description.empty() ? a.key : a.key + " · " + a.description, 12,
                                zui::kFontRegular, t.textMuted, 2);
    detail->ellipsisOk = true;
    // The line starts with the achievement's key, which the layout audit would otherwise take for
    // a leaked identifier.
    detail->rawIdOk = true;
    ui.end();
    ui.end();

    DeveloperTab::tableCell(ui, "pts", std::to_string(a.points), 70, t.text, zui::kFontSemiBold, 14);
    // Having no target is distinct from having one: an unset optional shows a dash, while a target
    // of 50 shows "0 / 50".
    DeveloperTab::tableCell(ui, "prog", a.progress_target ? "0 / " + std::to_string(*a.progress_target) : "\u2014", 90,
                            t.textMuted, zui::kFontRegular, 14);
    ui.begin("flags", zui::Style{}.row().w(170).noShrink().spacing(6).alignItems(zui::Align::Center));
    // "New" means the key is absent from the loaded set, not that the row was added in this
    // session. The badge therefore goes away once a reload brings the key into achievements.value.
    if (!hasKey(tab.achievements.value, a.key)) zui::badge(ui, "new", "New", kSuccess.withAlpha(40), kSuccess);
    if (a.hidden) zui::badge(ui, "hidden", "Hidden", t.surfaceRaised, t.textMuted);
    if (a.server_authoritative) zui::badge(ui, "server", "Server only", t.surfaceRaised, t.textMuted);
    ui.end();
    rowActions(ui, a.key, [&tab, i] { tab.openAchievementEditor(i); }, [&tab, i] { tab.removeAchievement(i); });
    ui.end();
}

} // namespace

// Draws the screen from the working copy, so the count and the point total in the subtitle include
// unsaved edits: rows of 10, 25 and 50 points add up to 85. The header is built before the loading
// test and so stays in place while the set loads or after it failed.
void DeveloperTab::buildAchievements(zui::Ui& ui) {
    auto const& t = zui::theme();
    Game const* game = selectedGame();
    long long points = 0;
    for (Achievement const& a : achievementEdits.items) points += a.points;
    std::string subtitle = game ? game->name + " · " : std::string();
    subtitle += plural(static_cast<long long>(achievementEdits.items.size()), "achievement", "achievements") + " · " +
                std::to_string(points) + " points";
    pageHeader(ui, "Achievements", subtitle, [&] {
        editActions(ui, achievementEdits.dirty, "Add achievement", [this] { openAchievementEditor(-1); },
                    [this] { openConfigDialog(Dialog::DiscardChanges); }, [this] { confirmSaveAchievements(); });
    });
    // The error card stands in only while no set is loaded. Once `loaded` is true the code goes on
    // to the rows, whatever achievements.error holds.
    if (!achievements.loaded) {
        if (!achievements.error.empty())
            errorCard(ui, "error", achievements.error, [this] { reload(); });
        else
            loadingRow(ui, "loading", "Loading achievements");
        return;
    }
    // Comes before the empty case, so a set emptied by removing its last row still gets its
    // notices and not just the empty picture.
    achievementSet(*this).notices(ui, "Unsaved changes. Saving replaces the full set (PUT /v1/dev/games/{id}/achievements).");
    if (achievementEdits.items.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("trophy"), "No achievements yet",
                        "Add the achievements your game unlocks through the SDK.", "Add achievement",
                        [this] { openAchievementEditor(-1); });
        return;
    }
    // The last figure, 88, is the width of the "act" box that rowActions puts at the end of each
    // row.
    wideTable(ui, "table", {{"Achievement", 0}, {"Points", 70, 3}, {"Progress", 90, 1}, {"Flags", 170, 2}}, 88, [&] {
        for (std::size_t i = 0; i < achievementEdits.items.size(); ++i)
            achievementRow(*this, ui, achievementEdits.items[i], static_cast<int>(i));
    });
    (void)t;
}

// Fills the form from a row, or leaves it at its defaults when the index is -1 or outside the
// rows. The form is a copy, so typing changes no row until applyAchievementEditor accepts it.
void DeveloperTab::openAchievementEditor(int index) {
    AchievementForm form;
    if (index >= 0 && index < static_cast<int>(achievementEdits.items.size())) {
        Achievement const& a = achievementEdits.items[static_cast<std::size_t>(index)];
        form.index = index;
        form.key = a.key;
        form.name = a.name;
        form.description = a.description;
        // Numbers are held as text so that the field can keep input that does not parse. An unset
        // target becomes an empty field, which applyAchievementEditor turns back into an unset
        // optional.
        form.points = std::to_string(a.points);
        form.progressTarget = a.progress_target ? std::to_string(*a.progress_target) : std::string();
        form.iconUrl = a.icon_url;
        form.icon = a.icon;
        form.hidden = a.hidden;
        form.serverAuthoritative = a.server_authoritative;
    }
    achievementForm = form;
    openConfigDialog(Dialog::AchievementEditor);
}

// Turns the form into a row of the working copy. Everything is read and checked on a local copy,
// and rows change only at accept(), so a false return leaves the set as it was, with the reason in
// form.error and the typed text kept.
bool DeveloperTab::applyAchievementEditor() {
    AchievementForm& form = achievementForm;
    std::vector<Achievement>& rows = achievementEdits.items;
    // The position is looked up again because the rows may have changed while the dialog was open.
    // When the key is gone the result is -1 and the edit becomes a new row.
    int const at = rowOfKey(rows, form.index, form.key, achievementKey);
    auto fail = [&](std::string message) {
        form.error = std::move(message);
        return false;
    };
    // Starting from the present row keeps any field the form does not carry. A new row starts from
    // the record's defaults.
    Achievement a = at >= 0 ? rows[static_cast<std::size_t>(at)] : Achievement{};
    a.key = trimText(form.key);
    a.name = trimText(form.name);
    a.description = trimText(form.description);
    a.icon_url = trimText(form.iconUrl);
    a.icon = form.icon;
    // iconByName answers 0 for a name it does not know. The empty name is let through first, since
    // it means that no icon was chosen.
    if (!a.icon.empty() && zui::iconByName(a.icon) == 0) return fail("Choose an icon from the list.");
    a.hidden = form.hidden;
    a.server_authoritative = form.serverAuthoritative;
    std::optional<std::int64_t> const points = parseInteger(form.points);
    if (!points) return fail("Points must be a whole number between 0 and 1000.");
    // Narrows to 32 bits without wrapping: 5000000000 becomes 100000, where a plain cast would
    // give 705032704. Negative input becomes -1. Both results stay outside 0 to 1000, so clamping
    // never turns a bad entry into an acceptable one before validateAchievements sees it.
    a.points = *points < 0 ? -1 : static_cast<std::int32_t>(std::min<std::int64_t>(*points, 100000));
    std::string const target = trimText(form.progressTarget);
    // An empty field must reset the optional, because `a` may still carry the target of the row
    // being edited.
    if (target.empty()) {
        a.progress_target.reset();
    } else {
        std::optional<std::int64_t> const value = parseInteger(target);
        if (!value) return fail("The progress target must be a whole number (or empty for unlock-only achievements).");
        a.progress_target = *value;
    }
    if (!a.icon_url.empty() && !a.icon_url.starts_with("https://") && !a.icon_url.starts_with("http://") &&
        !a.icon_url.starts_with("/v1/media/"))
        return fail("The icon URL must start with https://, http:// or /v1/media/.");
    // Leaving out row `at` lets an edited row keep its own key. For a new row `at` is -1, so every
    // row is compared. The test is needed here because the validation below is given this one
    // achievement alone and cannot see duplicates.
    if (keyTaken(rows, at, a.key, achievementKey))
        return fail("Another achievement already uses the key \"" + a.key + "\".");
    if (std::string const message = validateAchievements({a}); !message.empty()) return fail(message);
    achievementSet(*this).accept(at, std::move(a));
    return true;
}

// The lambda supplies the name to show for the row, falling back to the key when the name is
// empty.
void DeveloperTab::removeAchievement(int index) {
    achievementSet(*this).remove(
        index, [](Achievement const& a) { return a.name.empty() ? a.key : a.name; },
        "Save to apply. Removed achievements are archived.");
}

// Validates the whole working copy, not just the row last edited, and hands the resulting message
// to confirm() along with the dialog to open.
void DeveloperTab::confirmSaveAchievements() {
    achievementSet(*this).confirm(validateAchievements(achievementEdits.items), Dialog::SaveAchievements);
}

// Sends the set through DevApi::putAchievements. The toast counts the rows handed to the callback,
// not the working copy, which may have been edited in the meantime. The game is looked up when the
// answer arrives and may be null, in which case its name is left blank.
void DeveloperTab::saveAchievements() {
    achievementSet(*this).save(&DevApi::putAchievements, [this](std::vector<Achievement> saved, bool) {
        Game const* game = selectedGame();
        toast("Achievements saved",
              plural(static_cast<long long>(saved.size()), "achievement", "achievements") + " live for " +
                  (game ? game->name : std::string()),
              zui::ToastKind::Success);
        // The reload refreshes the loaded set, and the working copy with it unless edits
        // were made while the save was on its way.
        reload();
    });
}

// Builds the editor around achievementForm. The fields receive pointers into that member, so the
// form must be a part of the tab and not a local, and applyAchievementEditor reads the typed
// values from the same place.
void DeveloperTab::buildAchievementDialog(zui::Ui& ui) {
    AchievementForm& form = achievementForm;
    bool const isNew = form.index < 0;
    zui::DialogOptions options;
    options.title = isNew ? "Add achievement" : "Edit achievement";
    options.width = 600;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "ach", options, [&] {
        // The key can be typed only for a new achievement. For an existing one it is plain text,
        // because applyAchievementEditor finds the row again by form.key and a changed key would
        // no longer match it.
        if (isNew) {
            zui::TextFieldOptions key;
            key.label = "Key (a-z, 0-9, _; used by the game)";
            key.placeholder = "first_win";
            zui::textField(ui, "key", &form.key, key);
        } else {
            keyValueRow(ui, "key", "Key", form.key)->rawIdOk = true;
        }
        zui::TextFieldOptions name;
        name.label = "Name";
        name.placeholder = "First Victory";
        zui::textField(ui, "name", &form.name, name);
        zui::TextFieldOptions desc;
        desc.label = "Description";
        desc.placeholder = "Win a game";
        zui::textField(ui, "desc", &form.description, desc);
        ui.begin("nums", zui::Style{}.row().spacing(16));
        zui::TextFieldOptions points;
        points.label = "Points (0-1000)";
        points.placeholder = "10";
        formField(ui, "points", &form.points, points);
        zui::TextFieldOptions target;
        target.label = "Progress target (optional)";
        target.placeholder = "none";
        formField(ui, "target", &form.progressTarget, target);
        ui.end();
        iconField(ui, "iconpick", &form.icon, zui::iconByName("trophy"), "Icon");
        zui::TextFieldOptions url;
        url.label = "Icon image URL (optional, replaces the icon)";
        url.placeholder = "https://… or /v1/media/…";
        zui::textField(ui, "icon", &form.iconUrl, url);
        zui::toggle(ui, "hidden", "Hidden", "Name and description stay secret until unlocked", &form.hidden, {});
        zui::toggle(ui, "server", "Server-authoritative", "Only dedicated servers may unlock it; game tokens get 403",
                    &form.serverAuthoritative, {});
        formError(ui, "err", form.error);
        // Must follow formError, since it looks up a node that has already been built. The message
        // can quote a key, as the duplicate-key error does.
        allowIdentifiers(ui, "err/t");
    }, [&] { editorFooter(ui, isNew, [this] { return applyAchievementEditor(); }); });
}

// The summary compares the loaded set with the working copy each time the dialog is built, so it
// describes the edits as they stand at that moment. Confirming runs saveAchievements.
void DeveloperTab::buildSaveAchievementsDialog(zui::Ui& ui) {
    SetSummary const summary = summarizeAchievements(achievements.value, achievementEdits.items);
    SaveDialogText text;
    text.id = "saveach";
    text.title = "Save achievements?";
    text.body = "Replaces the full achievement set of " + dialogGameName() + " (" +
                plural(static_cast<long long>(achievementEdits.items.size()), "achievement", "achievements") + ").";
    text.confirm = "Save achievements";
    achievementSet(*this).saveDialog(ui, text, [&] {
        keyValueRow(ui, "added", "Added", joinComma(summary.added))->rawIdOk = true;
        // A count of zero is passed as empty text, as joinComma's lists are when there is nothing
        // to name, instead of as "0".
        keyValueRow(ui, "changed", "Changed", summary.changed ? std::to_string(summary.changed) : std::string());
        keyValueRow(ui, "removed", "Removed", joinComma(summary.removed))->rawIdOk = true;
        if (!summary.removed.empty())
            noticeRow(ui, "arch", zui::iconByName("info"), kWarning,
                      "Removed achievements are archived: players keep their unlocks, the game can no longer unlock them.");
    }, [this] { saveAchievements(); });
}

} // namespace zg::features::developer
