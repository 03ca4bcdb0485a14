#include "app/ui_script.h"

#include "app/process_times.h"
#include "app/ui_script_server.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/numbers.h"
#include "core/thread_pool.h"
#include "ui/app.h"
#include "ui/ui.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace zg::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesPerStep = 4;
constexpr int kStepSleepMs = 15;
constexpr int kPredicateSleepMs = 20;
constexpr int kSettleRouteMs = 300;
constexpr int kSettlePressMs = 150;
constexpr int kSettleInputMs = 100;
constexpr double kPressSearchSeconds = 10;
constexpr double kWaitTextSeconds = 15;
constexpr double kShortestMeasure = 0.5;
// How far held timers are put off: longer than any script runs.
constexpr double kHeldTimerMs = 1e9;
// Starting the platform server again builds every demo game: slow under the sanitizers.
constexpr int kServerAnswerMs = 120000;
// The widest and tallest window a script may ask for; a larger number is a slip of the pen.
constexpr std::uint64_t kLargestWindow = 16384;

// How long a wait-for, wait-gone or expect-focus, or a press's search for its control, may
// take before the line fails. The test suites give room for a loaded machine
// (ZG_UI_SCRIPT_WAIT_SECONDS); run by hand, a broken script fails sooner.
double waitSeconds(double unlessSet) {
    const char* set = std::getenv("ZG_UI_SCRIPT_WAIT_SECONDS");
    const double seconds = set ? std::atof(set) : 0;
    return seconds > 0 ? seconds : unlessSet;
}

// Seconds as whole milliseconds; durations beyond 32 bits are held at the largest one.
int toMilliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > INT_MIN)) return ms > 0 ? INT_MAX : 0;
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(ms);
}

void pumpStep(zui::App& app) {
    app.pump(kFramesPerStep);
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepSleepMs));
}

// Stops early at a quit (the window closed, or the terminate signal the window turns into a
// quit), as the script's waits for text do: the script then ends as a normal run does.
void settle(zui::App& app, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end && app.running) pumpStep(app);
}

