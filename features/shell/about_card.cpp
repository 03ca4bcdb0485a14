// The About & diagnostics card: version, live diagnostics rows, copy, overlay switch,
// and the open-source components the program is built from.
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/window.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/button.h"

namespace zg::features {

// Builds the card from the shell's current state on each call. The button callbacks outlive the
// call, so they capture pointers to the shell and the window, both of which must still exist when
// a button is pressed.
void aboutCard(Shell& shell, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    ui.begin("brand", zui::Style{}.row().spacing(14).alignItems(zui::Align::Center));
    zui::brandMark(ui, "m", 40);
    ui.begin("t", zui::Style{}.column().spacing(2));
    ui.text("n", "Zenvar Games", 16, zui::kFontSemiBold, t.text, 1);
    ui.text("v", "Version " + shell.hooks.version + " · ZenvarUI · OpenGL", 13, zui::kFontRegular, t.textMuted, 1);
    ui.end();
    ui.end();

    std::vector<std::pair<std::string, std::string>> rows;
    // The hook is optional; without it there are no rows, and the copy button puts an empty string
    // on the clipboard.
    if (shell.hooks.diagnostics) rows = shell.hooks.diagnostics();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The index goes into the id, so rows with equal labels still get different ids.
        ui.begin("d" + std::to_string(i), zui::Style{}.row().spacing(16).justifyContent(zui::Justify::SpaceBetween));
        zui::Node* key = ui.text("k", rows[i].first, 13, zui::kFontRegular, t.textMuted, 1);
        // The label keeps its width, leaving the value to give way when the row is tight.
        key->style.shrink = false;
        zui::Node* value = ui.text("v", rows[i].second, 13, zui::kFontMedium, t.text, 2);
        value->textAlign = 2;
        value->ellipsisOk = true;
        ui.end();
    }

    ui.begin("b", zui::Style{}.row().wrapping().spacing(10));
    zui::ButtonOptions copy;
    copy.variant = zui::ButtonVariant::Secondary;
    copy.icon = zui::iconByName("copy");
    zui::Window* window = &ui.window;
    // `rows` is captured by value because the local vector is gone by the time of the click. The
    // copied text is therefore what this build of the card showed, one "label: value" line per
    // row, without asking the hook again.
    zui::button(ui, "copy", "Copy diagnostics", [s, window, rows] {
        std::string text;
        for (const auto& [label, value] : rows) text += label + ": " + value + "\n";
        window->setClipboardText(text);
        s->toast("Diagnostics copied", "", zui::ToastKind::Success);
    }, copy);
    zui::ButtonOptions overlay;
    overlay.variant = zui::ButtonVariant::Secondary;
    // The label is picked while the card is built, so the callback asks for a redraw after
    // flipping the flag; the next build then shows the opposite wording.
    zui::button(ui, "overlay", shell.showOverlay ? "Hide performance overlay" : "Show performance overlay", [s] {
        s->showOverlay = !s->showOverlay;
        s->redraw();
    }, overlay);
    ui.end();

    // In a narrow window the list passes its three lines: the whole of it is offered on hover.
    std::string const components =
        "Open-source components: SDL 2, X11 and Wayland client libraries, libepoxy, FreeType, HarfBuzz, SQLite, "
        "zlib, libcurl, Boost, OpenSSL, libsecret, GLib, libfido2, FFmpeg (LGPL-2.1, or GPL-2.0 as the system "
        "builds it), libpsl, nlohmann/json, stb, Inter, Lucide.";
    ui.text("lic", components, 12, zui::kFontRegular, t.textFaint, 3)->extras().tooltip = components;
}

} // namespace zg::features
