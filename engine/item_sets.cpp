#include "item_sets.h"

ItemSet updateItemSet;
ItemSet removeItemSet;

void ItemSet::insertNew(int id)
{
    _ids.insert(id);
    if (id < 0)
        return;
    if (size_t(id) >= _marks.size())
        _marks.resize(size_t(id) + 1, 0);
    _marks[size_t(id)] = 1;
}

void ItemSet::erase(int id)
{
    _ids.erase(id);
    if (id >= 0 && size_t(id) < _marks.size())
        _marks[size_t(id)] = 0;
}

void ItemSet::clear()
{
    for (int id : _ids)
        if (id >= 0 && size_t(id) < _marks.size())
            _marks[size_t(id)] = 0;
    _ids.clear();
}
