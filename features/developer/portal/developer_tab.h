#pragma once
// The developer portal inside the launcher window: one object that owns the portal's own
// developer session and the API client bound to it, holds every piece of portal state
// (screen, selected studio and game, one data set per list, the forms, the one open
// dialog) and builds the portal page every frame from that state.
//
// Main thread only. Every answer of the developer API reaches the tab through `guard`,
// which drops answers that arrive after the tab, its session or its selected game moved
// on. Every state change made outside a frame build (a click, an answer, a timer) ends
// with a rebuild request, so no screen keeps derived data between frames.
//
// The member functions are defined in one file per concern: developer_tab.cpp (life,
// frame, lock), page_kit.cpp, sub_nav.cpp, unlock_card.cpp, data_loading.cpp,
// portal_routes.cpp, dialogs.cpp, and the screens' own folders (studios/, config/,
// operations/).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/developer/api/dev_api.h"
#include "features/developer/portal/config_forms.h"
#include "features/developer/portal/load.h"
#include "features/developer/portal/operations_forms.h"
#include "features/developer/portal/result_guard.h"
#include "features/developer/portal/screens.h"
#include "features/developer/portal/studio_forms.h"
#include "features/developer/session/dev_session.h"
#include "features/shell/developer_portal.h"
#include "ui/color.h"
#include "ui/widgets/button.h"
#include "ui/widgets/toasts.h"

namespace zui {
class App;
class Ui;
struct Node;
} // namespace zui

namespace zg::platform {
class SecureStore;
}
namespace zg::services {
class ApiClient;
}

namespace zg::features::developer {

// One column of a table header; a width of 0 or less is flexible. A table too narrow for
// all its columns leaves out those with a drop order, 1 first, then 2 and on; 0 stays.
struct TableColumn {
    std::string title;
    float width = 0;
    int dropOrder = 0;
};

class DeveloperTab final : public DeveloperPortal {
public:
    using Hooks = DeveloperPortalHooks;

    // The kind of the one open dialog; opening one replaces any other.
    enum class Dialog : std::int32_t {
        None = 0,
        Lock = 1,
        NewGame = 2,
        AchievementEditor = 3,
        SaveAchievements = 4,
        DiscardChanges = 5,
        LeaderboardEditor = 6,
        SaveLeaderboards = 7,
        NewSeason = 8,
        ProductEditor = 9,
        SaveProducts = 10,
        RatingModeEditor = 11,
        SaveRatingModes = 12,
        NewRelease = 13,
        RollBack = 14,
        NewServerCredential = 15,
        CredentialCreated = 16,
        RevokeCredential = 17,
        ReviewScore = 18,
        SuspendUser = 19,
        RestoreUser = 20,
        ResolveReport = 21,
        PublishAnnouncement = 22,
        InviteMember = 23,
        RemoveMember = 24,
        LeaveStudio = 25,
        IconPicker = 26,
        GameModeEditor = 27,
        SaveGameModes = 28,
    };

    DeveloperTab(zui::App& app, services::ApiClient& client, platform::SecureStore& store, Hooks hooks);
    ~DeveloperTab() override;
    DeveloperTab(DeveloperTab const&) = delete;
    DeveloperTab& operator=(DeveloperTab const&) = delete;

    // ---- what the Shell calls ----
    void build(zui::Ui& ui) override;
    void buildCreateStudio(zui::Ui& ui) override;  // studios/create_studio_page.cpp
    bool back() override;
    void reset() override;
    bool isUnlocked() const override;
    void openRoute(std::string const& route) override;  // portal_routes.cpp
    void opened() override;                              // data_loading.cpp

    // ---- life and frame (developer_tab.cpp) ----
    void lock();
    void resetGameState();
    void setScreen(Screen screen);
    bool isAdmin() const;
    Org const* selectedOrg() const;
    Game const* selectedGame() const;
    std::string orgName(std::string const& orgId) const;
    std::string gameModeName(std::string const& mode) const;
    std::string gameModeLabel(std::string const& mode) const;
    void requestRebuild();

