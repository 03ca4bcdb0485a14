// Builds and releases: the upload command, the channels that serve a build, the uploaded
// builds and the release history; the New release and Roll back dialogs beside them.
#include <algorithm>
#include <string>

#include "core/format.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/operations_text.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/field_validators.h"
#include "features/developer/validation/form_text.h"
#include "services/host_platform.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

namespace zg::features::developer {
namespace {

// Draws the builds page of the selected game and runs its two actions, creating a release and
// rolling one back. The page waits until both the builds and the releases are loaded, derives the
// live release of a channel and platform from the release list, and hands that one result to the
// channel table and the history. A button in a table only records its target in the tab and opens
// a dialog; the dialog's footer sends the request. Both requests share dialogBusy, dialogTicket
// and dialogError, so one runs at a time, and success ends in a reload that refreshes the tables.
constexpr int kRocket = 0xE286;
constexpr int kUpload = 0xE19E;
constexpr int kTerminal = 0xE185;
constexpr int kCopy = 0xE0A2;
constexpr int kUndo = 0xE2A1;
constexpr int kPackage = 0xE12D;

// One text for three failures: not a whole number, below 1 and above 100.
constexpr const char* kRolloutMessage = "The rollout must be a whole percentage between 1 and 100.";

// The index is a position in builds.value.items: the row's own from the table, 0 from the page
// header. The channel, rollout and required fields are not reset here, so they keep what the form
// last held.
void openReleaseDialog(DeveloperTab& tab, int buildIndex) {
    tab.releaseForm.build = buildIndex;
    tab.dialogError.clear();
    // Taken anew at this opening, so that a late reply to a previous dialog does not count as an
    // answer to this one.
    tab.dialogTicket = tab.guard.nextTicket();
    tab.dialog = DeveloperTab::Dialog::NewRelease;
    tab.requestRebuild();
}

void uploadCard(DeveloperTab& tab, zui::Ui& ui) {
    auto const& t = zui::theme();
    DeveloperTab::card(ui, "upload", [&] {
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.icon("i", kUpload, 16, t.textMuted);
        ui.text("t", "Upload a build", 16, zui::kFontSemiBold, t.text, 1);
        ui.end();
        ui.text("d",
                "Builds are uploaded with zgadmin: files are split into SHA-256 chunks, only new chunks are sent, "
                "and the platform signs the manifest. Omit --channel to upload without releasing.",
                13, zui::kFontRegular, t.textMuted, 0);
        // Copy moves under the command when the card is too narrow for both: the command
        // keeps room for a few of its words to a line.
        zui::Style style = zui::Style{}.row().wrapping().spacing(12).alignItems(zui::Align::Center);
        style.padLeft = 16;
        style.padTop = 12;
        style.padRight = 8;
        style.padBottom = 12;
        zui::Node* box = ui.begin("cmd", style);
        box->background = t.background;
        box->borderColor = t.hairline;
        box->borderWidth = 1;
        box->radius = 10;
        // The text on screen and the text that is copied come from this one string, so they cannot
        // differ.
        const std::string command = publishCommand(tab.selectedGameId);
        ui.begin("line", zui::Style{}.row().wGrow(1).minSize(260, 0).spacing(12).alignItems(zui::Align::Center));
        ui.icon("p", kTerminal, 15, t.textFaint);
        zui::Node* text = ui.text("c", command, 13, zui::kFontMedium, t.text, 0);
        text->style.wGrow(1);
        text->rawIdOk = true;
        ui.end();
        zui::ButtonOptions copy;
        copy.size = zui::ButtonSize::Small;
        copy.icon = kCopy;
        // The command is captured by value because the click comes after this function has
        // returned and its local string is gone.
        zui::button(ui, "copy", "Copy", [&tab, command] {
            copyToClipboard(tab, command, "Command copied", "Replace the <\u2026> placeholders before running it.");
        }, copy);
        ui.end();
    }, 20, 12);
}

// One row for an entry of the active map, which is keyed by channel and platform. A channel that
// serves two platforms therefore takes two rows, and the roll back button of a row concerns that
// pair alone.
void channelsTable(DeveloperTab& tab, zui::Ui& ui, ActiveReleases const& active) {
    auto const& t = zui::theme();
    // The widths are repeated in the cells below: 150 for the channel, 150 for the rollout, 130
    // for the date, and the last 130 for the button cell that has no heading. A column with width
    // 0 belongs to the cell that grows. Change heading and cell together, or they no longer line
    // up.
    wideTable(ui, "channels", {{"Channel", 150}, {"Version", 0}, {"Rollout", 150, 2}, {"Released (UTC)", 130, 1}},
                                  130, [&] {
        // A map has no positions to iterate by, so the counter supplies the distinct row names c0,
        // c1 and so on.
        int i = 0;
        for (auto const& [key, release] : active) {
            beginTableRow(ui, "c" + std::to_string(i++), 58, false);
            ui.begin("ch", zui::Style{}.row().w(150).noShrink().spacing(8).alignItems(zui::Align::Center));
            zui::Node* name = ui.text("t", release.channel, 14, zui::kFontSemiBold, t.text, 1);
            name->ellipsisOk = true;
            // Lets a long channel name shrink to an ellipsis, so that the Required badge beside it
            // keeps its place within the 150 units.
            name->style.minWidth = 0;
            if (release.required) zui::badge(ui, "req", "Required", t.warning.withAlpha(40), t.warning);
            ui.end();
            zui::Style version = zui::Style{}.column().wGrow(1).spacing(2);
            version.minWidth = 96;
            ui.begin("v", version);
            ui.text("t", release.version, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
            ui.text("p", services::platformDisplayName(release.platform), 12, zui::kFontRegular, t.textMuted, 1)
                ->ellipsisOk = true;
            ui.end();
            ui.begin("roll", fixedColumn(150, 6));
            ui.text("p", std::to_string(release.rollout_percent) + "% of players", 12, zui::kFontMedium, t.textMuted, 1);
            // The bar wants a fraction: 25 percent becomes 0.25. Dividing by a float matters,
            // since whole-number division would give 0 for anything below 100. The clamp keeps a
            // value outside 0 to 100 from drawing past the bar, while the text above shows the
            // number as received.
            zui::progressBar(ui, "bar", std::clamp(release.rollout_percent, 0, 100) / 100.0f, 4, t.accent);
            ui.end();
            DeveloperTab::tableCell(ui, "at", shortDateTime(release.created_at), 130, t.textFaint, zui::kFontRegular, 13);
            ui.begin("act", zui::Style{}.row().w(130).noShrink().justifyContent(zui::Justify::End)
                                .alignItems(zui::Align::Center));
            zui::ButtonOptions rb;
            rb.variant = zui::ButtonVariant::Danger;
            rb.size = zui::ButtonSize::Small;
            rb.icon = kUndo;
            // Channel and platform are copied into the handler because the map behind release is a
            // local of buildBuilds and no longer exists when the button is pressed.
            zui::Node* button = zui::button(ui, "rb", "Roll back", [&tab, channel = release.channel,
                                                                   platform = release.platform] {
                // dialogTarget carries the channel and dialogTargetDetail the platform. The dialog
                // title and submitRollback read them in these roles, so both are set before the
                // dialog is opened.
                tab.dialogTarget = channel;
                tab.dialogTargetDetail = platform;
                tab.dialogError.clear();
                tab.dialogTicket = tab.guard.nextTicket();
                tab.dialog = DeveloperTab::Dialog::RollBack;
                tab.requestRebuild();
            }, rb);
            // The visible caption is the same in all rows; this label tells the buttons apart by
            // channel and platform.
            button->extras().label = "Roll back " + release.channel + " " + release.platform;
            ui.end();
            ui.end();
        }
    });
}

// The row number doubles as the index given to the release dialog, whose choices are listed in the
// same order. Sorting or filtering the rows here alone would make the button preselect a different
// build.
void buildsTable(DeveloperTab& tab, zui::Ui& ui) {
    auto const& t = zui::theme();
    wideTable(ui, "builds", {{"Version", 0}, {"Platform", 120, 2}, {"Size", 90, 3}, {"Uploaded (UTC)", 130, 1}},
                                  120, [&] {
        auto const& items = tab.builds.value.items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Build const& build = items[i];
            beginTableRow(ui, "b" + std::to_string(i), 52, false);
            zui::Style version = zui::Style{}.column().wGrow(1).spacing(2);
            version.minWidth = 96;
            ui.begin("v", version);
            ui.text("t", build.version, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
            zui::Node* id = ui.text("id", buildCaption(build.id, build.file_count), 12, zui::kFontRegular, t.textFaint, 1);
            id->ellipsisOk = true;
            id->rawIdOk = true;
            id->extras().tooltip = build.id;
            ui.end();
            DeveloperTab::tableCell(ui, "pl", services::platformDisplayName(build.platform), 120, t.textMuted,
                                    zui::kFontRegular, 13);
            // The size is signed but the formatter is given an unsigned value. Without the floor
            // at 0, a size of -1 would be cast to 18446744073709551615 and shown as an absurd
            // amount.
            DeveloperTab::tableCell(ui, "sz", formatBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(0, build.total_size))),
                                    90, t.textMuted, zui::kFontRegular, 13);
            DeveloperTab::tableCell(ui, "at", shortDateTime(build.created_at), 130, t.textFaint, zui::kFontRegular, 13);
            ui.begin("act", zui::Style{}.row().w(120).noShrink().justifyContent(zui::Justify::End)
                                .alignItems(zui::Align::Center));
            zui::ButtonOptions rel;
            rel.size = zui::ButtonSize::Small;
            rel.icon = kRocket;
            // Holds a position rather than a reference to the build, because a refresh may replace
            // the list while the button is on screen.
            zui::Node* button = zui::button(ui, "rel", "Release", [&tab, index = static_cast<int>(i)] {
                openReleaseDialog(tab, index);
            }, rel);
            button->extras().label = "Release " + build.version + " " + build.platform;
            ui.end();
            ui.end();
        }
    });
}

// Lists releases in the order received and works out the state of each shown row from its rollback
// time and the active map; the map has to be built from the same releases, or no row would be
// marked active.
void historyTable(zui::Ui& ui, std::vector<Release> const& releases, ActiveReleases const& active) {
    auto const& t = zui::theme();
    wideTable(ui, "history", {{"Version", 0}, {"Channel", 150, 3}, {"Rollout", 70, 2}, {"Created (UTC)", 130, 1},
                                             {"State", 110}},
                                  0, [&] {
        // At most 50 rows are drawn; with 70 releases the last 20 are left out.
        const std::size_t shown = std::min<std::size_t>(releases.size(), 50);
        for (std::size_t i = 0; i < shown; ++i) {
            Release const& release = releases[i];
            beginTableRow(ui, "r" + std::to_string(i), 46, false);
            DeveloperTab::tableCell(ui, "v", release.version + " \u00b7 " + release.platform, 0, t.text, zui::kFontMedium,
                                    14)
                ->rawIdOk = true;
            DeveloperTab::tableCell(ui, "ch", release.channel, 150, t.textMuted, zui::kFontRegular, 13);
            DeveloperTab::tableCell(ui, "ro", std::to_string(release.rollout_percent) + "%", 70, t.textMuted,
                                    zui::kFontRegular, 13);
            DeveloperTab::tableCell(ui, "at", shortDateTime(release.created_at), 130, t.textFaint, zui::kFontRegular, 13);
            // This is the fallback for a release that was neither rolled back nor is the live one.
            // If the map holds 1.1 for a channel and platform, 1.0 there reads "superseded", 1.1
            // "active", and 1.2 with a rollback time set "rolled back".
            std::string state = "superseded";
            // The rollback time is tested first, so a release that has one is never shown as
            // active, whatever the map says.
            if (!release.rolled_back_at.empty()) {
                state = "rolled back";
            } else {
                // Both parts of the key are needed: the same channel can have a different live
                // release on another platform.
                auto it = active.find({release.channel, release.platform});
                // Releases are told apart by id; the live entry is a copy of one of them.
                if (it != active.end() && it->second.id == release.id) state = "active";
            }
            ui.begin("st", zui::Style{}.row().w(110).noShrink().alignItems(zui::Align::Center));
            DeveloperTab::statusChip(ui, "b", state);
            ui.end();
            ui.end();
        }
    });
}

} // namespace

