// qrl: the desktop program. The engine services start before the main window and stop after it,
// so that everything the window and its runs touch outlives them.
#include "main_window.h"

#include "engine_services.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    start_engine_services();
    auto *window = new MainWindow;
    window->show();
    window->activateConsole();
    const int rc = app.exec();
    delete window;
    stop_engine_services();
    return rc;
}
