#pragma once

#include "assertion.h"

#include <QString>

#include <cstddef>
#include <memory>

// Identifiers of the functions being called during a run, innermost last. Error records and
// built-ins read the innermost entry to name the running function. The host empties it after
// every run.
//
// A built-in's call pushes its identifier and pops it on return. A user-function call pushes
// nothing: its frame in the engine names the function and keeps the count of entries below it,
// and the engine lends the stack a view of its frames (UserCalls) for as long as its code runs,
// through which the stack counts and names those calls among its own entries. The return of a
// user-function call cuts the entries back to that count, which drops any that a failed call
// left above it. The room only grows (rarely, in a deep nesting of built-ins), which is why a
// position is kept as a count, never as a pointer.
class InvokeIdStack
{
public:
    // The user-function calls in progress, as the engine keeps them.
    class UserCalls
    {
    public:
        virtual size_t userCallCount() const = 0;
        // Of the innermost call (there is one): its function's identifier, and the number of
        // entries of the stack when it began.
        virtual int innermostUserCall() const = 0;
        virtual size_t entriesBelowInnermostUserCall() const = 0;

    protected:
        ~UserCalls() = default;
    };

    InvokeIdStack();

    // Lends the view of the user calls of the code that starts running (null: none); gives the
    // view lent before, which the code's end lends again.
    const UserCalls *lendUserCalls(const UserCalls *calls)
    {
        const UserCalls *previous = _userCalls;
        _userCalls = calls;
        return previous;
    }

    bool empty() const { return _count == 0 && userCallCount() == 0; }
    // Calls in progress: the entries and the user calls.
    size_t size() const { return _count + userCallCount(); }
    // The identifier of the innermost call.
    int back() const
    {
        QRL_ASSERT(!empty());
        if (userCallCount() > 0 && _count <= _userCalls->entriesBelowInnermostUserCall())
            return _userCalls->innermostUserCall();
        return _entries[_count - 1];
    }
    // The entries alone, without the user calls: what a user call keeps to cut back to.
    size_t entryCount() const { return _count; }
    void push_back(int id)
    {
        if (__builtin_expect(_count == _room, 0))
            grow();
        _entries[_count++] = id;
    }
    void pop_back()
    {
        QRL_ASSERT(_count > 0);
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
    // Empties the entries (the user calls are the engine's).
    void clear() { _count = 0; }

private:
    void grow();
    size_t userCallCount() const { return _userCalls ? _userCalls->userCallCount() : 0; }

    std::unique_ptr<int[]> _entries;
    size_t _count = 0;
    size_t _room = 0;
    const UserCalls *_userCalls = nullptr;
};

extern InvokeIdStack invokeIdStack;

// The name of the innermost called function; empty when no call is in progress or its
// identifier has no name.
QString innermost_function_name();
