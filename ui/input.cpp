// Input dispatch: pointer, wheel, keys, text and gamepad events become hover, press,
// clicks, scrolling, focus moves, editing and command strings.
#include <cmath>
#include <string_view>

#include "ui/ui.h"
#include "ui/window.h"

namespace zui {

namespace {

constexpr double kRepeatFirstMs = 400;
constexpr double kRepeatNextMs = 110;
constexpr float kStickDeadZone = 0.55f;
constexpr float kScrollStickDeadZone = 0.3f;

// The commands that take the player to another page. Under a modal they would change the page
// behind it while it stays up, its question now about something no longer in view (an
// uninstall answered from another page), so they wait until it is closed; Back closes it.
bool leavesThePage(std::string_view command) {
    return command == "search" || command == "next_section" || command == "prev_section" ||
           command == "notifications" || command == "menu";
}

// Hands a command to the application, unless it would change the page under an open modal.
void emitCommand(Ui const& ui, std::string_view command) {
    if (!ui.commandHook) return;
    if (leavesThePage(command) && ui.activeModal()) return;
    ui.commandHook(command);
}

} // namespace

void Ui::setMode(InputMode mode) {
    if (inputMode == mode) return;
    inputMode = mode;
    redrawRequested = true;
    if (focusId.empty()) ensureFocus();
}

void Ui::handle(InputEvent const& e, double now) {
    nowMs = now;
    switch (e.type) {
    case EventType::FocusLost:
        hoverId.clear();
        repeatDx = repeatDy = 0;
        redrawRequested = true;
        noteWindowSeen(windowShown, !window.focusFollowsFront());
        break;
    case EventType::FocusGained:
        redrawRequested = true;
        noteWindowSeen(windowShown, true);
        break;
    case EventType::Hidden: noteWindowSeen(false, windowInFront); break;
    case EventType::Shown:
        redrawRequested = true;
        noteWindowSeen(true, windowInFront);
        break;
    case EventType::MouseMove: onMouseMove(e); break;
    case EventType::MouseDown: onMouseDown(e); break;
    case EventType::MouseUp: onMouseUp(e); break;
    case EventType::Wheel: {
        Node* hit = hitTest(e.x, e.y, 1);
        float dy = -e.wheelY * 72 * scale;
        float dx = -e.wheelX * 60 * scale;
        if (!hit) {
            hit = root.get();
            dx = 0;
        }
        scrollBy(hit, dx, dy);
        break;
    }
    case EventType::Text:
        // Typing into the field that holds the focus edits it, as if it had been opened
        // first; pads never send text, so the on-screen keyboard's road is unchanged.
        if (editingId.empty() && focusTakesTyping()) startEditing(focusId);
        if (!editingId.empty()) insertText(e.text);
        break;
    case EventType::KeyDown: onKeyDown(e); break;
    case EventType::PadButtonDown: onPadButtonDown(e); break;
    case EventType::PadButtonUp:
        if (e.padButton == PadButton::DpadUp || e.padButton == PadButton::DpadDown || e.padButton == PadButton::DpadLeft ||
            e.padButton == PadButton::DpadRight)
            repeatDx = repeatDy = 0;
        break;
    case EventType::PadAxisMotion: onPadAxis(e); break;
    default: break;
    }
    syncTextInput();
}

void Ui::onMouseMove(InputEvent const& e) {
    if (!e.pointerStill && std::fabs(e.x - pointerX) + std::fabs(e.y - pointerY) > 2 && inputMode != InputMode::Pointer) {
        inputMode = InputMode::Pointer;
        redrawRequested = true;
    }
    pointerX = e.x;
    pointerY = e.y;
    hoverAt(e.x, e.y);
}

void Ui::hoverAt(float x, float y) {
    Node* hit = hitTest(x, y, 0);
    updateTooltipSubject(hit);
    std::string const id = hit ? hit->id : std::string();
    if (id != hoverId) {
        hoverId = id;
        redrawRequested = true;
        tooltipSinceMs = nowMs;
        if (hit && !tooltipText(hit).empty()) after(0.65, [this] { redrawRequested = true; });
        CursorKind cursor = CursorKind::Arrow;
        if (hit) cursor = hit->editable ? CursorKind::Text : static_cast<CursorKind>(hit->cursor);
        window.setCursor(cursor);
    }
}

void Ui::onMouseDown(InputEvent const& e) {
    if (inputMode != InputMode::Pointer) {
        inputMode = InputMode::Pointer;
        redrawRequested = true;
    }
    Node* hit = hitTest(e.x, e.y, 0);
    pressedId = hit ? hit->id : std::string();
    if (hit && (hit->focusable || hit->editable)) {
        setFocus(hit);
        if (hit->editable && e.button == 1) {
            startEditing(hit->id);
            redrawRequested = true;
            // A field without a bound value cannot be edited; the field edited before
            // must not keep receiving the typing then.
            if (editingId == hit->id) return;
        }
    }
    if (!editingId.empty() && (!hit || hit->id != editingId)) stopEditing();
    redrawRequested = true;
}

void Ui::onMouseUp(InputEvent const& e) {
    Node* hit = hitTest(e.x, e.y, 0);
    if (hit && !pressedId.empty() && hit->id == pressedId && !hit->disabled) {
        if (e.button == 3 && hit->extrasOrEmpty().onSecondary) {
            auto cb = hit->extrasOrEmpty().onSecondary;
            cb();
        } else if (e.button == 1 && hit->extrasOrEmpty().onClick && !hit->editable) {
            auto cb = hit->extrasOrEmpty().onClick;
            cb();
        }
    }
    pressedId.clear();
    redrawRequested = true;
}

void Ui::onKeyDown(InputEvent const& e) {
    setMode(InputMode::Keyboard);
    if (!editingId.empty()) {
        onEditingKey(e);
        return;
    }
    // Backspace on a field that holds the focus edits it, as typing there does: going back
    // from it would throw away what was typed.
    if (e.key == Key::Backspace && focusTakesTyping()) {
        startEditing(focusId);
        backspace();
        return;
    }
    if (routeKey(e)) return;
    auto command = [this](std::string_view c) { emitCommand(*this, c); };
    switch (e.key) {
    case Key::Up: moveFocus(0, -1); break;
    case Key::Down: moveFocus(0, 1); break;
    case Key::Left: moveFocus(-1, 0); break;
    case Key::Right: moveFocus(1, 0); break;
    case Key::Enter:
    case Key::Space:
        if (!e.repeat) activate();
        break;
    case Key::Escape:
    case Key::Backspace: back(); break;
    case Key::Tab: tabFocus(e.shift != 0); break;
    case Key::PageUp:
    case Key::PageDown: {
        Node* target = focusId.empty() ? nullptr : find(focusId);
        if (!target) target = root.get();
        float const page = 0.8f * static_cast<float>(height);
        scrollBy(target, 0, e.key == Key::PageUp ? -page : page);
        break;
    }
    case Key::F:
        if (e.ctrl) command("search");
        break;
    case Key::L:
        if (e.ctrl) command("next_section");
        break;
    case Key::F1: command("debug"); break;
    case Key::F5: command("refresh"); break;
    case Key::F11: command("fullscreen"); break;
    case Key::F12: command("screenshot"); break;
    case Key::Plus:
        if (e.ctrl) command("zoom_in");
        break;
    case Key::Minus:
        if (e.ctrl) command("zoom_out");
        break;
    case Key::Zero:
        if (e.ctrl) command("zoom_reset");
        break;
    default: break;
    }
}

void Ui::holdDirection(int dx, int dy) {
    repeatDx = dx;
    repeatDy = dy;
}

void Ui::onPadButtonDown(InputEvent const& e) {
    setMode(InputMode::Gamepad);
    PadButton button = e.padButton;
    if (swapConfirmBack) {
        if (button == PadButton::A) button = PadButton::B;
        else if (button == PadButton::B) button = PadButton::A;
    }
    InputEvent routed = e;
    routed.padButton = button;
    if (routeKey(routed)) return;
    auto command = [this](std::string_view c) { emitCommand(*this, c); };
    auto dpad = [this](int dx, int dy) {
        holdDirection(dx, dy);
        moveFocus(dx, dy);
        nextRepeatMs = nowMs + kRepeatFirstMs;
    };
    switch (button) {
    case PadButton::A: activate(); break;
    case PadButton::B: back(); break;
    case PadButton::X: {
        Node* f = focusId.empty() ? nullptr : find(focusId);
        if (f && f->extrasOrEmpty().onSecondary) {
            auto cb = f->extrasOrEmpty().onSecondary;
            cb();
        }
        break;
    }
    case PadButton::Y: command("search"); break;
    case PadButton::View: command("notifications"); break;
    case PadButton::Menu: command("menu"); break;
    case PadButton::LB: command("prev_section"); break;
    case PadButton::RB: command("next_section"); break;
    case PadButton::DpadUp: dpad(0, -1); break;
    case PadButton::DpadDown: dpad(0, 1); break;
    case PadButton::DpadLeft: dpad(-1, 0); break;
    case PadButton::DpadRight: dpad(1, 0); break;
    default: break;
    }
}

void Ui::onPadAxis(InputEvent const& e) {
    if (e.padAxis == PadAxis::LeftX || e.padAxis == PadAxis::LeftY) {
        if (e.padAxis == PadAxis::LeftX) stickX = e.axisValue;
        else stickY = e.axisValue;
        float const x = stickX, y = stickY;
        int dx = 0, dy = 0;
        if (std::fabs(x) > kStickDeadZone && std::fabs(x) >= std::fabs(y)) dx = x > 0 ? 1 : -1;
        else if (std::fabs(y) > kStickDeadZone) dy = y > 0 ? 1 : -1;
        else {
            repeatDx = repeatDy = 0;
            return;
        }
        if (dx == repeatDx && dy == repeatDy) return;
        holdDirection(dx, dy);
        setMode(InputMode::Gamepad);
        navigate(dx, dy);
        nextRepeatMs = nowMs + kRepeatFirstMs;
    } else if (e.padAxis == PadAxis::RightY) {
        if (std::fabs(e.axisValue) > kScrollStickDeadZone) {
            Node* target = focusId.empty() ? nullptr : find(focusId);
            if (!target) target = root.get();
            scrollBy(target, 0, 40 * scale * e.axisValue);
        }
    }
}

void Ui::repeatStep(double now) {
    if ((repeatDx == 0 && repeatDy == 0) || now < nextRepeatMs) return;
    navigate(repeatDx, repeatDy);
    nextRepeatMs = now + kRepeatNextMs;
}

void Ui::navigate(int dx, int dy) {
    InputEvent synthetic{};
    synthetic.type = EventType::PadButtonDown;
    if (dx < 0) synthetic.padButton = PadButton::DpadLeft;
    else if (dx > 0) synthetic.padButton = PadButton::DpadRight;
    else synthetic.padButton = dy >= 0 ? PadButton::DpadDown : PadButton::DpadUp;
    if (routeKey(synthetic)) return;
    moveFocus(dx, dy);
}

bool Ui::back() {
    if (!editingId.empty()) {
        Node const* edited = find(editingId);
        Callback const escape = edited ? edited->extrasOrEmpty().onBack : Callback{};
        stopEditing();
        if (escape) escape();
        return true;
    }
    if (Node* m = activeModal(); m && m->extrasOrEmpty().onBack) {
        auto cb = m->extrasOrEmpty().onBack;
        cb();
        return true;
    }
    for (Node* n = focusId.empty() ? nullptr : find(focusId); n; n = n->parent) {
        if (n->extrasOrEmpty().onBack) {
            auto cb = n->extrasOrEmpty().onBack;
            cb();
            return true;
        }
    }
    if (commandHook) commandHook("back");
    return false;
}

void Ui::activate() {
    Node* f = focusId.empty() ? nullptr : find(focusId);
    if (!f || f->disabled) return;
    if (f->editable) {
        startEditing(f->id);
    } else if (f->extrasOrEmpty().onClick) {
        state(f->id).press = 1.0f;
        auto cb = f->extrasOrEmpty().onClick;
        cb();
    }
    redrawRequested = true;
}

} // namespace zui
