#pragma once

// Function records and the maps that resolve function identifiers to them.
//
// A built-in is a record with ownsBody 0 and a native function; a user function is a record
// with ownsBody 1 that owns its body Script. Records live in function maps: the global map
// (built-ins and search-path functions; it never owns its records) and the local map of every
// Script (the functions defined in its text; it owns them).

#include "index_hash.h"
#include "variable.h"

#include <QSet>
#include <QString>
#include <unordered_map>
#include <vector>

struct CallContext;
class Script;

typedef bool (*NativeFunction)(CallContext*);

struct Function {
    int ownsBody = 0;             // 1: user function owning `body`; 0: built-in
    NativeFunction native = nullptr; // built-in: never null
    Script* body = nullptr;       // user function: the body unit (null until the body compiled)
    int paramCount = -1;          // user function: 0 to 255; built-in: -1
    int reserved = 0;             // user function: variables in the body's table at its end
    int firstParamId = 0;         // user function: body variable id of the first parameter
    IndexHash<Variable> variables; // user function: the table each call starts from

    // A built-in record, appended to the list of native records (which owns it).
    static Function* createNative(NativeFunction native);
    // Frees the body of a user function and empties the variable table.
    static void destroy(Function* record);
};

class FunctionMap {
public:
    explicit FunctionMap(bool keepRecords);
    ~FunctionMap();
    FunctionMap(const FunctionMap&) = delete;
    FunctionMap& operator=(const FunctionMap&) = delete;

    Function* find(int id) const;
    // Maps id to record, replacing the pointer of an existing entry (which is not freed).
    void set(int id, Function* record);
    // Unlinks the entry. A map that owns its records destroys and frees the record (and with
    // it the body); a map that keeps records leaves the record alone.
    void remove(int id);
    // Unlinks the entry and hands its record to the caller (null when there is none); nothing
    // is destroyed, whoever the map belongs to.
    Function* take(int id);
    // Empties the map; destroys every record unless the map keeps records.
    void clear();
    int size() const { return int(map_.size()); }
    std::vector<int> ids() const;

private:
    std::unordered_map<int, Function*> map_;
    bool keepRecords_;
};

// Built-ins and search-path functions; never owns its records.
extern FunctionMap globalFunctionMap;

// Counts the changes of every function map (an entry set or removed, a map cleared or
// destroyed) and of every record (a function defined again takes its new body and parameters
// in its record): a function resolved while the count stayed the same is still the one a
// lookup would find, with the same body and parameters. The interpreter caches its call
// lookups on it.
extern unsigned functionTablesVersion;
// Words that start command syntax, and those of them that are ordinary functions before "(".
// Empty until the built-ins register.
extern QSet<QString> commandWords;
extern QSet<QString> functionCommandWords;

// Registers a built-in under its name's function identifier; returns the identifier.
int set_builtin_function(const QString& name, Function* record);
// Destroys and frees every record made by Function::createNative (program shutdown).
void delete_function_entries();

// A user function's record, or a compiled unit, that is dropped while a run may still be
// executing it (a function that removes itself, or the file that defines it) is unlinked at
// once by its owner and handed here; it is freed after the run, never during it.
void release_after_run(Function* record);
void release_after_run(Script* script);
// Frees everything handed to release_after_run. The engine calls it after every run.
void release_dropped_units();
// Number of records and units waiting to be freed.
int dropped_unit_count();
