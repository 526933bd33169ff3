#pragma once

#include "dialogs.h"

#include <QString>

#include <cstddef>

class MainWindow;

// ---- Room for windows ---------------------------------------------------------------------------
// A window or dialog needs memory of its own as it opens: its pixels on the display (a shared
// mapping on X11), its widgets, fonts and icons, and the thread a file dialog reads its folder
// on. A session whose memory the user has filled must still open the dialog that saves the
// workspace, so the window holds a reserve: an address range mapped once and never touched
// (it costs room, not memory), given back to the system when a window is about to open and the
// room it needs can't be had otherwise, and taken again once there is room.
//
// The GUI thread alone calls these.

constexpr size_t windowReserveBytes = size_t(32) << 20;
// What a dialog is given at least: a file dialog's reading thread (its stack), its pixels and
// its widgets.
constexpr size_t windowRoomBytes = size_t(16) << 20;

// Takes the reserve unless it is held; false when the system has no room for it now.
bool hold_window_reserve() noexcept;
bool window_reserve_held() noexcept;

// Whether `bytes` more could be mapped now (the address space and what the system commits).
bool room_for(size_t bytes) noexcept;

// Makes sure that `bytes` more can be mapped now: the arrays kept for reuse go back and the
// heap is trimmed, and when that is not enough the reserve is given up. False when there is
// still no room.
bool make_room_for_window(size_t bytes = windowRoomBytes) noexcept;

// What a command freed goes back to the system once it has ended: the arrays kept for reuse, and
// the heap's free pages when it holds much that is free (a `clear` of many smaller values).
void give_back_freed_memory() noexcept;

// The main window's answer to every dialog that is about to open (platform/dialogs.h): room is
// made for it (above: the arrays kept for reuse, the heap, the window's reserve), and a
// dialog that finds none is not opened; the window then says why, and how to save from the
// console. After the outermost dialog (or the work around it) the reserve is taken again when
// there is room for it.
//
// Installed while the window stands; it holds the reserve from then on.
class WindowRoom : public DialogRoom
{
public:
    explicit WindowRoom(MainWindow *window);
    ~WindowRoom() override;

    bool enter(const QString &what) override;
    void leave() override;

private:
    MainWindow *_window;
    DialogRoom *_previous;
    int _open = 0; // entries granted and not yet left
};

// What the window says of the dialog `what` (its title, or a box's text) that it could not open.
QString dialog_refusal_message(const QString &what);
