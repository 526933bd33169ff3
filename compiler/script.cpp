/*
 * Manages a unit's code bytes, its exchangeable variable table and its function records.
 * pushSymbolTable() saves the table and popSymbolTable() restores it, last in, first out. Emptying
 * the code also drops the run cache, which is decoded from that code.
 */
#include "script.h"

#include "function.h"

#include <algorithm>

Script* current_script = nullptr;

void set_current_script(Script* script)
{
    current_script = script;
}

namespace {

String toString(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return String(bytes.constData(), unsigned(bytes.size()));
}

} // namespace

// ---- Unit lifecycle ------------------------------------------------------------------------------

Script::Script() : _localFunctions(false)
{
}

Script::~Script()
{
    reset();
}

void Script::reset()
{
    _code.clear();
    _runCache.reset();
}

void Script::releaseConstants()
{
    _constants.reset();
}

void Script::registerReservedNames()
{
    _symbolTable.insert(String("clear"), Variable());
    _symbolTable.insert(String("quit"), Variable());
}

void Script::pushSymbolTable(const IndexHash<Variable>& templateTable)
{
    // Copied, not moved: when the template is this very table, it has to keep its contents and
    // simply stays in use.
    _symbolTableStack.push_back(_symbolTable);
    if (&templateTable != &_symbolTable)
        _symbolTable = templateTable;
}

void Script::popSymbolTable()
{
    QRL_ASSERT(!_symbolTableStack.empty());
    _symbolTable = std::move(_symbolTableStack.back());
    _symbolTableStack.pop_back();
}

// Looking a name up never gives it an identifier.
bool Script::hasLocalFunction(const QString& name)
{
    const int id = find_function_id(toString(name));
    return id >= 0 && _localFunctions.find(id) != nullptr;
}

// The function may be running (it removed itself): its record is unlinked now and freed after
// the run.
void Script::removeLocalFunction(const QString& name)
{
    const int id = find_function_id(toString(name));
    if (id < 0 || !_localFunctions.find(id))
        return;
    release_after_run(_localFunctions.take(id));
    // Takes out every occurrence of the id: removing 4 from 4, 7, 4 leaves 7.
    _definedFunctions.erase(std::remove(_definedFunctions.begin(), _definedFunctions.end(), id),
                            _definedFunctions.end());
}

// High byte first, as read_i16() expects: 300 becomes 1, 44 and -2 becomes 255, 254. Bits above
// the sixteenth are lost.
void Script::emitInt16(int value)
{
    emitByte(uint8_t((value >> 8) & 0xff));
    emitByte(uint8_t(value & 0xff));
}