// The header and the upload card are drawn in all states, since the command is useful before
// anything has loaded. The checks after them run from loading to error to missing data, and the
// tables below may rely on both lists being present.
void DeveloperTab::buildBuilds(zui::Ui& ui) {
    auto const& t = zui::theme();
    std::string subtitle = "signed builds, channels and staged rollouts";
    if (Game const* game = selectedGame()) subtitle = game->name + " \u00b7 " + subtitle;
    pageHeader(ui, "Builds & releases", subtitle, [&] {
        refreshButton(*this, ui);
        zui::ButtonOptions create;
        create.variant = zui::ButtonVariant::Primary;
        create.icon = kRocket;
        // The dialog opens on build 0, which does not exist while the list is empty.
        create.disabled = builds.value.items.empty();
        zui::button(ui, "new", "New release", [this] { openReleaseDialog(*this, 0); }, create);
    });
    uploadCard(*this, ui);

    // Covers the first load of either list. Once a list is loaded, a refresh does not match here,
    // so the tables stay in place instead of flickering to a loading row. Standing before the
    // error check, it also shows a retried first load as loading.
    if ((builds.loading && !builds.loaded) || (releases.loading && !releases.loaded)) {
        loadingRow(ui, "loading", "Loading builds and releases");
        return;
    }
    // One failed list is enough to replace the tables, because the page needs both. When both
    // failed, the builds error is the one displayed, and the retry reloads the page's data.
    if (!builds.error.empty() || !releases.error.empty()) {
        errorCard(ui, "error", !builds.error.empty() ? builds.error : releases.error, [this] { reload(); });
        return;
    }
    // Reached when nothing is loading and nothing has failed but a list is still missing, such as
    // before the first request has started.
    if (!builds.loaded || !releases.loaded) {
        loadingRow(ui, "loading", "Loading builds and releases");
        return;
    }

    // Computed once for this pass and shared, so the rows under Channels and the "active" chips in
    // the history cannot disagree.
    ActiveReleases const active = activeReleases(releases.value);
    zui::sectionHeader(ui, "ch-h", "Channels");
    if (!active.empty()) {
        channelsTable(*this, ui, active);
    } else {
        card(ui, "nochannels", [&] {
            ui.text("t",
                    builds.value.items.empty()
                        ? "No builds yet. Upload one with the command above, then release it to a channel."
                        : "No active release. Create one to make a build available to players.",
                    14, zui::kFontRegular, t.textMuted, 2);
        }, 20, 14);
    }

    // The number is the total reported with the list, not a count of the rows drawn below.
    zui::sectionHeader(ui, "b-h", "Builds (" + std::to_string(builds.value.total) + ")");
    if (builds.value.items.empty()) {
        zui::emptyState(ui, "nobuilds", kPackage, "No builds uploaded", "Run the publish command above from your build machine.");
    } else {
        buildsTable(*this, ui);
    }

    if (!releases.value.empty()) {
        zui::sectionHeader(ui, "h-h", "Release history");
        historyTable(ui, releases.value, active);
    }
}

