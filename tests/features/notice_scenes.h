#pragma once
// Notice scenes drawn at random from a seed, and played on the Shell over the real stack at
// the test's own clock: a window size and interface size, a page and the control the keys or
// the pad put the focus on, then a stream of notices of several subjects (errors among them)
// from the Shell's own producers, arriving while the focus moves, the page scrolls and a
// dialog opens and closes. Each scene gets a world of its own, so its seed alone replays it.
// After every step the work it started (requests, their answers) is waited for without moving
// the clock, so what a frame shows never depends on the machine's speed.
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "features/developer/portal/developer_tab.h"
#include "features/media/media_gallery.h"
#include "features/shell/shell.h"
#include "tests/features/notice_rules.h"
#include "tests/features/page_under_dialog_rule.h"
#include "tests/features/shell_fixture.h"
#include "tests/support/main_loop.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zg::test {

// A small, fixed generator: a scene is the same on every machine and library.
class SceneRandom {
public:
    explicit SceneRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    template <class T>
    T const& pick(std::vector<T> const& from) {
        return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    }

private:
    std::uint64_t state_;
};

enum class ScenePage { Library, InstalledGame, ShopGame, Lightbox, Store, Seasons };

enum class SceneAct {
    FriendRequest,   // a friend request arrives over the realtime channel
    Installed,       // a game's install ends
    DownloadFailed,  // a game's download fails (an error)
    Crashed,         // a game ends with an error code (an error)
    Started,         // Play on the installed game: it starts
    StartFailed,     // Play on a game that is not installed (an error)
    Uninstalled,     // an uninstall ends
    UninstallFailed, // an uninstall is refused (an error)
    Invite,          // a game invite arrives
    SeasonCreated,   // the portal creates a season from its dialog
    ZoomIn,          // Ctrl+Plus
    Key,             // a key press
    Pad,             // a pad button press
    Wheel,           // the wheel over a point of the window
    OpenDialog,      // the sign-out dialog opens, as its button opens it
    CloseDialog,     // Escape
    OpenKeyboard,    // pad A on the page's first text field: the on-screen keyboard opens
    CloseKeyboard,   // pad B: it closes
    Resize,          // the player drags the window's edge to a new size
    Chord,           // a key with Ctrl held (Ctrl+F, Ctrl+L, the zoom chords)
};

// The dialogs a scene opens.
enum class SceneDialog { SignOut, Uninstall, DeleteAccount };

struct SceneStep {
    double atMs = 0;
    SceneAct act = SceneAct::Key;
    std::string game;
    zui::Key key = zui::Key::None;
    bool shift = false;
    zui::PadButton button = zui::PadButton::A;
    float x = 0, y = 0, wheel = 0;
    // The window's new size (Resize).
    int width = 0, height = 0;
    SceneDialog dialog = SceneDialog::SignOut;
};

struct Scene {
    std::uint64_t seed = 0;
    // The draw it comes from, when not drawScene's ("zoom", "resized", …).
    std::string family;
    int width = 1440, height = 900;
    float zoom = 1;
    ScenePage page = ScenePage::Library;
    bool pad = false;
    bool calm = false;
    int stepMs = 40;
    // The moves that put the focus where the scene starts.
    std::vector<SceneStep> opening;
    std::vector<SceneStep> steps;
    // The player away from the window for a while (none in a scene of drawScene): minimised,
    // or behind another window that took the keyboard.
    enum class Away : std::uint8_t { None, Minimised, Covered };
    Away away = Away::None;
    double awayAtMs = 0, awayForMs = 0;

    std::string pageName() const {
        switch (page) {
        case ScenePage::Library: return "library";
        case ScenePage::InstalledGame: return "game page of an installed game";
        case ScenePage::ShopGame: return "game page of a game not installed";
        case ScenePage::Lightbox: return "media lightbox";
        case ScenePage::Store: return "store";
        case ScenePage::Seasons: return "portal leaderboards with seasons";
        }
        return "?";
    }
    std::string describe() const;
};

inline char const* actName(SceneAct a) {
    switch (a) {
    case SceneAct::FriendRequest: return "friend request";
    case SceneAct::Installed: return "installed";
    case SceneAct::DownloadFailed: return "download failed";
    case SceneAct::Crashed: return "crashed";
    case SceneAct::Started: return "started";
    case SceneAct::StartFailed: return "start failed";
    case SceneAct::Uninstalled: return "uninstalled";
    case SceneAct::UninstallFailed: return "uninstall failed";
    case SceneAct::Invite: return "invite";
    case SceneAct::SeasonCreated: return "season created";
    case SceneAct::ZoomIn: return "Ctrl+Plus";
    case SceneAct::Key: return "key";
    case SceneAct::Pad: return "pad";
    case SceneAct::Wheel: return "wheel";
    case SceneAct::OpenDialog: return "dialog opens";
    case SceneAct::CloseDialog: return "Escape";
    case SceneAct::OpenKeyboard: return "on-screen keyboard opens";
    case SceneAct::CloseKeyboard: return "on-screen keyboard closes";
    case SceneAct::Resize: return "window resized to";
    case SceneAct::Chord: return "Ctrl+";
    }
    return "?";
}

