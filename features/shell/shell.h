#pragma once
// zg::features::Shell: the launcher's whole player-facing interface. One object, made
// once by the start-up code after the application model, rebuilt into the Ui every
// frame from the model and its own members. It owns what outlives a frame: the page
// history, typed text, selected tabs, the open dialog, the checkout awaiting payment,
// the toasts. Pages are member functions, one file each (home_page.cpp, ...).
//
// Threads: the main thread only (build, commands, timers and every service callback
// arrive there). Callbacks stored in widgets capture `this` and copies of ids, never a
// frame's locals: they run after the page function has returned.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/shell/developer_portal.h"
#include "features/shell/update_overlay.h"
#include "model/game_detail.h"
#include "model/game_summary.h"
#include "model/library_item.h"
#include "model/series.h"
#include "model/order.h"
#include "model/user.h"
#include "platform/passkeys.h"
#include "services/download_manager.h"
#include "ui/app.h"
#include "ui/ui.h"
#include "ui/widgets/on_screen_keyboard.h"
#include "ui/widgets/toasts.h"

namespace zg::platform {
class SecureStore;
class VideoPlayer;
} // namespace zg::platform

namespace zg::services {
class ApiClient;
}

namespace zg::features {

class AppModel;
class MediaGallery;
class PrivacySaver;

class Shell {
public:
    // Below this window width (logical pixels) pages keep less margin and the settings'
    // section list shows its icons alone.
    static constexpr float kNarrowWindowBelow = 900;
    // Below this the settings' sections go above the section rather than beside it.
    static constexpr float kSectionsAboveBelow = 600;

    // The number is part of every page node id ("page-3-<game id>").
    enum class Page : int {
        Home = 0,
        Library = 1,
        Store = 2,
        Game = 3,
        SeriesList = 4,
        Series = 5,
        Friends = 6,
        Profile = 7,
        Downloads = 8,
        Settings = 9,
        Developer = 10,
    };

    // A page and its one parameter: a game, series or player id, or a portal route.
    struct Route {
        Page page = Page::Home;
        std::string param;
        friend bool operator==(Route const&, Route const&) = default;
    };

    // The one open modal dialog. 8 is unused.
    enum class Dialog : int {
        None = 0,
        Checkout = 1,
        Uninstall = 2,
        RemoveFriend = 3,
        Block = 4,
        DeleteAccount = 5,
        SignOut = 6,
        Report = 7,
        Categories = 9,
    };

    // Filled by the start-up code. Any callback may be empty; every user tests it.
    struct Hooks {
        std::function<void(float)> setZoom;
        std::function<void(bool)> setAutoScale;
        // The Ui's current scale factor; 1 when there is no Ui.
        std::function<float()> uiScale;
        // 0 window, 1 full screen, 2 TV; the start-up code passes any other value as 0.
        std::function<void(int)> setPresentation;
        // (key, value) rows in display order.
        std::function<std::vector<std::pair<std::string, std::string>>()> diagnostics;
        std::function<void()> saveScreenshot;
        std::string apiBase;
        std::string version;
        // Not owned. Without it the Shell makes no developer portal.
        platform::SecureStore* secureStore = nullptr;
        std::filesystem::path developerDir;
        std::function<std::unique_ptr<platform::VideoPlayer>()> makeVideoPlayer;
        std::function<std::optional<UpdateOverlay>()> updateOverlay;
        // Makes the developer portal (it lives in a library above this one). Called once
        // by the constructor when `secureStore` is set; empty: no portal.
        std::function<std::unique_ptr<DeveloperPortal>(zui::App&, services::ApiClient&, platform::SecureStore*,
                                                       DeveloperPortalHooks)>
            makeDeveloperTab;
    };

    // The sign-in and registration card's state. All text is UTF-8.
    struct AuthForm {
        std::string login, password, mfaCode;
        std::string email, handle, displayName, newPassword;
        bool registering = false;
        bool mfaRequired = false;
        bool busy = false;
        std::string error;
        // The code field takes the keys as soon as it is built: the code is what comes next.
        bool editCode = false;
    };