void inject(zui::App& app, const zui::InputEvent& event) { app.ui->handle(event, zui::App::nowMs()); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Keeps an audit-file field on its line and in its column.
std::string escapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The field typing goes to: the edited one, or else the focused one, which typing opens.
bool editingHiddenField(const zui::Ui& ui) {
    const std::string& id = ui.editingId.empty() ? ui.focusId : ui.editingId;
    if (id.empty()) return false;
    const zui::Node* node = ui.find(id);
    return node && (node->password || node->sensitive);
}

struct KeyName {
    std::string_view name;
    zui::Key key;
};
constexpr KeyName kKeys[] = {
    {"Up", zui::Key::Up},       {"Down", zui::Key::Down},     {"Left", zui::Key::Left},
    {"Right", zui::Key::Right}, {"Enter", zui::Key::Enter},   {"Escape", zui::Key::Escape},
    {"Backspace", zui::Key::Backspace}, {"Tab", zui::Key::Tab}, {"Space", zui::Key::Space},
    {"F", zui::Key::F},         {"L", zui::Key::L},           {"A", zui::Key::A},
    {"C", zui::Key::C},         {"V", zui::Key::V},           {"Home", zui::Key::Home},
    {"End", zui::Key::End},     {"Delete", zui::Key::Delete}, {"Plus", zui::Key::Plus},
    {"Minus", zui::Key::Minus}, {"Zero", zui::Key::Zero},
};

// The key a character's key press reports, where the toolkit names one.
zui::Key keyOfCharacter(char c) {
    switch (c) {
    case ' ': return zui::Key::Space;
    case 'a': case 'A': return zui::Key::A;
    case 'c': case 'C': return zui::Key::C;
    case 'v': case 'V': return zui::Key::V;
    case 'x': case 'X': return zui::Key::X;
    case 'z': case 'Z': return zui::Key::Z;
    case 'f': case 'F': return zui::Key::F;
    case 'l': case 'L': return zui::Key::L;
    default: return zui::Key::None;
    }
}

struct PadName {
    std::string_view name;
    zui::PadButton button;
};
constexpr PadName kPads[] = {
    {"A", zui::PadButton::A},         {"B", zui::PadButton::B},           {"X", zui::PadButton::X},
    {"Y", zui::PadButton::Y},         {"LB", zui::PadButton::LB},         {"RB", zui::PadButton::RB},
    {"Up", zui::PadButton::DpadUp},   {"Down", zui::PadButton::DpadDown}, {"Left", zui::PadButton::DpadLeft},
    {"Right", zui::PadButton::DpadRight},
};

// The other sizes every picture and audit is repeated at when ZG_UI_SCRIPT_SIZES is "all":
// the script's own window at larger interface sizes and on a desktop scaled to 200 %, the
// compact window and the smallest window the launcher allows. A width of 0 keeps the
// script's own window.
struct SweepSize {
    std::string_view name;
    int width, height;
    float zoom;
    float desktopScale;
};
constexpr SweepSize kSweep[] = {
    {"150", 0, 0, 1.5f, 1.0f},
    {"175", 0, 0, 1.75f, 1.0f},
    {"200", 0, 0, 2.0f, 1.0f},
    {"x2", 0, 0, 1.0f, 2.0f},
    {"compact", 1024, 640, 1.0f, 1.0f},
    {"compact-150", 1024, 640, 1.5f, 1.0f},
    {"compact-200", 1024, 640, 2.0f, 1.0f},
    {"small", 960, 600, 1.0f, 1.0f},
    {"small-150", 960, 600, 1.5f, 1.0f},
    {"small-200", 960, 600, 2.0f, 1.0f},
};

// "all-warn" shows what the audits find at the other sizes without failing on it; a list of
// their names ("150,175,x2") sweeps those alone, so a long sweep can run in parts.
bool sweepAllSizes() {
    const char* sizes = std::getenv("ZG_UI_SCRIPT_SIZES");
    return sizes && *sizes;
}

bool sweepOnlyWarns() {
    const char* sizes = std::getenv("ZG_UI_SCRIPT_SIZES");
    return sizes && std::string_view(sizes) == "all-warn";
}

bool sweepsEverySize() {
    const std::string_view sizes = std::getenv("ZG_UI_SCRIPT_SIZES") ? std::getenv("ZG_UI_SCRIPT_SIZES") : "";
    return sizes == "all" || sizes == "all-warn";
}

// The names a list of sizes gives ("150,175,x2"), in its order.
std::vector<std::string_view> listedSweepSizes() {
    const std::string_view sizes = std::getenv("ZG_UI_SCRIPT_SIZES") ? std::getenv("ZG_UI_SCRIPT_SIZES") : "";
    std::vector<std::string_view> names;
    for (std::size_t at = 0; !sweepsEverySize() && at < sizes.size();) {
        const std::size_t comma = std::min(sizes.find(',', at), sizes.size());
        names.push_back(sizes.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

bool sweepGoesTo(std::string_view name) { return sweepsEverySize() || std::ranges::count(listedSweepSizes(), name) > 0; }

// A listed name that is no size of the sweep, which would leave that size unchecked.
std::optional<std::string> unknownSweepSize() {
    for (const std::string_view name : listedSweepSizes())
        if (std::ranges::none_of(kSweep, [&](const SweepSize& size) { return size.name == name; }))
            return std::string(name);
    return std::nullopt;
}

// "shots/home.png" at size "150" is "shots/home@150.png".
std::filesystem::path pictureAtSize(const std::filesystem::path& picture, std::string_view size) {
    std::filesystem::path out = picture;
    out.replace_filename(picture.stem().string() + "@" + std::string(size) + picture.extension().string());
    return out;
}

// One run of a script: the line counter and what the commands share.
class Runner {
public:
    Runner(zui::App& app, const std::filesystem::path& script, const std::function<void(const std::string&)>& navigate,
           const std::filesystem::path& failureShot)
        : app_(app), script_(script), navigate_(navigate), failureShot_(failureShot) {}

    int run(std::istream& in) {
        app_.window->show();
        const zui::WindowInfo info = app_.window->info();
        const float scale = info.scale > 0 ? info.scale : 1.0f;
        ownWidth_ = static_cast<int>(std::lround(static_cast<float>(info.width) / scale));
        ownHeight_ = static_cast<int>(std::lround(static_cast<float>(info.height) / scale));
        ownScale_ = scale;
        ownZoom_ = app_.zoom;
        // Cleared by a quit event, as in the run loop.
        app_.running = true;
        std::string raw;
        while (std::getline(in, raw)) {
            ++line_;
            auto parsed = parseUiScriptLine(raw);
            if (!parsed) continue;
            echo(*parsed);
            noteScreenBeforeAction(*parsed);
            auto failure = execute(*parsed);
            if (!app_.running) {
                log(LogLevel::Info, "uiscript", "quit requested during line %d; the script ends there", line_);
                return kUiScriptPassed;
            }
            if (failure) return reportFailure(*failure);
        }
        std::printf("UI script passed (%d lines)\n", line_);
        std::fflush(stdout);
        return kUiScriptPassed;
    }

private:
    using Failure = std::optional<std::string>;

    void echo(const UiScriptLine& l) const {
        // What goes into a masked or secret field never reaches the test output.
        const bool hide = (l.command == "type" || l.command == "keys") && editingHiddenField(*app_.ui);
        std::printf("  %-12s %s\n", l.command.c_str(), hide ? "(hidden)" : l.argument.c_str());
        std::fflush(stdout);
    }

    // What the screen held before the last step that acts (not a wait or a look): a wait met at
    // once by a text that was there already waited for nothing that step brought about.
    void noteScreenBeforeAction(const UiScriptLine& l) {
        const std::string& c = l.command;
        if (c == "wait" || c == "wait-for" || c == "wait-gone" || c.starts_with("expect")) return;
        textsBeforeAction_ = app_.ui->collectText();
        actionLine_ = line_;
    }

    // ", already there before line N" when the last action found `text` on screen already.
    std::string alreadyBeforeAction(const std::string& text, bool present) const {
        const bool before = std::ranges::any_of(textsBeforeAction_,
                                                [&](const std::string& t) { return t.find(text) != std::string::npos; });
        if (actionLine_ == 0 || before != present) return "";
        return ", as before line " + std::to_string(actionLine_);
    }

    int reportFailure(const std::string& message) {
        log(LogLevel::Error, "uiscript", "line %d: %s", line_, message.c_str());
        std::printf("FAIL line %d: %s\n", line_, message.c_str());
        std::fflush(stdout);
        (void)app_.screenshot(failureShot_);
        return kUiScriptFailed;
    }

    Failure execute(const UiScriptLine& l) {
        keepHeld();
        const std::string& c = l.command;
        const std::string& a = l.argument;
        if (c == "route") {
            navigate_(a);
            settle(app_, kSettleRouteMs);
        } else if (c == "press" || c == "press-last" || c == "press-gamepad") {
            return press(a, c == "press-last", c == "press-gamepad");
        } else if (c == "mouse") {
            float x = 0, y = 0;
            if (std::sscanf(a.c_str(), "%f %f", &x, &y) != 2) return "mouse needs <x> <y>";
            zui::InputEvent e;
            e.type = zui::EventType::MouseMove;
            e.x = x;
            e.y = y;
            inject(app_, e);
            settle(app_, kSettleInputMs);
        } else if (c == "key") {
            zui::InputEvent e;
            e.type = zui::EventType::KeyDown;
            std::string_view name = a;
            while (true) {
                if (name.starts_with("Ctrl+")) {
                    e.ctrl = 1;
                    name.remove_prefix(5);
                } else if (name.starts_with("Shift+")) {
                    e.shift = 1;
                    name.remove_prefix(6);
                } else {
                    break;
                }
            }
            const auto it = std::ranges::find(kKeys, name, &KeyName::name);
            if (it == std::end(kKeys)) return "unknown key " + a;
            e.key = it->key;
            inject(app_, e);
            settle(app_, kSettleInputMs);
        } else if (c == "sizes") {
            // "sizes off" keeps the rest of the script (until "sizes on") at its own size:
            // for steps that race a clock, such as a playing trailer.
            if (a != "on" && a != "off") return "sizes needs on or off";
            sweepPaused_ = a == "off";
        } else if (c == "keys") {
            typeOnKeyboard(a);
            settle(app_, kSettleInputMs);
        } else if (c == "keys-answered") {
            // "keys-answered FIELD REQUEST": what only the server knows at that moment (a
            // two-step code) is typed as `keys` types.
            const std::size_t space = a.find(' ');
            if (space == std::string::npos) return "keys-answered needs <field> <server request>";
            std::string typed;
            if (auto failed = askServerFor(a.substr(space + 1), a.substr(0, space), typed)) return failed;
            typeOnKeyboard(typed);
            settle(app_, kSettleInputMs);
        } else if (c == "pad") {
            const auto it = std::ranges::find(kPads, std::string_view(a), &PadName::name);
            if (it == std::end(kPads)) return "unknown pad button " + a;
            zui::InputEvent e;
            e.type = zui::EventType::PadButtonDown;
            e.padButton = it->button;
            inject(app_, e);
            e.type = zui::EventType::PadButtonUp;
            inject(app_, e);
            settle(app_, kSettleInputMs);
        } else if (c == "type") {
            if (app_.ui->editingId.empty()) return "no text field is being edited";
            app_.ui->insertText(a);
            app_.pump(10);
        } else if (c == "wait") {
            settle(app_, toMilliseconds(leadingNumber(a)));
        } else if (c == "wait-for") {
            bool firstLook = true;
            if (!waitUntil([&] {
                    // A wait met at its first look waited for nothing: when the script means a
                    // change there, it went on before the change, and only a fast machine passes.
                    if (!firstLook) return screenHasText(*app_.ui, a);
                    firstLook = false;
                    const auto holding = screenTextHolding(*app_.ui, a);
                    if (holding)
                        log(LogLevel::Info, "uiscript", "line %d: %s was on screen at once (in %s%s)", line_,
                            quoted(a).c_str(), quoted(*holding).c_str(), alreadyBeforeAction(a, true).c_str());
                    return holding.has_value();
                }, waitSeconds(kWaitTextSeconds)))
                return "timed out waiting for " + quoted(a);
        } else if (c == "wait-gone") {
            bool firstLook = true;
            if (!waitUntil([&] {
                    const bool gone = !screenHasText(*app_.ui, a);
                    if (firstLook && gone)
                        log(LogLevel::Info, "uiscript", "line %d: %s was off screen at once%s", line_, quoted(a).c_str(),
                            alreadyBeforeAction(a, false).c_str());
                    firstLook = false;
                    return gone;
                }, waitSeconds(kWaitTextSeconds)))
                return quoted(a) + " did not disappear";
        } else if (c == "expect") {
            app_.pump(20);
            if (!screenHasText(*app_.ui, a)) return "expected " + quoted(a) + " on screen";
        } else if (c == "expect-not") {
            app_.pump(20);
            if (screenHasText(*app_.ui, a)) return "did not expect " + quoted(a) + " on screen";
        } else if (c == "expect-focus") {
            return lookOnceAtRest([&] { return focusProblem(*app_.ui, a); }, waitSeconds(kWaitTextSeconds));
        } else if (c == "expect-shown") {
            return lookOnceAtRest([&] { return shownProblem(*app_.ui, a); }, waitSeconds(kWaitTextSeconds));
        } else if (c == "window") {
            return resizeWindow(a);
        } else if (c == "hold-timers") {
            holdTimers();
        } else if (c == "resume-timers") {
            resumeTimers();
        } else if (c == "expect-on" || c == "expect-off") {
            return expectSwitch(a, c == "expect-on");
        } else if (c == "scroll") {
            app_.pump(10);
            const float y = a == "bottom" ? -1.0f : static_cast<float>(leadingNumber(a));
            (void)app_.ui->scrollLargestTo(y);
            app_.pump(20);
        } else if (c == "measure") {
            measure(std::max(leadingNumber(a), kShortestMeasure));
        } else if (c == "audit") {
            if (auto failed = audit(a, "")) return failed;
            return atOtherSizes([&](std::string_view size) {
                return audit(sweepOnlyWarns() ? "warn" : a, size);
            });
        } else if (c == "server") {
            return askServer(a);
        } else if (c == "screenshot") {
            app_.pump(60);
            if (auto written = app_.screenshot(std::filesystem::path(a)); !written)
                return "screenshot: " + written.error().message;
            if (sweepAllSizes() && !sweepPaused_) {
                const std::string strictness = sweepOnlyWarns() ? "warn" : "";
                if (auto failed = audit(strictness, "")) return failed;
                return atOtherSizes([&](std::string_view size) -> Failure {
                    if (auto failed = audit(strictness, size)) return failed;
                    if (auto written = app_.screenshot(pictureAtSize(a, size)); !written)
                        return "screenshot: " + written.error().message;
                    return std::nullopt;
                });
            }
        } else {
            return "unknown command " + c;
        }
        return std::nullopt;
    }

    // What is on screen for a while (notices above all) stays while the script looks at it,
    // however slowly the machine runs: from `hold-timers` to `resume-timers` every timer,
    // also one armed meanwhile, is put off, and resumes with the time it had left.
    void holdTimers() {
        if (heldAtMs_ >= 0) return;
        heldAtMs_ = zui::App::nowMs();
        keepHeld();
    }

    void keepHeld() {
        if (heldAtMs_ < 0) return;
        const double now = zui::App::nowMs();
        for (auto& t : app_.ui->timers)
            if (t.dueMs < heldAtMs_ + kHeldTimerMs / 2) t.dueMs = std::max(t.dueMs - now, 0.0) + heldAtMs_ + kHeldTimerMs;
    }

    void resumeTimers() {
        if (heldAtMs_ < 0) return;
        const double now = zui::App::nowMs();
        for (auto& t : app_.ui->timers)
            if (t.dueMs >= heldAtMs_ + kHeldTimerMs / 2) t.dueMs = t.dueMs - heldAtMs_ - kHeldTimerMs + now;
        heldAtMs_ = -1;
        app_.ui->redrawRequested = true;
    }

    bool waitUntil(const std::function<bool()>& predicate, double seconds) {
        return pumpUntil(app_, [&] {
            keepHeld();
            return !app_.running || predicate();
        }, seconds);
    }

    // For a check of what the last steps should have brought about: it holds once the window
    // shows it, and fails as soon as the window is at rest without it (nothing left could
    // bring it), or at the line's bound while something stays in motion. Empty when it held.
    Failure lookOnceAtRest(const std::function<std::string()>& problem, double seconds) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(toMilliseconds(seconds));
        while (true) {
            app_.pump(kFramesPerStep);
            keepHeld();
            if (!app_.running) return std::nullopt;
            // Rest is judged before the look: whatever the look then finds stays so.
            const double untilMs = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
            const bool rest = uiScriptWindowAtRest(app_, untilMs);
            const std::string found = problem();
            if (found.empty()) return std::nullopt;
            if (rest) return found + " (the window is at rest: nothing left could change it)";
            if (Clock::now() >= deadline) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPredicateSleepMs));
        }
    }

    // Types as a keyboard does: a key press for every character, and the character's text
    // only while the window takes text input, as the window system delivers it.
    void typeOnKeyboard(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            if (const zui::Key key = keyOfCharacter(text[i]); key != zui::Key::None) {
                zui::InputEvent press;
                press.type = zui::EventType::KeyDown;
                press.key = key;
                inject(app_, press);
            }
            if (app_.window->textInputActive()) {
                zui::InputEvent typed;
                typed.type = zui::EventType::Text;
                typed.text = std::string(text.substr(i, end - i));
                inject(app_, typed);
            }
            app_.pump(1);
            i = end;
        }
    }

    Failure expectSwitch(const std::string& label, bool on) {
        app_.pump(20);
        for (const auto& e : app_.ui->elements()) {
            if (e.role != zui::Role::Switch || e.label != label) continue;
            const zui::Node* n = app_.ui->find(e.id);
            if (n && n->checked == on) return std::nullopt;
            return "switch " + quoted(label) + " is " + (on ? "off" : "on");
        }
        return "no switch labelled " + quoted(label);
    }

    // The test's platform server does the request while the window waits; frames go on after.
    Failure askServer(const std::string& request) {
        const std::string answer = askUiScriptServer(uiScriptServerSocket(), request, kServerAnswerMs);
        std::printf("  server: %s\n", answer.c_str());
        std::fflush(stdout);
        app_.pump(4);
        if (answer.rfind("ok", 0) != 0) return "server " + request + ": " + answer;
        return std::nullopt;
    }

    // The string `field` of the JSON the server answers ("ok STATUS {...}") to the request.
    Failure askServerFor(const std::string& request, const std::string& field, std::string& value) {
        const std::string answer = askUiScriptServer(uiScriptServerSocket(), request, kServerAnswerMs);
        app_.pump(4);
        if (answer.rfind("ok", 0) != 0) return "server " + request + ": " + answer;
        const std::size_t body = answer.find('{');
        const nlohmann::json parsed =
            body == std::string::npos ? nlohmann::json() : nlohmann::json::parse(answer.substr(body), nullptr, false);
        if (!parsed.is_object() || !parsed.contains(field) || !parsed[field].is_string())
            return "server " + request + ": no text " + quoted(field) + " in " + answer;
        value = parsed[field].get<std::string>();
        return std::nullopt;
    }

    Failure press(const std::string& label, bool fromLast, bool gamepad) {
        std::string chosen;
        const auto match = [&] {
            chosen.clear();
            auto elements = app_.ui->elements();
            if (fromLast) std::ranges::reverse(elements);
            const auto eligible = [&](const zui::UiElement& e) {
                const zui::Node* n = app_.ui->find(e.id);
                return n && n->focusable && !n->disabled;
            };
            for (const auto& e : elements)
                if (e.label == label && eligible(e)) {
                    chosen = e.id;
                    return true;
                }
            for (const auto& e : elements)
                if ((label.empty() || e.label.find(label) != std::string::npos) && eligible(e)) {
                    chosen = e.id;
                    return true;
                }
            return false;
        };
        if (!waitUntil(match, waitSeconds(kPressSearchSeconds)) || chosen.empty())
            return "no enabled element labelled " + quoted(label);
        if (!app_.ui->editingId.empty()) app_.ui->stopEditing();
        app_.ui->focus(chosen);
        app_.pump(10);
        zui::InputEvent e;
        if (gamepad) {
            e.type = zui::EventType::PadButtonDown;
            e.padButton = zui::PadButton::A;
        } else {
            e.type = zui::EventType::KeyDown;
            e.key = zui::Key::Enter;
        }
        inject(app_, e);
        settle(app_, kSettlePressMs);
        return std::nullopt;
    }

    void measure(double seconds) {
        const std::uint64_t frames = app_.frameCount;
        const double cpu = processCpuSeconds();
        const auto start = Clock::now();
        const int timer = app_.ui->after(seconds, [this] { app_.running = false; });
        app_.run();
        // A quit ends the window early; the timer must not stop a later loop, and the script
        // goes on with its next line.
        app_.ui->cancelTimer(timer);
        app_.running = true;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto drawn = app_.frameCount - frames;
        const double used = processCpuSeconds() - cpu;
        std::printf("  measure: %.2f s, frames %llu (%.1f fps), cpu %.1f%%\n", elapsed,
                    static_cast<unsigned long long>(drawn), elapsed > 0 ? drawn / elapsed : 0.0,
                    elapsed > 0 ? used / elapsed * 100.0 : 0.0);
        std::fflush(stdout);
    }

    // Runs the step at each other size of the sweep (when asked for), then returns to the
    // script's own size; the first failure ends it.
    Failure atOtherSizes(const std::function<Failure(std::string_view)>& step) {
        if (!sweepAllSizes() || sweepPaused_) return std::nullopt;
        if (const auto unknown = unknownSweepSize()) return "ZG_UI_SCRIPT_SIZES names no size of the sweep: " + quoted(*unknown);
        Failure failure;
        for (const SweepSize& size : kSweep) {
            if (!sweepGoesTo(size.name)) continue;
            failure = resize(size.width ? size.width : ownWidth_, size.height ? size.height : ownHeight_, size.zoom,
                             size.desktopScale);
            if (!failure) failure = step(size.name);
            if (failure) break;
        }
        if (Failure back = resize(ownWidth_, ownHeight_, ownZoom_, ownScale_); back && !failure) failure = back;
        return failure;
    }

    // The interface has taken the window's size: it came with the window's Resized event.
    bool laidOutAtWindowSize() const {
        const zui::WindowInfo now = app_.window->info();
        return app_.ui->width == now.width && app_.ui->height == now.height;
    }

    Failure resize(int width, int height, float zoom, float desktopScale) {
        const zui::WindowInfo before = app_.window->info();
        if (app_.window->resizeAtDesktopScale(width, height, desktopScale)) {
            // The window system answers with the new size a moment later (held to the screen,
            // it may not be the size asked for), and the interface takes it from that answer.
            const auto taken = [&] {
                const zui::WindowInfo now = app_.window->info();
                return (now.width != before.width || now.height != before.height) && laidOutAtWindowSize();
            };
            if (!waitUntil(taken, waitSeconds(kWaitTextSeconds)))
                return "the window was not given the sweep's size " + std::to_string(width) + "x" + std::to_string(height) +
                       " at desktop scale " + std::to_string(desktopScale);
        }
        // Through the interface-size setting, as a user changes it: the focused control is
        // brought back into view.
        app_.setZoom(zoom);
        app_.pump(60);
        return std::nullopt;
    }

    // "window 1366x768" sizes the window as a user resizing it to that size does (in desktop
    // units), and goes on once the window system has given it that size and the interface
    // has taken it; the interface size stays as it is, and so does the focus.
    Failure resizeWindow(const std::string& argument) {
        const std::size_t x = argument.find('x');
        const auto width = x == std::string::npos ? std::nullopt : parseUint64(std::string_view(argument).substr(0, x));
        const auto height = x == std::string::npos ? std::nullopt : parseUint64(std::string_view(argument).substr(x + 1));
        if (!width || !height || *width < 1 || *height < 1 || *width > kLargestWindow || *height > kLargestWindow)
            return "window needs <width>x<height> between 1 and " + std::to_string(kLargestWindow) +
                   ", such as 1366x768, not " + quoted(argument);
        const int w = static_cast<int>(*width), h = static_cast<int>(*height);
        (void)app_.window->resize(w, h);
        // The pixels the window has at that size, at whatever scale the desktop has.
        const auto pixels = [&](int units) {
            const float scale = app_.window->info().scale;
            return static_cast<int>(std::lround(static_cast<float>(units) * (scale > 0 ? scale : 1.0f)));
        };
        const auto taken = [&] {
            const zui::WindowInfo now = app_.window->info();
            return now.width == pixels(w) && now.height == pixels(h) && laidOutAtWindowSize();
        };
        if (!waitUntil(taken, waitSeconds(kWaitTextSeconds))) {
            const zui::WindowInfo now = app_.window->info();
            return "window " + argument + " was not taken: asked for " + std::to_string(pixels(w)) + "x" +
                   std::to_string(pixels(h)) + " pixels, the window has " + std::to_string(now.width) + "x" +
                   std::to_string(now.height) + " and the interface lays out " + std::to_string(app_.ui->width) + "x" +
                   std::to_string(app_.ui->height);
        }
        // The sizes the sweep tries come back to this one.
        ownWidth_ = w;
        ownHeight_ = h;
        return std::nullopt;
    }

    Failure audit(const std::string& argument, std::string_view size) {
        app_.pump(30);
        const auto issues = app_.ui->audit();
        std::FILE* file = nullptr;
        if (const char* name = std::getenv("ZG_UI_AUDIT_LOG"); name && *name) file = std::fopen(name, "ab");
        const std::string scriptName = escapeField(script_.string());
        for (const auto& issue : issues) {
            const std::string other = issue.otherId.empty() ? "" : " with [" + issue.otherId + "]";
            std::printf("  AUDIT %-15s \"%s\" at %.0f,%.0f %.0fx%.0f  [%s]%s\n", issue.kind.c_str(), issue.text.c_str(),
                        issue.rect.x, issue.rect.y, issue.rect.w, issue.rect.h, issue.id.c_str(), other.c_str());
            if (file) {
                std::fprintf(file, "%s:%d\t%s\t%s\t%s", scriptName.c_str(), line_, escapeField(issue.kind).c_str(),
                             escapeField(issue.text).c_str(), escapeField(issue.id).c_str());
                if (!issue.otherId.empty()) std::fprintf(file, "\t%s", escapeField(issue.otherId).c_str());
                std::fputc('\n', file);
            }
        }
        if (file) std::fclose(file);
        if (size.empty()) std::printf("  audit: %zu issue(s)\n", issues.size());
        else std::printf("  audit at %.*s: %zu issue(s)\n", int(size.size()), size.data(), issues.size());
        std::fflush(stdout);
        if (!issues.empty() && argument != "warn")
            return "layout audit found " + std::to_string(issues.size()) + " issue(s)" +
                   (size.empty() ? std::string() : " at size " + std::string(size));
        return std::nullopt;
    }

    zui::App& app_;
    const std::filesystem::path& script_;
    const std::function<void(const std::string&)>& navigate_;
    const std::filesystem::path& failureShot_;
    int line_ = 0;
    std::vector<std::string> textsBeforeAction_;
    int actionLine_ = 0;
    double heldAtMs_ = -1;
    int ownWidth_ = 0, ownHeight_ = 0;
    float ownScale_ = 1.0f, ownZoom_ = 1.0f;
    bool sweepPaused_ = false;
};

} // namespace