inline char const* dialogName(SceneDialog d) {
    switch (d) {
    case SceneDialog::SignOut: return "sign-out";
    case SceneDialog::Uninstall: return "uninstall";
    case SceneDialog::DeleteAccount: return "delete-account";
    }
    return "?";
}

inline std::string keyName(zui::Key k, bool shift) {
    switch (k) {
    case zui::Key::Up: return "Up";
    case zui::Key::Down: return "Down";
    case zui::Key::Left: return "Left";
    case zui::Key::Right: return "Right";
    case zui::Key::Tab: return shift ? "Shift+Tab" : "Tab";
    case zui::Key::Escape: return "Escape";
    case zui::Key::F: return "F";
    case zui::Key::L: return "L";
    case zui::Key::Plus: return "Plus";
    case zui::Key::Minus: return "Minus";
    case zui::Key::Zero: return "0";
    default: return "key " + std::to_string(static_cast<int>(k));
    }
}

inline std::string padName(zui::PadButton b) {
    switch (b) {
    case zui::PadButton::DpadUp: return "pad Up";
    case zui::PadButton::DpadDown: return "pad Down";
    case zui::PadButton::DpadLeft: return "pad Left";
    case zui::PadButton::DpadRight: return "pad Right";
    case zui::PadButton::B: return "pad B";
    case zui::PadButton::Y: return "pad Y";
    case zui::PadButton::LB: return "pad LB";
    case zui::PadButton::RB: return "pad RB";
    case zui::PadButton::Menu: return "pad Menu";
    case zui::PadButton::View: return "pad View";
    default: return "pad " + std::to_string(static_cast<int>(b));
    }
}

inline std::string stepText(SceneStep const& s) {
    std::string out = actName(s.act);
    if (s.act == SceneAct::Key) out = keyName(s.key, s.shift);
    if (s.act == SceneAct::Pad) out = padName(s.button);
    if (s.act == SceneAct::Chord) out += keyName(s.key, false);
    if (s.act == SceneAct::Resize) out += " " + std::to_string(s.width) + "x" + std::to_string(s.height);
    if (s.act == SceneAct::OpenDialog) out = std::string(dialogName(s.dialog)) + " " + out;
    if (s.act == SceneAct::Wheel)
        out += " " + std::to_string(static_cast<int>(s.wheel)) + " at " + std::to_string(static_cast<int>(s.x)) + "," +
               std::to_string(static_cast<int>(s.y));
    if (!s.game.empty()) out += " " + s.game;
    return out;
}

inline std::string Scene::describe() const {
    std::string out = "seed " + std::to_string(seed) + (family.empty() ? "" : " of the " + family + " scenes") + ": " + std::to_string(width) + "x" + std::to_string(height) +
                      " at " + std::to_string(static_cast<int>(zoom * 100 + 0.5f)) + " %, " + pageName() + ", " +
                      (pad ? "pad" : "keys") + (calm ? ", calm" : "") + ", frames every " + std::to_string(stepMs) +
                      " ms; focus by";
    for (SceneStep const& s : opening) out += " " + stepText(s);
    out += "; then";
    for (SceneStep const& s : steps) out += " [" + std::to_string(static_cast<int>(s.atMs)) + " ms " + stepText(s) + "]";
    if (away != Away::None)
        out += std::string("; the window ") + (away == Away::Minimised ? "minimised" : "behind another window") +
               " from " + std::to_string(static_cast<int>(awayAtMs)) + " ms for " +
               std::to_string(static_cast<int>(awayForMs)) + " ms";
    return out;
}

