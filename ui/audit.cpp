// Read-only introspection for automated UI tests: layout audit, on-screen texts and
// interactive elements. What sensitive fields (masked text, codes, secrets) hold never
// appears; their labels do, so a script can find them.
#include <cmath>
#include <limits>

#include "ui/audit_layout.h"
#include "ui/ui.h"

namespace zui {

namespace {

// Stands for an open side of a clip: a comparison against it never finds anything cut off.
constexpr float kInf = std::numeric_limits<float>::infinity();

using Clip = detail::AuditClip;

// Plain range tests depend on no locale and accept bytes past ASCII, which simply match none of
// them.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Groups of 8-4-4-4-12 hex digits put the dashes at indexes 8, 13, 18 and 23; either letter case
// passes.
bool isUuid(std::string_view w) {
    if (w.size() != 36) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        bool const dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? w[i] != '-' : !isHex(w[i])) return false;
    }
    return true;
}

// Tells an internal key or id from prose. Brackets, quotes and closing punctuation come off first,
// so "(user_name)," is judged as "user_name" and counts, while "hello" has no separator and does
// not.
bool isRawWord(std::string_view w) {
    while (!w.empty() && std::string_view("([{\"'").find(w.front()) != std::string_view::npos) w.remove_prefix(1);
    while (!w.empty() && std::string_view(")]}\"',.:;!?").find(w.back()) != std::string_view::npos) w.remove_suffix(1);
    if (w.size() < 3 || w.find('@') != std::string_view::npos) return false;
    if (w.find('/') != std::string_view::npos || w.find('\\') != std::string_view::npos) return false;
    // Must come before the character loop below, which refuses a dash and would turn every UUID
    // away.
    if (isUuid(w)) return true;
    bool const underscore = w.find('_') != std::string_view::npos;
    bool const dot = w.find('.') != std::string_view::npos;
    if (!underscore && !dot) return false;
    bool lower = false;
    // Capitals are let through only beside an underscore and with no dot: "Max_size" counts,
    // "Node.js" does not. "MAX_SIZE" gets through the loop but fails next for want of a lowercase
    // letter.
    for (char c : w) {
        if (isLower(c)) lower = true;
        else if (isDigit(c) || c == '.' || c == '_') {
        } else if (isUpper(c) && underscore && !dot) {
        } else return false;
    }
    if (!lower) return false;
    auto edge = [](char c) { return c == '.' || c == '_'; };
    if (edge(w.front()) || edge(w.back())) return false;
    if (!underscore) {
        // Letters with dots between them ("e.g", "i.e") are an abbreviation, not a key.
        bool longSegment = false;
        std::size_t start = 0;
        // Each part between dots must start with a lowercase letter, and at least one must be
        // longer than one character. "menu.title" passes; "v1.2" fails at the part "2", and
        // "a..bc" at its empty middle part.
        while (true) {
            std::size_t const d = w.find('.', start);
            std::string_view seg = w.substr(start, d == std::string_view::npos ? std::string_view::npos : d - start);
            if (seg.empty() || !isLower(seg.front())) return false;
            longSegment = longSegment || seg.size() > 1;
            if (d == std::string_view::npos) break;
            start = d + 1;
        }
        if (!longSegment) return false;
    }
    return true;
}

bool hasRawWord(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\n' && text[j] != '\t') ++j;
        // The test j > i drops the empty word left when the text ends in spaces.
        if (j > i && isRawWord(text.substr(i, j - i))) return true;
        i = j;
    }
    return false;
}

// A node whose text must never leave the screen: masked fields and anything marked
// sensitive (one-time codes, secrets), together with their subtrees.
bool hidesText(Node const* n) { return n->password || n->sensitive; }

// Lives for one audit. It writes to the same list as the layout checks, so findings of both kinds
// come out interleaved in walk order.
struct Auditor {
    Ui const& ui;
    std::vector<AuditIssue>& out;
    detail::LayoutAudit& layout;

    bool offeredOrInteractiveAbove(Node const* n, bool includeSelfTooltip) const {
        for (Node const* a = n; a; a = a->parent) {
            if (!a->extrasOrEmpty().tooltip.empty() && (includeSelfTooltip || a != n)) return true;
            if (a != n && (a->focusable || a->clickable)) return false;
        }
        return false;
    }

