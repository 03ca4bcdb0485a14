#include "ui/widgets/dropdown.h"

#include "ui/theme.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/widget_common.h"

namespace zui {

namespace {

constexpr int kClosed = 0;
constexpr int kOpening = 1;  // open; its current row still has to be given focus
constexpr int kOpen = 2;

constexpr int kChevronDown = 0xE071;
constexpr int kCheck = 0xE070;

} // namespace

Node* dropdown(Ui& ui, std::string_view id, std::string_view label, std::vector<std::string> const& options,
               int* selected, std::function<void(int)> onChange) {
    Theme const& t = theme();
    std::int32_t* open = &ui.intValue(ui.childPath(id) + "#open");
    int const count = static_cast<int>(options.size());
    int const current = (selected && *selected >= 0 && *selected < count) ? *selected : -1;

    Style fs;
    fs.row().h(44).spacing(10).alignItems(Align::Center);
    fs.padLeft = fs.padRight = 16;
    Node* field = ui.begin(id, fs);
    field->background = t.surface;
    field->hoverBackground = t.surfaceRaised;
    field->borderColor = t.hairline;
    field->borderWidth = 1;
    field->radius = t.radiusMedium;
    Node* shown = ui.text("value", current >= 0 ? options[static_cast<std::size_t>(current)] : std::string("Select"), 14,
                          kFontMedium, t.text, 1);
    shown->style.wGrow(1);
    // Opening the field lists every option whole, the chosen one with it: a value cut in a
    // narrow field is still there to read.
    shown->ellipsisOk = true;
    ui.icon("chev", kChevronDown, 16, t.textMuted);
    ui.end();
    widgets::makeActivatable(field, [&ui, open] {
        *open = kOpening;
        ui.rebuildRequested = true;
    });
    field->extras().label = std::string(label);
    field->role = Role::Button;

    if (*open != kClosed) {
        DialogOptions dopt;
        dopt.title = std::string(label);
        dopt.width = 420;
        dopt.onDismiss = [&ui, open] {
            *open = kClosed;
            ui.rebuildRequested = true;
        };
        dialog(
            ui, std::string(id) + "_menu", dopt,
            [&] {
                ui.begin("options", Style{}.maxSize(kUnbounded, 420).spacing(4).scrollY());
                for (int i = 0; i < count; ++i) {
                    Style rs;
                    rs.row().h(46).spacing(10).alignItems(Align::Center);
                    rs.padLeft = rs.padRight = 14;
                    Node* row = ui.begin("o" + std::to_string(i), rs);
                    row->hoverBackground = t.surfaceHover;
                    row->radius = t.radiusMedium;
                    bool const isCurrent = i == current;
                    ui.text("t", options[static_cast<std::size_t>(i)], 14, isCurrent ? kFontSemiBold : kFontRegular, t.text, 1)
                        ->style.wGrow(1);
                    if (isCurrent) ui.icon("check", kCheck, 16, t.accent);
                    ui.end();
                    widgets::makeActivatable(row, [&ui, open, selected, onChange, i] {
                        if (selected) *selected = i;
                        *open = kClosed;
                        if (onChange) onChange(i);
                        ui.rebuildRequested = true;
                    });
                    // The current row takes the focus once, when the list opens, and only
                    // after layout: then it is scrolled into view from its real place,
                    // and later rebuilds leave the user's focus and scroll alone.
                    if (*open == kOpening && (i == current || (current < 0 && i == 0))) ui.pendingFocusId = row->id;
                }
                if (*open == kOpening) *open = kOpen;
                ui.end();
            },
            [] {});
    }
    return field;
}

} // namespace zui