    // What a security-key ceremony asks of the player while it waits, shown as one
    // dialog over whatever started it; or why a key cannot be used (locked, no PIN).
    struct KeyPrompt {
        enum class Kind : int { None, Pin, Touch, Account, Locked, NoPin };
        Kind kind = Kind::None;
        std::string pin;  // bound to the masked field; wiped when answered or closed
        int retriesLeft = -1;
        bool afterWrongPin = false;
        bool startEditing = false;  // the PIN field takes the keys as soon as it is built
        std::string message;        // Locked and NoPin: the key's sentence
        std::vector<platform::PasskeyAccount> accounts;
        std::function<void(std::optional<std::string>)> answerPin;
        std::function<void(std::optional<std::size_t>)> answerAccount;
    };

    Shell(zui::App& app, AppModel& model, Hooks hooks);
    ~Shell();
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    // ---- frame (shell.cpp) ----
    void build(zui::Ui& ui);
    // Asks the Ui for a new frame built from the current state.
    void redraw();

    // ---- pages, routes and history (routes.cpp) ----
    void navigate(Page page, std::string param);
    bool back();
    void buildPage(zui::Ui& ui);
    bool isDeveloper() const;
    // What sign-out leaves behind: empty forms, the history at Home.
    void onSignedOutReset();
    // The part of it that is this window's alone (history, drafts, dialogs), without the
    // model's reset and the sign-in form.
    void forgetLeavingPlayer();
    // A session began or ended (AppModel::sessionChanged): what was queued for the old one
    // (busy buttons, the checkout wait, its dialogs, privacy saves, search results) is dropped,
    // since the answers it waits for are never applied (session_guarded.h).
    void onSessionChanged();

    // ---- commands (commands.cpp) ----
    bool onCommand(std::string_view word);

    // ---- rail, banner, header, splash, update screen (nav_rail.cpp, page_header.cpp) ----
    void buildNav(zui::Ui& ui, bool compact);
    void buildOfflineBanner(zui::Ui& ui);
    // "hdr": Back (when the history holds more than one route), "title", "sub".
    void buildHeader(zui::Ui& ui, std::string_view title, std::string_view subtitle);
    void buildSplash(zui::Ui& ui);
    void buildUpdateScreen(zui::Ui& ui, UpdateOverlay const& overlay);

    // ---- toasts and service events (service_events.cpp) ----
    // The one way to show a notice; 4 seconds. A `subject` (features/model/notice_subjects.h)
    // makes it replace any notice still up or waiting about the same
    // thing; news of progress says `Lapses`, so it goes unseen once it is no longer news.
    void toast(std::string title, std::string body, zui::ToastKind kind, std::string subject = {},
               zui::ToastUnseen unseen = zui::ToastUnseen::Waits);
    void onDownloadEvent(services::JobSnapshot const& job);
    void onGameExited(std::string const& gameId, int exitCode, long long ignored);
    // The completion handed to DownloadManager::uninstall.
    std::function<void(Result<bool>)> uninstallDone(std::string gameId);

    // ---- notices about the launcher's own state (state_notices.cpp) ----
    // A lasting notice, shown above every page and the sign-in card until dismissed: the
    // local database was replaced, the data folder cannot be written.
    struct StateNotice {
        std::string title;
        std::string body;
        bool error = false;
    };
    // "state/n<i>": the row "t" ("icon", "title", the ghost button "dismiss"), then "body".
    // `width` 0: the width of the column it is in.
    void buildStateNotices(zui::Ui& ui, float width = 0);

    // ---- sign-in and registration (auth_screen.cpp) ----
    void buildAuth(zui::Ui& ui);
    void submitAuth();
    void signInWithPasskey();
    void requestPasswordReset();

    // ---- security-key dialogs (key_prompts.cpp) ----
    // Called by the constructor: the passkey service asks its questions through these.
    void connectKeyPrompts();
    // "overlay/key-pin", "overlay/key-touch", "overlay/key-account", "overlay/key-locked".
    void buildKeyPrompt(zui::Ui& ui);
    void answerKeyPin();
    void chooseKeyAccount(std::size_t index);
    // Cancel, Escape, pad B and the scrim: ends the ceremony waiting behind the dialog.
    void cancelKeyPrompt();
    // The ceremony's result arrived: what it still asked is over.
    void endKeyPrompt();
    // A locked key or one without a PIN is explained in the dialog: true when shown.
    bool explainKeyError(Error const& error);

