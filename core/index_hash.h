#pragma once

#include "assertion.h"
#include "mystring.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// One named record of an IndexHash table.
template<class T>
struct IndexHashPair
{
    IndexHashPair(const String &n, const T &v, int i) : name(n), value(v), index(i) {}
    IndexHashPair(const String &n, T &&v, int i) : name(n), value(std::move(v)), index(i) {}

    String name;  // shares the characters of the name it was inserted with
    T value;
    int index;    // position of the record in the table
};

// A table of named values in which every name gets a stable index at its first insertion:
// the compiler resolves a name to its index once and the interpreter reaches the value by
// index alone. Records are never removed, so an index stays valid for the table's lifetime;
// a copy keeps every index. Names compare as Strings (an empty and a null name are one key).
template<class T>
class IndexHash
{
    // The map's keys point at the records' own names, so a name is held once per record.
    struct NameKey
    {
        const String *name;
        bool operator==(const NameKey &other) const { return *name == *other.name; }
    };
    struct NameKeyHash
    {
        size_t operator()(const NameKey &key) const { return string_hash(*key.name); }
    };
    using NameMap = std::unordered_map<NameKey, IndexHashPair<T> *, NameKeyHash>;

public:
    IndexHash() = default;
    IndexHash(const IndexHash &other)
    {
        // A copy that runs out of memory part way frees the records it made: no destructor
        // runs for a table whose constructor failed.
        try {
            copyRecords(other);
        } catch (...) {
            destroyRecords();
            throw;
        }
    }
    IndexHash(IndexHash &&other) noexcept
        : m_PairList(std::move(other.m_PairList)), nameMap(std::move(other.nameMap)),
          mapComplete(other.mapComplete)
    {
        other.m_PairList.clear();
        other.nameMap.clear();
        other.mapComplete = true;
    }
    ~IndexHash() { destroyRecords(); }

    // A copy that runs out of memory part way leaves this table as it was (a script file's
    // variables copied back into the workspace, a function's table of locals).
    IndexHash &operator=(const IndexHash &other)
    {
        if (this != &other) {
            IndexHash copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    IndexHash &operator=(IndexHash &&other) noexcept
    {
        if (this != &other) {
            destroyRecords();
            m_PairList = std::move(other.m_PairList);
            nameMap = std::move(other.nameMap);
            mapComplete = other.mapComplete;
            other.m_PairList.clear();
            other.nameMap.clear();
            other.mapComplete = true;
        }
        return *this;
    }

    // Adds a record for a new name (index = number of records before) or assigns the value
    // of the existing record; returns the record's index.
    int insert(const String &name, const T &value)
    {
        auto found = findName(name);
        if (found != nameMap.end()) {
            found->second->value = value;
            return found->second->index;
        }
        return addRecord(new IndexHashPair<T>(name, value, int(m_PairList.size())));
    }
    int insert(const String &name, T &&value)
    {
        auto found = findName(name);
        if (found != nameMap.end()) {
            found->second->value = std::move(value);
            return found->second->index;
        }
        return addRecord(new IndexHashPair<T>(name, std::move(value), int(m_PairList.size())));
    }

    // The value of record `index`; the index must be one that insert returned.
    T &at(int index)
    {
        checkIndex(index);
        return m_PairList[size_t(index)]->value;
    }
    // The whole record (name, value, index) of `index`.
    const IndexHashPair<T> &at(int index) const
    {
        checkIndex(index);
        return *m_PairList[size_t(index)];
    }
    IndexHashPair<T> &pairAt(int index)
    {
        checkIndex(index);
        return *m_PairList[size_t(index)];
    }
    const IndexHashPair<T> &pairAt(int index) const { return at(index); }
    const String &nameAt(int index) const { return at(index).name; }
    const T &valueAt(int index) const { return at(index).value; }

    // The records in index order (size() of them), for loops over a whole table.
    IndexHashPair<T> *const *records() const { return m_PairList.data(); }

    // True when `index` names a record (0 <= index < size()).
    bool isValidIndex(int index) const { return index >= 0 && size_t(index) < m_PairList.size(); }

    // The index of `name`, or -1 when it is absent.
    int indexOf(const String &name) const
    {
        auto found = findName(name);
        return found == nameMap.end() ? -1 : found->second->index;
    }

    int size() const { return int(m_PairList.size()); }

private:

    void checkIndex(int index) const
    {
        QRL_ASSERT(index >= 0);
        QRL_ASSERT(index < static_cast<int>(m_PairList.size()));
    }
    // Called only after findName, so the map is complete.
    // A record that can't be listed or mapped for want of memory is not added at all.
    int addRecord(IndexHashPair<T> *pair)
    {
        std::unique_ptr<IndexHashPair<T>> owned(pair);
        m_PairList.push_back(pair);
        try {
            nameMap.emplace(NameKey{&pair->name}, pair);
        } catch (...) {
            m_PairList.pop_back();
            throw;
        }
        owned.release();
        return pair->index;
    }
    // Copies leave the name map to be built at the first lookup by name: the interpreter copies
    // whole tables around user-function calls and then works by index only.
    void copyRecords(const IndexHash &other)
    {
        m_PairList.reserve(other.m_PairList.size());
        for (const IndexHashPair<T> *pair : other.m_PairList)
            m_PairList.push_back(new IndexHashPair<T>(pair->name, pair->value, pair->index));
        mapComplete = m_PairList.empty();
    }
    void destroyRecords()
    {
        for (IndexHashPair<T> *pair : m_PairList)
            delete pair;
        m_PairList.clear();
        nameMap.clear();
        mapComplete = true;
    }
    typename NameMap::iterator findName(const String &name) const
    {
        if (!mapComplete) {
            nameMap.reserve(m_PairList.size());
            for (IndexHashPair<T> *pair : m_PairList)
                nameMap.emplace(NameKey{&pair->name}, pair);
            mapComplete = true;
        }
        return nameMap.find(NameKey{&name});
    }

    std::vector<IndexHashPair<T> *> m_PairList;
    // Name -> record; complete unless a copy has not been looked up by name yet.
    mutable NameMap nameMap;
    mutable bool mapComplete = true;
};
