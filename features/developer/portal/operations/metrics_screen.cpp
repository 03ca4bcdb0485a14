// Metrics: the selected game's figures of the last 30 days in eight tiles, and a bar
// chart of its daily active users.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/format.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/operations_text.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/validation/form_text.h"
#include "ui/draw_context.h"
#include "ui/fonts.h"
#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zg::features::developer {
namespace {

// The id is a bare pointer that is not owned, so it must point to text that outlives the tile;
// metricTiles passes string literals. The other texts are owned, since some are put together at
// run time.
struct MetricTile {
    const char* id;
    int glyph;
    std::string label, value, caption;
};

// Turns the figures into display text in the order the tiles appear. The array's size has to match
// the count of 8 that buildMetrics gives the grid.
std::array<MetricTile, 8> metricTiles(Metrics const& m) {
    // Counts share compactNumber's short form, so 12345 owners read "12.3k"; the cast is needed
    // because it takes a double.
    auto n = [](std::int64_t v) { return compactNumber(static_cast<double>(v)); };
    return {{
        {"owners", 0xE1A4, "Owners", n(m.owners), "Accounts with the game or an edition"},
        {"au7", 0xE1B4, "Active users \u00b7 7 days", n(m.active_users_7d), "Unique players who started a session"},
        {"au30", 0xE1B4, "Active users \u00b7 30 days", n(m.active_users_30d), "Unique players who started a session"},
        {"dau", 0xE1BF, "Average DAU", compactNumber(m.avg_dau_7d), "7-day average \u00b7 30-day: " + compactNumber(m.avg_dau_30d)},
        {"sessions", 0xE140, "Play sessions", n(m.play_sessions_30d), "Launcher-tracked sessions"},
        {"playtime", 0xE08B, "Playtime",
         m.playtime_seconds_30d <= 0 ? std::string("0 min") : formatDuration(m.playtime_seconds_30d),
         "Server-measured, all players"},
        {"scores", 0xE373, "Score submissions", n(m.score_submissions_30d),
         std::to_string(m.pending_score_reviews) + " waiting for review"},
        {"unlocks", 0xE377, "Achievement unlocks", n(m.achievement_unlocks_30d), "Across all achievements"},
    }};
}

void tile(zui::Ui& ui, MetricTile const& m) {
    auto const& t = zui::theme();
    zui::Style style = zui::Style{}.column().wGrow(1).hPct(100).pad(20).spacing(10);
    style.minWidth = 180;
    zui::Node* n = ui.begin(m.id, style);
    n->background = t.surface;
    n->radius = 14;
    ui.begin("h", zui::Style{}.row().spacing(8).alignItems(zui::Align::Center));
    ui.icon("i", m.glyph, 15, t.textFaint);
    ui.text("l", m.label, 13, zui::kFontMedium, t.textMuted, 2)->style.wGrow(1);
    ui.end();
    ui.text("v", m.value, 32, zui::kFontBold, t.text, 1);
    ui.text("c", m.caption, 12, zui::kFontRegular, t.textFaint, 2);
    ui.end();
}

// Draws a baseline and one bar per value, left to right. Fixed lengths are multiplied by the
// context's scale. At scale 1, 30 values in a width of 1000 give a gap of 6, a bar of (1000 - 174)
// / 30, about 27.5, and a step of about 33.5.
void drawBars(zui::DrawContext& dc, zui::Rect const& r, std::vector<std::int64_t> const& values, std::int64_t peak) {
    // Without values the bar width below would be divided by zero.
    if (values.empty()) return;
    auto const& t = zui::theme();
    const float s = dc.scale;
    dc.renderer->fillRect(zui::Rect{r.x, r.y + r.h - s, r.w, s}, t.hairline, 0);
    const float n = static_cast<float>(values.size());
    const float gap = 6 * s;
    const float bar = std::max(2.0f, (r.w - (n - 1) * gap) / n);
    const float step = gap + bar;
    const float radius = std::min(bar / 2, 3 * s);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int64_t v = values[i];
        // A day without users keeps a stub of 3 in a muted colour, so it still holds its place in
        // the row.
        float height = 3 * s;
        if (v > 0) {
            const float fraction = peak > 0 ? static_cast<float>(v) / static_cast<float>(peak) : 0;
            // Scaled to the peak, but at least 4, so a quiet day stands taller than an empty one.
            // With a height of 160, scale 1 and a peak of 200, 200 users give 158, 100 give 79,
            // and 1 gives 0.79, raised to 4.
            height = std::max(fraction * (r.h - 2 * s), 4 * s);
        }
        dc.renderer->fillRect(zui::Rect{r.x + static_cast<float>(i) * step, r.y + r.h - height, bar, height},
                              v > 0 ? t.accent : t.surfaceRaised, radius);
    }
}

} // namespace