    // ---- page kit (page_kit.cpp): the one look of every portal screen ----
    static zui::Node* card(zui::Ui& ui, std::string_view id, std::function<void()> const& content, float padding,
                           float gap);
    zui::Node* pageHeader(zui::Ui& ui, std::string_view title, std::string_view subtitle,
                          std::function<void()> const& actions) const;
    static void loadingRow(zui::Ui& ui, std::string_view id, std::string_view text);
    static void errorCard(zui::Ui& ui, std::string_view id, std::string const& message, std::function<void()> retry);
    static zui::Node* noticeRow(zui::Ui& ui, std::string_view id, int icon, zui::Color colour, std::string_view text);
    static zui::Node* tableCell(zui::Ui& ui, std::string_view id, std::string_view text, float width, zui::Color colour,
                                int weight, float size);
    static zui::Node* keyValueRow(zui::Ui& ui, std::string_view id, std::string_view label, std::string_view value);
    static void formError(zui::Ui& ui, std::string_view id, std::string const& text);
    static void statusChip(zui::Ui& ui, std::string_view id, std::string const& status);
    static void tableHeader(zui::Ui& ui, std::string_view id, std::vector<TableColumn> const& columns,
                            float trailWidth);
    static void selectField(zui::Ui& ui, std::string_view id, std::string_view label,
                            std::vector<std::string> const& options, int* selected);
    void toast(std::string const& title, std::string const& message, zui::ToastKind kind,
               std::string const& subject = {}) const;
    void toastError(std::string const& title, Error const& error) const;
    void closeDialog();
    // Footers of the dialogs (dialogs.cpp). The standard one: "Cancel", then the busy
    // row while `dialogBusy`, else the primary button "ok".
    void standardFooter(zui::Ui& ui, std::string_view label, zui::ButtonVariant variant, int icon,
                        std::function<void()> onPrimary);
    // One primary button of a standard footer that has more than one.
    struct FooterAction {
        std::string id;
        std::string label;
        zui::ButtonVariant variant = zui::ButtonVariant::Primary;
        int icon = 0;
        std::function<void()> onClick;
    };
    // "Cancel", then the busy row while `dialogBusy` (in place of every action), else the
    // actions left to right.
    void standardFooter(zui::Ui& ui, std::vector<FooterAction> actions);
    // The one button of the credential-secret dialog: "I've stored the secret" wipes the
    // secret and closes the dialog. There is no "Cancel".
    void secretFooter(zui::Ui& ui);
    // Overwrites the one-time secret in memory and forgets the created credential.
    void wipeNewCredential();
    // "Cancel", then "Add" (new record) or "Apply"; `apply` returns true when it took
    // the edit, and the dialog then closes.
    void editorFooter(zui::Ui& ui, bool isNew, std::function<bool()> apply);
    // The name of the selected game, or "this game".
    std::string dialogGameName() const;

    // ---- core frame pieces ----
    void buildSubNav(zui::Ui& ui);   // sub_nav.cpp
    void buildScreen(zui::Ui& ui);   // developer_tab.cpp
    void buildUnlock(zui::Ui& ui);   // unlock_card.cpp
    // The unlock card's submit, with the login the card showed (unlock_card.cpp).
    void submitUnlock(std::string const& login);
    void onUnlockResult(Result<DevUser> result);
    // The answer of the automatic restore that `opened` starts (data_loading.cpp).
    void onRestored(bool restored);
    // The sub-navigation is icon-only below 1180 logical px (sub_nav.cpp).
    static bool compactNav(zui::Ui const& ui);
    void buildDialogs(zui::Ui& ui);  // dialogs.cpp
    void confirmLock();              // dialogs.cpp
    void confirmDiscard();           // dialogs.cpp

