#include "ui/ui.h"

#include <algorithm>
#include <chrono>

#include "core/trace.h"
#include "ui/utf8.h"

namespace zui {

namespace {

NodePtr makeLayer(NodePool& pool, char const* id) {
    NodePtr n = pool.acquire();
    n->id = id;
    return n;
}

constexpr std::size_t kStateCollectThreshold = 4096;
constexpr std::uint64_t kStateKeepBuilds = 64;

} // namespace

Ui::Ui(Renderer& r, Fonts& f, ImageCache& i, Window& w)
    : renderer(r), fonts(f), images(i), window(w), textMeasure(fontsMeasure(f)), clock(&zg::traceMs) {
    root = makeLayer(nodePool, "root");
    overlay = makeLayer(nodePool, "overlay");
}

Ui::~Ui() {
    // Pending timers are dropped without running; trees and hooks go with the members.
    timers.clear();
}

std::string Ui::childPath(std::string_view localId) const {
    std::string path;
    writeChildPath(path, localId);
    return path;
}

void Ui::writeChildPath(std::string& path, std::string_view localId) const {
    std::string_view parent = idStack.empty() ? std::string_view("root") : std::string_view(idStack.back());
    path.clear();
    path.reserve(parent.size() + 1 + localId.size());
    path.append(parent);
    path.push_back('/');
    path.append(localId);
}

Node* Ui::addNode(std::string_view id, Style const& style, NodeKind kind) {
    NodePtr owned = nodePool.acquire();
    Node* n = owned.get();
    n->kind = kind;
    // Written into the id the pooled node already holds: its room is reused, not replaced.
    writeChildPath(n->id, id);
    n->style = style;
    n->parent = current;
    if (current) current->children.push_back(std::move(owned));
    else {
        // Used outside a build before the first rebuild: there is nowhere to attach.
        root->children.push_back(std::move(owned));
        n->parent = root.get();
    }
    registerNode(n);
    return n;
}

void Ui::registerNode(Node* n) { ids.insert(n); }

Node* Ui::begin(std::string_view id, Style const& style) {
    Node* n = addNode(id, style, NodeKind::Box);
    current = n;
    idStack.push_back(n->id);
    return n;
}

void Ui::end() {
    if (!idStack.empty()) idStack.pop_back();
    if (current && current->parent) current = current->parent;
}

Node* Ui::box(std::string_view id, Style const& style) {
    Node* n = begin(id, style);
    end();
    return n;
}

Node* Ui::text(std::string_view id, std::string_view text, float size, int font, Color color, int maxLines) {
    Style st;
    st.align = Align::Start;
    Node* n = box(id, st);
    n->kind = NodeKind::Text;
    n->text.assign(text);
    n->fontSize = size;
    n->font = static_cast<std::uint8_t>(font);
    n->textColor = color;
    n->maxLines = maxLines;
    n->role = Role::Text;
    return n;
}

Node* Ui::icon(std::string_view id, int codePoint, float size, Color color) {
    Node* n = box(id, {});
    n->kind = NodeKind::Icon;
    n->text = encodeUtf8(static_cast<std::uint32_t>(codePoint));
    n->font = 4;
    n->fontSize = size;
    n->textColor = color;
    return n;
}

Node* Ui::image(std::string_view id, std::string source, Style const& style, float radius, bool contain) {
    Node* n = box(id, style);
    n->kind = NodeKind::Image;
    n->extras().imageSource = std::move(source);
    n->radius = radius;
    n->contain = contain;
    n->role = Role::Image;
    return n;
}

Node* Ui::canvas(std::string_view id, Style const& style, DrawFn draw) {
    Node* n = box(id, style);
    n->kind = NodeKind::Canvas;
    n->extras().draw = std::move(draw);
    return n;
}

Node* Ui::virtualGrid(std::string_view id, Style const& style, GridSpec const& spec, int count,
                      std::function<void(int)> buildItem) {
    Node* n = box(id, style);
    n->kind = NodeKind::Grid;
    n->extras().grid = spec;
    n->extras().itemCount = count < 0 ? 0 : count;
    n->extras().buildItem = std::move(buildItem);
    n->role = Role::Grid;
    return n;
}

void Ui::beginOverlay() {
    overlayReturn_ = current;
    current = overlay.get();
    idStack.push_back("overlay");
}

void Ui::endOverlay() {
    if (!idStack.empty()) idStack.pop_back();
    current = overlayReturn_ ? overlayReturn_ : root.get();
    overlayReturn_ = nullptr;
}

Node* Ui::find(std::string_view id) const { return ids.find(id); }

void Ui::unregisterSubtree(Node* node) {
    if (!node) return;
    ids.erase(node);
    for (auto& c : node->children) unregisterSubtree(c.get());
}

void Ui::buildGridItems(Node* grid, int first, int last, int kept) {
    if (kept >= first && kept <= last) kept = -1;
    if (NodeExtras const& built = grid->extrasOrEmpty();
        first != built.builtFirst || last != built.builtLast || kept != built.builtKept) {
        for (auto& c : grid->children) unregisterSubtree(c.get());
        grid->children.clear();
    } else if ((last < first && kept < 0) || !grid->children.empty()) {
        return;
    }
    NodeExtras& extras = grid->extras();
    extras.builtFirst = first;
    extras.builtLast = last;
    extras.builtKept = kept;
    if (!extras.buildItem || (last < first && kept < 0)) return;
    Node* savedCurrent = current;
    std::vector<std::string_view> savedStack;
    savedStack.swap(idStack);
    current = grid;
    idStack.push_back(grid->id);
    auto const buildOne = [&](int i) {
        std::string local = "i" + std::to_string(i);
        begin(local, {});
        extras.buildItem(i);
        // An unbalanced item must not leak into the next one.
        current = grid;
        idStack.resize(1);
    };
    // In index order, so Tab meets the kept item where it lies in the grid.
    if (kept >= 0 && kept < first) buildOne(kept);
    for (int i = first; i <= last; ++i) buildOne(i);
    if (kept > last) buildOne(kept);
    current = savedCurrent;
    idStack.swap(savedStack);
}

double Ui::rebuild() {
    auto const start = std::chrono::steady_clock::now();
    ++generation;
    ids.clear();
    // The old trees go back to the pool first, so the new ones are made of their nodes.
    root.reset();
    overlay.reset();
    root = makeLayer(nodePool, "root");
    root->style.fill();
    registerNode(root.get());
    overlay = makeLayer(nodePool, "overlay");
    overlay->passThrough = true;
    scrollContainers.clear();
    grids.clear();
    widthReaders.clear();
    focusCovers.clear();
    movableNotices.clear();
    noticesHeldLast.clear();
    current = root.get();
    idStack.assign(1, "root");
    overlayReturn_ = nullptr;
    if (buildHook) buildHook(*this);
    current = root.get();
    idStack.assign(1, "root");
    overlayReturn_ = nullptr;
    if (states.size() > kStateCollectThreshold) {
        std::erase_if(states, [&](auto const& kv) { return kv.second.lastUsedBuild + kStateKeepBuilds < generation; });
    }
    ++builds;
    auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    buildMs = static_cast<double>(ns) / 1e6;
    return buildMs;
}

void Ui::setViewport(int w, int h, float s) {
    if (w == width && h == height && s == scale) return;
    width = w;
    height = h;
    scale = s;
    layoutDirty = true;
    // The full notice may fit the new window.
    if (compactNotices || noticeWidth > 0) {
        compactNotices = false;
        noticeWidth = 0;
        rebuildRequested = true;
    }
    // A player on the keys or the pad is where the focus is: a smaller window must not leave
    // it out of view, so it is brought back into view, as a zoom does. With the pointer the
    // scroll positions stay, except that a virtual grid deals its items into new columns and
    // rows: a focused tile moves far from where the view is, and comes back into view too.
    Node const* focused = focusId.empty() ? nullptr : find(focusId);
    if (!focused) return;
    if (inputMode != InputMode::Pointer) {
        revealFocusPending_ = true;
        return;
    }
    for (Node const* a = focused->parent; a; a = a->parent)
        if (a->kind == NodeKind::Grid) {
            revealFocusPending_ = true;
            break;
        }
}

NodeState& Ui::state(std::string_view id) {
    auto it = states.find(id);
    if (it == states.end()) {
        it = states.emplace(std::string(id), NodeState{}).first;
        it->second.createdMs = nowMs;
    }
    it->second.lastUsedBuild = generation;
    return it->second;
}

float Ui::builtWidth() {
    if (!current) return 0;
    NodeState& st = state(current->id);
    if (std::ranges::find(widthReaders, current->id) == widthReaders.end()) widthReaders.push_back(current->id);
    return st.laidOutWidth;
}

NodeState const* Ui::findState(std::string_view id) const {
    auto it = states.find(id);
    return it == states.end() ? nullptr : &it->second;
}

std::int32_t& Ui::intValue(std::string_view key) {
    auto it = intState.find(key);
    if (it == intState.end()) it = intState.emplace(std::string(key), 0).first;
    return it->second;
}

} // namespace zui
