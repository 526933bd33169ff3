#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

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
        if (unsigned(id) < markCount && _marks[unsigned(id)])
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

    // A mark for every identifier an instruction can name (16 bits), so that the test of a
    // store's identifier needs no bound the compiler cannot see; the sets are the two globals
    // below, whose marks sit at a fixed address and take a page only where they are set.
    static constexpr unsigned markCount = 1u << 16;

    std::set<int> _ids;
    uint8_t _marks[markCount] = {};  // _marks[id] set: id is in _ids
};

// Run-wide request sets, filled during a run and read and emptied by the host after it:
// workspace variables (identifiers of the console's table) assigned during the run, and those
// removed during it. Stores inside user-function bodies and stores into compiler temporaries
// enter neither.
extern ItemSet updateItemSet;
extern ItemSet removeItemSet;
