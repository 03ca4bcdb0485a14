#include "ui/node_pool.h"

#include "ui/node.h"

#include <memory>
#include <string>
#include <utility>

namespace zui {
namespace {

// Beyond this many idle nodes (several large screens' worth) released ones are freed.
constexpr std::size_t kMaxFree = 1u << 17;

// Moves a buffer out and empties it, keeping its room.
template <class T>
T emptied(T& buffer) {
    T held = std::move(buffer);
    held.clear();
    return held;
}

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
    auto children = emptied(node->children);
    auto id = emptied(node->id);
    auto text = emptied(node->text);
    auto lines = emptied(node->lines);
    // Made again in place: assigning a fresh Node would build a second one and copy it over.
    std::destroy_at(node);
    std::construct_at(node);
    node->children = std::move(children);
    node->id = std::move(id);
    node->text = std::move(text);
    node->lines = std::move(lines);
    if (free_.size() >= kMaxFree) {
        delete node;
        return;
    }
    free_.push_back(node);
}

} // namespace zui
