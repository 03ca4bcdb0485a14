// Cut-text detection and the choice of a node's tooltip text and subject.
#include "ui/ui.h"

namespace zui {

namespace {

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string squeezed(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!asciiSpace(c)) out.push_back(c);
    return out;
}

bool contains(Rect const& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

} // namespace

// Compares the laid-out lines with the text after dropping whitespace from both, so a mere wrap is
// no cut: "Save all" on two lines joins to "Saveall" and matches. It needs a finished layout,
// since visible text without lines counts as cut.
bool Ui::isTextCut(Node const* n) const {
    if (!n || n->kind != NodeKind::Text || n->text.empty()) return false;
    std::string joined;
    for (auto const& l : n->lines) joined += squeezed(l.text);
    return joined != squeezed(n->text);
}

// Walks children last to first and before their parent, so the match latest in tree order wins.
Node* Ui::findCutText(Node* n, float x, float y) const {
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
        if (Node* hit = findCutText(it->get(), x, y)) return hit;
    if (n->kind == NodeKind::Text && n->ellipsisOk && isTextCut(n) && contains(screenRect(n), x, y)) return n;
    return nullptr;
}

Node* Ui::findCutTextWith(Node* n, std::string const* wanted) const {
    if (n->kind == NodeKind::Text && isTextCut(n) && (!wanted || n->text == *wanted)) return n;
    for (auto& c : n->children)
        if (Node* hit = findCutTextWith(c.get(), wanted)) return hit;
    return nullptr;
}

std::string Ui::tooltipText(Node const* n) const {
    if (!n) return {};
    NodeExtras const& extras = n->extrasOrEmpty();
    if (!extras.tooltip.empty()) return extras.tooltip;
    if (!extras.fullText.empty()) {
        // Searching from the parent lets a sibling that shows the same string count. The full text
        // is offered only while such a text is cut.
        Node* scope = n->parent ? n->parent : const_cast<Node*>(n);
        if (findCutTextWith(scope, &extras.fullText)) return extras.fullText;
    }
    if (n->focusable || n->clickable) {
        if (isTextCut(n)) return n->text;
        for (auto& c : n->children)
            if (Node* cut = findCutTextWith(c.get(), nullptr)) return cut->text;
        return {};
    }
    return {};
}

void Ui::updateTooltipSubject(Node* hit) {
    if (hit && !tooltipText(hit).empty()) {
        // The hovered node's own tip outranks cut text, and the wait starts over when the subject
        // changes.
        if (!tipTextId.empty()) {
            tipTextId.clear();
            tooltipSinceMs = nowMs;
            redrawRequested = true;
        }
        return;
    }
    Node* cut = findCutText(overlay.get(), pointerX, pointerY);
    if (!cut) cut = findCutText(root.get(), pointerX, pointerY);
    // The same id keeps its start time, so moving within one text does not restart the wait.
    if (cut && cut->id != tipTextId) {
        tipTextId = cut->id;
        tooltipSinceMs = nowMs;
        // Due 50 ms after drawTooltip's 600 ms wait ends, so the tip appears even if the pointer
        // lies still.
        after(0.65, [this] { redrawRequested = true; });
        redrawRequested = true;
    } else if (!cut && !tipTextId.empty()) {
        tipTextId.clear();
        tooltipSinceMs = nowMs;
        redrawRequested = true;
    }
}

} // namespace zui
