#include <gtest/gtest.h>

#include <memory>

#include "ui/node_index.h"

using namespace zui;

TEST(NodeIndex, InsertReplaceEraseAndGrow) {
    std::vector<std::unique_ptr<Node>> nodes;
    auto make = [&](std::string id) {
        nodes.push_back(std::make_unique<Node>());
        nodes.back()->id = std::move(id);
        return nodes.back().get();
    };
    NodeIndex index;
    EXPECT_EQ(index.find("root/a"), nullptr);
    for (int i = 0; i < 1000; ++i) index.insert(make("root/n" + std::to_string(i)));
    EXPECT_EQ(index.size(), 1000u);
    for (int i = 0; i < 1000; i += 7) ASSERT_EQ(index.find("root/n" + std::to_string(i))->id, "root/n" + std::to_string(i));
    // A later node with the same id wins; erasing the replaced one leaves it.
    Node* first = index.find("root/n5");
    Node* second = make("root/n5");
    index.insert(second);
    EXPECT_EQ(index.size(), 1000u);
    EXPECT_EQ(index.find("root/n5"), second);
    index.erase(first);
    EXPECT_EQ(index.find("root/n5"), second);
    // Erased slots do not hide entries further along their probe run.
    for (int i = 0; i < 1000; i += 2) index.erase(index.find("root/n" + std::to_string(i)));
    EXPECT_EQ(index.size(), 500u);
    for (int i = 1; i < 1000; i += 2) ASSERT_NE(index.find("root/n" + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(index.find("root/n4"), nullptr);
    // Re-inserting after many erasures stays correct.
    for (int i = 0; i < 1000; i += 2) index.insert(make("root/n" + std::to_string(i)));
    EXPECT_EQ(index.size(), 1000u);
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find("root/n1"), nullptr);
}
