#include "item_sets.h"

std::set<int> updateItemSet;
std::set<int> removeItemSet;
