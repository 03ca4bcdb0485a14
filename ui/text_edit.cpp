// Editing the bound text of one field at a time: caret, keys, clipboard, limits.
#include <algorithm>

#include "ui/ui.h"
#include "ui/window.h"

namespace zui {

namespace {

// Counted in bytes of UTF-8, not characters, and used when a field's own maxLength is 0.
constexpr std::size_t kDefaultMaxLength = 1024;

// UTF-8 bytes after the first of a character have the form 10xxxxxx. Caret moves and deletions
// skip them so the caret never stops inside a character.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t limitOf(Node const* n) {
    std::size_t const limit = n->extrasOrEmpty().maxLength;
    return limit > 0 ? limit : kDefaultMaxLength;
}

// Called last by each edit. The callback is run from a copy, which stays alive even if the call
// replaces the node or its extras, and n is not touched afterwards.
void changed(Ui& ui, Node* n) {
    if (n->extrasOrEmpty().onChange) {
        auto cb = n->extrasOrEmpty().onChange;
        cb();
    }
    ui.rebuildRequested = true;
}

} // namespace

// Does nothing unless the node exists, is editable and has a bound string. The caret starts behind
// the last byte of the text.
void Ui::startEditing(std::string_view id) {
    Node* n = find(id);
    if (!n || !n->editable || !n->extrasOrEmpty().value) return;
    editingId.assign(id);
    state(id).caret = n->extrasOrEmpty().value->size();
    window.startTextInput();
    textInputOn_ = true;
    caretVisible = true;
    scheduleBlink();
    // The hook hears about the start only in gamepad mode, while stopEditing reports the end in
    // whatever mode is then current.
    if (inputMode == InputMode::Gamepad && textInputHook) textInputHook(editingId, true);
    redrawRequested = true;
}

void Ui::stopEditing() {
    if (editingId.empty()) return;
    // The id is kept for the hook, since editingId has to be empty before syncTextInput looks at
    // it. Text input then stays on only if the focused field takes typing.
    std::string const id = editingId;
    editingId.clear();
    syncTextInput();
    if (blinkTimer != 0) {
        cancelTimer(blinkTimer);
        blinkTimer = 0;
    }
    if (textInputHook) {
        auto hook = textInputHook;
        hook(id, false);
    }
    redrawRequested = true;
}

bool Ui::focusTakesTyping() const {
    if (focusId.empty()) return false;
    Node const* n = find(focusId);
    return n && n->editable && n->extrasOrEmpty().value && !n->disabled;
}

// textInputOn_ remembers what the window was last told, so the window is called only when the
// answer changes.
void Ui::syncTextInput() {
    bool const wanted = !editingId.empty() || focusTakesTyping();
    if (wanted == textInputOn_) return;
    textInputOn_ = wanted;
    if (wanted) window.startTextInput();
    else window.stopTextInput();
}

void Ui::insertText(std::string_view text) {
    Node* n = editingId.empty() ? nullptr : find(editingId);
    if (!n || !n->extrasOrEmpty().value) return;
    std::string& v = *n->extrasOrEmpty().value;
    NodeState& st = state(editingId);
    // The bound string belongs to the program and may have become shorter since the last key, so
    // the stored caret is clamped before use.
    st.caret = std::min<std::uint64_t>(st.caret, v.size());
    // A text that would pass the limit is refused whole, never cut to fit.
    if (v.size() + text.size() > limitOf(n)) return;
    v.insert(static_cast<std::size_t>(st.caret), text);
    st.caret += text.size();
    caretVisible = true;
    changed(*this, n);
}

// Removes one whole character before the caret. For "aé" (bytes 61 C3 A9) with the caret at 3,
// start goes from 2 back to 1 over the continuation byte, two bytes are erased and the caret ends
// at 1.
void Ui::backspace() {
    Node* n = editingId.empty() ? nullptr : find(editingId);
    if (!n || !n->extrasOrEmpty().value) return;
    std::string& v = *n->extrasOrEmpty().value;
    NodeState& st = state(editingId);
    if (st.caret == 0 || v.empty()) return;
    std::size_t const end = std::min<std::size_t>(static_cast<std::size_t>(st.caret), v.size());
    if (end == 0) return;
    std::size_t start = end - 1;
    while (start > 0 && isContinuation(v[start])) --start;
    v.erase(start, end - start);
    st.caret = start;
    caretVisible = true;
    changed(*this, n);
}

