#pragma once

#include "error_record.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

struct Function;
class Script;
class String;

// One watched directory of the search path: its canonical path and its place in the search
// path from 0 (repeats not counted). Functions of a directory with a smaller order win.
struct Dir
{
    QString _path;
    int _order = 0;
};

enum FunctionType {
    NATIVE_FUNCTION_TYPE = 0, // a built-in
    USER_FUNCTION_TYPE = 1,   // a function of a script file on the search path
};

// One place that defines a name: the built-in, or a user function of one file.
struct FunctionKey
{
    FunctionType _type = NATIVE_FUNCTION_TYPE;
    QString file;                  // the defining script file; empty for a built-in
    const Dir *_directory = nullptr; // the file's search-path directory; none for a built-in
    Function *record = nullptr;    // the built-in's record, or the one the file's Script holds
};

// Two keys are equal when both are user functions of the same file.
bool operator==(const FunctionKey &a, const FunctionKey &b);
// The winning key is the lesser: every user key is less than the built-in; among user keys the
// smaller directory order, then the smaller file path.
bool operator<(const FunctionKey &a, const FunctionKey &b);

// Every definition of every function name (the built-in and the functions of the search-path
// files), and which of them the global function map holds. The path watcher lists the built-ins
// once, adds and removes the functions of files as it compiles and drops them, and refreshes
// after each change; a refresh enters the winner of every name into the global map and collects
// one warning per replaced definition.
class FunctionInfoList
{
public:
    void insert(const QString &name, Function *record);
    void insertUser(const QString &name, const QString &file, const Dir *directory, Function *record);
    // The functions that the compiled file `script` (of search-path directory `directory`)
    // defines, in definition order.
    void addFileFunctions(const Script *script, const Dir *directory);
    void removeScriptFunctions(const Script *script);
    // Drops the user keys of `file` from the name's list; false when the name is not listed.
    // The name stays listed.
    bool removeFileEntries(const QString &name, const QString &file);
    // Puts the name's keys in descending order: built-in first, the winner last.
    void sortName(const QString &name);
    // Enters the winner of every name into the global function map (or removes the name's entry
    // when nothing defines it any more) and appends a warning, ERR_NATIVE_FUNCTION_REPLACED or
    // ERR_USER_FUNCTION_REPLACED, for every definition that another replaces.
    void refresh();

    QList<ErrorRecord> &errors() { return _errors; }
    void clearErrors() { _errors.clear(); }

    // The keys of a name (empty when it is not listed); for tests and dump.
    std::vector<FunctionKey> keys(const QString &name) const;
    // Diagnostic listing of the winner of every name on the standard error stream.
    void dump() const;

private:
    std::vector<FunctionKey> &listOf(const QString &name);

    // Names in the order they were first listed, so that refreshes warn in a stable order.
    std::vector<QString> _names;
    std::vector<std::vector<FunctionKey>> _keys;
    QHash<QString, int> _index;
    QList<ErrorRecord> _errors;
};

// The record that a name stands for in the global function map (a built-in, or the search-path
// function that won), or null. Never gives the name a function identifier.
Function *find_global_function(const String &name);
