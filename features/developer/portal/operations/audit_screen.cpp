// Audit log (administrators): the platform's security-relevant events, newest first, 50
// at a time, filtered by the beginning of the action name.
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/operations_text.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {
namespace {

constexpr int kScrollText = 0xE464;
constexpr int kFilter = 0xE0D5;
constexpr int kChevronDown = 0xE071;

void eventRow(zui::Ui& ui, std::size_t index, AuditEvent const& e) {
    auto const& t = zui::theme();
    beginTableRow(ui, "e" + std::to_string(index), 52, true);
    ui.begin("a", fixedColumn(220, 2));
    zui::Node* label = ui.text("t", auditActionLabel(e.action), 13, zui::kFontSemiBold, t.text, 1);
    label->extras().tooltip = e.action;
    label->ellipsisOk = true;
    ui.text("at", shortDateTime(e.at) + " UTC", 12, zui::kFontRegular, t.textFaint, 1);
    ui.end();
    std::string actor = e.actor_type;
    if (!e.actor_id.empty()) actor += " \u00b7 " + shortId(e.actor_id);
    zui::Node* actorCell = DeveloperTab::tableCell(ui, "actor", actor, 160, t.textMuted, zui::kFontRegular, 12);
    actorCell->extras().tooltip = e.actor_id;
    actorCell->rawIdOk = true;
    zui::Style target = zui::Style{}.column().wGrow(1).spacing(2);
    target.minWidth = 96;
    ui.begin("tg", target);
    const std::string targetText =
        e.target_type.empty() ? std::string("\u2014") : humanizeKey(e.target_type) + " \u00b7 " + shortId(e.target_id);
    zui::Node* tg = ui.text("t", targetText, 12, zui::kFontRegular, t.textMuted, 1);
    tg->rawIdOk = true;
    tg->ellipsisOk = true;
    tg->extras().tooltip = e.target_id;
    if (showsJson(e.data)) {
        zui::Node* data = ui.text("d", e.data, 11, zui::kFontRegular, t.textFaint, 2);
        data->rawIdOk = true;
        data->ellipsisOk = true;
        data->extras().tooltip = e.data;
    }
    ui.end();
    DeveloperTab::tableCell(ui, "ip", e.ip.empty() ? std::string("\u2014") : e.ip, 100, t.textFaint, zui::kFontRegular, 12)
        ->rawIdOk = true;
    ui.end();
}

} // namespace

void DeveloperTab::loadAudit(bool more) {
    long long before = 0;
    if (more) {
        before = auditBeforeId;
    } else {
        audit.value.clear();
        auditBeforeId = 0;
    }
    audit.error.clear();
    // One ticket for the whole list: a fresh load supersedes a page still on its way, so
    // an older page of the previous filter is never appended to the new list.
    api.audit(auditAction, before, guard.guardedInFlight<AuditPage>(InFlight{&audit.loading, &audit.ticket},
                                                                    [this](Result<AuditPage> r) {
        if (!r) {
            audit.error = errorText(r.error());
            return;
        }
        for (AuditEvent& e : r->items) audit.value.push_back(std::move(e));
        audit.loaded = true;
        auditBeforeId = r->next_before_id;
    }));
    requestRebuild();
}

void DeveloperTab::buildAdminAudit(zui::Ui& ui) {
    pageHeader(ui, "Audit log", "Security-relevant platform events, newest first.", {});
    // The button goes under the field when the page is too narrow for the field's hint.
    ui.begin("filter", zui::Style{}.row().wrapping().spacing(12).alignItems(zui::Align::End));
    zui::TextFieldOptions action;
    action.label = "Action prefix";
    action.placeholder = "e.g. dev.  \u00b7  admin.  \u00b7  auth.login";
    action.icon = kFilter;
    action.onSubmit = [this] { loadAudit(false); };
    // Narrower than its hint only on the smallest pages, where the hint is offered whole on hover.
    formField(ui, "action", &auditAction, action, 300)->extras().tooltip = action.placeholder;
    zui::ButtonOptions apply;
    apply.variant = zui::ButtonVariant::Primary;
    apply.icon = kFilter;
    zui::button(ui, "apply", "Apply", [this] {
        stopEditing(*this);
        loadAudit(false);
    }, apply);
    ui.end();

    if (audit.loaded && audit.value.empty()) {
        // A fresh load empties the list: while it runs, and when it failed, the list says
        // so rather than claiming that nothing matched.
        if (audit.loading)
            loadingRow(ui, "loading", "Loading the audit log");
        else if (!audit.error.empty())
            errorCard(ui, "error", audit.error, [this] { loadAudit(false); });
        else
            zui::emptyState(ui, "empty", kScrollText, "No matching events", "Try a shorter action prefix.");
        return;
    }
    if (audit.loaded) {
        wideTable(ui, "table", {{"Action", 220}, {"Actor", 160, 2}, {"Target", 0}, {"IP", 100, 1}}, 0, [&] {
            for (std::size_t i = 0; i < audit.value.size(); ++i) eventRow(ui, i, audit.value[i]);
        });
        if (audit.loading) {
            loadingRow(ui, "more-loading", "Loading more");
        } else if (auditBeforeId > 0) {
            zui::ButtonOptions more;
            more.icon = kChevronDown;
            zui::button(ui, "more", "Load older events", [this] { loadAudit(true); }, more);
        }
        return;
    }
    if (!audit.error.empty())
        errorCard(ui, "error", audit.error, [this] { loadAudit(false); });
    else
        loadingRow(ui, "loading", "Loading the audit log");
}

} // namespace zg::features::developer
