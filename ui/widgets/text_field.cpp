/*
 * Builds a column holding an optional label and the editable row, and connects that row to the
 * caller's string and callbacks. The node keeps the pointer to the string, not a copy of its text.
 */
#include "ui/widgets/text_field.h"

#include "ui/theme.h"

namespace zui {

Node* textField(Ui& ui, std::string_view id, std::string* value, TextFieldOptions const& o) {
    Theme const& t = theme();
    Style outer;
    outer.column().spacing(8);
    if (o.width > 0) outer.w(o.width);
    ui.begin(id, outer);
    if (!o.label.empty()) ui.text("label", o.label, 13, kFontMedium, t.textMuted, 2)->labelsNext = true;
    Style fs;
    fs.row().h(44).alignItems(Align::Center);
    // Makes room for the icon, which is placed absolutely and takes no space in the row: 16 to its
    // left edge, 18 for its box and 10 of gap give 44.
    fs.padLeft = o.icon != 0 ? 44 : 16;
    fs.padRight = 16;
    Node* f = ui.begin("field", fs);
    f->background = t.surface;
    f->hoverBackground = t.surfaceRaised;
    f->borderColor = t.hairline;
    f->borderWidth = 1;
    f->radius = t.radiusMedium;
    f->editable = true;
    f->focusable = true;
    f->clickable = true;
    f->extras().value = value;
    f->password = o.password;
    f->sensitive = o.sensitive;
    f->extras().maxLength = o.maxLength;
    f->extras().placeholder = o.placeholder;
    f->fontSize = 15;
    f->extras().onSubmit = o.onSubmit;
    f->extras().onChange = o.onChange;
    f->extras().onBack = o.onEscape;
    f->cursor = static_cast<int>(CursorKind::Text);
    f->extras().label = o.label.empty() ? o.placeholder : o.label;
    f->role = Role::TextField;
    if (o.icon != 0) {
        Node* ic = ui.icon("icon", o.icon, 17, t.textFaint);
        ic->style.absolute = true;
        ic->style.left = 16;
        ic->style.px(18, 18);
    }
    ui.end();
    ui.end();
    // This is the inner row, not the column that carries the caller's id.
    return f;
}

} // namespace zui
