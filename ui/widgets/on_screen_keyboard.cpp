#include "ui/widgets/on_screen_keyboard.h"

#include <array>
#include <string_view>
#include <vector>

#include "ui/theme.h"
#include "ui/utf8.h"
#include "ui/widgets/button.h"
#include "ui/widgets/widget_common.h"

namespace zui {

namespace {

constexpr int kArrowLeft = 0xE04C;

using Rows = std::array<std::string_view, 4>;
constexpr Rows kLower = {"1234567890", "qwertyuiop", "asdfghjkl@", "zxcvbnm.-_"};
constexpr Rows kUpper = {"1234567890", "QWERTYUIOP", "ASDFGHJKL@", "ZXCVBNM.-_"};
constexpr Rows kSymbols = {"!#$%&*+=?/", "()[]{}<>:;", "'\"`~^|\\,", "\xE2\x82\xAC\xC2\xA3\xC2\xA5\xC2\xA7\xC2\xB0\xC2\xB1"};

std::vector<std::string_view> splitKeys(std::string_view row) {
    std::vector<std::string_view> keys;
    std::size_t i = 0;
    while (i < row.size()) {
        auto const b = static_cast<unsigned char>(row[i]);
        std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + len > row.size()) len = row.size() - i;
        keys.push_back(row.substr(i, len));
        i += len;
    }
    return keys;
}

} // namespace

void OnScreenKeyboard::attach(Ui& ui) {
    ui.textInputHook = [this, &ui](std::string const& id, bool editing) {
        if (editing) {
            fieldId = id;
        } else if (!fieldId.empty()) {
            std::string const back = std::move(fieldId);
            fieldId.clear();
            ui.focus(back);
        }
        ui.rebuildRequested = true;
    };
}

void OnScreenKeyboard::build(Ui& ui) {
    if (fieldId.empty()) return;
    Theme const& t = theme();
    std::string preview;
    if (Node* f = ui.find(fieldId); f && f->extrasOrEmpty().value) {
        preview = f->password ? std::string(utf8Length(*f->extrasOrEmpty().value), '*') : *f->extrasOrEmpty().value;
    }
    ui.beginOverlay();
    ui.begin("osk", Style{}.inset(0, 0, 0, 0))->passThrough = true;
    Style ps;
    ps.w(780).pad(20).spacing(8);
    ps.absolute = true;
    ps.bottom = 32;
    Node* panel = ui.begin("panel", ps);
    panel->background = t.surface;
    panel->borderColor = t.hairline;
    panel->borderWidth = 1;
    panel->radius = t.radiusXLarge;
    panel->modal = true;
    panel->fadeIn = true;
    panel->extras().onBack = [&ui] { ui.stopEditing(); };

    Style prs;
    prs.row().h(44).alignItems(Align::Center);
    prs.padLeft = prs.padRight = 14;
    Node* pv = ui.begin("preview", prs);
    pv->background = t.background;
    pv->radius = t.radiusMedium;
    ui.text("t", preview.empty() ? std::string(" ") : preview, 16, kFontMedium, t.text, 1)->style.wGrow(1);
    ui.end();

    Rows const& rows = symbols ? kSymbols : shift ? kUpper : kLower;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ui.begin("r" + std::to_string(r), Style{}.row().spacing(6).justifyContent(Justify::Center));
        auto const keys = splitKeys(rows[r]);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            std::string const ch(keys[k]);
            Node* key = ui.begin("k" + std::to_string(k),
                                 Style{}.px(66, 48).justifyContent(Justify::Center).alignItems(Align::Center));
            key->background = t.surfaceRaised;
            key->hoverBackground = t.surfaceHover;
            key->pressBackground = t.surfacePressed;
            key->radius = t.radiusMedium;
            ui.text("l", ch, 17, kFontMedium, t.text, 1);
            ui.end();
            widgets::makeActivatable(key, [&ui, ch] { ui.insertText(ch); });
            key->role = Role::Button;
            key->extras().label = ch;
        }
        ui.end();
    }

    ui.begin("bottom", Style{}.row().spacing(6).justifyContent(Justify::Center));
    ButtonOptions sec;
    sec.variant = ButtonVariant::Secondary;
    sec.size = ButtonSize::Medium;
    button(ui, "shift", shift ? "ABC" : "abc", [this, &ui] {
        shift = !shift;
        symbols = false;
        ui.rebuildRequested = true;
    }, sec);
    button(ui, "sym", symbols ? "ABC" : "#+=", [this, &ui] {
        symbols = !symbols;
        ui.rebuildRequested = true;
    }, sec);
    button(ui, "space", "Space", [&ui] { ui.insertText(" "); }, sec)->style.w(260);
    ButtonOptions erase = sec;
    erase.icon = kArrowLeft;
    erase.tooltip = "Delete";
    button(ui, "erase", "", [&ui] { ui.backspace(); }, erase);
    ButtonOptions done;
    done.variant = ButtonVariant::Primary;
    done.size = ButtonSize::Medium;
    button(ui, "done", "Done", [&ui] { ui.stopEditing(); }, done);
    ui.end();

    ui.end();
    ui.end();
    ui.endOverlay();
}

} // namespace zui
