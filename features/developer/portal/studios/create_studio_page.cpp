// The create-studio page: a header card over one of three faces (waiting for the
// developer session, the e-mail gate, the studio form).
#include <memory>
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/studios/studio_layout.h"
#include "features/developer/validation/form_text.h"
#include "services/api_client.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"

namespace zg::features::developer {

// Starts the page with an empty form only when it is not open already. A second call while
// creatingStudio is true skips the reset, so text typed so far and the result of the slug check
// survive. The test has to come before creatingStudio is set below, or the form would never be
// cleared.
void DeveloperTab::openCreateStudio() {
    if (!creatingStudio) {
        studioForm = StudioForm{};
        slugCheck = SlugCheck{};
        checkedSlug.clear();
        slugChecking = false;
    }
    creatingStudio = true;
    dialog = Dialog::None;
    requestRebuild();
}

// Picks what to draw from the session state, the account and the two studio flags, afresh on each
// build. Nothing is remembered about the face shown last, so a change in any of them shows as soon
// as a rebuild runs.
void DeveloperTab::buildCreateStudio(zui::Ui& ui) {
    // With a studio created and the create mode off, a signed-in developer gets the normal portal
    // from build(). The return keeps this page from being drawn below it in the same pass.
    if (session.state() == DevSession::State::SignedIn && !creatingStudio && studioCreated) {
        build(ui);
        return;
    }
    // restoreStarted keeps later rebuilds from calling opened() again once a restore has begun.
    if (session.state() == DevSession::State::SignedOut && !restoreStarted) opened();
    // The hook is optional. Without it account is empty, which counts below as "no account" and
    // leads to the studio form, not to the e-mail gate.
    std::optional<model::User> const account = hooks.currentUser ? hooks.currentUser() : std::nullopt;

    auto const& t = zui::theme();
    zui::Style outer = zui::Style{}.column().wPct(100).alignItems(zui::Align::Center);
    outer.padTop = 24;
    outer.padBottom = 24;
    ui.begin("create-studio", outer);
    zui::Style cardStyle = zui::Style{}.column().wPct(100).pad(36).spacing(20);
    // Full width up to 640: the card fills a narrow window and stays centred in a wide one.
    cardStyle.maxWidth = 640;
    zui::Node* cardNode = ui.begin("card", cardStyle);
    cardNode->background = t.surface;
    cardNode->radius = 20;
    cardNode->borderColor = t.hairline;
    cardNode->borderWidth = 1;
    cardNode->focusScope = true;
    cardNode->fadeIn = true;

    zui::Node* ib = ui.begin("ib", zui::Style{}
                                       .column()
                                       .px(52, 52)
                                       .noShrink()
                                       .self(zui::Align::Start)
                                       .justifyContent(zui::Justify::Center)
                                       .alignItems(zui::Align::Center));
    ib->background = t.accent;
    ib->radius = 10;
    ui.icon("i", zui::iconByName("building-2"), 24, t.onAccent);
    ui.end();

    ui.begin("intro", zui::Style{}.column().spacing(8));
    ui.text("title", "Create a studio", 26, zui::kFontBold, t.text, 1);
    ui.text("sub",
            "A studio is how you publish games on Zenvar Games. Create store pages, achievements and releases, and "
            "invite teammates to work on them with you.",
            15, zui::kFontRegular, t.textMuted, 4);
    ui.end();

    // Read after the opened() call above, so a change that call makes to the session already
    // counts in this build. Signed out with an unverified account gives the e-mail gate; the same
    // account with a signed-in session gives the form, because the session test comes first.
    DevSession::State const state = session.state();
    if (state == DevSession::State::Restoring) {
        loadingRow(ui, "restoring", "Checking developer access");
    } else if (state == DevSession::State::SignedIn || !account || account->email_verified) {
        buildStudioForm(ui, creatingStudio);
    } else {
        // The branch before this one takes the case of an empty account, so account surely holds a
        // value here.
        buildVerifyEmail(ui, account->email);
    }
    ui.end();
    ui.end();
}

// Draws the gate from resendBusy and resendSent, which resendVerification changes. The method
// itself sends nothing; its buttons do so later through their handlers.
void DeveloperTab::buildVerifyEmail(zui::Ui& ui, std::string const& email) {
    auto const& t = zui::theme();
    zui::Node* box = ui.begin("verify", zui::Style{}.column().pad(20).spacing(14));
    box->background = t.surfaceRaised;
    box->radius = 14;
    ui.begin("h", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
    ui.icon("i", iconOr("mail-check", zui::iconByName("info")), 20, t.warning);
    ui.text("t", "Verify your email to create a studio", 17, zui::kFontSemiBold, t.text, 2)->style.wGrow(1);
    ui.end();
    // Fallback for the sentence only. The resend button passes on email itself, and
    // resendVerification returns at once when that is empty.
    std::string const shown = email.empty() ? std::string("your email address") : email;
    ui.text("b",
            "Studios need a verified email address so players and the Zenvar Games team can reach you. Open the link "
            "we sent to " +
                shown + ", then come back here.",
            14, zui::kFontRegular, t.textMuted, 5)
        ->rawIdOk = true;
    // resendVerification does not clear resendSent when it starts again, so this line stays
    // visible during a second resend.
    if (resendSent)
        statusLine(ui, "sent", zui::iconByName("circle-check"), t.success,
                   "Sent. It can take a minute to arrive; check your spam folder too.", false);
    ui.begin("acts", zui::Style{}.row().wrapping().spacing(10).alignItems(zui::Align::Center));
    // The spinner box stands in for the button while a request runs, so there is nothing to press
    // twice. It is passed to holdFocusFor with the id of the absent button, so that id must match
    // the one used below.
    if (resendBusy) {
        zui::Node* busy = ui.begin("busy", zui::Style{}
                                               .row()
                                               .px(180, 42)
                                               .justifyContent(zui::Justify::Center)
                                               .alignItems(zui::Align::Center));
        zui::spinner(ui, "s", 18);
        ui.end();
        ui.holdFocusFor(busy, "resend");
    } else {
        zui::ButtonOptions resend;
        resend.variant = zui::ButtonVariant::Primary;
        resend.icon = zui::iconByName("send");
        // email is captured by value: the handler runs after this build, when the reference passed
        // in may no longer be valid.
        zui::button(ui, "resend", "Resend verification", [this, email] { resendVerification(email); }, resend);
    }
    // The button exists only if the hook does, which is why its handler calls refreshUser without
    // testing it. The form appears once a later build gets an account with email_verified set from
    // currentUser.
    if (hooks.refreshUser) {
        zui::ButtonOptions done;
        done.variant = zui::ButtonVariant::Ghost;
        done.icon = zui::iconByName("refresh-cw");
        zui::button(ui, "done", "I've verified my email", [this] {
            hooks.refreshUser();
            toast("Checking your account", "If your email is verified, the studio form appears in a moment.",
                  zui::ToastKind::Info);
            requestRebuild();
        }, done);
    }
    ui.end();
    ui.end();
}

// Sends one request at a time: resendBusy is set before the request goes out and cleared by its
// answer. The rebuild at the end shows the spinner, the one in the callback shows the outcome.
void DeveloperTab::resendVerification(std::string const& email) {
    if (resendBusy || email.empty()) return;
    resendBusy = true;
    services::RequestOptions options;
    options.auth = false;
    options.timeoutMs = 20000;
    // Through the launcher's own client: the account is not a developer session yet.
    session.apiClient().request(
        "POST", "/auth/resend-verification", nlohmann::json{{"email", email}},
        [this, alive = std::weak_ptr<int>(studioAlive), email](Result<nlohmann::json> result) {
            // The tab may be gone when the answer arrives. The weak pointer does not keep it
            // alive, so it has to be tested before any member is touched.
            if (alive.expired()) return;
            // Cleared ahead of the branches, so success, rate limit and failure all bring the
            // button back.
            resendBusy = false;
            if (result) {
                resendSent = true;
                toast("Verification email sent", "Check your inbox at " + email + ".", zui::ToastKind::Success);
            } else if (result.error().status == 429) {
                // Status 429 means too many requests, so the message asks for patience instead of
                // reporting a failed delivery.
                toast("Please wait a moment", "A verification email was sent recently. Try again in a few minutes.",
                      zui::ToastKind::Error);
            } else {
                // A network failure gets a fixed text about the connection; for other errors the
                // text part of the server's message is shown.
                Error const& error = result.error();
                toast("Verification email not sent",
                      error.kind == Error::Kind::Network
                          ? std::string("Couldn't reach Zenvar Games. Check your connection and try again.")
                          : splitErrorMessage(error.message).text,
                      zui::ToastKind::Error);
            }
            requestRebuild();
        },
        options);
    requestRebuild();
}

} // namespace zg::features::developer
