#pragma once

#include <QApplication>

// The program's application object. An event whose handler finds memory full (a repaint, a
// layout, a key that a widget of Qt's own handles) is dropped instead of ending the program:
// Qt passes no exception through its event loop, and the user's unsaved workspace is worth more
// than one event. The widget is painted or laid out again with the next event that asks for it.
// The window's own steps for a command report their failures themselves (run_window_step).
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
