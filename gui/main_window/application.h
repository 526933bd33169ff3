#pragma once

#include <QApplication>

// The program's application object. An event whose handler finds memory full (a repaint, a
// layout, a key that a widget of Qt's own handles) is dropped instead of ending the program:
// Qt passes no exception through its event loop, and the user's unsaved workspace is worth more
// than one event. The widget is painted or laid out again with the next event that asks for it.
// The window's own steps for a command report their failures themselves (run_memory_step); a
// key, a click or a queued call that ran out of memory is reported in the console.
//
// Widgets move without animation (no animation object to make as memory runs out). A window
// that opens is given room first (make_room_for_window), and a paint event for a window whose
// pixels the system could not give is dropped: the window shows what it showed before (or
// nothing) until it is painted again with room for it, instead of ending the program.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