// The scene a seed stands for.
inline Scene drawScene(std::uint64_t seed) {
    SceneRandom r(seed);
    Scene s;
    s.seed = seed;
    static std::vector<std::pair<int, int>> const sizes{{960, 600},  {1024, 640}, {1280, 720},
                                                        {1366, 768}, {1440, 900}, {1920, 1080}};
    static std::vector<float> const zooms{1.0f, 1.5f, 2.0f};
    auto const size = r.pick(sizes);
    s.width = size.first;
    s.height = size.second;
    s.zoom = r.pick(zooms);
    s.page = static_cast<ScenePage>(r.below(6));
    s.pad = r.below(3) == 0;
    s.stepMs = r.pick(std::vector<int>{16, 33, 50, 80});
    auto move = [&](double at) {
        SceneStep m;
        m.atMs = at;
        static std::vector<zui::Key> const keys{zui::Key::Down, zui::Key::Down, zui::Key::Right, zui::Key::Left,
                                                zui::Key::Up,   zui::Key::Tab};
        static std::vector<zui::PadButton> const buttons{zui::PadButton::DpadDown, zui::PadButton::DpadDown,
                                                         zui::PadButton::DpadRight, zui::PadButton::DpadLeft,
                                                         zui::PadButton::DpadUp};
        if (s.pad) {
            m.act = SceneAct::Pad;
            m.button = r.pick(buttons);
        } else {
            m.act = SceneAct::Key;
            m.key = r.pick(keys);
            m.shift = m.key == zui::Key::Tab && r.below(3) == 0;
        }
        return m;
    };
    // Into the page from the rail, then a few moves on it (the lightbox and the portal keep
    // the focus where they put it).
    if (s.page != ScenePage::Lightbox) {
        SceneStep in = move(0);
        in.key = zui::Key::Right;
        in.button = zui::PadButton::DpadRight;
        in.shift = false;
        s.opening.push_back(in);
    }
    for (int i = r.below(6); i > 0; --i) s.opening.push_back(move(0));

    std::string const pageGame = s.page == ScenePage::InstalledGame ? "g_starter"
                                 : s.page == ScenePage::ShopGame   ? "g_lanterns"
                                 : s.page == ScenePage::Lightbox   ? "g_skyforge"
                                                                   : "";
    std::vector<std::string> games{"g_starter", "g_lanterns", "g_velocity"};
    if (!pageGame.empty()) games.insert(games.end(), 2, pageGame);
    std::vector<SceneAct> notices{SceneAct::FriendRequest, SceneAct::FriendRequest, SceneAct::Installed,
                                  SceneAct::Installed,     SceneAct::DownloadFailed, SceneAct::Crashed,
                                  SceneAct::StartFailed,   SceneAct::Uninstalled,   SceneAct::UninstallFailed,
                                  SceneAct::Invite,        SceneAct::ZoomIn};
    if (s.page == ScenePage::InstalledGame) notices.insert(notices.end(), 3, SceneAct::Started);
    if (s.page == ScenePage::Seasons) notices.insert(notices.end(), 3, SceneAct::SeasonCreated);
    bool seasonMade = false;
    int zooms_left = s.zoom < 2.0f ? 1 : 0;
    for (int i = r.between(1, 7); i > 0; --i) {
        SceneStep n;
        n.atMs = r.below(12000);
        n.act = r.pick(notices);
        if (n.act == SceneAct::SeasonCreated) {
            if (seasonMade) n.act = SceneAct::FriendRequest;
            seasonMade = true;
        }
        if (n.act == SceneAct::ZoomIn && zooms_left-- <= 0) n.act = SceneAct::Installed;
        if (n.act == SceneAct::Started) n.game = "g_starter";
        else if (n.act != SceneAct::FriendRequest && n.act != SceneAct::Invite && n.act != SceneAct::SeasonCreated &&
                 n.act != SceneAct::ZoomIn)
            n.game = r.pick(games);
        if (n.act == SceneAct::StartFailed && n.game == "g_starter") n.game = "g_velocity";
        s.steps.push_back(n);
    }
    for (int i = r.below(9); i > 0; --i) {
        int const what = r.below(10);
        double const at = r.below(12000);
        if (what < 6) {
            s.steps.push_back(move(at));
        } else if (what < 8) {
            SceneStep w;
            w.atMs = at;
            w.act = SceneAct::Wheel;
            w.x = static_cast<float>(r.between(s.width / 4, s.width - 20));
            w.y = static_cast<float>(r.between(s.height / 4, s.height - 20));
            w.wheel = r.below(2) ? -static_cast<float>(r.between(1, 5)) : static_cast<float>(r.between(1, 3));
            s.steps.push_back(w);
        } else if (s.page != ScenePage::Lightbox) {
            SceneStep open;
            open.atMs = at;
            open.act = SceneAct::OpenDialog;
            s.steps.push_back(open);
            SceneStep close;
            close.atMs = at + r.between(500, 4000);
            close.act = SceneAct::CloseDialog;
            s.steps.push_back(close);
        }
    }
    // A calm scene: the focus rests where the opening put it while the notices come.
    if (r.below(4) == 0) {
        s.calm = true;
        std::erase_if(s.steps, [](SceneStep const& step) {
            return step.act == SceneAct::Key || step.act == SceneAct::Pad || step.act == SceneAct::Wheel ||
                   step.act == SceneAct::OpenDialog || step.act == SceneAct::CloseDialog;
        });
    }
    std::ranges::stable_sort(s.steps, {}, &SceneStep::atMs);
    return s;
}

