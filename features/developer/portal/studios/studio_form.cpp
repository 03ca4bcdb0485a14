// The studio form of the create-studio page: the Studio URL derived from the name and
// checked live, local checks, the password confirmation when the developer session is
// not open yet, and the creation request.
#include <memory>
#include <string>

#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/studios/studio_layout.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/field_validators.h"
#include "features/developer/validation/form_text.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

namespace zg::features::developer {

namespace {

constexpr const char* kNetworkText = "Couldn't reach Zenvar Games. Check your connection and try again.";
constexpr const char* kTakenText = "This Studio URL is already taken. Try another one.";
constexpr const char* kUnverifiedText = "Verify your email address first: studios need a verified email.";
constexpr double kSlugCheckDelaySeconds = 0.4;

} // namespace

void DeveloperTab::buildStudioForm(zui::Ui& ui, bool showCancel) {
    auto const& t = zui::theme();
    bool const signedIn = session.state() == DevSession::State::SignedIn;
    StudioForm& f = studioForm;
    if (signedIn && slugTimer < 0 && !slugChecking && f.slug != checkedSlug && validateStudioSlug(f.slug).empty())
        scheduleSlugCheck();

    auto field = [&](std::string_view id, std::string* value, const char* label, const char* placeholder,
                     std::function<void()> onChange, bool password = false) {
        zui::TextFieldOptions options;
        options.label = label;
        options.placeholder = placeholder;
        options.password = password;
        options.onSubmit = [this] { submitCreateStudio(); };
        options.onChange = std::move(onChange);
        zui::textField(ui, id, value, options);
    };

    ui.begin("name", zui::Style{}.column().spacing(8));
    field("f", &f.name, "Studio name", "Pixel Forge", [this] {
        studioForm.nameError.clear();
        if (!studioForm.slugEdited) {
            studioForm.slug = slugify(studioForm.name, 63);
            studioForm.slugError.clear();
            scheduleSlugCheck();
        }
        requestRebuild();
    });
    formError(ui, "err", f.nameError);
    ui.end();

    ui.begin("slug", zui::Style{}.column().spacing(8));
    field("f", &f.slug, "Studio URL", "pixel-forge", [this] {
        studioForm.slugError.clear();
        studioForm.slugEdited = !studioForm.slug.empty();
        scheduleSlugCheck();
        requestRebuild();
    });
    std::string const address = studioAddress(f.slug);
    std::string const local = validateStudioSlug(f.slug);
    if (!f.slugError.empty()) {
        formError(ui, "err", f.slugError);
    } else if (f.slug.empty()) {
        ui.text("hint", "Your studio's address on Zenvar Games. Lowercase letters, digits and hyphens.", 13,
                zui::kFontRegular, t.textFaint, 2);
    } else if (!local.empty()) {
        statusLine(ui, "st", zui::iconByName("info"), t.warning, local, false);
    } else if (!signedIn) {
        statusLine(ui, "st", zui::iconByName("globe"), t.textMuted,
                   address + " (availability is checked when you create the studio)", true);
    } else if (slugChecking || checkedSlug != f.slug) {
        ui.begin("st", zui::Style{}.row().spacing(8).alignItems(zui::Align::Center));
        zui::spinner(ui, "s", 14);
        zui::Node* text = ui.text("t", "Checking " + address, 13, zui::kFontMedium, t.textMuted, 2);
        text->style.wGrow(1);
        text->rawIdOk = true;
        ui.end();
    } else if (slugCheck.available) {
        statusLine(ui, "st", zui::iconByName("circle-check"), t.success, address + " is available", true);
    } else if (slugCheck.reason == "taken") {
        statusLine(ui, "st", zui::iconByName("circle-x"), t.accent, address + " is already taken", true);
    } else if (slugCheck.reason == "invalid") {
        statusLine(ui, "st", zui::iconByName("info"), t.warning,
                   "Use 2 to 63 lowercase letters, digits or hyphens, starting with a letter or digit.", false);
    } else {
        statusLine(ui, "st", zui::iconByName("globe"), t.textMuted, address, true);
    }
    ui.end();

    ui.begin("contact", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::Start));
    zui::Style half = zui::Style{}.column().wGrow(1).spacing(8);
    half.minWidth = 240;
    ui.begin("web", half);
    field("f", &f.website, "Website (optional)", "https://example.com", [this] {
        studioForm.websiteError.clear();
        requestRebuild();
    });
    formError(ui, "err", f.websiteError);
    ui.end();
    ui.begin("mail", half);
    field("f", &f.contactEmail, "Contact email (optional)", "studio@example.com", [this] {
        studioForm.contactError.clear();
        requestRebuild();
    });
    formError(ui, "err", f.contactError);
    ui.end();
    ui.end();

