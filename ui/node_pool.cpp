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

NodeExtras const Node::kNoExtras{};

NodeExtras& Node::extras() {
    if (!extras_) extras_ = pool_ ? pool_->acquireExtras() : std::make_unique<NodeExtras>();
    return *extras_;
}

void NodeRecycler::operator()(Node* node) const {
    if (pool) pool->release(node);
    else delete node;
}

NodePool::~NodePool() {
    for (Node* node : free_) delete node;
    for (NodeExtras* extras : freeExtras_) delete extras;
}

NodePtr NodePool::acquire() {
    Node* node = nullptr;
    if (free_.empty()) {
        ++created_;
        node = new Node;
    } else {
        node = free_.back();
        free_.pop_back();
        reset(node);
    }
    node->pool_ = this;
    return NodePtr(node, NodeRecycler{this});
}

std::unique_ptr<NodeExtras> NodePool::acquireExtras() {
    if (freeExtras_.empty()) {
        ++extrasCreated_;
        return std::make_unique<NodeExtras>();
    }
    NodeExtras* extras = freeExtras_.back();
    freeExtras_.pop_back();
    return std::unique_ptr<NodeExtras>(extras);
}

void NodePool::release(Node* node) {
    if (!node) return;
    // The children first (their own owners bring them back here), and the extras with their
    // callbacks and captures. The rest is reset when the node is handed out again, while the
    // new tree writes it anyway: a large tree's nodes are then brought into the cache once
    // per rebuild, not twice.
    node->children.clear();
    if (NodeExtras* extras = node->extras_.release()) {
        std::destroy_at(extras);
        std::construct_at(extras);
        if (freeExtras_.size() < kMaxFree) freeExtras_.push_back(extras);
        else delete extras;
    }
    if (free_.size() >= kMaxFree) {
        delete node;
        return;
    }
    free_.push_back(node);
}

void NodePool::reset(Node* node) {
    // Everything goes to its default; only the buffers' room stays.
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
}

} // namespace zui
