/*
 * Changes tree and marks together, so that insert can trust a set mark.
 */
#include "item_sets.h"

ItemSet updateItemSet;
ItemSet removeItemSet;

void ItemSet::insertNew(int id)
{
    _ids.insert(id);
    if (unsigned(id) < markCount)
        _marks[unsigned(id)] = 1;
}

void ItemSet::erase(int id)
{
    _ids.erase(id);
    if (unsigned(id) < markCount)
        _marks[unsigned(id)] = 0;
}

void ItemSet::clear()
{
    // Must precede emptying _ids, which tells which marks to reset.
    for (int id : _ids)
        if (unsigned(id) < markCount)
            _marks[unsigned(id)] = 0;
    _ids.clear();
}
