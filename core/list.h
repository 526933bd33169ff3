#pragma once

#include "assertion.h"

#include <cstdint>
#include <utility>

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
template<class T>
class List
{
public:
    List() : begin(new ListNode<T>{T(), nullptr, nullptr}), cur(begin), _count(0), _currentIndex(0) {}
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List()
    {
        ListNode<T> *node = begin;
        while (node) {
            ListNode<T> *above = node->next;
            delete node;
            node = above;
        }
    }

    // The value becomes the new top: assigned into the node above the cursor when there is
    // one, otherwise copied into a new node.
    void push(const T &value)
    {
        if (ListNode<T> *above = stepUp()) {
            above->value = value;
        } else {
            linkNew(new ListNode<T>{value, cur, nullptr});
        }
    }
    void push(T &&value)
    {
        if (ListNode<T> *above = stepUp()) {
            above->value = std::move(value);
        } else {
            linkNew(new ListNode<T>{std::move(value), cur, nullptr});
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
        cur = cur->prev;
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
        ListNode<T> *above = cur->next;
        if (!above)
            return nullptr;
        cur = above;
        ++_currentIndex;
        return above;
    }
    void linkNew(ListNode<T> *node)
    {
        cur->next = node;
        cur = node;
        ++_count;
        _currentIndex = int(_count);
    }

    ListNode<T> *begin;
    ListNode<T> *cur;
    uint32_t _count;
    int32_t _currentIndex;
};
