#pragma once

#include "dialogs.h"

#include <QString>

class MainWindow;

// The main window's answer to every dialog that is about to open (platform/dialogs.h): room is
// made for it (memory_room.h: the arrays kept for reuse, the heap, the window's reserve), and a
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