// The scene a seed stands for, with the player away from the window for a while as notices
// come: its own draw after drawScene's, so the scenes of drawScene stay as they are.
inline Scene drawSceneAway(std::uint64_t seed) {
    Scene s = drawScene(seed);
    SceneRandom r(seed ^ 0xA5A5A5A5DEADBEEFull);
    s.family = "away";
    s.away = r.below(2) == 0 ? Scene::Away::Minimised : Scene::Away::Covered;
    s.awayAtMs = r.below(8000);
    // Longer than a notice's time, most often.
    s.awayForMs = r.between(2000, 12000);
    return s;
}

// The scene a seed stands for on a page with a text field (the Library or the store), the pad
// opening the on-screen keyboard on it for a while as notices come: its own draw after
// drawScene's.
inline Scene drawSceneKeyboard(std::uint64_t seed) {
    Scene s = drawScene(seed);
    SceneRandom r(seed ^ 0x5EEDC0FFEE123457ull);
    s.family = "on-screen keyboard";
    if (s.page != ScenePage::Library && s.page != ScenePage::Store)
        s.page = r.below(2) == 0 ? ScenePage::Library : ScenePage::Store;
    SceneStep open;
    open.atMs = r.below(6000);
    open.act = SceneAct::OpenKeyboard;
    SceneStep close;
    close.atMs = open.atMs + r.between(1000, 8000);
    close.act = SceneAct::CloseKeyboard;
    s.steps.push_back(open);
    s.steps.push_back(close);
    // Keys and pad moves while it is up move among its keys.
    std::ranges::stable_sort(s.steps, {}, &SceneStep::atMs);
    return s;
}

// The scene a seed stands for at 125, 150 or 175 %: its own draw after drawScene's. Half of
// those on the Library, the store or a game page not installed play on the Library at a size
// where notices once pushed the focused tile past the window's edge (at 175 % by the pad at
// 960x600; at 150 % by the keys at 960x600, at 175 % at 1024x640 and 1280x720).
inline Scene drawSceneZoom(std::uint64_t seed) {
    Scene s = drawScene(seed);
    SceneRandom r(seed ^ 0x7A00A125175150ABull);
    s.family = "zoom";
    s.zoom = r.pick(std::vector<float>{1.25f, 1.5f, 1.75f});
    bool const anyPage = s.page == ScenePage::Library || s.page == ScenePage::Store || s.page == ScenePage::ShopGame;
    if (anyPage && r.below(2) == 0) {
        struct Size {
            int width, height;
            float zoom;
        };
        static std::vector<Size> const byKeys{{960, 600, 1.5f}, {1024, 640, 1.75f}, {1280, 720, 1.75f}};
        Size const size = s.pad ? Size{960, 600, 1.75f} : r.pick(byKeys);
        s.page = ScenePage::Library;
        s.width = size.width;
        s.height = size.height;
        s.zoom = size.zoom;
    }
    return s;
}

// The scene a seed stands for at one of five interface sizes, the player resizing the window
// one to three times as notices come, smaller and larger (a third of them from 1366x768 to
// 960x600 first): its own draw after drawScene's.
inline Scene drawSceneResized(std::uint64_t seed) {
    Scene s = drawScene(seed);
    SceneRandom r(seed ^ 0x0E512EDC0A57ull);
    s.family = "resized";
    s.zoom = r.pick(std::vector<float>{1.0f, 1.25f, 1.5f, 1.75f, 2.0f});
    std::vector<double> times;
    for (int i = r.between(1, 3); i > 0; --i) times.push_back(r.below(10000));
    std::ranges::sort(times);
    std::pair<int, int> at{s.width, s.height};
    bool const fromWide = r.below(3) == 0;
    if (fromWide) at = {1366, 768};
    s.width = at.first;
    s.height = at.second;
    static std::vector<std::pair<int, int>> const sizes{{960, 600},  {1024, 640}, {1280, 720},
                                                        {1366, 768}, {1440, 900}, {1920, 1080}};
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::pair<int, int> next = at;
        if (i == 0 && fromWide) next = {960, 600};
        while (next == at) {
            // A size of the list, or wherever the edge is let go.
            next = r.below(2) == 0 ? r.pick(sizes) : std::pair{r.between(960, 1920), r.between(600, 1080)};
        }
        SceneStep step;
        step.atMs = times[i];
        step.act = SceneAct::Resize;
        step.width = next.first;
        step.height = next.second;
        s.steps.push_back(step);
        at = next;
    }
    std::ranges::stable_sort(s.steps, {}, &SceneStep::atMs);
    return s;
}