namespace {

std::string where(const zui::Rect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f,%.0f %.0fx%.0f", r.x, r.y, r.w, r.h);
    return std::string(text);
}

// Still gliding: the place a scroll container is heading for is the one that counts.
bool stillScrolling(zui::Ui& ui, const zui::Node* node) {
    for (const zui::Node* a = node->parent; a; a = a->parent) {
        const zui::NodeState* st = zui::isScroll(a->style.overflow) ? ui.findState(a->id) : nullptr;
        if (st && (st->scrollY != st->targetScrollY || st->scrollX != st->targetScrollX)) return true;
    }
    return false;
}

bool whollyShown(zui::Ui& ui, const zui::Node* node) {
    const zui::Rect box = ui.screenRect(node);
    // The part of the screen its containers show, from layout space back to the screen.
    const zui::Rect clip = ui.visibleRect(node);
    const zui::Rect seen = zui::intersect(
        box, zui::Rect{clip.x - node->rect.x + box.x, clip.y - node->rect.y + box.y, clip.w, clip.h});
    return seen.w + 0.5f >= box.w && seen.h + 0.5f >= box.h;
}

void collectTextNodes(const zui::Node* n, std::string_view text, std::vector<const zui::Node*>& out) {
    if (n->kind == zui::NodeKind::Text && n->text.find(text) != std::string::npos) out.push_back(n);
    for (const auto& c : n->children) collectTextNodes(c.get(), text, out);
}

// A notice shown over a text (or over `box` about it), other than the notice the text
// belongs to. Each notice of a stack counts on its own: a stack may show in two places.
std::optional<zui::Rect> noticeOver(zui::Ui& ui, const zui::Node* node, std::optional<zui::Rect> box = std::nullopt) {
    auto over = [&](const zui::Node* cover) -> std::optional<zui::Rect> {
        for (const zui::Node* a = node; a; a = a->parent)
            if (a == cover) return std::nullopt;
        const zui::Rect both = zui::intersect(box ? *box : ui.screenRect(node), ui.screenRect(cover));
        if (both.w > 0.5f && both.h > 0.5f) return ui.screenRect(cover);
        return std::nullopt;
    };
    for (const std::string& id : ui.focusCovers) {
        const zui::Node* cover = ui.find(id);
        if (!cover || cover->opacity <= 0.01f) continue;
        if (cover->children.empty()) {
            if (auto at = over(cover)) return at;
            continue;
        }
        for (const auto& notice : cover->children)
            if (notice->opacity > 0.01f)
                if (auto at = over(notice.get())) return at;
    }
    return std::nullopt;
}

} // namespace