    // ---- dialogs (dialogs.cpp) ----
    void buildDialogs(zui::Ui& ui);
    void closeDialog();
    void signOut();
    void deleteAccount();

    // ---- game tiles, icons, badges (game_tiles.cpp) ----
    // Art aspect is width / height: at 1 or above the hero image is preferred.
    void gameTile(zui::Ui& ui, std::string_view id, model::GameSummary const& game, float aspect);
    void gameTileRow(zui::Ui& ui, std::string_view id, std::string_view title, std::vector<model::GameSummary> const& games,
                     float aspect, std::function<void()> seeAll);
    void gameIcon(zui::Ui& ui, std::string_view id, std::string const& url, float size, std::string_view label);
    std::string gameLogoUrl(std::string const& gameId) const;
    void platformBadges(zui::Ui& ui, std::string_view id, std::vector<std::string> const& platforms, float size,
                        bool detailed);

    // ---- primary game actions (game_actions.cpp) ----
    void gamePrimaryActions(zui::Ui& ui, model::GameSummary const& game, model::GameDetail const* detail, bool large);
    // The one install-and-update entry point.
    void queueInstall(std::string const& gameId);
    // Stops a running game; its exit is then not reported as unexpected.
    void stopGame(std::string const& gameId);

    // ---- play, purchase, order polling (purchase.cpp) ----
    void play(std::string const& gameId);
    void purchase(model::Product const& product, std::string const& gameId);
    void pollOrder(std::string const& orderId, std::string const& gameId, int attempt);
    // Opens a link from the server in the browser when it may be opened (https, or
    // http to this machine); toasts `failTitle` otherwise. True when opened.
    bool openExternal(std::string const& url, std::string const& failTitle);
    void buildCheckoutDialog(zui::Ui& ui);

    // ---- pages (one file each; their owners fill them in) ----
    void buildHome(zui::Ui& ui);                                  // home_page.cpp
    void buildLibrary(zui::Ui& ui);                               // library_page.cpp
    void buildStore(zui::Ui& ui);                                 // store_page.cpp
    void buildGame(zui::Ui& ui, std::string const& gameId);       // game_page.cpp
    void buildSeriesList(zui::Ui& ui);                            // series_list_page.cpp
    void buildSeries(zui::Ui& ui, std::string const& seriesId);   // series_page.cpp
    void buildFriends(zui::Ui& ui);                               // friends_page.cpp
    void buildProfile(zui::Ui& ui, std::string const& playerId);  // profile_page.cpp (empty id: own profile)
    void buildDownloads(zui::Ui& ui);                             // downloads_page.cpp
    void buildSettings(zui::Ui& ui);                              // settings_page.cpp
    void buildDeveloper(zui::Ui& ui, std::string const& route);   // developer_page.cpp

    // ---- browse pages' pieces (store_page.cpp, store_tabs.cpp, home_*.cpp, game_page*.cpp) ----
    // A known category by slug, else one made up from the slug (group "genre").
    model::Category categoryFor(std::string const& slug) const;
    // Opens the store's browse tab filtered by a category.
    void showStoreCategory(std::string const& slug);
    void buildStoreFeatured(zui::Ui& ui, model::GameSummary const& game);
    void buildStoreWishlist(zui::Ui& ui);
    void buildStorePurchases(zui::Ui& ui);
    void buildHomeHero(zui::Ui& ui, model::GameSummary const& game, bool played, model::LibraryItem const* item);
    void buildHomeUpdates(zui::Ui& ui);
    void buildHomeFriends(zui::Ui& ui);
    void buildHomeAchievements(zui::Ui& ui);
    void buildHomeNews(zui::Ui& ui);
    void buildGameMarks(zui::Ui& ui, model::GameDetail const& detail, std::vector<model::GameDetail::Mode> const& modes,
                        std::vector<model::Category> const& features);
    void buildGameEditions(zui::Ui& ui, model::GameDetail const& detail);
    void buildGameReviews(zui::Ui& ui, model::GameDetail const& detail);
    void achievementsSection(zui::Ui& ui, std::string const& gameId);
    void leaderboardSection(zui::Ui& ui, std::string const& gameId);
    // The gallery's place on the game page (game_media_section.cpp).
    void mediaSection(zui::Ui& ui, model::GameDetail const& detail);
    void verifyGame(std::string const& gameId);
    void submitReview(std::string const& gameId, bool recommended);

