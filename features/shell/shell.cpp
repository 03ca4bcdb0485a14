// The Shell object and its frame: construction, and the per-frame choice between the
// update screen, the splash, the sign-in screen and the frame proper, followed by the
// dialog layer, toasts, the on-screen keyboard and the performance overlay.
#include "features/shell/shell.h"

#include "features/model/app_model.h"
#include "services/platform_api.h"
#include "ui/app.h"
#include "ui/theme.h"
#include "ui/ui.h"

#include <algorithm>

namespace zg::features {

namespace {

// The model sends toast kinds as plain numbers: 1 is success, 2 is an error, and anything else, 0
// or a negative included, falls back to Info.
zui::ToastKind toastKindOf(int kind) {
    if (kind == 1) return zui::ToastKind::Success;
    if (kind == 2) return zui::ToastKind::Error;
    return zui::ToastKind::Info;
}

// Below this logical width the rail shows icons only.
constexpr float kCompactRailBelow = 1180;

} // namespace

// `givenHooks` has been moved from by the time the body runs, so everything below reads the member
// `hooks`. The callbacks installed here capture `this`, which is why the destructor takes the
// model's two back.
Shell::Shell(zui::App& application, AppModel& appModel, Hooks givenHooks)
    : app(application), model(appModel), hooks(std::move(givenHooks)) {
    if (app.ui) keyboard.attach(*app.ui);
    model.toastSink = [this](std::string title, std::string body, int kind, std::string subject) {
        toast(std::move(title), std::move(body), toastKindOf(kind), std::move(subject));
    };
    model.sessionChanged = [this] { onSessionChanged(); };
    // All three are needed: the factory is called and `platformApi` is dereferenced below without
    // another test.
    if (hooks.secureStore && hooks.makeDeveloperTab && model.services.platformApi) {
        DeveloperPortalHooks portal;
        portal.apiBase = hooks.apiBase;
        portal.developerDir = hooks.developerDir;
        portal.currentUser = [this] { return model.user(); };
        portal.toast = [this](std::string title, std::string message, zui::ToastKind kind, std::string subject) {
            toast(std::move(title), std::move(message), kind, std::move(subject));
        };
        portal.refreshUser = [this] {
            if (!model.services.authSession) return;
            // The answer may arrive after this Shell is gone, so the weak token is tested before
            // `this` is used. Success and failure alike only ask for a new frame.
            std::weak_ptr<int> live = alive;
            model.services.authSession->refreshMe([this, live](Result<model::User>) {
                if (live.lock()) redraw();
            });
        };
        developerTab = hooks.makeDeveloperTab(app, model.services.platformApi->client(), hooks.secureStore,
                                              std::move(portal));
    }
    connectKeyPrompts();
}

Shell::~Shell() {
    // The model outlives the Shell: its sink must not call into a destroyed Shell.
    model.toastSink = nullptr;
    model.sessionChanged = nullptr;
    if (app.ui && app.ui->textInputHook) app.ui->textInputHook = nullptr;
}

// The empty case must come first, since std::clamp with an upper bound below its lower one is
// undefined. With 3 tabs, index 5 gives 2 and index -1 gives 0.
int clampTab(int index, int count) {
    if (count <= 0) return 0;
    return std::clamp(index, 0, count - 1);
}

void Shell::redraw() {
    if (app.ui) app.ui->rebuildRequested = true;
}

void Shell::build(zui::Ui& ui) {
    zui::Theme const& th = zui::theme();
    if (gallery && history.back().page != Page::Game) gallery.reset();
    // Done before a screen is chosen, so a portal one player unlocked is not left open once nobody
    // is signed in.
    if (developerTab && !model.isSignedIn() && developerTab->isUnlocked()) developerTab->reset();

    // An update screen takes the whole frame: the early return skips pages, dialogs, the keyboard
    // and the download timer, and only toasts are still built.
    if (hooks.updateOverlay) {
        if (std::optional<UpdateOverlay> overlay = hooks.updateOverlay()) {
            buildUpdateScreen(ui, *overlay);
            toasts.build(ui);
            return;
        }
    }

    // Without an auth session the state counts as signed out, which leads to the sign-in card
    // unless the player is browsing offline.
    services::AuthState const state =
        model.services.authSession ? model.services.authSession->state() : services::AuthState::SignedOut;
    std::optional<model::User> const user = model.user();
    // The splash needs both an unsettled session and no known user. While Restoring with a user
    // already known, the frame proper is shown at once.
    bool const settling = state == services::AuthState::Unknown || state == services::AuthState::Restoring;
    if (!user && settling) {
        buildSplash(ui);
    } else if (state == services::AuthState::SignedIn || offlineBrowsing ||
               (state == services::AuthState::Restoring && user)) {
        ui.begin("shell", zui::Style{}.row().fill());
        buildNav(ui, ui.logicalWidth() < kCompactRailBelow);
        ui.begin("main", zui::Style{}.column().wGrow(1).hPct(100));
        buildOfflineBanner(ui);
        buildStateNotices(ui);
        buildPage(ui);
        ui.end();
        ui.end();
    } else {
        buildAuth(ui);
    }

    // One timer at a time: a non-zero id means one is pending. The callback zeroes it before
    // asking for a frame, so the next build can arm it again. The chain ends by itself when no
    // download is active.
    if (model.activeDownloadCount() > 0 && redrawTimer == 0) {
        redrawTimer = ui.after(0.5, [this] {
            redrawTimer = 0;
            redraw();
        });
    }

    // Outside the branches above, so these also appear over the splash and the sign-in card.
    buildDialogs(ui);
    buildKeyPrompt(ui);
    toasts.build(ui);
    keyboard.build(ui);

    if (showOverlay && hooks.diagnostics) {
        ui.beginOverlay();
        // Spans the overlay so the panel can sit in its top-right corner; never hit.
        zui::Node* debug = ui.begin("debug", zui::Style{}.inset(0, 0, 0, 0));
        debug->passThrough = true;
        zui::Style panelStyle = zui::Style{}.column().w(340).pad(16).spacing(4);
        panelStyle.absolute = true;
        panelStyle.top = 16;
        panelStyle.right = 16;
        zui::Node* panel = ui.begin("panel", panelStyle);
        panel->background = zui::Color{0, 0, 0, 220};
        panel->radius = th.radiusMedium;
        panel->passThrough = true;
        // Asked again on every build while the overlay is shown. The key doubles as the row's node
        // id, so keys should differ from one another.
        for (auto const& [key, value] : hooks.diagnostics()) {
            ui.begin(key, zui::Style{}.row().justifyContent(zui::Justify::SpaceBetween).spacing(8));
            ui.text("k", key, 12, 1, th.textMuted, 1);
            ui.text("v", value, 12, 2, th.text, 1);
            ui.end();
        }
        ui.end();
        ui.end();
        ui.endOverlay();
    }
}

} // namespace zg::features
