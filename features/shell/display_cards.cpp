// The interface size, display mode and motion cards: each change applies at once.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "ui/app.h"
#include "ui/ui.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/toggle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zg::features {

namespace {

constexpr std::array<float, 8> kScaleSteps{0.75f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f};

int scaleIndex(float scale) {
    for (std::size_t i = 0; i < kScaleSteps.size(); ++i)
        if (std::fabs(kScaleSteps[i] - scale) <= 0.01f) return static_cast<int>(i);
    return 2;
}

} // namespace

void interfaceSizeCard(Shell& shell, zui::Ui& ui) {
    static int selected = 2;
    Shell* s = &shell;
    LauncherSettings& settings = shell.model.settings;
    zui::toggle(ui, "fit", "Fit to display", "Automatically enlarge the interface on high-resolution screens and TVs.",
                &settings.fit_to_display, [s](bool on) {
                    s->model.saveSettings();
                    if (s->hooks.setAutoScale) s->hooks.setAutoScale(on);
                });
    // One figure for the interface size: the one the window applies, chosen here or with the
    // keys that tell it in their notice. What Fit to display or the desktop's own scale add to
    // it is theirs, not a second size.
    char scaleText[64];
    std::snprintf(scaleText, sizeof scaleText, "Current scale: %.0f%%", 100.0 * shell.app.zoom);
    settingLabel(ui, "l", "Interface size",
                 std::string("Makes text and layout larger or smaller. Applies instantly. ") + scaleText + ".");
    selected = scaleIndex(settings.ui_scale);
    zui::dropdown(ui, "dd", "Interface size", {"75%", "90%", "100%", "110%", "125%", "150%", "175%", "200%"}, &selected,
                  [s](int i) {
                      s->model.settings.ui_scale = kScaleSteps[static_cast<std::size_t>(std::clamp(i, 0, 7))];
                      s->model.saveSettings();
                      if (s->hooks.setZoom) s->hooks.setZoom(s->model.settings.ui_scale);
                  });
}

void displayModeCard(Shell& shell, zui::Ui& ui) {
    static int selected = 0;
    Shell* s = &shell;
    LauncherSettings& settings = shell.model.settings;
    settingLabel(ui, "l", "Display mode", "The same interface in every mode — window, fullscreen or TV.");
    // A stored mode this list does not hold shows its first row and stays stored until a row is picked.
    selected = settings.presentation >= 0 && settings.presentation <= 2 ? settings.presentation : 0;
    zui::dropdown(ui, "dd", "Display mode", {"Windowed", "Borderless fullscreen", "Exclusive fullscreen"}, &selected,
                  [s](int i) {
                      s->model.settings.presentation = i;
                      s->model.saveSettings();
                      if (s->hooks.setPresentation) s->hooks.setPresentation(i);
                  });
    zui::toggle(ui, "startfs", "Start in fullscreen", "Open the launcher fullscreen (living-room setup).",
                &settings.start_fullscreen, [s](bool) { s->model.saveSettings(); });
}

void motionCard(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    zui::toggle(ui, "rm", "Reduce motion", "Turns off transitions and animated focus.", &shell.model.settings.reduce_motion,
                [s](bool on) {
                    zui::setReducedMotion(on);
                    s->model.saveSettings();
                });
}

} // namespace zg::features