void Ui::onEditingKey(InputEvent const& e) {
    Node* n = find(editingId);
    // A field that has vanished or lost its string counts as null. Keys that leave the field still
    // work then, and those that read or change the text are guarded by n.
    if (n && !n->extrasOrEmpty().value) n = nullptr;
    switch (e.key) {
    case Key::Up:
    case Key::Down:
        stopEditing();
        moveFocus(0, e.key == Key::Up ? -1 : 1);
        return;
    case Key::Left:
        if (n) {
            NodeState& st = state(editingId);
            // The caret is a byte offset. Left steps back one byte and on over continuation bytes,
            // Right does the same forwards, and both stay within 0 and the size.
            std::size_t c = std::min<std::size_t>(static_cast<std::size_t>(st.caret), n->extrasOrEmpty().value->size());
            if (c > 0) {
                --c;
                while (c > 0 && isContinuation((*n->extrasOrEmpty().value)[c])) --c;
            }
            st.caret = c;
        }
        caretVisible = true;
        redrawRequested = true;
        return;
    case Key::Right:
        if (n) {
            NodeState& st = state(editingId);
            std::string const& v = *n->extrasOrEmpty().value;
            std::size_t c = std::min<std::size_t>(static_cast<std::size_t>(st.caret), v.size());
            if (c < v.size()) {
                ++c;
                while (c < v.size() && isContinuation(v[c])) ++c;
            }
            st.caret = c;
        }
        caretVisible = true;
        redrawRequested = true;
        return;
    case Key::Home:
        state(editingId).caret = 0;
        redrawRequested = true;
        return;
    case Key::End:
        state(editingId).caret = n ? n->extrasOrEmpty().value->size() : 0;
        redrawRequested = true;
        return;
    case Key::Enter:
        if (n && n->extrasOrEmpty().onSubmit) {
            // With a submit callback, Enter leaves the field in editing; the callback decides what
            // follows. Without one, Enter ends editing.
            auto cb = n->extrasOrEmpty().onSubmit;
            cb();
        } else {
            stopEditing();
        }
        return;
    case Key::Escape: {
        // Copied before stopEditing, whose hook may run other code, so that n is not needed
        // afterwards.
        Callback const escape = n ? n->extrasOrEmpty().onBack : Callback{};
        stopEditing();
        if (escape) escape();
        return;
    }
    case Key::Backspace:
        if (n) backspace();
        return;
    case Key::Delete:
        if (n) {
            std::string& v = *n->extrasOrEmpty().value;
            NodeState& st = state(editingId);
            std::size_t const c = std::min<std::size_t>(static_cast<std::size_t>(st.caret), v.size());
            st.caret = c;
            if (c < v.size()) {
                // The caret stays put while the character after it goes, continuation bytes
                // included. At the end of the text nothing is erased and no change is reported.
                std::size_t end = c + 1;
                while (end < v.size() && isContinuation(v[end])) ++end;
                v.erase(c, end - c);
                changed(*this, n);
            }
        }
        return;
    case Key::Tab:
        stopEditing();
        tabFocus(e.shift != 0);
        return;
    case Key::C:
        // There is no selection: the whole value is copied. A password field never puts its text
        // on the clipboard.
        if (e.ctrl && n && !n->password) window.setClipboardText(*n->extrasOrEmpty().value);
        return;
    case Key::V:
        // Pasting obeys the same limit as typing: with 1020 of 1024 bytes used, a five-byte paste
        // adds nothing.
        if (e.ctrl) insertText(window.clipboardText());
        return;
    case Key::Plus:
    case Key::Minus:
    case Key::Zero:
        // A field leaves these keys alone, so the interface size follows them while one is
        // edited too: the sign-in form, where a player first wants it larger, opens in one.
        if (e.ctrl && commandHook)
            commandHook(e.key == Key::Plus ? "zoom_in" : e.key == Key::Minus ? "zoom_out" : "zoom_reset");
        return;
    default: return;
    }
}

} // namespace zui
