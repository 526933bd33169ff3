/*
 * Exercises List as a stack whose nodes stay in place: push moves the cursor up, next moves it
 * down, and a later push overwrites the node found above the cursor. So count() gives the deepest
 * level reached, while the present depth is currentIndex(). The tests compare node addresses,
 * reference counts of stored strings and the links between nodes to show when a value is kept,
 * replaced or released.
 */
#include "list.h"
#include "variable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ListTest, NewListStandsOnTheSentinel)
{
    List<Variable> stack;
    EXPECT_EQ(stack.currentIndex(), 0);
    EXPECT_EQ(stack.count(), 0u);
    // The sentinel has a value of its own, so current() works on an empty list and gives a
    // Variable without a block.
    EXPECT_FALSE(stack.current().hasBlock());
    EXPECT_TRUE(stack.isEmpty());
}

TEST(ListTest, PushReusesTheNodeAboveTheCursor)
{
    List<Variable> stack;
    stack.push(Variable(1.0));
    stack.push(Variable(2.0));
    const ListNode<Variable> *second = stack.currentNode();
    stack.next();
    EXPECT_EQ(stack.current().getDouble(), 1.0);
    stack.push(Variable(3.0));
    EXPECT_EQ(stack.count(), 2u);
    EXPECT_EQ(stack.currentIndex(), 2);
    EXPECT_EQ(stack.currentNode(), second);  // same node, value overwritten in place
    EXPECT_EQ(stack.current().getDouble(), 3.0);
    EXPECT_EQ(stack.below(1).getDouble(), 1.0);
}

TEST(ListTest, CountIsTheHighWaterMark)
{
    List<int> stack;
    // Depth profile: up to 5, down to 1, up to 3, down to 0, up to 6.
    const int steps[] = {+5, -4, +2, -3, +6};
    // The steps lead to depths 5, 1, 3, 0 and 6, so the count next rises at the last step, which
    // passes the old maximum of 5.
    const unsigned highWater[] = {5, 5, 5, 5, 6};
    int depth = 0;
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < steps[k]; ++i)
            stack.push(++depth);
        for (int i = 0; i < -steps[k]; ++i) {
            EXPECT_EQ(stack.current(), depth);
            stack.next();
            --depth;
        }
        EXPECT_EQ(stack.currentIndex(), depth);
        EXPECT_EQ(stack.count(), highWater[k]);
    }
}

TEST(ListTest, PoppedValuesStayAliveUntilOverwritten)
{
    String s("kept");
    List<Variable> stack;
    stack.push(Variable(s));
    stack.next();
    EXPECT_EQ(s.refCount(), 2);  // still held by the node above the cursor
    stack.push(Variable(1.0));
    EXPECT_EQ(s.refCount(), 1);
}

TEST(ListTest, PushOfTheTopValueCopiesIt)
{
    List<Variable> stack;
    stack.push(Variable("dup"));
    // The argument refers to a value inside the list, so push has to read it correctly even while
    // it adds or reuses a node.
    stack.push(stack.current());
    stack.push(stack.current());
    stack.next();
    stack.push(stack.current());  // reuses the node above
    EXPECT_EQ(stack.count(), 3u);
    EXPECT_STREQ(stack.current().getString().str(), "dup");
    // One text held by three nodes; the third node was overwritten with a copy of the second.
    EXPECT_EQ(stack.current().getString().refCount(), 3);
}

TEST(ListTest, ResetReleasesStoragesOnlyBelowTheCursor)
{
    String s("text"), above("above");
    List<Variable> stack;
    stack.push(Variable(s));
    stack.push(Variable(2.0));
    stack.push(Variable(above));
    stack.next();
    // The cursor is at 2 of 3 nodes, so the reset visits nodes 2 and 1. The pointer is taken now
    // because the reset moves the cursor to 0.
    ListNode<Variable> *doubleNode = stack.currentNode();
    stack.reset();
    EXPECT_EQ(stack.currentIndex(), 0);
    EXPECT_EQ(stack.count(), 3u);
    EXPECT_EQ(s.refCount(), 1);              // released
    EXPECT_EQ(doubleNode->value.getDouble(), 2.0);  // the double keeps its block
    EXPECT_EQ(above.refCount(), 2);          // above the old cursor: not visited
}

TEST(ListDeathTest, StepBelowTheSentinelIsAnInternalError)
{
    List<Variable> stack;
    stack.push(Variable(1.0));
    stack.push(Variable(2.0));
    stack.next();
    stack.next();
    // Two steps bring the cursor to the sentinel while count() stays 2, so it is the cursor that
    // refuses the third step, not the count.
    EXPECT_EQ(stack.currentIndex(), 0);
    EXPECT_EQ(stack.count(), 2u);
    EXPECT_DEATH(stack.next(), "currentIndex > 0");
}

} // namespace

namespace {

TEST(ListTest, OnceDeepPushesReuseTheSameNodes)
{
    // Within one block of nodes, and across the ends of several (the cursor steps by the
    // neighbouring slot inside a block and follows the links between blocks).
    for (const int depth : {8, 200}) {
        SCOPED_TRACE(depth);
        List<Variable> stack;
        // Addresses from the first climb; the later rounds must meet the same node at each depth,
        // going down and going up.
        std::vector<const ListNode<Variable> *> nodes;
        for (int k = 0; k < depth; ++k) {
            stack.push(Variable(double(k)));
            nodes.push_back(stack.currentNode());
        }
        for (int round = 0; round < 3; ++round) {
            for (int k = depth - 1; k >= 0; --k) {
                ASSERT_EQ(stack.currentNode(), nodes[size_t(k)]) << "round " << round << " depth " << k;
                stack.next();
            }
            EXPECT_TRUE(stack.isEmpty());
            for (int k = 0; k < depth; ++k) {
                Variable value("round");
                stack.push(std::move(value));
                EXPECT_FALSE(value.hasBlock());  // moved into the reused node
                ASSERT_EQ(stack.currentNode(), nodes[size_t(k)]) << "round " << round << " depth " << k;
            }
            EXPECT_EQ(stack.count(), unsigned(depth));
        }
        // The links run both ways through the reused nodes.
        const ListNode<Variable> *node = stack.currentNode();
        // Stops at k = 1, so each node checked has a pushed node below it.
        for (int k = depth - 1; k > 0; --k) {
            ASSERT_EQ(node, nodes[size_t(k)]);
            EXPECT_EQ(node->prev->next, node);
            node = node->prev;
        }
        // below() counts down from the top, so depth - 1 reaches the first value pushed.
        EXPECT_EQ(stack.below(unsigned(depth - 1)).getString(), String("round"));
    }
}

// Plain data with no storage to release, unlike Variable.
struct PlainRecord {
    int kind;
    int position;
};

TEST(ListTest, ListsOfPlainRecordsResetWithoutTouchingValues)
{
    List<PlainRecord> records;
    records.push(PlainRecord{1, 10});
    records.push(PlainRecord{2, 20});
    EXPECT_EQ(records.current().position, 20);
    records.current().position = 25;
    records.reset();
    EXPECT_EQ(records.currentIndex(), 0);
    records.push(PlainRecord{3, 30});
    EXPECT_EQ(records.current().kind, 3);
    // The push after the reset reused the first node, so the count stays 2.
    EXPECT_EQ(records.count(), 2u);
}

} // namespace