    // Checks a node against the clip its ancestors leave it, then hands its children a clip
    // narrowed by its own overflow. A node that is all but transparent is dropped with its whole
    // subtree.
    void walk(Node const* n, Clip clip) {
        if (n->opacity <= 0.01f) return;
        bool const hidden = hidesText(n);
        Rect const r = ui.screenRect(n);
        auto issue = [&](char const* kind, std::string const& text) { out.push_back({kind, n->id, text, r}); };
        if (!hidden && n->kind == NodeKind::Text && !n->text.empty() && r.w > 0) {
            if (ui.isTextCut(n) && !n->ellipsisOk) {
                bool offered = false;
                // The tooltip is tested before the stop at a control, so the nearest control's own
                // tooltip still counts as offering the full text, but one further out does not.
                for (Node const* a = n; a; a = a->parent) {
                    if (!a->extrasOrEmpty().tooltip.empty()) {
                        offered = true;
                        break;
                    }
                    if (a != n && (a->focusable || a->clickable)) break;
                }
                if (!offered) issue("ellipsized", n->text);
            }
            if (!n->ellipsisOk && !n->rawIdOk && hasRawWord(n->text)) issue("raw-id", n->text);
            float const s = ui.scale;
            float const lh = ui.textMeasure.lineHeight(n->font, n->fontSize * s);
            // The line height is already measured at the scaled font size, so only the padding is
            // scaled here. At scale 1, three lines of 20 with 4 above and below need 68; a box 67
            // high passes, one 66 high is reported. Text without laid-out lines counts as one
            // line.
            float const needed = (n->style.padTop + n->style.padBottom) * s +
                                 lh * static_cast<float>(std::max<std::size_t>(1, n->lines.size()));
            if (needed > r.h + 1) issue("cut-vertically", n->text);
            // Only text that shows in part can be clipped; text wholly outside the clip is passed
            // over here.
            if (clip.left < r.x + r.w && r.x < clip.right && clip.top < r.y + r.h && r.y < clip.bottom) {
                if (r.x < clip.left - 1 || r.x + r.w > clip.right + 1) issue("clipped-x", n->text);
                if (r.y < clip.top - 1 || r.y + r.h > clip.bottom + 1) issue("clipped-y", n->text);
            }
        }
        NodeExtras const& field = n->extrasOrEmpty();
        // A placeholder matters only while the field is empty, so a field holding a value is not
        // measured.
        if (n->editable && field.value && field.value->empty() && !field.placeholder.empty() && !n->ellipsisOk) {
            float const s = ui.scale;
            float const pw = ui.textMeasure.width(field.placeholder, 0, n->fontSize * s);
            if (pw > r.w - (n->style.padLeft + n->style.padRight) * s + 1) {
                bool ok = false;
                for (Node const* a = n; a; a = a->parent) {
                    if (!a->extrasOrEmpty().tooltip.empty() || (a != n && (a->focusable || a->clickable))) {
                        ok = true;
                        break;
                    }
                }
                if (!ok) out.push_back({"placeholder-cut", n->id, field.placeholder, r});
            }
        }
        // A secret's own text never goes into a finding; its field still takes part.
        if (!hidden || n->kind != NodeKind::Text) layout.visit(n, r, clip);
        // Stops before the children, so nothing beneath a masked or sensitive node is checked or
        // quoted.
        if (hidden) return;
        Clip inner = clip;
        // A root without a parent keeps the clip it was given, whatever its overflow.
        if (n->parent) {
            auto narrowX = [&] {
                inner.left = std::max(r.x, clip.left);
                inner.right = std::min(r.x + r.w, clip.right);
            };
            auto narrowY = [&] {
                inner.top = std::max(r.y, clip.top);
                inner.bottom = std::min(r.y + r.h, clip.bottom);
            };
            // A scroll axis is opened entirely, dropping even outer bounds, since scrolling can
            // bring that content into view. In a ScrollY box at y 100 to 500, a text at y 700
            // raises no "clipped-y", yet its x is still held to the box.
            switch (n->style.overflow) {
            case Overflow::Clip: narrowX(); narrowY(); break;
            case Overflow::ScrollX: narrowY(); inner.left = -kInf; inner.right = kInf; break;
            case Overflow::ScrollY: narrowX(); inner.top = -kInf; inner.bottom = kInf; break;
            default: break;
            }
        }
        for (auto const& c : n->children) walk(c.get(), inner);
    }
};

} // namespace