    // ---- data loading (data_loading.cpp) ----
    void onUnlocked();
    void reload();
    // The studios and games as an unlock asks for them: the first studio is adopted (and
    // saved) when the selected one is not among them; a selected slug becomes its game's
    // id, and a selection no game matches is dropped.
    void requestStudios();
    void requestGames();
    // The studios as the Studios screen asks for them: the first studio is adopted
    // without saving, the settings form refilled and the members loaded.
    void requestStudiosForScreen();
    void requestCategories();
    void requestGameDetail();
    // The full listing's answer: refreshes the game's row and refills the listing form
    // unless it was filled from this same version of this game.
    void onGameDetail(Result<Game> result);
    // Issues the request of one data set whose answer only needs storing: sets
    // `loading`, empties `error`, and hands `fetch` the wrapped callback to pass to one
    // DevApi method. The reply stores the value (and `loaded`) or the error's message
    // (its code when the message is empty); a reply superseded by a newer request of
    // the same set, or sent before the epoch moved, is dropped and never clears the
    // newer request's `loading`. The slot must outlive the tab's epoch: never an entry
    // of `seasons`, which resetGameState erases (use guard.guarded there and check the
    // key yourself).
    template <class T, class F>
    void load(Load<T>& slot, F&& fetch) {
        slot.error.clear();
        fetch(guard.guardedInFlight<T>(InFlight{&slot.loading, &slot.ticket}, [&slot](Result<T> result) {
            if (!result) {
                slot.error = result.error().message.empty() ? result.error().code : result.error().message;
                return;
            }
            slot.value = std::move(*result);
            slot.loaded = true;
        }));
        requestRebuild();
    }

    // ---- routes and selection (portal_routes.cpp) ----
    void selectGame(std::string const& idOrSlug, Screen screen);
    void saveSelection() const;
    void loadSelection();

    // ---- studios, games, store listing (studios/) ----
    void buildGames(zui::Ui& ui);
    void buildStudios(zui::Ui& ui);
    void buildListing(zui::Ui& ui);
    void buildStudioDialogs(zui::Ui& ui);  // kinds 23 to 25
    void buildNewGameDialog(zui::Ui& ui);  // kind 2
    void createGame();
    void openCreateStudio();
    void selectStudio(std::string const& orgId);
    void loadMembers();
    void resetStudioSettingsForm();
    void resetListingForm();
    void saveStudioSettings();
    void buildMembersCard(zui::Ui& ui, Org const& org, bool isOwner, std::string const& myUserId);
    // Opens the New game dialog for the studio at that position, or, when it is -1, for
    // the selected studio (the position of the last use when none is selected).
    void openNewGame(int studioIndex);
    void inviteMember();
    void changeRole(Member const& member, std::string const& role);
    void removeMember(Member const& member, std::string const& orgId);
    void leaveStudio(std::string const& orgId, std::string const& orgName);
    void buildVerifyEmail(zui::Ui& ui, std::string const& email);
    void resendVerification(std::string const& email);
    void buildStudioForm(zui::Ui& ui, bool showCancel);
    void scheduleSlugCheck();
    void submitCreateStudio();
    void postStudio();
    void saveListing();
    void buildCategoryPicker(zui::Ui& ui);

