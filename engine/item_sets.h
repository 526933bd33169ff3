#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// A set of variable identifiers with a mark per identifier in front of it: inserting an
// identifier that is already in the set costs one test of its mark, so a store in a loop does
// not search the tree on every turn. Iteration is in ascending order.
class ItemSet
{
public:
    using const_iterator = std::set<int>::const_iterator;
    using iterator = const_iterator;
    using value_type = int;

    void insert(int id)
    {
        if (size_t(id) < _marks.size() && _marks[size_t(id)])
            return;
        insertNew(id);
    }
    void erase(int id);
    void clear();

    size_t count(int id) const { return _ids.count(id); }
    bool empty() const { return _ids.empty(); }
    size_t size() const { return _ids.size(); }
    const_iterator begin() const { return _ids.begin(); }
    const_iterator end() const { return _ids.end(); }
    const std::set<int> &ids() const { return _ids; }

    friend bool operator==(const ItemSet &a, const std::set<int> &b) { return a._ids == b; }
    friend bool operator==(const std::set<int> &a, const ItemSet &b) { return a == b._ids; }

private:
    void insertNew(int id);

    std::set<int> _ids;
    std::vector<uint8_t> _marks;  // _marks[id] set: id is in _ids
};

// Run-wide request sets, filled during a run and read and emptied by the host after it:
// workspace variables (identifiers of the console's table) assigned during the run, and those
// removed during it. Stores inside user-function bodies and stores into compiler temporaries
// enter neither.
extern ItemSet updateItemSet;
extern ItemSet removeItemSet;
