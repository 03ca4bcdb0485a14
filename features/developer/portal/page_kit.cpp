// The builders every portal screen, dialog body and the unlock card are made of, so the
// portal has one look and UI scripts find the same node ids on every screen.
#include <cctype>

#include "features/developer/portal/developer_tab.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"

namespace zg::features::developer {

namespace {

constexpr int kAlertIcon = 0xE193;    // triangle-alert
constexpr int kRefreshIcon = 0xE149;  // refresh-cw

// Fixed and not shrinking when `width` is above 0, else growing and shrinking down to 96.
void sizeCell(zui::Node* n, float width) {
    if (width > 0) {
        n->style.w(width).noShrink();
    } else {
        n->style.wGrow(1);
        n->style.minWidth = 96;
    }
}

bool isOneOf(std::string const& s, std::initializer_list<const char*> list) {
    for (const char* item : list)
        if (s == item) return true;
    return false;
}

} // namespace

zui::Node* DeveloperTab::card(zui::Ui& ui, std::string_view id, std::function<void()> const& content, float padding,
                              float gap) {
    zui::Node* n = ui.begin(id, zui::Style{}.column().pad(padding).spacing(gap));
    n->background = zui::theme().surface;
    n->radius = 14;
    content();
    ui.end();
    return n;
}

zui::Node* DeveloperTab::pageHeader(zui::Ui& ui, std::string_view title, std::string_view subtitle,
                                    std::function<void()> const& actions) const {
    auto const& t = zui::theme();
    // The actions move under the title when the page is too narrow for both.
    zui::Node* row = ui.begin("hdr", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::End));
    ui.begin("t", zui::Style{}.column().wGrow(1).minSize(260, 0).spacing(4));
    ui.text("title", title, 22, zui::kFontBold, t.text, 2);
    if (!subtitle.empty()) ui.text("sub", subtitle, 14, zui::kFontRegular, t.textMuted, 0);
    ui.end();
    if (actions) {
        ui.begin("actions", zui::Style{}.row().wrapping().spacing(10).alignItems(zui::Align::Center));
        actions();
        ui.end();
    }
    ui.end();
    return row;
}

void DeveloperTab::loadingRow(zui::Ui& ui, std::string_view id, std::string_view text) {
    ui.begin(id, zui::Style{}
                     .row()
                     .h(96)
                     .spacing(12)
                     .justifyContent(zui::Justify::Center)
                     .alignItems(zui::Align::Center));
    zui::spinner(ui, "s", 18);
    ui.text("t", text, 14, zui::kFontMedium, zui::theme().textMuted, 1);
    ui.end();
}

void DeveloperTab::errorCard(zui::Ui& ui, std::string_view id, std::string const& message,
                             std::function<void()> retry) {
    auto const& t = zui::theme();
    zui::Node* n = ui.begin(id, zui::Style{}.row().pad(20).spacing(14).alignItems(zui::Align::Center));
    n->background = t.surface;
    n->borderColor = zui::Color::rgb(0xd4323c).withAlpha(0x5a);
    n->borderWidth = 1;
    n->radius = 14;
    ui.icon("i", kAlertIcon, 18, t.accent);
    ui.begin("t", zui::Style{}.column().wGrow(1).spacing(3));
    ui.text("h", "Couldn't load this", 14, zui::kFontSemiBold, t.text, 2);
    ui.text("m", message, 13, zui::kFontRegular, t.textMuted, 3);
    ui.end();
    if (retry) {
        zui::ButtonOptions options;
        options.variant = zui::ButtonVariant::Secondary;
        options.size = zui::ButtonSize::Small;
        options.icon = kRefreshIcon;
        zui::button(ui, "retry", "Retry", std::move(retry), options);
    }
    ui.end();
}

zui::Node* DeveloperTab::noticeRow(zui::Ui& ui, std::string_view id, int icon, zui::Color colour, std::string_view text) {
    auto const& t = zui::theme();
    zui::Style style = zui::Style{}.row().spacing(12).alignItems(zui::Align::Start);
    style.padLeft = 16;
    style.padTop = 12;
    style.padRight = 16;
    style.padBottom = 12;
    zui::Node* n = ui.begin(id, style);
    n->background = t.surface;
    n->radius = 10;
    n->borderColor = colour.withAlpha(0x5a);
    n->borderWidth = 1;
    ui.icon("i", icon, 16, colour);
    // Whole, however narrow the page: a notice says what the page cannot say elsewhere.
    zui::Node* label = ui.text("t", text, 13, zui::kFontMedium, t.textMuted, 0);
    label->style.wGrow(1);
    ui.end();
    return n;
}

zui::Node* DeveloperTab::tableCell(zui::Ui& ui, std::string_view id, std::string_view text, float width,
                                   zui::Color colour, int weight, float size) {
    zui::Node* n = ui.text(id, text, size, weight, colour, 1);
    sizeCell(n, width);
    n->ellipsisOk = true;
    return n;
}

