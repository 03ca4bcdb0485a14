#pragma once
// The UI script runner: drives the launcher's own window from a plain-text script for
// automated UI tests. It pumps the frames itself and puts input straight into zui::Ui.
#include "app/ui_script_line.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zui {
class App;
class Ui;
} // namespace zui

namespace zg::app {

enum UiScriptResult : int { kUiScriptPassed = 0, kUiScriptFailed = 1, kUiScriptNotOpened = 2 };

// Runs the script on the main thread; the result is a UiScriptResult.
int runUiScript(zui::App& app, const std::filesystem::path& script,
                const std::function<void(const std::string&)>& navigate, const std::filesystem::path& failureScreenshot);

// Pumps frames until the predicate holds or the time is up; the predicate's last answer.
bool pumpUntil(zui::App& app, const std::function<bool()>& predicate, double seconds);

// Nothing is left that could change the window within the next `forMs`: no task running or
// waiting on the pools or for the window's thread, no rebuild, layout, redraw, animation,
// key repeat or scroll in motion, and no timer due by then but the caret's blink. What
// other threads or the window system still bring (a realtime event, a game's output, a
// window resized from outside) is not counted.
bool uiScriptWindowAtRest(zui::App& app, double forMs);

// Empty when the focused node's label holds `label`, its scrolling has come to rest, it is
// wholly on screen and no notice covers it; otherwise what is wrong, for the failure line.
std::string focusProblem(zui::Ui& ui, std::string_view label);

// Empty when a text holding `text` has come to rest wholly on screen, under no notice but
// its own; otherwise what is wrong with the last one found.
std::string shownProblem(zui::Ui& ui, std::string_view text);

// Whether the text appears in any text or accessible label of the current tree.
bool screenHasText(zui::Ui& ui, const std::string& text);

// The first text or accessible label of the current tree that holds `text`, if any.
std::optional<std::string> screenTextHolding(zui::Ui& ui, const std::string& text);

} // namespace zg::app