std::string shownProblem(zui::Ui& ui, std::string_view text) {
    std::vector<const zui::Node*> found;
    collectTextNodes(ui.root.get(), text, found);
    collectTextNodes(ui.overlay.get(), text, found);
    if (found.empty()) {
        // A field draws what it holds itself: it is found by its label, and read with its
        // ring while it holds the focus.
        for (const auto& e : ui.elements()) {
            const zui::Node* n = e.role == zui::Role::TextField ? ui.find(e.id) : nullptr;
            if (!n || e.label.find(text) == std::string::npos) continue;
            const zui::Rect box = ui.screenRect(n);
            if (stillScrolling(ui, n)) return "field \"" + e.label + "\" is still scrolling";
            if (!whollyShown(ui, n)) return "field \"" + e.label + "\" at " + where(box) + " is cut off";
            if (auto cover = noticeOver(ui, n, e.focused ? zui::withFocusRing(ui, box) : box))
                return "field \"" + e.label + "\" at " + where(box) + " lies under a notice at " + where(*cover);
            return {};
        }
        return "no text \"" + std::string(text) + "\" on screen";
    }
    std::string problem;
    for (const zui::Node* n : found) {
        if (stillScrolling(ui, n)) problem = "\"" + n->text + "\" is still scrolling";
        else if (!whollyShown(ui, n)) problem = "\"" + n->text + "\" at " + where(ui.screenRect(n)) + " is cut off";
        else if (auto cover = noticeOver(ui, n)) problem = "\"" + n->text + "\" at " + where(ui.screenRect(n)) + " lies under a notice at " + where(*cover);
        else return {};
    }
    return problem;
}

