#include "window_room.h"
#include "main_window.h"

#include "large_blocks.h"

#include <QCoreApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The free bytes in the heap past which the heap is trimmed after a command: a trim walks every
// free block, too much to do after every command for a little.
constexpr size_t trimmedHeapBytes = size_t(16) << 20;

// Mapped to read and write, private and untouched: under a limit of the address space it takes
// room, under strict accounting of what the system commits it takes that, and no memory.
void *windowReserve = nullptr;

} // namespace

bool hold_window_reserve() noexcept
{
    if (!windowReserve)
        windowReserve = map_memory(windowReserveBytes);
    return windowReserve != nullptr;
}

bool window_reserve_held() noexcept
{
    return windowReserve != nullptr;
}

bool room_for(size_t bytes) noexcept
{
    void *probe = map_memory(bytes);
    if (!probe)
        return false;
    unmap_memory(probe, bytes);
    return true;
}

bool make_room_for_window(size_t bytes) noexcept
{
    if (room_for(bytes))
        return true;
    release_kept_arrays();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    if (room_for(bytes))
        return true;
    if (windowReserve) {
        unmap_memory(windowReserve, windowReserveBytes);
        windowReserve = nullptr;
    }
    return room_for(bytes);
}

void give_back_freed_memory() noexcept
{
    release_kept_arrays();
#if defined(__GLIBC__)
    if (mallinfo2().fordblks >= trimmedHeapBytes)
        malloc_trim(0);
#endif
}


WindowRoom::WindowRoom(MainWindow *window)
    : _window(window), _previous(set_dialog_room(this))
{
    hold_window_reserve();
}

WindowRoom::~WindowRoom()
{
    set_dialog_room(_previous);
}

bool WindowRoom::enter(const QString &what)
{
    if (!make_room_for_window()) {
        _window->dialogRefused(dialog_refusal_message(what));
        return false;
    }
    ++_open;
    return true;
}

// The reserve is taken again once the outermost of nested entries has closed: a question over a
// file dialog, or the dialog inside the work it was opened for (the dock's save), leaves the room
// to the work that is still going on.
void WindowRoom::leave()
{
    if (_open > 0 && --_open == 0)
        hold_window_reserve();
}

QString dialog_refusal_message(const QString &what)
{
    QString shown = what.simplified();
    return QCoreApplication::translate("MainWindow",
                                       "Not enough memory to open \"%1\": save the workspace from the console with "
                                       "save(\"file\"), or free memory with clear.")
        .arg(shown);
}
