// The downloads and updates cards of the Settings page.
#include "features/model/app_model.h"
#include "features/shell/download_text.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "ui/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/toggle.h"

#include <algorithm>
#include <array>

namespace zg::features {

namespace {

// The dropdown in downloadSettingsCard repeats these numbers as text in the same order. Its upper
// clamp bound 6 and the fallback row 3 also refer to this table, so a change here has to be
// carried to all three.
constexpr std::array<int, 7> kConnections{1, 2, 4, 6, 8, 12, 16};

// Only an exact match finds its row: 8 gives row 4. A value outside the table, such as 5, shows
// row 3, which reads "6", while the stored setting keeps its 5 until a row is picked.
int connectionIndex(int value) {
    auto it = std::find(kConnections.begin(), kConnections.end(), value);
    return it == kConnections.end() ? 3 : static_cast<int>(it - kConnections.begin());
}

std::vector<std::string> bandwidthLabels() {
    std::vector<std::string> labels;
    for (const BandwidthStep& step : kBandwidthSteps) labels.emplace_back(step.label);
    return labels;
}

} // namespace

void downloadSettingsCard(Shell& shell, zui::Ui& ui) {
    // Static because the dropdowns are handed pointers to them. The settings stay the source of
    // truth: each variable is set from them again just before its dropdown is built.
    static int connections = 3, bandwidth = 0, channel = 0;
    Shell* s = &shell;
    LauncherSettings& settings = shell.model.settings;

    settingLabel(ui, "conn-l", "Parallel connections", "More connections can be faster on high-latency networks.");
    connections = connectionIndex(settings.parallel_connections);
    zui::dropdown(ui, "conn", "Parallel connections", {"1", "2", "4", "6", "8", "12", "16"}, &connections, [s](int i) {
        // The clamp keeps the row inside the seven entries before it is used as an index.
        s->model.settings.parallel_connections = kConnections[static_cast<std::size_t>(std::clamp(i, 0, 6))];
        s->model.saveSettings();
    });

    settingLabel(ui, "bw-l", "Bandwidth limit", {});
    bandwidth = bandwidthIndex(settings.bandwidth_limit);
    zui::dropdown(ui, "bw", "Bandwidth limit", bandwidthLabels(), &bandwidth, [s](int i) {
        s->model.settings.bandwidth_limit = bandwidthValue(i);
        s->model.saveSettings();
    });

    settingLabel(ui, "ch-l", "Release channel", "Beta builds arrive earlier and may be less stable.");
    // Only the exact text "beta" selects the second row; any other stored channel shows as Stable.
    channel = settings.channel == "beta" ? 1 : 0;
    zui::dropdown(ui, "ch", "Release channel", {"Stable", "Beta"}, &channel, [s](int i) {
        s->model.settings.channel = i == 1 ? "beta" : "stable";
        s->model.saveSettings();
        // Runs after the new channel is stored and saved, so the check starts with the setting
        // already changed.
        s->model.checkUpdates();
    });

    // The toggle works directly on the setting through the pointer, so the callback ignores its
    // argument and only has to save.
    zui::toggle(ui, "auto", "Update games automatically", "Updates download when the launcher starts and the game isn't running.",
                &settings.auto_update_games, [s](bool) { s->model.saveSettings(); });
}

void updatesCard(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    settingLabel(ui, "l", "Zenvar Games launcher", "Version " + shell.hooks.version);
    std::size_t updates = shell.model.updates.size();
    settingLabel(ui, "g", "Game updates",
                 updates == 0 ? std::string("All installed games are up to date.") : std::to_string(updates) + " update(s) available.");
    zui::ButtonOptions check;
    check.variant = zui::ButtonVariant::Secondary;
    check.icon = zui::iconByName("refresh-cw");
    zui::button(ui, "check", "Check for updates", [s] {
        s->model.checkUpdates();
        s->toast("Checking for updates", "", zui::ToastKind::Info, "update-check", zui::ToastUnseen::Lapses);
    }, check);
    // Bound to the same setting as the toggle in downloadSettingsCard, so both show one value.
    zui::toggle(ui, "auto", "Update games automatically", "", &shell.model.settings.auto_update_games,
                [s](bool) { s->model.saveSettings(); });
}

} // namespace zg::features