// The scene a seed stands for with a modal dialog up (on the media lightbox, the lightbox
// itself) once or twice while the player presses the chords and buttons that change the page
// elsewhere (Ctrl+F, Ctrl+L, pad Y, LB, RB, Menu, View), the zoom chords and moves, then Back:
// its own draw after drawScene's, whose own dialogs it leaves out.
inline Scene drawSceneDialogChords(std::uint64_t seed) {
    Scene s = drawScene(seed);
    SceneRandom r(seed ^ 0xD1A1060C40D5ull);
    s.family = "dialog chords";
    std::erase_if(s.steps, [](SceneStep const& step) {
        return step.act == SceneAct::OpenDialog || step.act == SceneAct::CloseDialog;
    });
    bool const lightbox = s.page == ScenePage::Lightbox;
    double at = r.below(6000);
    for (int d = r.between(1, 2); d > 0; --d) {
        if (!lightbox) {
            SceneStep open;
            open.atMs = at;
            open.act = SceneAct::OpenDialog;
            int const which = r.below(4);
            open.dialog = which == 0                                          ? SceneDialog::DeleteAccount
                          : which == 1 && s.page == ScenePage::InstalledGame ? SceneDialog::Uninstall
                                                                              : SceneDialog::SignOut;
            s.steps.push_back(open);
        }
        for (int c = r.between(2, 6); c > 0; --c) {
            at += r.between(80, 600);
            SceneStep chord;
            chord.atMs = at;
            if (s.pad && r.below(3) != 0) {
                chord.act = SceneAct::Pad;
                chord.button = r.pick(std::vector<zui::PadButton>{zui::PadButton::Y, zui::PadButton::LB, zui::PadButton::RB,
                                                                  zui::PadButton::Menu, zui::PadButton::View,
                                                                  zui::PadButton::DpadDown, zui::PadButton::DpadRight});
            } else if (r.below(4) == 0) {
                chord.act = SceneAct::Key;
                chord.key = r.pick(std::vector<zui::Key>{zui::Key::Tab, zui::Key::Down, zui::Key::Right});
                chord.shift = chord.key == zui::Key::Tab && r.below(2) == 0;
            } else {
                chord.act = SceneAct::Chord;
                chord.key = r.pick(std::vector<zui::Key>{zui::Key::F, zui::Key::L, zui::Key::F, zui::Key::L,
                                                         zui::Key::Plus, zui::Key::Minus, zui::Key::Zero});
            }
            s.steps.push_back(chord);
        }
        // Back closes the dialog; the lightbox stays open for the notices over it.
        at += r.between(200, 1500);
        if (!lightbox) {
            SceneStep back;
            back.atMs = at;
            if (s.pad) {
                back.act = SceneAct::Pad;
                back.button = zui::PadButton::B;
            } else {
                back.act = SceneAct::CloseDialog;
            }
            s.steps.push_back(back);
        }
        at += r.between(300, 3000);
    }
    std::ranges::stable_sort(s.steps, {}, &SceneStep::atMs);
    return s;
}

// One scene played on a world of its own.
class SceneRun {
public:
    static tools::ServerOptions optionsFor(Scene const& scene) {
        return quietServerOptions(scene.page == ScenePage::InstalledGame);
    }

    SceneRun(Scene const& scene, NoticeRules& rules)
        : scene_(scene), rules_(rules), world_(optionsFor(scene), scene.width, scene.height) {}
    // A game the scene started outlives no scene.
    ~SceneRun() {
        if (!world_.runner || !world_.runner->isRunning("g_starter")) return;
        world_.runner->stop("g_starter");
        (void)pumpUntil([&] { return !world_.runner->isRunning("g_starter"); });
    }
    SceneRun(SceneRun const&) = delete;
    SceneRun& operator=(SceneRun const&) = delete;