std::string focusProblem(zui::Ui& ui, std::string_view label) {
    const zui::Node* node = ui.focusId.empty() ? nullptr : ui.find(ui.focusId);
    if (!node) return "nothing is focused";
    std::string shown;
    for (const auto& e : ui.elements())
        if (e.focused) shown = e.label;
    if (shown.find(label) == std::string::npos)
        return "focus is on \"" + shown + "\" (" + ui.focusId + "), not \"" + std::string(label) + "\"";
    if (stillScrolling(ui, node)) return "focused \"" + shown + "\" is still scrolling into view";
    const zui::Rect box = ui.screenRect(node);
    if (!whollyShown(ui, node)) return "focused \"" + shown + "\" at " + where(box) + " is not wholly on screen";
    // Its ring is where the player looks for it: a notice over the ring hides it too.
    const zui::Rect ringed = zui::withFocusRing(ui, box);
    for (const zui::Rect& cover : ui.focusCoverRects()) {
        const zui::Rect overlap = zui::intersect(ringed, cover);
        if (overlap.w > 0 && overlap.h > 0)
            return "focused \"" + shown + "\" at " + where(box) + " lies under a notice at " + where(cover);
    }
    return {};
}

bool uiScriptWindowAtRest(zui::App& app, double forMs) {
    // The pools first: a task posts its answer before it counts as done, so an answer on its
    // way is either still running there or already queued for the window's thread.
    for (zg::ThreadPool* pool : {zg::ioPool(), zg::cpuPool()})
        if (pool && (pool->pending() > 0 || pool->active() > 0)) return false;
    if (!zg::mainQueue().empty() || app.uiBusy()) return false;
    zui::Ui& ui = *app.ui;
    if (ui.repeatDx != 0 || ui.repeatDy != 0) return false;
    for (const zui::Node* scroller : ui.scrollContainers) {
        const zui::NodeState* st = ui.findState(scroller->id);
        if (st && (st->scrollY != st->targetScrollY || st->scrollX != st->targetScrollX)) return false;
    }
    // A timer due only after the look's bound changes nothing the look sees; nor does the
    // caret's blink.
    const double now = ui.clock ? std::max(ui.nowMs, ui.clock()) : std::max(ui.nowMs, zui::App::nowMs());
    for (const zui::Timer& timer : ui.timers)
        if (timer.id != ui.blinkTimer && timer.dueMs < now + forMs) return false;
    return true;
}

