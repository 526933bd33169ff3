// The update program: checks for a newer release of Quadrel, applies it, and starts qrl.
#include "update_flow.h"

#include "process.h"

int main(int argc, char **argv)
{
    choose_qt_event_dispatcher();
    return launcher_main(argc, argv);
}