    // ---- game configuration (config/) ----
    void buildAchievements(zui::Ui& ui);
    void buildLeaderboards(zui::Ui& ui);
    void buildModes(zui::Ui& ui);
    void buildProducts(zui::Ui& ui);
    // Kinds 3, 4, 6 to 12: editors, save confirmations and the new season.
    void buildConfigDialogs(zui::Ui& ui);
    void buildIconPicker(zui::Ui& ui);   // kind 26
    void buildModeDialogs(zui::Ui& ui);  // kinds 27 and 28
    void loadGameModes();
    void loadSeasons(std::string const& key);
    // Every saved season board's seasons (config/seasons_section.cpp).
    void loadAllSeasons();
    // Opens a configuration dialog with no error, not busy, and a fresh dialog ticket.
    void openConfigDialog(Dialog kind);
    // The editors: open (a row position, or -1 for a new row), apply (true when the form
    // was taken into the working copy), remove a row; the "Save changes" check that opens
    // the confirmation; the save of the whole set.
    void openAchievementEditor(int index);
    bool applyAchievementEditor();
    void removeAchievement(int index);
    void confirmSaveAchievements();
    void saveAchievements();
    void openLeaderboardEditor(int index);
    bool applyLeaderboardEditor();
    void removeLeaderboard(int index);
    void confirmSaveBoards();
    void saveBoards();
    void openSeasonDialog(std::string const& key);
    void submitSeason();
    void openRatingModeEditor(int index);
    bool applyRatingModeEditor();
    void removeRatingMode(int index);
    void confirmSaveRatingModes();
    void saveModes();
    void openGameModeEditor(int index);
    bool applyGameModeEditor();
    void removeGameMode(int index);
    void discardGameModes();
    void confirmSaveGameModes();
    void saveGameModes();
    void openProductEditor(int index);
    bool applyProductEditor();
    void removeProduct(int index);
    void confirmSaveProducts();
    void saveProducts();
    // The sections and dialogs of the configuration screens.
    void buildSeasons(zui::Ui& ui, std::int64_t now);
    void buildRatingModes(zui::Ui& ui);
    void buildAchievementDialog(zui::Ui& ui);
    void buildSaveAchievementsDialog(zui::Ui& ui);
    void buildLeaderboardDialog(zui::Ui& ui);
    void buildSaveBoardsDialog(zui::Ui& ui);
    void buildSeasonDialog(zui::Ui& ui);
    void buildRatingModeDialog(zui::Ui& ui);
    void buildSaveRatingModesDialog(zui::Ui& ui);
    void buildProductDialog(zui::Ui& ui);
    void buildSaveProductsDialog(zui::Ui& ui);
    // An editor's icon row: the current choice (or `fallback`, faint) and "Choose icon",
    // which opens the picker for `value` over the open editor.
    void iconField(zui::Ui& ui, std::string_view id, std::string* value, int fallback, std::string_view label);

    // ---- operations and administration (operations/) ----
    void buildBuilds(zui::Ui& ui);
    void buildCredentials(zui::Ui& ui);
    void buildMetrics(zui::Ui& ui);
    void buildReviews(zui::Ui& ui);
    void buildAnnouncements(zui::Ui& ui);
    void buildAdminUsers(zui::Ui& ui);
    void buildAdminReports(zui::Ui& ui);
    void buildAdminAudit(zui::Ui& ui);
    // Kinds 13 to 22.
    void buildOperationsDialogs(zui::Ui& ui);
    void loadUsers();
    // The first page, or the next older one when `more`.
    void loadAudit(bool more);
    // Each screen's dialogs, built beside it.
    void buildReleaseDialogs(zui::Ui& ui);      // kinds 13 and 14
    void buildCredentialDialogs(zui::Ui& ui);   // kinds 15 to 17
    void buildReviewDialog(zui::Ui& ui);        // kind 18
    void buildAccountDialog(zui::Ui& ui);       // kinds 19 and 20
    void buildReportDialog(zui::Ui& ui);        // kind 21
    void buildAnnouncementDialog(zui::Ui& ui);  // kind 22
    // The dialogs' confirms; each sends at most one request at a time.
    void createRelease();
    void submitRollback();
    void createCredential();
    // Opens the one-time secret dialog over whatever is open, and lists the credential.
    void showCreatedCredential(NewCredential created);
    // The answer of a creation asked for under an earlier epoch (another game, a lock).
    void revokeUnshownCredential(std::string const& gameId, std::string const& askedBy, NewCredential created);
    void submitRevoke();
    void submitScoreReview();
    void submitReport(std::string const& status);
    void submitAccountAction(bool suspend);
    void postAnnouncement();

    // ================= state (main thread only) =================
    zui::App& app;

private:
    // Set while an unlock applies the current screen: the studios and games are then
    // already on their way.
    bool unlockAsked_ = false;
    // Set by an unlock until the screen it opens is built: that screen starts at its top,
    // not where the page was scrolled to on the unlock card or the studio form.
    bool openAtTop_ = false;
    std::unique_ptr<DevSession> ownedSession_;
    std::unique_ptr<DevApi> ownedApi_;

public:
    DevSession& session;
    DevApi& api;
    Hooks hooks;
    // Made with the tab, released first in its destruction; holds the request epoch.
    ResultGuard guard;

