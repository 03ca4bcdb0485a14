#include "ui/widgets/on_screen_keyboard.h"

#include <algorithm>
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

// Logical px: the panel at its full size, the least margin it keeps to the window's edges,
// and what its full form stacks up: the padding, the preview row, four rows of keys, the
// gaps between its six rows and the inset below it (the bottom row's buttons come on top).
constexpr float kPanelWidth = 780, kEdgeMargin = 8;
constexpr float kStackedHeight = 2 * 20 + 44 + 4 * 48 + 5 * 8 + 32;
// Below this share of its full size, the bottom row's buttons take their small form.
constexpr float kSmallButtonsBelow = 0.8f;
// Logical px: the smallest text a shrunk key or preview shows.
constexpr float kLeastKeyText = 12, kLeastPreviewText = 13;

float buttonHeight(ButtonSize size) { return size == ButtonSize::Small ? 32 : 44; }

// The share of its full size the panel is built at: all of it where the window holds it,
// else as much as the window's width and height hold, its every key and its preview row
// inside the window.
struct PanelFit {
    float share = 1;
    ButtonSize buttons = ButtonSize::Medium;
};

PanelFit fitPanel(Ui const& ui) {
    float const W = ui.logicalWidth();
    float const H = ui.scale > 0 ? static_cast<float>(ui.height) / ui.scale : static_cast<float>(ui.height);
    auto share = [&](ButtonSize buttons) {
        float const across = (W - 2 * kEdgeMargin) / kPanelWidth;
        float const down = (H - kEdgeMargin - buttonHeight(buttons)) / kStackedHeight;
        return std::clamp(std::min(across, down), 0.0f, 1.0f);
    };
    PanelFit fit;
    fit.share = share(ButtonSize::Medium);
    if (fit.share < kSmallButtonsBelow) {
        fit.buttons = ButtonSize::Small;
        fit.share = share(ButtonSize::Small);
    }
    return fit;
}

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
    // At its full size the panel is wider than a small window at a large interface size, and
    // taller: it shrinks to fit, so a pad player sees every key, the focus and the preview.
    PanelFit const fit = fitPanel(ui);
    float const share = fit.share;
    ui.beginOverlay();
    ui.begin("osk", Style{}.inset(0, 0, 0, 0))->passThrough = true;
    Style ps;
    ps.w(kPanelWidth * share).pad(20 * share).spacing(8 * share);
    ps.absolute = true;
    ps.bottom = 32 * share;
    Node* panel = ui.begin("panel", ps);
    panel->background = t.surface;
    panel->borderColor = t.hairline;
    panel->borderWidth = 1;
    panel->radius = t.radiusXLarge * std::max(share, 0.5f);
    panel->modal = true;
    panel->fadeIn = true;
    panel->extras().onBack = [&ui] { ui.stopEditing(); };

    Style prs;
    prs.row().h(44 * share).alignItems(Align::Center);
    prs.padLeft = prs.padRight = 14 * share;
    Node* pv = ui.begin("preview", prs);
    pv->background = t.background;
    pv->radius = t.radiusMedium;
    float const previewSize = std::max(16 * share, kLeastPreviewText);
    ui.text("t", preview.empty() ? std::string(" ") : preview, previewSize, kFontMedium, t.text, 1)->style.wGrow(1);
    ui.end();

    Rows const& rows = symbols ? kSymbols : shift ? kUpper : kLower;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ui.begin("r" + std::to_string(r), Style{}.row().spacing(6 * share).justifyContent(Justify::Center));
        auto const keys = splitKeys(rows[r]);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::string const ch(keys[i]);
            Node* key = ui.begin("k" + std::to_string(i),
                                 Style{}.px(66 * share, 48 * share).justifyContent(Justify::Center).alignItems(Align::Center));
            key->background = t.surfaceRaised;
            key->hoverBackground = t.surfaceHover;
            key->pressBackground = t.surfacePressed;
            key->radius = t.radiusMedium;
            ui.text("l", ch, std::max(17 * share, kLeastKeyText), kFontMedium, t.text, 1);
            ui.end();
            widgets::makeActivatable(key, [&ui, ch] { ui.insertText(ch); });
            key->role = Role::Button;
            key->extras().label = ch;
        }
        ui.end();
    }

    ui.begin("bottom", Style{}.row().spacing(6 * share).justifyContent(Justify::Center));
    ButtonOptions sec;
    sec.variant = ButtonVariant::Secondary;
    sec.size = fit.buttons;
    button(ui, "shift", shift ? "ABC" : "abc", [this, &ui] {
        shift = !shift;
        symbols = false;
        ui.rebuildRequested = true;
    }, sec);
    button(ui, "sym", symbols ? "ABC" : "#+=", [this, &ui] {
        symbols = !symbols;
        ui.rebuildRequested = true;
    }, sec);
    button(ui, "space", "Space", [&ui] { ui.insertText(" "); }, sec)->style.w(260 * share);
    ButtonOptions erase = sec;
    erase.icon = kArrowLeft;
    erase.tooltip = "Delete";
    button(ui, "erase", "", [&ui] { ui.backspace(); }, erase);
    ButtonOptions done;
    done.variant = ButtonVariant::Primary;
    done.size = fit.buttons;
    button(ui, "done", "Done", [&ui] { ui.stopEditing(); }, done);
    ui.end();
    ui.end();
    ui.endOverlay();
}

} // namespace zui
