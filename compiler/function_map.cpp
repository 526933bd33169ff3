/*
 * Keeps the tables that resolve function identifiers to records and decides when records are
 * freed. A map either owns its records or only points at them; built-in records belong to a
 * separate list, and records or scripts dropped during a run wait in another until
 * release_dropped_units. Changes to a map's entries raise functionTablesVersion, which tells
 * callers that cached lookups are stale.
 */
#include "function_map.h"

#include "function.h"
#include "script.h"

namespace {
// Every built-in record, in creation order. delete_function_entries frees them at shutdown;
// records still listed when the program exits are freed with the list.
struct NativeRecords {
    std::vector<Function*> records;
    // After an explicit delete_function_entries the list is already empty, so this second call
    // frees nothing twice.
    ~NativeRecords() { delete_function_entries(); }
};
NativeRecords functionRecords;

// Records and units dropped during a run; freed after it (or at program exit).
struct DroppedUnits {
    std::vector<Function*> records;
    std::vector<Script*> scripts;
    ~DroppedUnits() { release_dropped_units(); }
};
// Defined after functionRecords and before globalFunctionMap, so at exit the map goes first, then
// the dropped units, then the built-in records.
DroppedUnits droppedUnits;
} // namespace

FunctionMap globalFunctionMap(true);
unsigned functionTablesVersion = 1;
QSet<QString> commandWords;
QSet<QString> functionCommandWords;

Function* Function::createNative(NativeFunction native)
{
    Function* record = new Function;
    record->ownsBody = 0;
    record->native = native;
    record->paramCount = -1;
    functionRecords.records.push_back(record);
    return record;
}

// Leaves the record itself allocated; callers delete it afterwards. A body is freed only when
// ownsBody is 1.
void Function::destroy(Function* record)
{
    if (record->ownsBody == 1) {
        delete record->body;
        record->body = nullptr;
    }
    record->variables = IndexHash<Variable>();
}

FunctionMap::FunctionMap(bool keepRecords) : keepRecords_(keepRecords)
{
    map_.reserve(193);
}

FunctionMap::~FunctionMap()
{
    clear();
}

Function* FunctionMap::find(int id) const
{
    const auto found = map_.find(id);
    // Null can also mean an entry that was set to a null record.
    return found == map_.end() ? nullptr : found->second;
}

void FunctionMap::set(int id, Function* record)
{
    // Raised even when the same record is set again.
    ++functionTablesVersion;
    map_[id] = record;
}

void FunctionMap::remove(int id)
{
    const auto found = map_.find(id);
    if (found == map_.end())
        return;
    ++functionTablesVersion;
    Function* record = found->second;
    // The entry is erased before the record is destroyed, so the map holds no dangling pointer
    // while the body's destructor runs.
    map_.erase(found);
    if (!keepRecords_ && record) {
        Function::destroy(record);
        delete record;
    }
}

Function* FunctionMap::take(int id)
{
    const auto found = map_.find(id);
    if (found == map_.end())
        return nullptr;
    ++functionTablesVersion;
    Function* record = found->second;
    map_.erase(found);
    return record;
}

void FunctionMap::clear()
{
    ++functionTablesVersion;
    if (!keepRecords_) {
        for (auto& entry : map_) {
            if (entry.second) {
                Function::destroy(entry.second);
                delete entry.second;
            }
        }
    }
    map_.clear();
}

std::vector<int> FunctionMap::ids() const
{
    std::vector<int> result;
    result.reserve(map_.size());
    for (const auto& entry : map_)
        result.push_back(entry.first);
    // The ids come in the hash table's order, which is unspecified.
    return result;
}

int set_builtin_function(const QString& name, Function* record)
{
    const int id = function_id(String(name.toLatin1().constData()));
    // A negative identifier registers nothing and is passed back to the caller, who still has the
    // record in the built-in list.
    if (id >= 0)
        globalFunctionMap.set(id, record);
    return id;
}

void delete_function_entries()
{
    for (Function* record : functionRecords.records) {
        Function::destroy(record);
        delete record;
    }
    functionRecords.records.clear();
}

// Takes over the record, which must already be unlinked and be handed over once; a createNative
// record does not belong here, as its own list frees it too.
void release_after_run(Function* record)
{
    if (record)
        droppedUnits.records.push_back(record);
}

void release_after_run(Script* script)
{
    if (script)
        droppedUnits.scripts.push_back(script);
}

// The lists are taken first, so nothing freed here can add to the list being walked.
void release_dropped_units()
{
    std::vector<Function*> records;
    records.swap(droppedUnits.records);
    for (Function* record : records) {
        Function::destroy(record);
        delete record;
    }
    std::vector<Script*> scripts;
    // Taken only after the records are freed, so a script handed over during that step is still
    // freed by this call.
    scripts.swap(droppedUnits.scripts);
    for (Script* script : scripts)
        delete script;
}

int dropped_unit_count()
{
    return int(droppedUnits.records.size() + droppedUnits.scripts.size());
}