    ui.begin("terms", zui::Style{}.column().spacing(8));
    zui::toggle(ui, "t", "I agree to the Zenvar Games developer terms",
                "Required to publish games and manage a studio on Zenvar Games.", &f.termsAccepted, [this](bool) {
                    studioForm.termsError.clear();
                    requestRebuild();
                });
    formError(ui, "err", f.termsError);
    ui.end();

    if (!signedIn) {
        zui::divider(ui, "div");
        ui.begin("pw", zui::Style{}.column().spacing(8));
        field("f", &unlockPassword, "Confirm with your password", "Password", [this] {
            studioForm.passwordError.clear();
            requestRebuild();
        }, true);
        formError(ui, "err", f.passwordError);
        if (codeRequired) {
            zui::TextFieldOptions code;
            code.label = "Authenticator code";
            code.placeholder = "6-digit code or recovery code";
            code.sensitive = true;
            code.onSubmit = [this] { submitCreateStudio(); };
            zui::textField(ui, "mfa", &unlockCode, code);
        }
        ui.end();
    }

    formError(ui, "formerr", f.formError);

    ui.begin("acts", zui::Style{}
                         .row()
                         .spacing(10)
                         .justifyContent(zui::Justify::End)
                         .alignItems(zui::Align::Center));
    if (studioBusy) {
        zui::Node* busy = ui.begin("busy", zui::Style{}
                                               .row()
                                               .px(180, 52)
                                               .justifyContent(zui::Justify::Center)
                                               .alignItems(zui::Align::Center));
        // The focus on Create studio waits here while the request runs, and goes back to it.
        ui.holdFocusFor(busy, "create");
        zui::spinner(ui, "s", 18);
        ui.end();
    } else {
        if (showCancel) {
            zui::ButtonOptions cancel;
            cancel.variant = zui::ButtonVariant::Ghost;
            zui::button(ui, "cancel", "Cancel", [this] {
                creatingStudio = false;
                requestRebuild();
            }, cancel);
        }
        zui::ButtonOptions create;
        create.variant = zui::ButtonVariant::Primary;
        create.size = zui::ButtonSize::Large;
        create.icon = zui::iconByName("plus");
        zui::button(ui, "create", "Create studio", [this] { submitCreateStudio(); }, create);
    }
    ui.end();
}

void DeveloperTab::scheduleSlugCheck() {
    if (slugTimer >= 0) {
        if (app.ui) app.ui->cancelTimer(slugTimer);
        slugTimer = -1;
    }
    std::string const slug = studioForm.slug;
    if (session.state() != DevSession::State::SignedIn || !validateStudioSlug(slug).empty() || slug == checkedSlug ||
        !app.ui) {
        slugChecking = false;
        return;
    }
    slugChecking = true;
    slugTimer = app.ui->after(kSlugCheckDelaySeconds, [this, alive = std::weak_ptr<int>(studioAlive), slug] {
        if (alive.expired()) return;
        slugTimer = -1;
        if (studioForm.slug != slug) return;
        api.slugAvailable(slug, guard.guarded<SlugCheck>([this, slug](Result<SlugCheck> result) {
            // Only the answer for what the field holds now counts.
            if (studioForm.slug != slug) return;
            slugChecking = false;
            checkedSlug = slug;
            slugCheck = result ? *result : SlugCheck{slug, false, "error"};
        }));
    });
}

