#pragma once
// Nodes kept between rebuilds. A rebuild replaces the whole tree; without reuse every node
// (and its path id, text and child list) would be freed and allocated again each time. A
// released node goes back to its pool with its buffers' room kept, and the next tree takes
// it from there.
#include <cstddef>
#include <memory>
#include <vector>

namespace zui {

struct Node;
struct NodeExtras;
class NodePool;

// Hands a node back to its pool when its owner lets it go; with no pool it deletes it.
struct NodeRecycler {
    NodePool* pool = nullptr;
    void operator()(Node* node) const;
};

using NodePtr = std::unique_ptr<Node, NodeRecycler>;

// UI thread only. Must outlive every node it handed out.
class NodePool {
public:
    NodePool() = default;
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // A node in its default state (as Node{} would be).
    NodePtr acquire();
    // Keeps `node` for a later acquire, which hands it out in its default state; its children
    // come back with it, and its extras go back to the pool's own store of them.
    void release(Node* node);
    // Extras in their default state, for a node of this pool that writes its first one.
    std::unique_ptr<NodeExtras> acquireExtras();

    std::size_t freeCount() const { return free_.size(); }
    // Nodes made (not reused) since the pool began.
    std::size_t created() const { return created_; }
    // Node extras made (not reused) since the pool began.
    std::size_t extrasCreated() const { return extrasCreated_; }

private:
    static void reset(Node* node);

    std::vector<Node*> free_;
    std::vector<NodeExtras*> freeExtras_;
    std::size_t created_ = 0;
    std::size_t extrasCreated_ = 0;
};

} // namespace zui
