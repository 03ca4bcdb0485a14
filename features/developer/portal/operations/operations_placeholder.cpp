// Placeholders of the operations and administration screens until they are built.
#include "features/developer/portal/developer_tab.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zg::features::developer {

namespace {
// Builds a page from a header and one notice. The title comes from screenInfo, so it follows the
// screen's label there; the subtitle and the header's actions are left empty.
void placeholder(DeveloperTab& tab, zui::Ui& ui, Screen s) {
    tab.pageHeader(ui, screenInfo(s).label, {}, {});
    DeveloperTab::noticeRow(ui, "soon", zui::iconByName("info"), zui::theme().textMuted, "This screen is not ready yet.");
}
} // namespace

// Each of these passes its own Screen value, which is all that differs between the pages.
void DeveloperTab::buildBuilds(zui::Ui& ui) { placeholder(*this, ui, Screen::Builds); }
void DeveloperTab::buildCredentials(zui::Ui& ui) { placeholder(*this, ui, Screen::Credentials); }
void DeveloperTab::buildMetrics(zui::Ui& ui) { placeholder(*this, ui, Screen::Metrics); }
void DeveloperTab::buildReviews(zui::Ui& ui) { placeholder(*this, ui, Screen::Reviews); }
void DeveloperTab::buildAnnouncements(zui::Ui& ui) { placeholder(*this, ui, Screen::Announcements); }
void DeveloperTab::buildAdminUsers(zui::Ui& ui) { placeholder(*this, ui, Screen::AdminUsers); }
void DeveloperTab::buildAdminReports(zui::Ui& ui) { placeholder(*this, ui, Screen::AdminReports); }
void DeveloperTab::buildAdminAudit(zui::Ui& ui) { placeholder(*this, ui, Screen::AdminAudit); }
// Draws nothing, whichever dialog kind is set.
void DeveloperTab::buildOperationsDialogs(zui::Ui&) {}
// This and loadAudit send no request and leave the tab's state as it was.
void DeveloperTab::loadUsers() {}
void DeveloperTab::loadAudit(bool) {}

} // namespace zg::features::developer