void DeveloperTab::submitCreateStudio() {
    if (studioBusy) return;
    StudioForm& f = studioForm;
    bool const signedIn = session.state() == DevSession::State::SignedIn;
    f.name = trimText(f.name);
    f.nameError = validateStudioName(f.name);
    f.slugError = validateStudioSlug(f.slug);
    if (f.slugError.empty() && checkedSlug == f.slug && slugCheck.reason == "taken") f.slugError = kTakenText;
    f.websiteError = validateWebsite(f.website);
    f.contactError = validateEmail(f.contactEmail);
    f.termsError = f.termsAccepted ? std::string() : std::string("Accept the developer terms to continue.");
    f.passwordError = !signedIn && unlockPassword.empty() ? std::string("Enter your password.") : std::string();
    f.formError.clear();
    if (!f.nameError.empty() || !f.slugError.empty() || !f.websiteError.empty() || !f.contactError.empty() ||
        !f.termsError.empty() || !f.passwordError.empty()) {
        requestRebuild();
        return;
    }
    studioBusy = true;
    if (app.ui) app.ui->stopEditing();
    if (signedIn) {
        postStudio();
        requestRebuild();
        return;
    }
    std::optional<model::User> const account = hooks.currentUser ? hooks.currentUser() : std::nullopt;
    std::string login;
    if (account) login = account->email.empty() ? account->handle : account->email;
    std::string const code = codeRequired ? unlockCode : std::string();
    // Not through the guard: a refused sign-in ends the developer session, which moves
    // the request epoch before this answer arrives.
    session.signIn(login, unlockPassword, code, [this, alive = std::weak_ptr<int>(studioAlive)](Result<DevUser> result) {
        if (alive.expired()) return;
        if (result) {
            unlockPassword.clear();
            unlockCode.clear();
            codeRequired = false;
            restoreStarted = true;
            postStudio();
            requestRebuild();
            return;
        }
        studioBusy = false;
        Error const& error = result.error();
        StudioForm& form = studioForm;
        if (error.code == "mfa_required") {
            form.formError = codeRequired && !unlockCode.empty() ? splitErrorMessage(error.message).text
                                                                 : std::string("Enter the 6-digit code from your "
                                                                               "authenticator app.");
            codeRequired = true;
        } else if (error.code == "email_unverified") {
            form.formError = kUnverifiedText;
        } else if (error.code == "unauthorized") {
            form.passwordError = "That password is not correct.";
        } else if (error.status == 429) {
            form.formError = "Too many attempts. Wait a moment and try again.";
        } else if (error.kind == Error::Kind::Network) {
            form.formError = kNetworkText;
        } else {
            form.formError = splitErrorMessage(error.message).text;
        }
        requestRebuild();
    });
    requestRebuild();
}

void DeveloperTab::postStudio() {
    StudioForm const sent = studioForm;
    // The busy flag ends with this answer even when the guard drops it (the session
    // ended meanwhile), so the form never stays busy for good.
    ResultCallback<Org> answer = guard.guarded<Org>([this, sent](Result<Org> result) {
        if (result) {
            Org org = *result;
            if (org.role.empty()) org.role = "owner";
            if (org.member_count == 0) org.member_count = 1;
            toast("Studio created", org.name + " is ready. Invite your team and add your first game.",
                  zui::ToastKind::Success);
            studioForm = StudioForm{};
            slugCheck = SlugCheck{};
            checkedSlug.clear();
            creatingStudio = false;
            studioCreated = true;
            selectedOrgId = org.id;
            saveSelection();
            bool known = false;
            for (Org const& entry : studios.value) known = known || entry.id == org.id;
            if (!known) studios.value.push_back(org);
            studios.loaded = true;
            screen = Screen::Studios;
            if (hooks.refreshUser) hooks.refreshUser();
            // The portal opens for the new studio as after an unlock: a new epoch and
            // fresh studios, games and categories.
            onUnlocked();
            return;
        }
        Error const& error = result.error();
        MessageParts const parts = splitErrorMessage(error.message);
        StudioForm& form = studioForm;
        auto general = [&] {
            if (error.kind == Error::Kind::Network) form.formError = kNetworkText;
            else form.formError = parts.text.empty() ? std::string("The studio couldn't be created. Try again.")
                                                     : parts.text;
        };
        if (error.status == 409) {
            form.slugError = kTakenText;
            checkedSlug = sent.slug;
            slugCheck = SlugCheck{sent.slug, false, "taken"};
        } else if (error.status == 400 && parts.code == "name") {
            form.nameError = parts.text;
        } else if (error.status == 400 && parts.code == "slug") {
            form.slugError = parts.text;
        } else if (error.status == 400 && parts.code == "website") {
            form.websiteError = parts.text;
        } else if (error.status == 400 && parts.code == "contact_email") {
            form.contactError = parts.text;
        } else if (error.status == 403 && error.code == "email_unverified") {
            form.formError = kUnverifiedText;
        } else if (error.status == 403 && error.message.find("limit") != std::string::npos) {
            form.formError = "You've reached the limit of 10 studios per account.";
        } else if (error.status == 429) {
            form.formError = "You've created several studios recently. Try again in an hour.";
        } else {
            general();
        }
    });
    api.createOrg(sent.slug, sent.name, sent.website, sent.contactEmail,
                  [this, alive = std::weak_ptr<int>(studioAlive), answer = std::move(answer)](Result<Org> result) {
                      if (alive.expired()) return;
                      studioBusy = false;
                      answer(std::move(result));
                      requestRebuild();
                  });
}

} // namespace zg::features::developer
