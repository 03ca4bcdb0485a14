#pragma once
// The developer portal as the Shell sees it. The portal lives in a library above the
// Shell's, so the Shell holds it through this interface and the start-up code hands in
// a factory that makes the real one.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/user.h"
#include "ui/widgets/toasts.h"

namespace zui {
class App;
class Ui;
} // namespace zui

namespace zg::features {

// What the Shell gives the portal, in this order.
struct DeveloperPortalHooks {
    std::string apiBase;
    std::filesystem::path developerDir;
    std::function<std::optional<model::User>()> currentUser;
    // `subject`: what the notice tells of (features/model/notice_subjects.h), empty for its own.
    std::function<void(std::string title, std::string message, zui::ToastKind kind, std::string subject)> toast;
    std::function<void()> refreshUser;
};

class DeveloperPortal {
public:
    virtual ~DeveloperPortal() = default;
    // The portal page, for a player who may use it.
    virtual void build(zui::Ui& ui) = 0;
    // The create-studio page with its own card, for a signed-in player who may not yet.
    virtual void buildCreateStudio(zui::Ui& ui) = 0;
    // Closes the portal's own dialog or leaves its create-studio page; false when
    // there is nothing to undo.
    virtual bool back() = 0;
    // Locks the portal and clears its unlock form.
    virtual void reset() = 0;
    virtual bool isUnlocked() const = 0;
    // Opens a portal screen by route; unknown routes are ignored.
    virtual void openRoute(std::string const& route) = 0;
    // The portal is being shown: restores its session or reloads its data.
    virtual void opened() = 0;
};

} // namespace zg::features
