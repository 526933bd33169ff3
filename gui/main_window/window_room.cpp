#include "window_room.h"
#include "main_window.h"

#include "memory_room.h"

#include <QCoreApplication>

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
