// The game page's marks row (platforms, ways to play, store features) and its
// Achievements tab.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/browse_text.h"
#include "features/shell/browse_widgets.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"

#include <cinttypes>
#include <cstdio>

namespace zg::features {

namespace {

// Adds two siblings to the row that is open, the line itself and a narrow box that widens the
// space after it. The second id is derived from the first, so each call in a row needs an id of
// its own.
void separator(zui::Ui& ui, std::string const& id) {
    zui::Node* line = ui.box(id, zui::Style{}.px(1, 18).noShrink());
    line->background = zui::theme().hairline;
    ui.box(id + "-gap", zui::Style{}.w(6).self(zui::Align::Stretch));
}

// Icon names come from the game's data and may be unknown to the icon set, where the lookup gives
// 0. The fallback is a literal from the caller, so a mark or achievement still gets a picture.
int iconOr(std::string const& name, char const* fallback) {
    int icon = zui::iconByName(name);
    return icon != 0 ? icon : zui::iconByName(fallback);
}

} // namespace

// Draws into the "marks" row that buildGame has opened and will close, so it begins no container
// itself. A separator is added only together with the group that follows it, which keeps a line
// from ending the row.
void Shell::buildGameMarks(zui::Ui& ui, model::GameDetail const& detail, std::vector<model::GameDetail::Mode> const& modes,
                           std::vector<model::Category> const& features) {
    zui::Theme const& th = zui::theme();
    platformBadges(ui, "platforms", detail.platforms, 18, false);
    if (!modes.empty()) {
        separator(ui, "sep-modes");
        for (std::size_t i = 0; i < modes.size(); ++i)
            zui::tooltipIcon(ui, "mode" + std::to_string(i), iconOr(modes[i].icon, modes[i].ranked ? "trophy" : "users"),
                             modeTooltip(modes[i]), 18, th.textMuted);
    }
    if (!features.empty()) {
        separator(ui, "sep-features");
        for (std::size_t i = 0; i < features.size(); ++i)
            zui::tooltipIcon(ui, "feat" + std::to_string(i), iconOr(features[i].icon, "check"), features[i].name, 18, th.textMuted);
    }
}

// Goes through the states in order: failed, loading, loaded but empty, and then the list. The
// returns come before the first ui.begin, so leaving early can't unbalance the layout.
void Shell::achievementsSection(zui::Ui& ui, std::string const& gameId) {
    zui::Theme const& th = zui::theme();
    // Indexing adds an entry when there is none, and such an entry also tells buildGame that the
    // lists were asked for. That does no harm because buildGame makes its check and sends its
    // requests before it draws this tab.
    auto const& entry = model.achievements[gameId];
    if (!entry.ready) {
        if (entry.error) errorState(ui, "ach-err", *entry.error, [this, gameId] { model.refreshAchievements(gameId); });
        else zui::spinner(ui, "ach-load", 16);
        return;
    }
    auto const& list = entry.value;
    if (list.empty()) {
        zui::emptyState(ui, "ach-none", zui::iconByName("trophy"), "No achievements", "This game doesn't have achievements.");
        return;
    }
    std::size_t unlocked = 0;
    // A time above 0 means unlocked; the rows below apply the same test the other way round.
    for (model::Achievement const& a : list) unlocked += a.unlocked_at > 0 ? 1 : 0;

    ui.begin("ach", zui::Style{}.column().spacing(12));
    ui.begin("sum", zui::Style{}.row().spacing(16).alignItems(zui::Align::Center));
    // The count stays whole; the bar gives way in a narrow window.
    ui.text("n", std::to_string(unlocked) + " of " + std::to_string(list.size()) + " unlocked", 15, 2, th.text, 1)
        ->style.noShrink();
    // The empty list has already returned, so the divisor is at least 1. With 3 of 12 unlocked the
    // bar is filled to 0.25.
    zui::Style& bar =
        zui::progressBar(ui, "p", static_cast<float>(unlocked) / static_cast<float>(list.size()), 6, th.accent)->style;
    bar.wGrow(1);
    bar.maxWidth = 240;
    ui.end();
    for (std::size_t i = 0; i < list.size(); ++i) {
        model::Achievement const& a = list[i];
        bool locked = a.unlocked_at <= 0;
        // Hidden applies only while locked. Once earned, the achievement shows its real name, icon
        // and description like any other.
        bool secret = locked && a.hidden;
        zui::Node* row = ui.begin("a" + std::to_string(i), zui::Style{}.row().pad(16, 14).spacing(16).alignItems(zui::Align::Center));
        row->background = th.surface;
        row->radius = 10;
        row->focusable = true;
        row->role = zui::Role::ListRow;
        // The label has to be masked as well as the visible text, or a screen reader would read
        // out the name that the row conceals.
        row->extras().label = secret ? "Hidden achievement" : a.name;

        zui::Node* box = ui.begin("ib", zui::Style{}.column().px(44, 44).noShrink().alignItems(zui::Align::Center).justifyContent(
                                           zui::Justify::Center));
        box->radius = 10;
        box->background = locked ? th.surfaceRaised : th.accent;
        int icon = secret ? zui::iconByName("eye-off") : iconOr(a.icon, "trophy");
        ui.icon("i", icon, 20, locked ? th.textFaint : th.onAccent);
        // The small lock sits over the icon's lower right corner, 4 outside its box, and being
        // absolute takes no room in the layout. A secret row already has the crossed-out eye and
        // gets no lock.
        if (locked && !secret) {
            zui::Node* lock = ui.begin("lock", zui::Style{}.px(18, 18).alignItems(zui::Align::Center).justifyContent(zui::Justify::Center));
            lock->style.absolute = true;
            lock->style.right = -4;
            lock->style.bottom = -4;
            lock->background = th.surface;
            lock->radius = 9;
            ui.icon("l", zui::iconByName("lock"), 10, th.textMuted);
            ui.end();
        }
        ui.end();

        ui.begin("t", zui::Style{}.column().wGrow().spacing(4));
        ui.text("name", secret ? "Hidden achievement" : a.name, 14, 2, locked ? th.textMuted : th.text, 2);
        ui.text("desc", secret ? "Keep playing to discover it." : a.description, 13, 0, th.textMuted, 2);
        // Progress needs a target that is present and above 0, since it is the divisor below.
        // Secret rows leave it out, as the numbers could hint at the goal. A missing progress
        // counts as 0, and 30 of a target of 120 gives 0.25.
        if (!secret && locked && a.progress_target && *a.progress_target > 0) {
            std::int64_t target = *a.progress_target, done = a.progress.value_or(0);
            ui.begin("pr", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
            zui::progressBar(ui, "bar", static_cast<float>(static_cast<double>(done) / static_cast<double>(target)), 4, th.accent)
                ->style.wGrow()
                .maxWidth = 200;
            ui.text("v", std::to_string(done) + " / " + std::to_string(target), 12, 1, th.textFaint, 1)->style.shrink = false;
            ui.end();
        }
        ui.end();

        ui.begin("meta", zui::Style{}.column().spacing(4).alignItems(zui::Align::End).noShrink());
        // The percentage is printed as it comes, so 12.5 gives "12.5% of players" and not 1250%.
        // Even "100.0% of players" takes only 17 characters, and snprintf cuts off anything longer
        // than the buffer.
        char rarity[48];
        std::snprintf(rarity, sizeof rarity, "%.1f%% of players", a.rarity_percent);
        ui.text("rar", rarity, 12, 1, th.textFaint, 1);
        if (!locked) ui.text("when", formatTimeAgo(a.unlocked_at, unixNow()), 12, 0, th.textMuted, 1);
        ui.end();
        // Closes the achievement's row; the end before it closed the "meta" column.
        ui.end();
    }
    ui.end();
}

} // namespace zg::features