// Checks the form, then sends it. A problem goes to dialogError and the dialog stays open with its
// fields untouched, so the developer can correct them and submit again.
void DeveloperTab::createRelease() {
    if (dialogBusy) return;
    stopEditing(*this);
    auto const& items = builds.value.items;
    // The tests run in order and the first problem wins. The empty list has to be ruled out before
    // the last branch, where the clamp's upper bound of size - 1 would otherwise be -1, below its
    // lower bound. A variable declared in one of the conditions stays in scope for the branches
    // after it, which is how the parsed rollout reaches the request.
    if (items.empty()) {
        dialogError = "Upload a build first.";
    } else if (std::string problem = validateChannel(releaseForm.channel); !problem.empty()) {
        dialogError = problem;
    } else if (auto rollout = parseInteger(releaseForm.rolloutPercent); !rollout || *rollout < 1 || *rollout > 100) {
        dialogError = kRolloutMessage;
    } else {
        dialogError.clear();
        // The list may have shortened under an open dialog (a refresh): clamp, never read past it.
        const int index = std::clamp(releaseForm.build, 0, static_cast<int>(items.size()) - 1);
        // Narrowing the rollout to int loses nothing, as the branch is reached only with a value
        // from 1 to 100.
        api.createRelease(selectedGameId, items[static_cast<std::size_t>(index)].id, releaseForm.channel,
                          static_cast<int>(*rollout), releaseForm.required,
                          guard.guardedDialog<Release>(InFlight{&dialogBusy, &dialogTicket}, [this](Result<Release> r,
                                                                                                   bool open) {
                              if (!r) {
                                  // With the dialog gone there is no place for the inline error,
                                  // so the failure goes to a toast.
                                  if (open) dialogError = errorText(r.error());
                                  else toastError("Release not created", r.error());
                                  return;
                              }
                              // The message is put together from the reply rather than from the
                              // form, which may have been changed since the request was sent.
                              toast("Release created",
                                    r->version + " on " + r->channel + " (" + r->platform + ") at " +
                                        std::to_string(r->rollout_percent) + "%",
                                    zui::ToastKind::Success);
                              if (open) closeDialog();
                              // Fetches the lists again: the new release may replace the live one
                              // of its channel, which changes both the channel table and the
                              // states in the history.
                              reload();
                          }));
    }
    // Runs on all paths past the busy check: it shows the validation message, or redraws the
    // dialog after the request was issued.
    requestRebuild();
}

