// qrl: the desktop program. The engine services start before the main window and stop after it,
// so that everything the window and its runs touch outlives them.
#include "application.h"
#include "main_window.h"

#include "engine_services.h"
#include "file_name_codec.h"
#include "process.h"
#include "process_end.h"

int main(int argc, char **argv)
{
    choose_qt_event_dispatcher();
    int rc;
    {
        Application app(argc, argv);
        // Every file name is listed and opened, also one whose bytes are no valid UTF-8.
        keep_every_file_name();
        start_engine_services();
        auto *window = new MainWindow;
        window->show();
        window->activateConsole();
        rc = app.exec();
        begin_way_out();
        delete window;
        stop_engine_services();
    }
    end_process(rc);
}
