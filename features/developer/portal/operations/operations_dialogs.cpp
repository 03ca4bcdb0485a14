// The dialogs of the operations and administration screens, each built beside its
// screen; this picks the one of the open kind.
#include "features/developer/portal/developer_tab.h"

namespace zg::features::developer {

void DeveloperTab::buildOperationsDialogs(zui::Ui& ui) {
    switch (dialog) {
    case Dialog::NewRelease:
    case Dialog::RollBack: buildReleaseDialogs(ui); return;
    case Dialog::NewServerCredential:
    case Dialog::CredentialCreated:
    case Dialog::RevokeCredential: buildCredentialDialogs(ui); return;
    case Dialog::ReviewScore: buildReviewDialog(ui); return;
    case Dialog::SuspendUser:
    case Dialog::RestoreUser: buildAccountDialog(ui); return;
    case Dialog::ResolveReport: buildReportDialog(ui); return;
    case Dialog::PublishAnnouncement: buildAnnouncementDialog(ui); return;
    default: return;
    }
}

} // namespace zg::features::developer
