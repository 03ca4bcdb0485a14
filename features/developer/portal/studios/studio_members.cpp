// The members card of the Studios screen, its loads, and the invite, remove and leave
// dialogs with their answers.
#include <algorithm>
#include <memory>
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/studios/studio_layout.h"
#include "features/developer/portal/studios/studio_tables.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "features/shell/server_urls.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/text_field.h"

namespace zg::features::developer {

namespace {

constexpr const char* kNetworkText = "Couldn't reach Zenvar Games. Check your connection and try again.";
constexpr const char* kLastOwnerText = "A studio needs at least one owner. Make someone else an owner first.";

std::string commonErrorText(Error const& error) {
    if (error.kind == Error::Kind::Network) return kNetworkText;
    return splitErrorMessage(error.message).text;
}

} // namespace

void DeveloperTab::buildMembersCard(zui::Ui& ui, Org const& org, bool isOwner, std::string const& myUserId) {
    auto const& t = zui::theme();
    // The invite button moves under the heading when the card is too narrow for both.
    ui.begin("h", zui::Style{}.row().wrapping().spacing(10).alignItems(zui::Align::Center));
    ui.begin("t", zui::Style{}.column().wGrow(1).minSize(240, 0).spacing(3));
    ui.text("t", "Members", 17, zui::kFontSemiBold, t.text, 1);
    std::string const line = members.loaded ? plural(static_cast<std::int64_t>(members.value.size()), "person has",
                                                     "people have") +
                                                  " access to " + org.name
                                            : std::string("People with access to this studio");
    ui.text("d", line, 13, zui::kFontRegular, t.textMuted, 0);
    ui.end();
    if (isOwner) {
        zui::ButtonOptions invite;
        invite.variant = zui::ButtonVariant::Primary;
        invite.size = zui::ButtonSize::Small;
        invite.icon = zui::iconByName("user-plus");
        zui::button(ui, "invite", "Invite member", [this] {
            inviteHandle.clear();
            inviteError.clear();
            inviteRole = 0;
            dialogBusy = false;
            dialogTicket = guard.nextTicket();
            dialog = Dialog::InviteMember;
            requestRebuild();
        }, invite);
    }
    ui.end();

    if (!members.loaded) {
        if (!members.error.empty())
            errorCard(ui, "error", members.error, [this] { loadMembers(); });
        else
            loadingRow(ui, "loading", "Loading members");
        return;
    }
    if (memberRoleChoice.size() != members.value.size()) {
        memberRoleChoice.clear();
        for (Member const& m : members.value) memberRoleChoice.push_back(roleIndex(m.role));
    }
    ui.begin("rows", zui::Style{}.column().spacing(2));
    for (std::size_t i = 0; i < members.value.size(); ++i) {
        Member const& member = members.value[i];
        bool const mine = !myUserId.empty() && member.user_id == myUserId;
        // The role and removal controls move under the name when the row is too narrow for
        // both, so the name stays readable and the controls stay on the card.
        zui::Style style = zui::Style{}.row().wrapping().pad(8).spacing(14).alignItems(zui::Align::Center);
        style.minHeight = 64;
        ui.begin("m" + std::to_string(i), style);
        ui.begin("who", zui::Style{}.row().wGrow(1).minSize(200, 0).spacing(14).alignItems(zui::Align::Center));
        zui::avatar(ui, "av", serverUrl(hooks.apiBase, member.avatar_url), member.display_name, 40, zui::Color{});
        ui.begin("t", zui::Style{}.column().wGrow(1).spacing(3));
        ui.text("n", member.display_name + (mine ? " (you)" : ""), 15, zui::kFontSemiBold, t.text, 1)->ellipsisOk =
            true;
        std::string sub = "@" + member.handle;
        if (std::string const day = shortDate(shortDateTime(member.created_at)); !day.empty()) sub += " \u00b7 Joined " + day;
        ui.text("s", sub, 12, zui::kFontRegular, t.textMuted, 1)->ellipsisOk = true;
        ui.end();
        ui.end();
        if (isOwner && !mine) {
            ui.begin("ctl", zui::Style{}.row().spacing(14).alignItems(zui::Align::Center).noShrink());
            ui.begin("role", zui::Style{}.column().w(160).noShrink());
            // The dropdown writes into a slot of the Ui that lives until the next rebuild
            // whatever the members list does meanwhile; the pick reaches the member's own
            // entry by user id.
            std::int32_t& shown = ui.intValue(ui.childPath("role-pick"));
            shown = memberRoleChoice[i];
            Member const copy = member;
            zui::dropdown(ui, "dd", "Role of " + member.display_name, roleLabels(), &shown,
                          [this, copy](int index) {
                              int const clamped = std::clamp(index, 0, 2);
                              for (std::size_t k = 0; k < members.value.size() && k < memberRoleChoice.size(); ++k)
                                  if (members.value[k].user_id == copy.user_id) memberRoleChoice[k] = clamped;
                              changeRole(copy, roleValueAt(clamped));
                              requestRebuild();
                          });
            ui.end();
            zui::iconButton(ui, "remove", zui::iconByName("user-minus"), "Remove " + member.display_name, [this, copy] {
                pendingMember = copy;
                dialogError.clear();
                dialogBusy = false;
                dialogTicket = guard.nextTicket();
                dialog = Dialog::RemoveMember;
                requestRebuild();
            }, 36, false);
            ui.end();
        } else {
            // As wide as its badge, which ends at the row's end like the other rows' role
            // pickers; a wider box would only take room from the name beside it.
            ui.begin("role", zui::Style{}
                                 .row()
                                 .noShrink()
                                 .justifyContent(zui::Justify::End)
                                 .alignItems(zui::Align::Center));
            bool const owner = member.role == "owner";
            zui::badge(ui, "b", roleLabel(member.role), owner ? t.accent.withAlpha(0x2e) : t.surfaceRaised,
                       owner ? t.text : t.textMuted);
            ui.end();
        }
        ui.end();
    }
    ui.end();
}

void DeveloperTab::loadMembers() {
    if (selectedOrgId.empty() || session.state() != DevSession::State::SignedIn) return;
    if (membersOrgId != selectedOrgId) members = {};
    membersOrgId = selectedOrgId;
    members.error.clear();
    // Each load takes the slot's ticket: an older answer, of this studio or another,
    // never replaces the newer one, and the answer names the studio it was asked for.
    std::string const orgId = selectedOrgId;
    api.members(orgId, guard.guardedInFlight<std::vector<Member>>(
                           InFlight{&members.loading, &members.ticket}, [this, orgId](Result<std::vector<Member>> result) {
                               if (orgId != membersOrgId) return;
                               if (!result) {
                                   Error const& error = result.error();
                                   members.error = error.kind == Error::Kind::Network ? kNetworkText : error.message;
                                   return;
                               }
                               members.value = std::move(*result);
                               members.loaded = true;
                               memberRoleChoice.clear();
                               for (Member const& m : members.value) memberRoleChoice.push_back(roleIndex(m.role));
                           }));
    requestRebuild();
}

void DeveloperTab::buildStudioDialogs(zui::Ui& ui) {
    Org const* found = selectedOrg();
    if (!found) {
        closeDialog();
        return;
    }
    Org const org = *found;
    auto const& t = zui::theme();
    zui::DialogOptions options;
    options.width = 520;
    options.onDismiss = [this] { closeDialog(); };
    // Cancel, then the spinner while busy, else the primary button.
    auto footer = [&](std::string_view label, zui::ButtonVariant variant, const char* icon,
                      std::function<void()> onPrimary) {
        zui::button(ui, "cancel", "Cancel", [this] { closeDialog(); }, {});
        if (dialogBusy) {
            zui::Node* busy = ui.begin("busy", zui::Style{}
                                                   .row()
                                                   .px(140, 42)
                                                   .justifyContent(zui::Justify::Center)
                                                   .alignItems(zui::Align::Center));
            zui::spinner(ui, "s", 18);
            ui.end();
            // A refused request gives the focus back to the button pressed, not to Cancel.
            ui.holdFocusFor(busy, "ok");
            return;
        }
        zui::ButtonOptions ok;
        ok.variant = variant;
        ok.icon = iconOr(icon, 0);
        zui::button(ui, "ok", label, std::move(onPrimary), ok);
    };
    switch (dialog) {
    case Dialog::InviteMember: {
        options.title = "Invite member";
        options.body = "Add someone with a Zenvar Games account to " + org.name + ".";
        zui::dialog(ui, "invite", options, [&] {
            zui::TextFieldOptions handle;
            handle.label = "Zenvar Games handle";
            handle.placeholder = "@handle";
            handle.onSubmit = [this] { inviteMember(); };
            zui::textField(ui, "handle", &inviteHandle, handle);
            ui.begin("role", zui::Style{}.column().spacing(8));
            ui.text("l", "Role", 13, zui::kFontMedium, t.textMuted, 1)->labelsNext = true;
            zui::dropdown(ui, "dd", "Role", roleLabels(), &inviteRole, {});
            ui.text("d", roleDescription(inviteRole), 13, zui::kFontRegular, t.textFaint, 3);
            ui.end();
            formError(ui, "err", inviteError);
        }, [&] { footer("Invite", zui::ButtonVariant::Primary, "user-plus", [this] { inviteMember(); }); });
        return;
    }
    case Dialog::RemoveMember: {
        Member const m = pendingMember;
        options.title = "Remove " + m.display_name + "?";
        options.body = m.display_name + " loses access to " + org.name +
                       " and its games right away. You can invite them again later.";
        zui::dialog(ui, "remove", options, [&] { formError(ui, "err", dialogError); }, [&] {
            footer("Remove member", zui::ButtonVariant::Danger, "user-minus",
                   [this, m, orgId = org.id] { removeMember(m, orgId); });
        });
        return;
    }
    case Dialog::LeaveStudio: {
        options.title = "Leave " + org.name + "?";
        options.body = "You lose access to this studio's games and developer tools. An owner can invite you again.";
        zui::dialog(ui, "leave", options, [&] { formError(ui, "err", dialogError); }, [&] {
            footer("Leave studio", zui::ButtonVariant::Danger, "log-out",
                   [this, orgId = org.id, name = org.name] { leaveStudio(orgId, name); });
        });
        return;
    }
    default: return;
    }
}

void DeveloperTab::inviteMember() {
    Org const* org = selectedOrg();
    if (!org || dialogBusy) return;
    std::string handle = trimText(inviteHandle);
    if (handle.starts_with('@')) handle.erase(0, 1);
    if (handle.empty()) {
        inviteError = "Enter the Zenvar Games handle of the person you want to invite.";
        requestRebuild();
        return;
    }
    std::string const role = roleValueAt(inviteRole);
    inviteError.clear();
    if (app.ui) app.ui->stopEditing();
    std::string const orgName = org->name;
    api.setMember(org->id, handle, role,
                  guard.guardedInFlight<bool>(InFlight{&dialogBusy, &dialogTicket},
                                              [this, handle, role, orgName](Result<bool> result) {
                                                  if (result) {
                                                      closeDialog();
                                                      toast("Member added",
                                                            "@" + handle + " is now " + roleArticle(role) +
                                                                roleLabel(role) + " of " + orgName + ".",
                                                            zui::ToastKind::Success);
                                                      inviteHandle.clear();
                                                      loadMembers();
                                                      reload();
                                                      return;
                                                  }
                                                  Error const& error = result.error();
                                                  if (error.status == 404)
                                                      inviteError = "No active account uses the handle @" + handle + ".";
                                                  else if (error.status == 409)
                                                      inviteError = kLastOwnerText;
                                                  else if (error.status == 403)
                                                      inviteError = "Only owners can invite members.";
                                                  else
                                                      inviteError = commonErrorText(error);
                                              }));
    requestRebuild();
}

void DeveloperTab::changeRole(Member const& member, std::string const& role) {
    Org const* org = selectedOrg();
    if (!org || role == member.role) return;
    api.setMember(org->id, member.handle, role, guard.guarded<bool>([this, member, role](Result<bool> result) {
        if (result) {
            toast("Role updated", member.display_name + " is now " + roleArticle(role) + roleLabel(role) + ".",
                  zui::ToastKind::Success);
        } else {
            Error const& error = result.error();
            toast("Role not changed", error.status == 409 ? std::string(kLastOwnerText) : commonErrorText(error),
                  zui::ToastKind::Error);
        }
        loadMembers();
    }));
}

void DeveloperTab::removeMember(Member const& member, std::string const& orgId) {
    dialogError.clear();
    api.removeMember(orgId, member.user_id,
                     guard.guardedInFlight<bool>(InFlight{&dialogBusy, &dialogTicket}, [this, member](Result<bool> result) {
                         if (result) {
                             closeDialog();
                             toast("Member removed", member.display_name + " no longer has access.",
                                   zui::ToastKind::Success);
                             loadMembers();
                             return;
                         }
                         Error const& error = result.error();
                         dialogError = error.status == 409 ? std::string(kLastOwnerText) : commonErrorText(error);
                     }));
    requestRebuild();
}

void DeveloperTab::leaveStudio(std::string const& orgId, std::string const& orgName) {
    std::string const userId = session.user() ? session.user()->id : std::string();
    if (userId.empty()) return;
    dialogError.clear();
    api.removeMember(orgId, userId,
                     guard.guardedInFlight<bool>(InFlight{&dialogBusy, &dialogTicket}, [this, orgId, orgName](Result<bool> result) {
                         if (!result) {
                             Error const& error = result.error();
                             dialogError = error.status == 409
                                               ? std::string("You're the only owner. Make another member an owner "
                                                             "before you leave.")
                                               : commonErrorText(error);
                             return;
                         }
                         closeDialog();
                         toast("You left " + orgName, "", zui::ToastKind::Success);
                         std::erase_if(studios.value, [&](Org const& o) { return o.id == orgId; });
                         std::erase_if(games.value, [&](Game const& g) { return g.org_id == orgId; });
                         if (!selectedGame()) {
                             selectedGameId.clear();
                             resetGameState();
                         }
                         selectedOrgId = studios.value.empty() ? std::string() : studios.value.front().id;
                         members = {};
                         membersOrgId.clear();
                         memberRoleChoice.clear();
                         saveSelection();
                         if (hooks.refreshUser) hooks.refreshUser();
                         reload();
                     }));
    requestRebuild();
}

} // namespace zg::features::developer