    Screen screen = Screen::Games;
    std::string selectedGameId;
    Dialog dialog = Dialog::None;
    std::string dialogTarget, dialogTargetDetail;
    bool dialogBusy = false;
    std::string dialogError;
    // Ticket of the open dialog's request: an answer acts only on the dialog that sent it.
    std::uint64_t dialogTicket = 0;

    std::string unlockPassword, unlockCode, unlockError;
    bool codeRequired = false;
    bool unlocking = false;
    bool restoreStarted = false;

    Load<std::vector<Org>> studios;
    Load<std::vector<Game>> games;
    Load<std::vector<Category>> categories;

    std::string newGameSlug, newGameName;
    int newGameStudio = 0;
    bool newGameSlugEdited = false;

    std::string selectedOrgId;
    Load<std::vector<Member>> members;
    std::string membersOrgId;
    StudioSettingsForm studioSettings;
    std::string inviteHandle, inviteError;
    int inviteRole = 0;
    Member pendingMember;
    std::vector<int> memberRoleChoice;
    bool creatingStudio = false;
    bool studioBusy = false;
    StudioForm studioForm;
    SlugCheck slugCheck;
    std::string checkedSlug;
    bool slugChecking = false;
    bool studioCreated = false;
    int slugTimer = -1;
    bool resendBusy = false, resendSent = false;
    // Liveness of the tab for the studio screens' answers that must not go through the
    // guard (the sign-in of the create-studio form, the resend, timers) or that free a
    // busy flag even when the guard drops them.
    std::shared_ptr<int> studioAlive = std::make_shared<int>(0);

    Dialog iconPickerReturn = Dialog::None;
    std::string* iconPickerTarget = nullptr;
    std::string iconPickerQuery, iconPickerChoice;
    int iconPickerFallback = 0;

    // ---- sets of the selected game (emptied by resetGameState) ----
    Load<std::vector<GameMode>> gameModes;
    EditedList<GameMode> gameModeEdits;
    GameModeForm gameModeForm;
    Load<Game> gameDetail;
    std::string listingSourceId;
    ListingForm listingForm;
    Load<std::vector<Achievement>> achievements;
    EditedList<Achievement> achievementEdits;
    AchievementForm achievementForm;
    Load<std::vector<Leaderboard>> leaderboards;
    EditedList<Leaderboard> leaderboardEdits;
    LeaderboardForm leaderboardForm;
    SeasonForm seasonForm;
    std::map<std::string, Load<std::vector<Season>>> seasons;
    Load<std::vector<RatingMode>> ratingModes;
    EditedList<RatingMode> ratingModeEdits;
    RatingModeForm ratingModeForm;
    Load<std::vector<CatalogProduct>> catalogProducts;
    Load<std::vector<Product>> products;
    EditedList<Product> productEdits;
    ProductForm productForm;
    Load<Page<Build>> builds;
    Load<std::vector<Release>> releases;
    ReleaseForm releaseForm;
    Load<std::vector<Credential>> credentials;
    std::string credentialName;
    // Shown once; wiped when its dialog closes.
    NewCredential newCredential;
    Load<Metrics> metrics;
    Load<Page<ScoreReview>> scoreReviews;
    int reviewStatus = 0;

    // ---- portal and admin sets ----
    Load<std::vector<Announcement>> announcements;
    AnnouncementForm announcementForm;
    Load<Page<AdminUser>> adminUsers;
    std::string userQuery, userReason;
    int userStatus = 0;
    Load<Page<Report>> reports;
    int reportStatus = 0;
    std::string reportResolution;
    Load<std::vector<AuditEvent>> audit;
    long long auditBeforeId = 0;
    std::string auditAction;
};

} // namespace zg::features::developer