    // ================= members, in construction order =================
    zui::App& app;
    AppModel& model;
    std::unique_ptr<DeveloperPortal> developerTab;
    // The game page's gallery, made by its media section; dropped by build when the
    // current page is not a game page. Shared only so this header needs no gallery type.
    std::shared_ptr<MediaGallery> gallery;
    Hooks hooks;

    // Never empty; back() is the current page, front() the section the player is in.
    std::vector<Route> history{Route{}};
    zui::Toasts toasts;
    zui::OnScreenKeyboard keyboard;

    // Sign-in screen.
    AuthForm auth;
    KeyPrompt keyPrompt;
    // Browsing installed games without an account; decides the frame.
    bool offlineBrowsing = false;
    std::vector<StateNotice> stateNotices;
    // Why installs are refused in this run (the data folder cannot be written); empty: they are not.
    std::string installsRefused;

    // Library page.
    int libraryTab = 0;
    int librarySort = 0;
    std::string librarySearch;

    // Store page.
    int storeTab = 0;
    int storeSort = 0;
    std::set<std::string> storeCategories;
    std::string categoryFilter;
    std::string storeSearch;
    int storeSearchTimer = 0;

    // Game page (gameTab and leaderboardKey are reset by every navigation to a game; the
    // page reads gameTab through clampTab).
    int gameTab = 0;
    std::string leaderboardKey;
    int leaderboardScope = 0;
    int leaderboardPick = 0;
    std::string reviewDraft;

    // Pending 0.5 s download redraw timer, 0 when none.
    int redrawTimer = 0;

    // Friends page (tab 3 is notifications).
    int friendsTab = 0;
    std::string friendHandle;
    std::string deviceCode;
    std::string playerQuery;
    std::vector<model::Player> playerResults;

    // Profile page.
    std::string profileDraftName;
    std::string profileDraftBio;
    bool profileEditing = false;

    // Settings page.
    int settingsSection = 0;
    std::string currentPassword;
    std::string newPassword;
    // Why the server refused the last password change, shown in the card until either
    // field is edited again; empty otherwise.
    std::string passwordRefusal;
    // Set once no folder chooser answered: the library card then takes a typed folder.
    bool folderChooserMissing = false;
    std::string typedLibraryFolder;
    std::string typedLibraryFolderError;
    // Sends the privacy card's changes one at a time; made by the card when first used.
    std::shared_ptr<PrivacySaver> privacySaver;

    // Dialogs.
    std::string deletePassword;
    Dialog dialog = Dialog::None;
    // Game id (Uninstall, Checkout) or player id (RemoveFriend, Block, Report).
    std::string dialogTarget;
    std::string dialogTargetName;
    model::Order checkoutOrder;
    // Orders whose payment is still waited for, by id: a checkout's order from its dialog's
    // opening until it settles or the wait gives up, whether its dialog is still open or not.
    std::set<std::string> awaitedOrders;
    std::string reportDetails;
    int reportReason = 0;
    bool showOverlay = false;

    // One-shot requests in flight, by key ("delete", "fav:<game>", "wish:<product>",
    // "buy:<product>", "play:<game>"): their buttons are disabled until the answer.
    std::set<std::string> busyActions;
    // Games the player asked to stop: their exit is expected, whatever its code.
    std::set<std::string> stopRequested;
    // Games to uninstall once they have stopped: the uninstall dialog stopped them for it.
    std::set<std::string> uninstallAfterStop;

    // Liveness of this Shell for callbacks that may outlive it.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// A server message as the sentence the sign-in card shows: a leading snake_case code
// and ": " dropped, first letter capitalised, a full stop added when it ends without one.
std::string friendlyMessage(std::string_view message);

// A stored tab index as one of the `count` tabs a page shows now (a game page shows
// fewer tabs for a game without achievements, say): kept within 0 .. count - 1; 0 when
// there are no tabs. Pages pass `gameTab` through this before they build their strip.
int clampTab(int index, int count);

} // namespace zg::features
