#pragma once
// The nodes of the current trees by path id: an open-addressing table whose keys are
// the nodes' own ids, so registering a node allocates nothing once the table is sized.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/node.h"

namespace zui {

class NodeIndex {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Forgets every entry and keeps the table's size.
    void clear();
    Node* find(std::string_view id) const;
    // A node with the same id as a registered one replaces it.
    void insert(Node* node);
    // Removes the entry of exactly this node (not of another node with its id).
    void erase(Node const* node);

private:
    enum : std::uint8_t { kEmpty = 0, kFull = 1, kErased = 2 };
    struct Slot {
        std::size_t hash = 0;
        Node* node = nullptr;
        std::uint8_t state = kEmpty;
    };
    static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }
    void grow();

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t erased_ = 0;
};

} // namespace zui