    // False (with the reason) when the world could not be set up.
    bool play(std::string& why) {
        if (!world_.started || !world_.initError.empty()) return fail(why, "no world: " + world_.initError);
        features::Shell::Hooks hooks;
        hooks.setZoom = [this](float z) { world_.app.setZoom(z); };
        hooks.uiScale = [this] { return world_.app.ui ? world_.app.ui->scale : 1.0f; };
        hooks.secureStore = &world_.secrets;
        hooks.developerDir = world_.dir / "developer";
        hooks.makeDeveloperTab = [](zui::App& app, services::ApiClient& client, platform::SecureStore* store,
                                    features::DeveloperPortalHooks portal) -> std::unique_ptr<features::DeveloperPortal> {
            return std::make_unique<features::developer::DeveloperTab>(app, client, *store, std::move(portal));
        };
        shell_ = &world_.makeShell(std::move(hooks));
        if (!setUpPage(why)) return false;
        world_.model->settings.ui_scale = scene_.zoom;
        world_.app.setZoom(scene_.zoom);
        quietFrames();
        for (SceneStep const& s : scene_.opening) act(s);
        quietFrames();
        // The scene starts with no notice up: what setting it up told is not part of it.
        shell_->toasts.toasts.clear();
        world_.rebuild();
        double const start = world_.now;
        std::size_t next = 0;
        double lastStep = scene_.steps.empty() ? 0 : scene_.steps.back().atMs;
        bool const away = scene_.away != Scene::Away::None;
        if (away) lastStep = std::max(lastStep, scene_.awayAtMs + scene_.awayForMs);
        bool left = false, back = false;
        while (true) {
            double const t = world_.now - start;
            while (next < scene_.steps.size() && scene_.steps[next].atMs <= t) act(scene_.steps[next++]);
            if (away && !left && t >= scene_.awayAtMs) {
                left = true;
                windowEvents(scene_.away == Scene::Away::Minimised
                                 ? std::vector{zui::EventType::FocusLost, zui::EventType::Hidden}
                                 : std::vector{zui::EventType::FocusLost});
            }
            if (away && left && !back && t >= scene_.awayAtMs + scene_.awayForMs) {
                back = true;
                windowEvents(scene_.away == Scene::Away::Minimised
                                 ? std::vector{zui::EventType::Shown, zui::EventType::FocusGained}
                                 : std::vector{zui::EventType::FocusGained});
            }
            world_.frame(scene_.stepMs);
            settleWork();
            rules_.check(*world_.app.ui, shell_->toasts, world_.now, scene_.stepMs);
            underDialog_.check(*world_.app.ui, pageKey(), world_.now, rules_.breaks);
            if (next == scene_.steps.size() && t > lastStep && shell_->toasts.toasts.empty()) break;
            if (t > lastStep + 40000) break;
        }
        rules_.ended(world_.now);
        return true;
    }

private:
    static bool fail(std::string& why, std::string text) {
        why = std::move(text);
        return false;
    }

    // The page under everything: the route shown and the history Back walks.
    std::string pageKey() const {
        std::string out;
        for (features::Shell::Route const& route : shell_->history)
            out += (out.empty() ? "" : " > ") + std::to_string(static_cast<int>(route.page)) +
                   (route.param.empty() ? "" : ":" + route.param);
        return out;
    }

    // What the window system tells of the window, as the SDL back-end reports it.
    void windowEvents(std::vector<zui::EventType> const& types) {
        for (zui::EventType type : types) {
            zui::InputEvent e;
            e.type = type;
            world_.app.ui->handle(e, world_.now);
        }
    }

    // Every request and answer the last step started, handled, without a frame.
    void settleWork() {
        (void)pumpUntil([] {
            ThreadPool* io = ioPool();
            ThreadPool* cpu = cpuPool();
            return io->pending() == 0 && io->active() == 0 && cpu->pending() == 0 && cpu->active() == 0 &&
                   mainQueue().drain() == 0 && io->pending() == 0 && io->active() == 0;
        });
    }
    // Frames until nothing moves and nothing is asked of the network.
    void quietFrames() {
        for (int i = 0; i < 400; ++i) {
            world_.frame(50);
            settleWork();
            if (!world_.app.ui->rebuildRequested && !world_.app.ui->redrawRequested && !world_.app.ui->animating &&
                i > 20)
                break;
        }
    }
    // Waits, without a frame, for the notice an answer brings.
    void awaitNotice(std::size_t before) {
        (void)pumpUntil([&] { return shell_->toasts.nextId > static_cast<int>(before); }, std::chrono::seconds(30));
        settleWork();
    }

    zui::Node* findNode(zui::Node* n, auto const& wanted) {
        if (!n) return nullptr;
        if (wanted(n)) return n;
        for (auto const& c : n->children)
            if (zui::Node* f = findNode(c.get(), wanted)) return f;
        return nullptr;
    }