// Walks the main tree and then each overlay entry against the full window, closing a layer after
// each one.
std::vector<AuditIssue> Ui::audit() const {
    std::vector<AuditIssue> out;
    Clip const viewport{0, static_cast<float>(width), 0, static_cast<float>(height)};
    detail::LayoutAudit layout{*this, out};
    Auditor a{*this, out, layout};
    a.walk(root.get(), viewport);
    // Compares what the walk gathered and empties those lists. Without this call, controls of the
    // page would be reported as overlapping a dialog above them.
    layout.endLayer();
    // Each entry of the overlay (a dialog, the toasts, a menu) is a layer of its own:
    // what one lays over another is stacked on purpose.
    for (auto const& entry : overlay->children) {
        a.walk(entry.get(), viewport);
        layout.endLayer();
    }
    // Works from the focus, the active modal and the notices rather than from the gathered marks,
    // so it can run once after the last layer.
    layout.checkNotices();
    return out;
}

// The stack takes the overlay before the root and the last child before the first, so the result
// is not in reading order.
std::vector<std::string> Ui::collectText() const {
    std::vector<std::string> out;
    std::vector<Node const*> stack{root.get(), overlay.get()};
    while (!stack.empty()) {
        Node const* n = stack.back();
        stack.pop_back();
        // What is not drawn is not read: a notice held back for want of room, a dropped column.
        if (n->opacity <= 0.01f) continue;
        NodeExtras const& extras = n->extrasOrEmpty();
        // A masked or secret field still says what it is; only what it holds stays out.
        if (hidesText(n)) {
            if (!extras.label.empty()) out.push_back(extras.label);
            continue;
        }
        if (n->kind == NodeKind::Text && !n->text.empty()) out.push_back(n->text);
        if (!extras.label.empty()) out.push_back(extras.label);
        // An editable field adds its current value, even an empty one; a field with no value set
        // adds nothing.
        if (n->editable && extras.value) out.push_back(*extras.value);
        for (auto const& c : n->children) stack.push_back(c.get());
    }
    return out;
}

// Lists nodes that can take focus or have a role, overlay first, each parent ahead of its
// children. Opacity plays no part here, unlike in collectText.
std::vector<UiElement> Ui::elements() const {
    std::vector<UiElement> out;
    // Each entry carries whether a sensitive ancestor hides its texts.
    std::vector<std::pair<Node const*, bool>> stack{{root.get(), false}, {overlay.get(), false}};
    while (!stack.empty()) {
        // Taken by value, because pop_back destroys the entry.
        auto const [n, hiddenAbove] = stack.back();
        stack.pop_back();
        bool const hidden = hiddenAbove || hidesText(n);
        // Children go on in reverse so the first is handled first, and before the skip below, so
        // elements inside plain containers are still reached.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back({it->get(), hidden});
        if (!n->focusable && n->role == Role::None) continue;
        UiElement e;
        e.id = n->id;
        // The node's own label wins, even on a hidden node; then its own text, then its first
        // direct Text child. A hidden node without a label is listed with an empty one.
        if (std::string const& label = n->extrasOrEmpty().label; !label.empty()) e.label = label;
        else if (hidden) {
        } else if (n->kind == NodeKind::Text) e.label = n->text;
        else
            for (auto const& c : n->children)
                if (c->kind == NodeKind::Text) {
                    // The search ends at the first Text child even when that one is hidden,
                    // leaving the label empty instead of borrowing a later sibling's text.
                    if (!hidesText(c.get())) e.label = c->text;
                    break;
                }
        e.role = n->role;
        e.rect = screenRect(n);
        e.focused = n->id == focusId;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace zui
