#pragma once

#include "assertion.h"

#include <QString>

#include <cstddef>
#include <memory>

// Identifiers of the functions being called during a run, innermost last. The interpreter
// pushes a callee's identifier before it calls it and pops it on return; error records and
// built-ins read the innermost entry to name the running function. The host empties it after
// every run.
//
// A user-function call pushes on entry and cuts the stack back to its own position on return,
// so both sit on the call's path: a push is a store and a bump while there is room, and a cut
// is one store of the count. The room only grows (rarely, in a deep recursion), which is why a
// position is kept as a count, never as a pointer.
class InvokeIdStack
{
public:
    InvokeIdStack();

    bool empty() const { return _count == 0; }
    size_t size() const { return _count; }
    int back() const
    {
        QRL_ASSERT(!empty());
        return _entries[_count - 1];
    }
    int operator[](size_t k) const
    {
        QRL_ASSERT(k < _count);
        return _entries[k];
    }
    void push_back(int id)
    {
        if (__builtin_expect(_count == _room, 0))
            grow();
        _entries[_count++] = id;
    }
    void pop_back()
    {
        QRL_ASSERT(!empty());
        --_count;
    }
    // Keeps the first `count` entries (no more than there are; checked in the builds that run
    // the tests, as it is on every call's path).
    void truncate(size_t count)
    {
#ifndef NDEBUG
        QRL_ASSERT(count <= _count);
#endif
        _count = count;
    }
    void clear() { _count = 0; }

private:
    void grow();

    std::unique_ptr<int[]> _entries;
    size_t _count = 0;
    size_t _room = 0;
};

extern InvokeIdStack invokeIdStack;

// The name of the innermost called function; empty when no call is in progress or its
// identifier has no name.
QString innermost_function_name();