zui::Node* DeveloperTab::keyValueRow(zui::Ui& ui, std::string_view id, std::string_view label,
                                     std::string_view value) {
    auto const& t = zui::theme();
    ui.begin(id, zui::Style{}.row().spacing(12).alignItems(zui::Align::Start));
    zui::Node* k = ui.text("k", label, 13, zui::kFontMedium, t.textFaint, 1);
    k->style.w(92).noShrink();
    zui::Node* v = ui.text("v", value.empty() ? std::string_view("\u2014") : value, 13, zui::kFontRegular, t.text, 3);
    v->style.wGrow(1);
    ui.end();
    return v;
}

void DeveloperTab::formError(zui::Ui& ui, std::string_view id, std::string const& text) {
    if (text.empty()) return;
    auto const& t = zui::theme();
    // Under the field or the button that caused it, maybe below the view: brought to it.
    ui.begin(id, zui::Style{}.row().spacing(8).alignItems(zui::Align::Start))->revealsOnShow = true;
    ui.icon("i", kAlertIcon, 15, t.accent);
    zui::Node* n = ui.text("t", text, 13, zui::kFontMedium, t.accent, 4);
    n->style.wGrow(1);
    ui.end();
}

void DeveloperTab::statusChip(zui::Ui& ui, std::string_view id, std::string const& status) {
    auto const& t = zui::theme();
    std::string label = status;
    for (char& c : label)
        if (c == '_') c = ' ';
    if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    zui::Color background = t.surfaceRaised;
    zui::Color foreground = t.textMuted;
    if (isOneOf(status, {"published", "active", "approved", "resolved"})) {
        background = zui::Color::rgb(0x3dbe7a).withAlpha(0x28);
        foreground = t.success;
    } else if (isOneOf(status, {"draft", "pending_review", "open", "pending"})) {
        background = zui::Color::rgb(0xe0a93b).withAlpha(0x28);
        foreground = t.warning;
    } else if (isOneOf(status, {"suspended", "rejected", "revoked", "rolled back", "rolled_back", "deleted"})) {
        // The server spells a rolled-back release "rolled_back": it is as red as the rest.
        background = zui::Color::rgb(0xd4323c).withAlpha(0x2e);
        foreground = zui::Color::rgb(0xf07a80);
    }
    zui::badge(ui, id, label, background, foreground);
}

void DeveloperTab::tableHeader(zui::Ui& ui, std::string_view id, std::vector<TableColumn> const& columns,
                               float trailWidth) {
    auto const& t = zui::theme();
    // The box holding a table scrolls it sideways when the page is narrower than its
    // columns, rather than laying the columns over one another.
    bool scrolls = false;
    for (zui::Node const* a = ui.current; a; a = a->parent) scrolls = scrolls || a->style.overflow == zui::Overflow::ScrollX;
    if (ui.current && !scrolls) ui.current->style.overflow = zui::Overflow::ScrollX;
    zui::Style style = zui::Style{}.row().h(36).spacing(16).alignItems(zui::Align::Center);
    style.padLeft = 16;
    style.padRight = 16;
    ui.begin(id, style);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        zui::Node* n = ui.text("c" + std::to_string(i), columns[i].title, 12, zui::kFontSemiBold, t.textFaint, 1);
        sizeCell(n, columns[i].width);
        n->ellipsisOk = true;
    }
    if (trailWidth > 0) ui.box("trail", zui::Style{}.w(trailWidth).noShrink());
    ui.end();
    zui::divider(ui, std::string(id) + "-div");
}

void DeveloperTab::selectField(zui::Ui& ui, std::string_view id, std::string_view label,
                               std::vector<std::string> const& options, int* selected) {
    // A least width, so a row of them that wraps puts one under another rather than
    // cutting every value short.
    zui::Style column = zui::Style{}.column().wGrow(1).spacing(8);
    column.minWidth = 150;
    ui.begin(id, column);
    ui.text("l", label, 13, zui::kFontMedium, zui::theme().textMuted, 2)->labelsNext = true;
    zui::dropdown(ui, "dd", label, options, selected, {});
    ui.end();
}

void DeveloperTab::toast(std::string const& title, std::string const& message, zui::ToastKind kind,
                         std::string const& subject) const {
    if (hooks.toast) hooks.toast(title, message, kind, subject);
}

void DeveloperTab::toastError(std::string const& title, Error const& error) const {
    if (hooks.toast) hooks.toast(title, error.message.empty() ? error.code : error.message, zui::ToastKind::Error, {});
}

void DeveloperTab::closeDialog() {
    // The one-time secret exists only while its dialog is open.
    if (dialog == Dialog::CredentialCreated) wipeNewCredential();
    dialog = Dialog::None;
    dialogBusy = false;
    dialogError.clear();
    // Answers still on their way belong to the dialog that is gone.
    dialogTicket = guard.nextTicket();
    requestRebuild();
}

} // namespace zg::features::developer
