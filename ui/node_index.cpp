/*
 * Finds, adds and removes nodes by linear probing: each search starts at the id's hash masked to
 * the table's power-of-two size and steps on, wrapping round, to its entry or an empty slot.
 * Growing before an insert keeps at least half the slots empty, which is what ends those loops.
 * Keys are read through the stored pointers, so a registered node must stay alive with its id
 * unchanged.
 */
#include "ui/node_index.h"

#include <algorithm>

namespace zui {

void NodeIndex::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
    erased_ = 0;
}

Node* NodeIndex::find(std::string_view id) const {
    if (slots_.empty()) return nullptr;
    std::size_t const mask = slots_.size() - 1;
    std::size_t const h = hashOf(id);
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot const& s = slots_[i];
        if (s.state == kEmpty) return nullptr;
        if (s.state == kFull && s.hash == h && s.node->id == id) return s.node;
    }
}

void NodeIndex::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    // The size may stay as it is, only shedding erased slots: 10 live and 22 erased of 64 bring
    // insert here (33 * 2 = 66), yet 11 * 2 = 22 still fits 64.
    std::size_t size = old.empty() ? 64 : old.size();
    // Keep the load (entries plus erased slots) at most one half.
    while ((count_ + 1) * 2 > size) size *= 2;
    slots_.assign(size, Slot{});
    count_ = 0;
    erased_ = 0;
    std::size_t const mask = size - 1;
    for (Slot const& s : old) {
        if (s.state != kFull) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].state == kFull) i = (i + 1) & mask;
        slots_[i] = s;
        ++count_;
    }
}

void NodeIndex::insert(Node* node) {
    if ((count_ + erased_ + 1) * 2 > slots_.size()) grow();
    std::size_t const mask = slots_.size() - 1;
    std::size_t const h = hashOf(node->id);
    Slot* reuse = nullptr;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.state == kEmpty) {
            Slot& target = reuse ? *reuse : s;
            if (reuse) --erased_;
            target = Slot{h, node, kFull};
            ++count_;
            return;
        }
        if (s.state == kErased) {
            // The probe goes on past this slot, since the same id may be registered further along
            // and must be replaced, not doubled.
            if (!reuse) reuse = &s;
        } else if (s.hash == h && s.node->id == node->id) {
            s.node = node;
            return;
        }
    }
}

void NodeIndex::erase(Node const* node) {
    if (slots_.empty()) return;
    std::size_t const mask = slots_.size() - 1;
    std::size_t const h = hashOf(node->id);
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.state == kEmpty) return;
        if (s.state == kFull && s.node == node) {
            // Marked rather than emptied: an empty slot here would end the search for entries that
            // had stepped past it.
            s = Slot{0, nullptr, kErased};
            --count_;
            ++erased_;
            return;
        }
    }
}

} // namespace zui
