// The update program: checks for a newer release of Quadrel, applies it, and starts qrl.
#include "update_flow.h"

int main(int argc, char **argv)
{
    return launcher_main(argc, argv);
}
