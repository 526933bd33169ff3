/*
 * Keeps a list of definitions for each function name and decides which one the global function map
 * holds. Adding and removing only change these lists; the map still has the old records until
 * refresh() sorts the lists, collects the warnings and enters each winner. A name's position in
 * _names and _keys is the same and is stored in _index; names are not taken out, so positions stay
 * valid. The winner is the last key of a sorted list, so keys() and dump() show it last only after
 * a refresh.
 */
#include "function_info_list.h"

#include "assertion.h"
#include "error_codes.h"
#include "function.h"
#include "function_map.h"
#include "mystring.h"
#include "script.h"

#include <algorithm>
#include <cstdio>

namespace {

// Latin-1 maps each byte to one character, and to_string() maps it back, so refresh() looks up the
// same bytes that name_of() read.
QString name_of(int id)
{
    const String &name = function_name(id);
    return QString::fromLatin1(name.str(), int(name.length()));
}

String to_string(const QString &name)
{
    const QByteArray bytes = name.toLatin1();
    return String(bytes.constData(), unsigned(bytes.size()));
}

} // namespace

// A built-in's key equals nothing, not even itself, so removing by file can't drop it. Record and
// directory are not compared, which lets removeFileEntries() search with a probe holding only type
// and file.
bool operator==(const FunctionKey &a, const FunctionKey &b)
{
    return a._type == USER_FUNCTION_TYPE && b._type == USER_FUNCTION_TYPE && a.file == b.file;
}

bool operator<(const FunctionKey &a, const FunctionKey &b)
{
    if (a._type != b._type)
        return a._type == USER_FUNCTION_TYPE;
    // From here on both keys are user functions. Two built-ins have no order, so a name may be
    // given to insert() only once.
    QRL_ASSERT(a._type != NATIVE_FUNCTION_TYPE);
    const int orderA = a._directory ? a._directory->_order : 0;
    const int orderB = b._directory ? b._directory->_order : 0;
    if (orderA != orderB)
        return orderA < orderB;
    return a.file < b.file;
}

// The reference holds only until another new name is listed, because growing _keys can move the
// inner lists.
std::vector<FunctionKey> &FunctionInfoList::listOf(const QString &name)
{
    const auto found = _index.constFind(name);
    if (found != _index.constEnd())
        return _keys[size_t(found.value())];
    _index.insert(name, int(_names.size()));
    _names.push_back(name);
    _keys.emplace_back();
    return _keys.back();
}

void FunctionInfoList::insert(const QString &name, Function *record)
{
    FunctionKey key;
    key._type = NATIVE_FUNCTION_TYPE;
    key.record = record;
    listOf(name).push_back(key);
}

// Duplicates are not looked for: a file must be removed before it is added again, or it gets two
// keys for one name. The directory is kept as a pointer that sorting reads, so it must outlive the
// key.
void FunctionInfoList::insertUser(const QString &name, const QString &file, const Dir *directory,
                                  Function *record)
{
    FunctionKey key;
    key._type = USER_FUNCTION_TYPE;
    key.file = file;
    key._directory = directory;
    key.record = record;
    listOf(name).push_back(key);
}

void FunctionInfoList::addFileFunctions(const Script *script, const Dir *directory)
{
    const std::vector<int> &ids = script->definedFunctions();
    QRL_ASSERT(int(ids.size()) == script->localFunctions().size());
    for (int id : ids)
        insertUser(name_of(id), script->fileName(), directory, script->localFunctions().find(id));
}

// Reads the names from the script itself, so it must run while the script still holds its
// definitions.
void FunctionInfoList::removeScriptFunctions(const Script *script)
{
    const std::vector<int> &ids = script->definedFunctions();
    QRL_ASSERT(int(ids.size()) == script->localFunctions().size());
    for (int id : ids)
        removeFileEntries(name_of(id), script->fileName());
}

bool FunctionInfoList::removeFileEntries(const QString &name, const QString &file)
{
    const auto found = _index.constFind(name);
    if (found == _index.constEnd())
        return false;
    FunctionKey probe;
    probe._type = USER_FUNCTION_TYPE;
    probe.file = file;
    std::vector<FunctionKey> &keys = _keys[size_t(found.value())];
    keys.erase(std::remove(keys.begin(), keys.end(), probe), keys.end());
    return true;
}

void FunctionInfoList::sortName(const QString &name)
{
    const auto found = _index.constFind(name);
    if (found == _index.constEnd())
        return;
    std::vector<FunctionKey> &keys = _keys[size_t(found.value())];
    // The swapped comparison sorts in descending order: a built-in and files of directories 0 and
    // 2 end up as built-in, 2, 0.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const FunctionKey &a, const FunctionKey &b) { return b < a; });
}

void FunctionInfoList::refresh()
{
    for (size_t i = 0; i < _names.size(); ++i) {
        const QString &name = _names[i];
        const int id = find_function_id(to_string(name));
        if (id < 0)
            continue; // every listed name came from the name map, so this cannot happen
        std::vector<FunctionKey> &keys = _keys[i];
        if (keys.empty()) {
            // Its last definition went with its file; the record is not read.
            globalFunctionMap.remove(id);
            continue;
        }
        if (keys.size() > 1) {
            sortName(name);
            // Warnings follow the chain of neighbours: three keys give two warnings, each naming
            // the next definition as the replacement, not the final winner.
            for (size_t k = 0; k + 1 < keys.size(); ++k) {
                const FunctionKey &earlier = keys[k];
                const FunctionKey &later = keys[k + 1];
                const bool builtin = earlier._type == NATIVE_FUNCTION_TYPE;
                ErrorRecord warning(builtin ? ERR_NATIVE_FUNCTION_REPLACED : ERR_USER_FUNCTION_REPLACED, 0);
                warning.text = name;
                if (!builtin)
                    warning.text2 = earlier.file;
                warning.fileName = later.file;
                // Warnings pile up over refreshes until clearErrors(), and a definition that is
                // still replaced is reported again each time.
                _errors.append(warning);
            }
        }
        globalFunctionMap.set(id, keys.back().record);
    }
}

std::vector<FunctionKey> FunctionInfoList::keys(const QString &name) const
{
    const auto found = _index.constFind(name);
    return found == _index.constEnd() ? std::vector<FunctionKey>() : _keys[size_t(found.value())];
}

void FunctionInfoList::dump() const
{
    for (size_t i = 0; i < _names.size(); ++i) {
        if (_keys[i].empty())
            continue;
        const FunctionKey &winner = _keys[i].back();
        if (winner._type == NATIVE_FUNCTION_TYPE)
            std::fprintf(stderr, "%s: NATIVE\n", qPrintable(_names[i]));
        else
            std::fprintf(stderr, "%s: USER (%s)\n", qPrintable(_names[i]), qPrintable(winner.file));
    }
}

Function *find_global_function(const String &name)
{
    const int id = find_function_id(name);
    return id < 0 ? nullptr : globalFunctionMap.find(id);
}