// Needs dialogTarget and dialogTargetDetail as set by the row's button. No release id is sent,
// just the game, channel and platform, so the choice of the release to roll back is not made here.
void DeveloperTab::submitRollback() {
    if (dialogBusy) return;
    dialogError.clear();
    // The callback keeps its own copy of the channel, because dialogTarget may name something else
    // by the time the reply arrives, and both toasts have to name the channel this request was
    // for.
    api.rollback(selectedGameId, dialogTarget, dialogTargetDetail,
                 guard.guardedDialog<std::string>(InFlight{&dialogBusy, &dialogTicket},
                                                  [this, channel = dialogTarget](Result<std::string> r, bool open) {
                     if (!r) {
                         if (open) dialogError = errorText(r.error());
                         else toastError("Rollback of " + channel + " failed", r.error());
                         return;
                     }
                     toast("Rolled back " + channel, rollbackMessage(*r), zui::ToastKind::Success);
                     if (open) closeDialog();
                     reload();
                 }));
    requestRebuild();
}

// Draws one of two dialogs. Whatever is not NewRelease falls through to the rollback confirmation,
// so the caller must call this for these two kinds alone.
void DeveloperTab::buildReleaseDialogs(zui::Ui& ui) {
    if (dialog == Dialog::NewRelease) {
        zui::DialogOptions options;
        options.title = "New release";
        options.body = "Points a channel at a build. Players on that channel get it according to the rollout.";
        options.width = 560;
        options.onDismiss = [this] { closeDialog(); };
        zui::dialog(ui, "release", options, [&] {
            // The choices are built from the list in its own order, without skipping any, because
            // the selected position is used by createRelease as an index into the same list.
            std::vector<std::string> choices;
            for (Build const& b : builds.value.items)
                choices.push_back(b.version + "  \u00b7  " + b.platform + "  \u00b7  " +
                                  formatBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(0, b.total_size))));
            selectField(ui, "build", "Build", choices, &releaseForm.build);
            ui.begin("row", zui::Style{}.row().spacing(12).alignItems(zui::Align::End));
            zui::TextFieldOptions channel;
            channel.label = "Channel";
            channel.placeholder = "stable";
            formField(ui, "channel", &releaseForm.channel, channel);
            zui::TextFieldOptions rollout;
            rollout.label = "Rollout %";
            rollout.placeholder = "100";
            // The percentage is edited as text, so it can be empty or half typed here;
            // createRelease parses it and checks the range on submit.
            formField(ui, "rollout", &releaseForm.rolloutPercent, rollout);
            ui.end();
            zui::toggle(ui, "required", "Required update", "Players must install it before they can play.",
                        &releaseForm.required, {});
            formError(ui, "err", dialogError);
        }, [&] {
            standardFooter(ui, "Create release", zui::ButtonVariant::Primary, kRocket, [this] { createRelease(); });
        });
        return;
    }
    zui::DialogOptions options;
    // The platform is added in brackets when there is one: "beta" with "linux" gives "Roll back
    // beta (linux)?", and without a platform it is "Roll back beta?".
    options.title = "Roll back " + dialogTarget + (dialogTargetDetail.empty() ? "" : " (" + dialogTargetDetail + ")") + "?";
    options.body = "The newest release on this channel is marked rolled back; players receive the previous release "
                   "again (or nothing, if there is none). The build itself is kept.";
    options.width = 520;
    options.onDismiss = [this] { closeDialog(); };
    // There is nothing to fill in, so the content is just the error of a failed attempt, which
    // leaves the dialog open for another try.
    zui::dialog(ui, "rollback", options, [&] { formError(ui, "err", dialogError); }, [&] {
        standardFooter(ui, "Roll back", zui::ButtonVariant::Danger, kUndo, [this] { submitRollback(); });
    });
}

} // namespace zg::features::developer