    features::developer::DeveloperTab* portal() {
        return dynamic_cast<features::developer::DeveloperTab*>(shell_->developerTab.get());
    }

    bool setUpPage(std::string& why) {
        using Page = features::Shell::Page;
        bool const developer = scene_.page == ScenePage::Seasons;
        bool const signedIn = developer ? world_.signIn("developer@zenvar.test", world_.server.demoPassword())
                                        : world_.signInDemo();
        if (!signedIn) return fail(why, "no sign-in");
        // Realtime events come from the scene alone.
        world_.realtime->stop();
        if (!world_.untilQuiet()) return fail(why, "sign-in never settled");
        switch (scene_.page) {
        case ScenePage::Library: shell_->navigate(Page::Library, {}); break;
        case ScenePage::Store: shell_->navigate(Page::Store, {}); break;
        case ScenePage::ShopGame: shell_->navigate(Page::Game, "g_lanterns"); break;
        case ScenePage::Lightbox: shell_->navigate(Page::Game, "g_skyforge"); break;
        case ScenePage::InstalledGame: {
            world_.downloads->install("g_starter", "Starter Sprint");
            // Until the Shell has told of it too, so that notice is not part of the scene.
            if (!world_.until([&] { return world_.toasted("Starter Sprint installed"); }, std::chrono::seconds(60)))
                return fail(why, "the demo game never installed");
            // Started games run until the scene ends.
            auto record = world_.db->install("g_starter");
            if (!record) return fail(why, "no install record");
            record->args = {"--idle", "600"};
            if (!world_.db->saveInstall(*record)) return fail(why, "install record not saved");
            shell_->navigate(Page::Game, "g_starter");
            break;
        }
        case ScenePage::Seasons: {
            shell_->navigate(Page::Developer, "leaderboards:g_skyforge");
            if (!world_.untilQuiet()) return fail(why, "portal never settled");
            features::developer::DeveloperTab* tab = portal();
            if (!tab) return fail(why, "no portal");
            tab->unlockPassword = world_.server.demoPassword();
            tab->submitUnlock("developer@zenvar.test");
            if (!world_.until([&] { return tab->isUnlocked() && tab->leaderboards.loaded; }))
                return fail(why, "portal never unlocked");
            if (!world_.untilQuiet()) return fail(why, "portal never settled");
            std::vector<features::developer::Leaderboard> boards = tab->leaderboards.value;
            features::developer::Leaderboard cup;
            cup.key = "weekly_cup";
            cup.name = "Weekly Cup";
            cup.period = "season";
            boards.push_back(cup);
            std::optional<bool> saved;
            tab->api.putLeaderboards("g_skyforge", boards, [&](auto const& result) { saved = result.has_value(); });
            if (!world_.until([&] { return saved.has_value(); }) || !*saved) return fail(why, "season board not saved");
            tab->reload();
            if (!world_.until([&] { return tab->seasons.contains("weekly_cup") && tab->seasons["weekly_cup"].loaded; }))
                return fail(why, "seasons never loaded");
            break;
        }
        }
        if (!world_.untilQuiet()) return fail(why, "page never settled");
        world_.rebuild();
        if (scene_.page == ScenePage::Lightbox) {
            zui::Node* full = findNode(world_.app.ui->root.get(), [](zui::Node* n) {
                return n->id.ends_with("/full") && n->extrasOrEmpty().onClick;
            });
            if (!full) return fail(why, "no Full screen button");
            world_.press(full->id);
            world_.rebuild();
            if (!shell_->gallery || !shell_->gallery->lightboxOpen) return fail(why, "the lightbox did not open");
        }
        return true;
    }

    services::JobSnapshot job(std::string const& game, services::JobState state) {
        services::JobSnapshot j;
        j.gameId = game;
        j.name = world_.model->gameTitle(game);
        j.state = state;
        if (state == services::JobState::Failed)
            j.error = Error(Error::Kind::Network, "http_503", "The download server is busy. Try again later.", 503);
        return j;
    }

