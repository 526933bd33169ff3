/*
 * Starts the engine services on the first call; later calls do nothing.
 */
#include "builtin_test_support.h"

#include "engine_services.h"

void start_builtins_once()
{
    static const bool started = [] {
        start_engine_services();
        return true;
    }();
    (void)started;
}
