#pragma once

#include <set>

// Run-wide request sets, filled during a run and read and emptied by the host after it:
// workspace variables (identifiers of the console's table) assigned during the run, and those
// removed during it. Stores inside user-function bodies and stores into compiler temporaries
// enter neither.
extern std::set<int> updateItemSet;
extern std::set<int> removeItemSet;
