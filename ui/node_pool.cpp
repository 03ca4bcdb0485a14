#include "ui/node_pool.h"

#include "ui/node.h"

#include <string>
#include <utility>

namespace zui {
namespace {

// Beyond this many idle nodes (several large screens' worth) released ones are freed.
constexpr std::size_t kMaxFree = 1u << 17;

// Takes a buffer out before the reset and gives it back empty, keeping its room.
template <class T>
struct Kept {
    T& slot;
    T held;
    explicit Kept(T& s) : slot(s), held(std::move(s)) { held.clear(); }
    void restore() { slot = std::move(held); }
};

} // namespace

void NodeRecycler::operator()(Node* node) const {
    if (pool) pool->release(node);
    else delete node;
}

NodePool::~NodePool() {
    for (Node* node : free_) delete node;
}

NodePtr NodePool::acquire() {
    if (free_.empty()) {
        ++created_;
        return NodePtr(new Node, NodeRecycler{this});
    }
    Node* node = free_.back();
    free_.pop_back();
    return NodePtr(node, NodeRecycler{this});
}

void NodePool::release(Node* node) {
    if (!node) return;
    // The children first (their own owners bring them back here), then everything else goes
    // to its default, callbacks and their captures included; only the buffers' room stays.
    node->children.clear();
    Kept children(node->children);
    Kept id(node->id);
    Kept text(node->text);
    Kept lines(node->lines);
    *node = Node{};
    children.restore();
    id.restore();
    text.restore();
    lines.restore();
    if (free_.size() >= kMaxFree) {
        delete node;
        return;
    }
    free_.push_back(node);
}

} // namespace zui
