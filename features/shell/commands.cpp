// Command words from shortcuts and gamepad buttons: back, section cycling, search,
// settings, refresh, interface size, presentation, screenshot and notifications.
#include "features/model/app_model.h"
#include "features/model/notice_subjects.h"
#include "features/shell/shell.h"
#include "ui/ui.h"

#include <array>
#include <cmath>
#include <string>

namespace zg::features {

namespace {

// The top-level sections in their cyclic order.
constexpr std::array<Shell::Page, 7> kSections{Shell::Page::Home,    Shell::Page::Library,   Shell::Page::Store,
                                               Shell::Page::SeriesList, Shell::Page::Friends, Shell::Page::Downloads,
                                               Shell::Page::Settings};

// A page outside the cycle counts as position 0. Page::Developer is one: next_section from it
// leads to Library and prev_section to Settings.
int sectionPosition(Shell::Page page) {
    for (std::size_t i = 0; i < kSections.size(); ++i)
        if (kSections[i] == page) return static_cast<int>(i);
    return 0;
}

// Must stay in ascending order, since zooming moves one index at a time. onCommand repeats both
// ends as literals, and interfaceSizeCard holds an equal list, so a changed step has to be changed
// in those places too.
constexpr std::array<float, 8> kZoomSteps{0.75f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f};
constexpr int kZoomDefaultStep = 2;

// The 0.01 tolerance absorbs float noise in the stored scale. A scale between steps, such as 1.3,
// counts as step 2, so zoom_in then gives 1.1 and zoom_out 0.9.
int zoomStep(float scale) {
    for (std::size_t i = 0; i < kZoomSteps.size(); ++i)
        if (std::fabs(kZoomSteps[i] - scale) <= 0.01f) return static_cast<int>(i);
    return kZoomDefaultStep;
}

} // namespace

bool Shell::onCommand(std::string_view word) {
    if (word == "back") return back();
    if (word == "prev_section" || word == "next_section") {
        int const p = sectionPosition(history.front().page);
        int const n = static_cast<int>(kSections.size());
        // Adding n before subtracting keeps the left operand of % from going negative: from Home,
        // (0 + 7 - 1) % 7 is 6, Settings. Forward from Settings, (6 + 1) % 7 is 0, Home.
        int const next = word == "next_section" ? (p + 1) % n : (p + n - 1) % n;
        navigate(kSections[static_cast<std::size_t>(next)], {});
        return true;
    }
    if (word == "search") {
        navigate(Page::Store, {});
        if (app.ui) app.ui->focus("root/shell/main/page-2/head/search/field");
        return true;
    }
    if (word == "menu") {
        navigate(Page::Settings, {});
        return true;
    }
    if (word == "refresh") {
        model.refreshAll();
        toast("Refreshing", {}, zui::ToastKind::Info, "refresh", zui::ToastUnseen::Lapses);
        return true;
    }
    if (word == "zoom_in" || word == "zoom_out" || word == "zoom_reset") {
        int const step = zoomStep(model.settings.ui_scale);
        float value = 1.0f;
        if (word == "zoom_in") {
            value = step + 1 < static_cast<int>(kZoomSteps.size()) ? kZoomSteps[static_cast<std::size_t>(step + 1)] : 2.0f;
        } else if (word == "zoom_out") {
            value = step > 0 ? kZoomSteps[static_cast<std::size_t>(step - 1)] : 0.75f;
        }
        model.settings.ui_scale = value;
        model.saveSettings();
        if (hooks.setZoom) hooks.setZoom(model.settings.ui_scale);
        // The cast drops the fraction, so 0.5 is added first: a product just under 90 shows as 90,
        // not 89.
        int const percent = static_cast<int>(value * 100.0f + 0.5f);
        toast("Interface size " + std::to_string(percent) + "%", "Ctrl + / Ctrl - / Ctrl 0", zui::ToastKind::Info,
              zoomSubject(), zui::ToastUnseen::Lapses);
        return true;
    }
    if (word == "fullscreen") {
        // Any mode other than 0 goes back to 0, so exclusive fullscreen (2) becomes windowed and
        // the next press gives 1, not 2.
        model.settings.presentation = model.settings.presentation == 0 ? 1 : 0;
        if (hooks.setPresentation) hooks.setPresentation(model.settings.presentation);
        model.saveSettings();
        return true;
    }
    if (word == "screenshot") {
        if (hooks.saveScreenshot) hooks.saveScreenshot();
        return true;
    }
    if (word == "notifications") {
        friendsTab = 3;
        navigate(Page::Friends, {});
        return true;
    }
    return false;
}

} // namespace zg::features
