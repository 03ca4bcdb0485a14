// Messages that must be read where they appear, such as a form's error under its last field:
// the player who pressed Enter in a field near the window's edge would otherwise see nothing
// happen, the error lying below the view.
#include <utility>

#include "ui/theme.h"
#include "ui/ui.h"

namespace zui {

namespace {

// What a message says: its texts in order, so a new sentence in the same place counts as new.
void appendTexts(Node const* n, std::string& out) {
    if (n->kind == NodeKind::Text) {
        out += n->text;
        out += '\n';
    }
    for (auto const& c : n->children) appendTexts(c.get(), out);
}

void collectMessages(Node const* n, std::vector<Node const*>& out) {
    if (n->revealsOnShow) {
        out.push_back(n);
        return;
    }
    for (auto const& c : n->children) collectMessages(c.get(), out);
}

Node const* scrollerOf(Node const* n) {
    for (Node const* a = n->parent; a; a = a->parent)
        if (isScroll(a->style.overflow)) return a;
    return nullptr;
}

// Whether the node, grown by `around` on every side, lies wholly inside each scroller around
// it once their scrolls come to rest.
bool restsInView(Ui const& ui, Node const* n, float around) {
    Rect r = ui.restingRect(n);
    r = Rect{r.x - around, r.y - around, r.w + 2 * around, r.h + 2 * around};
    constexpr float kRounding = 0.5f;
    for (Node const* a = n->parent; a; a = a->parent) {
        if (!isScroll(a->style.overflow)) continue;
        Rect const box = ui.restingRect(a);
        if (r.x < box.x - kRounding || r.y < box.y - kRounding || r.x + r.w > box.x + box.w + kRounding ||
            r.y + r.h > box.y + box.h + kRounding)
            return false;
    }
    return true;
}

} // namespace

void Ui::keepFocusInViewWith(std::vector<std::string> const& messages) {
    Node const* focused = focusId.empty() ? nullptr : find(focusId);
    if (!focused) return;
    Theme const& th = theme();
    float const ring = (th.focusRingOffset + th.focusRingWidth) * scale;
    if (restsInView(*this, focused, ring)) return;
    // Only what the messages moved: a focus in another scroller, or none, stays as it is.
    Node const* scroller = scrollerOf(focused);
    std::vector<Node const*> shown;
    bool sharesScroller = false;
    for (std::string const& id : messages) {
        Node const* m = find(id);
        if (!m || scrollerOf(m) != scroller) continue;
        sharesScroller = true;
        if (restsInView(*this, m, 0)) shown.push_back(m);
    }
    if (!sharesScroller) return;
    std::vector<std::pair<std::string, std::pair<float, float>>> before;
    for (Node const* c : scrollContainers) {
        NodeState const& st = state(c->id);
        before.emplace_back(c->id, std::pair{st.targetScrollX, st.targetScrollY});
    }
    scrollIntoView(focusId);
    // Where the two don't fit together the message is what the player must read.
    for (Node const* m : shown) {
        if (restsInView(*this, m, 0)) continue;
        for (auto const& [id, target] : before) {
            NodeState& st = state(id);
            st.targetScrollX = target.first;
            st.targetScrollY = target.second;
        }
        return;
    }
}

bool Ui::revealNewMessages(bool all) {
    std::vector<Node const*> messages;
    collectMessages(overlay.get(), messages);
    collectMessages(root.get(), messages);
    StringMap<std::string> said;
    std::vector<std::string> fresh;
    for (Node const* m : messages) {
        std::string text;
        appendTexts(m, text);
        auto const before = shownMessages_.find(m->id);
        // A message on a page or dialog that has just opened is read with the rest of it,
        // from its top; one that comes while the player is there is brought to them.
        Node const* scroller = scrollerOf(m);
        bool const news = all || before == shownMessages_.end() || before->second != text;
        if (news && scroller && shownScrollers_.contains(scroller->id)) fresh.push_back(m->id);
        said.emplace(m->id, std::move(text));
    }
    shownMessages_ = std::move(said);
    shownScrollers_.clear();
    for (Node const* c : scrollContainers) shownScrollers_.emplace(c->id, true);
    for (std::string const& id : fresh) scrollIntoView(id);
    // A message pushes what lies below it down, the focused control perhaps past the view's
    // edge: it comes back too, so the player still sees where Enter was pressed. (A new
    // interface size brings the focus back after this anyway.)
    if (!all) keepFocusInViewWith(fresh);
    return !fresh.empty();
}

} // namespace zui
