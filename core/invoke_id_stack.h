#pragma once

#include "assertion.h"

#include <QString>

#include <cstddef>
#include <memory>

// Identifiers of the functions being called during a run, innermost last. Error records and
// built-ins read the innermost entry to name the running function. The host empties it after
// every run.
//
// A call, of a built-in or of a user function, pushes nothing: its frame in the engine names the
// function and keeps the count of entries below it, and the engine lends the stack a view of its
// frames (Frames) for as long as its code runs, through which the stack counts and names those
// calls among its own entries. The entries are only the names that stand without a frame: the
// function that a failed lookup or a refused call names, pushed so that its error names it. The
// return of a call cuts the entries back to that count, which drops any that a failed call left
// above it. The room only grows, which is why a position is kept as a count, never as a pointer.
class InvokeIdStack
{
public:
    // The calls in progress as the engine keeps them, one frame a call.
    class Frames
    {
    public:
        virtual size_t frameCount() const = 0;
        // Of the innermost frame (there is one): its function's identifier, and the number of
        // entries of the stack when its call began.
        virtual int innermostFunction() const = 0;
        virtual size_t entriesBelowInnermostFrame() const = 0;

    protected:
        ~Frames() = default;
    };

    InvokeIdStack();

    // Lends the view of the frames of the code that starts running (null: none); gives the view
    // lent before, which the code's end lends again.
    const Frames *lendFrames(const Frames *frames)
    {
        const Frames *previous = _frames;
        _frames = frames;
        return previous;
    }

    bool empty() const { return _count == 0 && frameCount() == 0; }
    // Calls in progress: the entries and the frames.
    size_t size() const { return _count + frameCount(); }
    // The identifier of the innermost call.
    int back() const
    {
        QRL_ASSERT(!empty());
        if (frameCount() > 0 && _count <= _frames->entriesBelowInnermostFrame())
            return _frames->innermostFunction();
        return _entries[_count - 1];
    }
    // The entries alone, without the frames: what a call keeps to cut back to.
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
    // Empties the entries (the frames are the engine's).
    void clear() { _count = 0; }

private:
    void grow();
    size_t frameCount() const { return _frames ? _frames->frameCount() : 0; }

    std::unique_ptr<int[]> _entries;
    size_t _count = 0;
    size_t _room = 0;
    const Frames *_frames = nullptr;
};

extern InvokeIdStack invokeIdStack;

// The name of the innermost called function; empty when no call is in progress or its
// identifier has no name.
QString innermost_function_name();