bool pumpUntil(zui::App& app, const std::function<bool()>& predicate, double seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(toMilliseconds(seconds));
    while (Clock::now() < deadline) {
        app.pump(kFramesPerStep);
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPredicateSleepMs));
    }
    return predicate();
}

bool screenHasText(zui::Ui& ui, const std::string& text) { return screenTextHolding(ui, text).has_value(); }

std::optional<std::string> screenTextHolding(zui::Ui& ui, const std::string& text) {
    const auto texts = ui.collectText();
    if (texts.empty()) return std::nullopt;
    if (text.empty()) return texts.front();
    const auto it = std::ranges::find_if(texts, [&](const std::string& t) { return t.find(text) != std::string::npos; });
    if (it == texts.end()) return std::nullopt;
    return *it;
}

int runUiScript(zui::App& app, const std::filesystem::path& script,
                const std::function<void(const std::string&)>& navigate, const std::filesystem::path& failureScreenshot) {
    std::ifstream in(script);
    if (!in) {
        log(LogLevel::Error, "uiscript", "cannot open %s", script.string().c_str());
        return kUiScriptNotOpened;
    }
    if (!app.window || !app.ui) {
        log(LogLevel::Error, "uiscript", "line 0: the window is not ready");
        return kUiScriptFailed;
    }
    Runner runner(app, script, navigate, failureScreenshot);
    return runner.run(in);
}

} // namespace zg::app
