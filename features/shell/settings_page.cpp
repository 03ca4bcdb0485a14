// The Settings page: the list of sections on the left, the selected section's cards on
// the right. Every card saves its change at once.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/nav_item.h"
#include "ui/widgets/notices.h"

#include <array>

namespace zg::features {

namespace {

struct Section {
    const char* label;
    int icon;  // code point in the icon font
};

// These numbers are positions in kSections. buildSettings stores the clicked row's position in
// settingsSection and buildSection switches on it, so adding or moving a section means changing
// the constants, the table and the switch together.
constexpr int kAccount = 0, kAppearance = 1, kLanguage = 2, kDownloads = 3, kStorage = 4, kNotifications = 5,
              kController = 6, kAccessibility = 7, kPrivacy = 8, kNetwork = 9, kStartup = 10, kOverlay = 11,
              kUpdates = 12, kAbout = 13;

// The size is fixed: an extra entry does not compile, but a missing one would leave a null label
// in the last row.
constexpr std::array<Section, 14> kSections{{
    {"Account", 0xE19F},
    {"Appearance", 0xE121},
    {"Language", 0xE103},
    {"Downloads", 0xE0B6},
    {"Storage", 0xE0F0},
    {"Notifications", 0xE05D},
    {"Controller", 0xE0E2},
    {"Accessibility", 0xE297},
    {"Privacy", 0xE10F},
    {"Network", 0xE0EB},
    {"Startup", 0xE144},
    {"Overlay", 0xE105},
    {"Updates", 0xE149},
    {"About & diagnostics", 0xE0FE},
}};

// Drops the node that settingsCard returns, as the section builders here do not adjust their
// cards.
void card(zui::Ui& ui, const char* id, const std::function<void()>& body) { settingsCard(ui, id, body); }

// Two kinds of callback meet here. Card bodies capture by reference because settingsCard runs them
// before it returns, while user still exists. Button callbacks run later and so copy only the
// Shell pointer.
void buildAccount(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    std::optional<model::User> user = shell.model.user();
    if (!user) {
        zui::emptyState(ui, "signed-out", 0xE19F, "Not signed in", "Sign in to manage your account.", "Sign in", [s] {
            s->offlineBrowsing = false;
            s->redraw();
        });
        return;
    }
    card(ui, "email", [&] { emailCard(shell, ui, *user); });
    card(ui, "pw", [&] { passwordCard(shell, ui); });
    card(ui, "sessions", [&] { devicesCard(shell, ui); });
    // Shown only when a passkey service exists, since passkeysCard takes it by reference.
    if (services::PasskeyService* passkeys = shell.model.services.passkeyService)
        card(ui, "passkeys", [&] { passkeysCard(shell, ui, *passkeys); });
    if (shell.developerTab) card(ui, "dev", [&] { developerCard(shell, ui); });

    ui.begin("danger", zui::Style{}.row().spacing(12).alignItems(zui::Align::Stretch));
    zui::ButtonOptions signOut;
    signOut.variant = zui::ButtonVariant::Secondary;
    signOut.icon = 0xE112;
    zui::button(ui, "signout", "Sign out", [s] {
        // The button only opens the dialog; nothing is signed out here. The delete button below
        // works the same way.
        s->dialog = Shell::Dialog::SignOut;
        s->redraw();
    }, signOut);
    zui::ButtonOptions remove;
    remove.variant = zui::ButtonVariant::Danger;
    remove.icon = 0xE18E;
    zui::button(ui, "delete", "Delete account", [s] {
        s->dialog = Shell::Dialog::DeleteAccount;
        s->redraw();
    }, remove);
    ui.end();
}

// Shows a hint when signed out and a spinner until the privacy data is ready. It starts no load
// itself; the account refreshes are requested in buildSettings.
void buildPrivacy(Shell& shell, zui::Ui& ui) {
    if (!shell.model.isSignedIn()) {
        ui.text("n", "Sign in to manage privacy.", 14, zui::kFontRegular, zui::theme().textMuted, 1);
        return;
    }
    if (!shell.model.privacy.ready) {
        zui::spinner(ui, "load", 16);
        return;
    }
    card(ui, "priv", [&] { privacyCard(shell, ui); });
}

// Builds the cards of one section per call, which lets Appearance and Accessibility both use the
// id "scale" for the same interface size card. An unknown index builds nothing.
void buildSection(Shell& shell, zui::Ui& ui, int section) {
    switch (section) {
    case kAccount: buildAccount(shell, ui); break;
    case kAppearance:
        card(ui, "scale", [&] { interfaceSizeCard(shell, ui); });
        card(ui, "display", [&] { displayModeCard(shell, ui); });
        break;
    case kLanguage: card(ui, "lang", [&] { languageCard(shell, ui); }); break;
    case kDownloads: card(ui, "dl", [&] { downloadSettingsCard(shell, ui); }); break;
    case kStorage:
        card(ui, "lib", [&] { libraryLocationCard(shell, ui); });
        card(ui, "cache", [&] { cachedDataCard(shell, ui); });
        break;
    case kNotifications: card(ui, "n", [&] { notificationsCard(shell, ui); }); break;
    case kController:
        card(ui, "pad", [&] { controllerCard(shell, ui); });
        card(ui, "map", [&] { controlsHelpCard(shell, ui); });
        break;
    case kAccessibility:
        card(ui, "scale", [&] { interfaceSizeCard(shell, ui); });
        card(ui, "motion", [&] { motionCard(shell, ui); });
        break;
    case kPrivacy: buildPrivacy(shell, ui); break;
    case kNetwork: card(ui, "net", [&] { networkCard(shell, ui); }); break;
    case kStartup: card(ui, "start", [&] { startupCard(shell, ui); }); break;
    case kOverlay: card(ui, "ov", [&] { overlayCard(shell, ui); }); break;
    case kUpdates: card(ui, "up", [&] { updatesCard(shell, ui); }); break;
    case kAbout: card(ui, "about", [&] { aboutCard(shell, ui); }); break;
    default: break;
    }
}

} // namespace

void Shell::buildSettings(zui::Ui& ui) {
    buildHeader(ui, "Settings", {});
    // In a narrow window the section list shows its icons alone, as the rail does, and
    // leaves the width to the section. Narrower still, even that column would squeeze the
    // cards' fields, so the icons go in rows above the section instead.
    float const width = ui.logicalWidth();
    bool const compact = width < kNarrowWindowBelow;
    // Both limits are compared with the same logical width. When above is true, the layout becomes
    // a column and the list a wrapping row; otherwise compact picks a list 52 or 250 wide.
    bool const above = width < kSectionsAboveBelow;
    zui::Style layout = above ? zui::Style{}.column().spacing(16).alignItems(zui::Align::Stretch)
                              : zui::Style{}.row().spacing(compact ? 16 : 40).alignItems(zui::Align::Start);
    ui.begin("layout", layout);

    zui::Style sections = above ? zui::Style{}.row().wrapping().spacing(2)
                                : zui::Style{}.column().w(compact ? 52.0f : 250.0f).spacing(2).alignItems(zui::Align::Stretch).noShrink();
    zui::Node* list = ui.begin("sections", sections);
    // The list and the content each get a focus scope of their own.
    list->focusScope = true;
    Shell* s = this;
    for (int i = 0; i < static_cast<int>(kSections.size()); ++i) {
        // The callback copies i, because the loop variable is gone by the time of the click.
        zui::Node* item = zui::navItem(ui, "s" + std::to_string(i), kSections[i].icon, kSections[i].label, i == settingsSection, compact, [s, i] {
            s->settingsSection = i;
            // Choosing either section asks for fresh account data on every click, even when it is
            // already selected or loaded. This is also the way to try again after a failed load,
            // which the check below does not repeat.
            if (i == kAccount || i == kPrivacy) s->model.refreshAccount();
            s->redraw();
        });
        // A fixed width keeps the icons in even steps as the rows wrap.
        if (above) item->style.w(44).noShrink();
    }
    ui.end();

    const auto& sessions = model.sessions;
    // Covers a section shown without a click, for example when a sign-in happens while it is
    // selected. This code runs on each build of the page, so all three session flags matter:
    // without the loading test every redraw could send another request, and without the error test
    // a failing server would be asked again and again.
    if ((settingsSection == kAccount || settingsSection == kPrivacy) && model.isSignedIn() && !sessions.ready &&
        !sessions.loading && !sessions.error)
        model.refreshAccount();

    // The section takes the width the list leaves, up to the 820 set below, so that rows do not
    // stretch across a wide window.
    zui::Node* content = ui.begin("content", zui::Style{}.column().wGrow().spacing(16).alignItems(zui::Align::Stretch));
    content->style.maxWidth = 820;
    content->focusScope = true;
    buildSection(*this, ui, settingsSection);
    ui.end();
    // Closes "layout", which was opened before the section list; the end above closes "content".
    ui.end();
}

} // namespace zg::features
