#pragma once

#include "assertion.h"

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

template<class T>
struct ListNode
{
    T value;
    ListNode *prev;  // the node below (null for the sentinel)
    ListNode *next;  // the node above (null for the highest node)
};

// What reset() does to each stack entry: nothing by default; value types that own storage
// provide an overload (Variable releases its String or Vector).
template<class T>
inline void list_release_storage(T &) {}

// A stack as a doubly linked list with a cursor. Nodes are never freed while the list lives:
// stepping down (next) leaves the node above the cursor and its value in place, and the next
// push reuses it, so once the stack has reached a depth, pushes allocate nothing. `count` is
// therefore the deepest the stack has ever been, `currentIndex` the current depth.
//
// The nodes are made in blocks of `blockNodes`, each linked to the one before it in the same
// block, so that a step up or down is the neighbouring node in memory: the cursor moves by
// arithmetic, and the link it would have loaded is only compared with it, off the way from one
// push or pop to the next (the interpreter pushes and pops on every call). Where a block ends,
// the links lead on.
template<class T>
class List
{
public:
    List() : begin(nullptr), cur(nullptr), _count(0), _currentIndex(0)
    {
        _blocks.reserve(16);
        begin = new (freeSlot()) ListNode<T>{T(), nullptr, nullptr};
        ++_used;
        cur = begin;
    }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List()
    {
        for (ListNode<T> *node = begin; node;) {
            ListNode<T> *above = node->next;
            node->~ListNode<T>();
            node = above;
        }
        for (ListNode<T> *block : _blocks)
            ::operator delete(block);
    }

    // The value becomes the new top: assigned into the node above the cursor when there is
    // one, otherwise copied into a new node.
    void push(const T &value)
    {
        if (ListNode<T> *above = stepUp()) {
            above->value = value;
        } else {
            linkNew(new (freeSlot()) ListNode<T>{value, cur, nullptr});
        }
    }
    void push(T &&value)
    {
        if (ListNode<T> *above = stepUp()) {
            above->value = std::move(value);
        } else {
            linkNew(new (freeSlot()) ListNode<T>{std::move(value), cur, nullptr});
        }
    }

    // Steps the cursor onto the node above it and returns that node's value for the caller to
    // overwrite (a push without a copy constructor), or returns null, the cursor unchanged,
    // when there is no node above yet: push makes one.
    inline __attribute__((always_inline)) T *reuseAbove()
    {
        ListNode<T> *above = stepUp();
        return above ? &above->value : nullptr;
    }

    // Steps the cursor one node down (pops the top); the node and its value stay.
    inline __attribute__((always_inline)) void next()
    {
        QRL_ASSERT(_currentIndex > 0);
        --_currentIndex;
        // The slot before the cursor's; only used when it is the node below, which is never
        // the case at the first slot of a block.
        ListNode<T> *below = reinterpret_cast<ListNode<T> *>(reinterpret_cast<uintptr_t>(cur) - sizeof(ListNode<T>));
        if (__builtin_expect(cur->prev != below, 0))
            below = linkBelow();
        cur = below;
    }

    // The value at the cursor (the sentinel's default value when the stack is empty).
    T &current() { return cur->value; }
    const T &current() const { return cur->value; }

    // The value `depth` entries below the top (0: the top); requires depth < currentIndex().
    T &below(unsigned depth)
    {
        QRL_ASSERT(depth < unsigned(_currentIndex));
        ListNode<T> *node = cur;
        while (depth--)
            node = node->prev;
        return node->value;
    }

    // The node at the cursor, for walking down the stack by `prev` without moving the cursor.
    ListNode<T> *currentNode() { return cur; }
    const ListNode<T> *currentNode() const { return cur; }

    // Releases the storage of the entries from the cursor down to the sentinel and puts the
    // cursor back on the sentinel. Nodes above the old cursor keep their values.
    void reset()
    {
        for (ListNode<T> *node = cur; node; node = node->prev)
            list_release_storage(node->value);
        cur = begin;
        _currentIndex = 0;
    }

    unsigned count() const { return _count; }
    int currentIndex() const { return _currentIndex; }
    bool isEmpty() const { return _currentIndex == 0; }

private:
    // Moves the cursor onto an existing node above it and returns that node, or returns null
    // when the cursor is on the highest node (nodes above the cursor exist exactly while
    // currentIndex < count).
    ListNode<T> *stepUp()
    {
        ListNode<T> *above = cur + 1;
        if (__builtin_expect(cur->next != above, 0)) {
            above = linkAbove();
            if (!above)
                return nullptr;
        }
        cur = above;
        ++_currentIndex;
        return above;
    }
    // The links of the cursor's node where they lead to another block (never inlined, so that
    // the common step stays a branch the processor predicts, not a choice that waits for the
    // link).
    __attribute__((noinline)) ListNode<T> *linkBelow() const { return cur->prev; }
    __attribute__((noinline)) ListNode<T> *linkAbove() const { return cur->next; }
    void linkNew(ListNode<T> *node)
    {
        ++_used;
        cur->next = node;
        cur = node;
        ++_count;
        _currentIndex = int(_count);
    }
    // Room for the next node: the next slot of the last block, or a new block. A node is
    // constructed there only by the push that links it, so a copy that fails leaves the slot
    // free and nothing linked.
    void *freeSlot()
    {
        if (_used == blockNodes) {
            _blocks.reserve(_blocks.size() + 1);
            _blocks.push_back(static_cast<ListNode<T> *>(::operator new(blockNodes * sizeof(ListNode<T>))));
            _used = 0;
        }
        return _blocks.back() + _used;
    }

    static constexpr unsigned blockNodes = 64;
    ListNode<T> *begin;
    ListNode<T> *cur;
    uint32_t _count;
    int32_t _currentIndex;
    std::vector<ListNode<T> *> _blocks;  // every block of nodes, in the order made
    unsigned _used = blockNodes;         // slots of the last block that hold a node
};