void DeveloperTab::buildMetrics(zui::Ui& ui) {
    auto const& t = zui::theme();
    std::string subtitle = "last 30 days";
    if (Game const* game = selectedGame()) subtitle = game->name + " \u00b7 " + subtitle;
    // The generation time belongs to loaded figures, so it is left out until there are some.
    if (metrics.loaded) subtitle += " \u00b7 generated " + shortDateTime(metrics.value.generated_at);
    pageHeader(ui, "Metrics", subtitle, [&] { refreshButton(*this, ui); });
    // As on the credentials screen, loaded figures win over an error; without them an empty error
    // text means the request is still awaited.
    if (!metrics.loaded) {
        if (metrics.error.empty())
            loadingRow(ui, "loading", "Loading metrics");
        else
            errorCard(ui, "error", metrics.error, [this] { reload(); });
        return;
    }

    zui::GridSpec spec;
    spec.columns = 0;
    // Wide enough for a tile's value ("24 h 40 min") on one line.
    spec.minColumnWidth = 240;
    spec.itemAspect = 0;
    spec.extraHeight = 172;
    spec.gap = 16;
    // Each call builds the full set of tiles and draws the one asked for; the index is checked
    // against the array before it is used.
    ui.virtualGrid("tiles", zui::Style{}.column(), spec, 8, [this, &ui](int i) {
        const auto tiles = metricTiles(metrics.value);
        if (i >= 0 && i < static_cast<int>(tiles.size())) tile(ui, tiles[static_cast<std::size_t>(i)]);
    });

    std::vector<std::int64_t> values;
    // Starting at 0 means that an empty series and one of all zeros both end with a peak of 0,
    // which brings up the "No play sessions" line below.
    std::int64_t peak = 0;
    for (DauPoint const& p : metrics.value.dau) {
        values.push_back(p.users);
        peak = std::max(peak, p.users);
    }
    card(ui, "chart", [&] {
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.text("t", "Daily active users", 16, zui::kFontSemiBold, t.text, 1)->style.wGrow(1);
        ui.text("peak", "Peak " + std::to_string(peak), 13, zui::kFontMedium, t.textMuted, 1);
        ui.end();
        // The callback holds its own copies of the values and peak, so painting depends neither on
        // these locals nor on metrics.value staying unchanged.
        zui::Node* bars = ui.canvas("bars", zui::Style{}.h(160), [values, peak](zui::DrawContext& dc, zui::Rect const& r) {
            drawBars(dc, r, values, peak);
        });
        // The bars are only painted and hold no text, so the role and label say what the picture
        // shows.
        bars->role = zui::Role::Image;
        bars->extras().label = "Daily active users, 30 days";
        auto const& dau = metrics.value.dau;
        ui.begin("axis", zui::Style{}.row().justifyContent(zui::Justify::SpaceBetween));
        // front() and back() are undefined on an empty vector, so without data both ends of the
        // axis get empty text.
        ui.text("a", dau.empty() ? std::string() : dau.front().date, 12, zui::kFontRegular, t.textFaint, 1);
        ui.text("b", dau.empty() ? std::string() : dau.back().date, 12, zui::kFontRegular, t.textFaint, 1);
        ui.end();
        if (peak == 0) ui.text("none", "No play sessions in the last 30 days.", 13, zui::kFontRegular, t.textMuted, 1);
    }, 24, 14);
}

} // namespace zg::features::developer