    void act(SceneStep const& s) {
        std::string const gameStory = "game:" + s.game;
        std::size_t const before = static_cast<std::size_t>(shell_->toasts.nextId - 1);
        std::string story;
        switch (s.act) {
        case SceneAct::FriendRequest: {
            ++requests_;
            std::string const id = "fr_scene_" + std::to_string(requests_);
            world_.model->handleEvent("friend.request",
                                      {{"request_id", id}, {"display_name", "Player " + std::to_string(requests_)}});
            story = "request:" + id;
            break;
        }
        case SceneAct::Installed:
            shell_->onDownloadEvent(job(s.game, services::JobState::Installed));
            story = gameStory;
            break;
        case SceneAct::DownloadFailed:
            shell_->onDownloadEvent(job(s.game, services::JobState::Failed));
            story = gameStory;
            break;
        case SceneAct::Crashed:
            shell_->onGameExited(s.game, 3, 0);
            story = gameStory;
            break;
        case SceneAct::Started:
            if (world_.runner->isRunning(s.game)) {
                // Until its exit has reached the Shell, which then reloads the library.
                shell_->stopGame(s.game);
                (void)pumpUntil([&] { return !shell_->stopRequested.contains(s.game); }, std::chrono::seconds(30));
                settleWork();
            }
            shell_->play(s.game);
            awaitNotice(before);
            story = gameStory;
            break;
        case SceneAct::StartFailed:
            shell_->play(s.game);
            awaitNotice(before);
            story = gameStory;
            break;
        case SceneAct::Uninstalled:
            shell_->uninstallDone(s.game)(true);
            story = gameStory;
            break;
        case SceneAct::UninstallFailed:
            shell_->uninstallDone(s.game)(
                std::unexpected(Error(Error::Kind::Io, "in_use", "The game folder is in use (is the game running?)")));
            story = gameStory;
            break;
        case SceneAct::Invite:
            ++invites_;
            world_.model->handleEvent("invite.received",
                                      {{"from_display_name", "Player " + std::to_string(invites_)}, {"game_id", "g_lanterns"}});
            story = "invite:" + std::to_string(invites_);
            break;
        case SceneAct::SeasonCreated:
            if (features::developer::DeveloperTab* tab = portal()) {
                tab->openSeasonDialog("weekly_cup");
                tab->seasonForm.name = "Opening Cup";
                // Running now, with the same dates on every day the scene is played.
                tab->seasonForm.start = "2020-01-01T00:00:00Z";
                tab->seasonForm.end = "2099-01-01T00:00:00Z";
                tab->submitSeason();
                awaitNotice(before);
            }
            story = "season";
            break;
        case SceneAct::ZoomIn:
            world_.sendKey(zui::Key::Plus, false, true);
            story = "zoom";
            break;
        case SceneAct::Key:
            rules_.wheeled(false);
            world_.sendKey(s.key, s.shift);
            break;
        case SceneAct::Pad:
            rules_.wheeled(false);
            world_.sendPad(s.button);
            break;
        case SceneAct::Wheel: {
            rules_.wheeled(true);
            zui::InputEvent e;
            e.type = zui::EventType::Wheel;
            e.x = s.x;
            e.y = s.y;
            e.wheelY = s.wheel;
            world_.app.ui->handle(e, world_.now);
            break;
        }
        case SceneAct::OpenDialog:
            switch (s.dialog) {
            case SceneDialog::SignOut: shell_->dialog = features::Shell::Dialog::SignOut; break;
            case SceneDialog::DeleteAccount: shell_->dialog = features::Shell::Dialog::DeleteAccount; break;
            case SceneDialog::Uninstall:
                shell_->dialog = features::Shell::Dialog::Uninstall;
                shell_->dialogTarget = "g_starter";
                break;
            }
            shell_->redraw();
            break;
        case SceneAct::CloseDialog: world_.sendKey(zui::Key::Escape); break;
        case SceneAct::OpenKeyboard:
            if (zui::Node* field = findNode(world_.app.ui->root.get(),
                                            [](zui::Node* n) { return n->role == zui::Role::TextField && n->focusable; })) {
                rules_.wheeled(false);
                world_.app.ui->focus(field->id);
                world_.sendPad(zui::PadButton::A);
            }
            break;
        case SceneAct::CloseKeyboard:
            if (!shell_->keyboard.fieldId.empty()) world_.sendPad(zui::PadButton::B);
            break;
        case SceneAct::Resize: {
            world_.win->width = s.width;
            world_.win->height = s.height;
            zui::InputEvent e;
            e.type = zui::EventType::Resized;
            world_.app.handleEvent(e, {});
            break;
        }
        case SceneAct::Chord:
            world_.sendKey(s.key, false, true);
            if (s.key == zui::Key::Plus || s.key == zui::Key::Minus || s.key == zui::Key::Zero) story = "zoom";
            break;
        }
        settleWork();
        if (!story.empty()) rules_.pushed(shell_->toasts, story);
    }

    Scene scene_;
    NoticeRules& rules_;
    ShellWorld world_;
    PageUnderDialogRule underDialog_;
    features::Shell* shell_ = nullptr;
    int requests_ = 0, invites_ = 0;
};

} // namespace zg::test
