#pragma once

// Script: one compiled unit (the console's main unit, a script file, a function file, or the
// body of one user function). It owns the unit's byte code (opcodes.h), constants, variable
// table and local functions, and what the run reads of it. A CompileState (compile_state.h)
// fills it from source text.

#include "function_map.h"
#include "index_hash.h"
#include "variable.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Script;

// The unit of the command or script file being run: the variable table and the local functions
// that commands address.
extern Script* current_script;
void set_current_script(Script* script);

class Script {
public:
    Script();
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // ---- Unit lifecycle -------------------------------------------------------------------
    // Ready for the next command: empties the code; keeps the variable table, constants, local
    // functions, file name and time.
    void reset();
    // Drops the unit's reference to its constant list.
    void releaseConstants();
    // Enters "clear" and "quit" (undefined) into the variable table of the main unit.
    void registerReservedNames();

    // ---- What the interpreter and the host read -------------------------------------------
    const std::vector<uint8_t>& code() const { return _code; }
    int constantCount() const { return _constants ? int(_constants->size()) : 0; }
    const Variable& constant(uint32_t index) const { return (*_constants)[index]; }
    // The constant list (null before the first constant), for the interpreter's direct reads.
    const std::vector<Variable>* constantList() const { return _constants.get(); }
    IndexHash<Variable>& symbolTable() { return _symbolTable; }
    const IndexHash<Variable>& symbolTable() const { return _symbolTable; }
    FunctionMap& localFunctions() { return _localFunctions; }
    const FunctionMap& localFunctions() const { return _localFunctions; }
    const std::vector<int>& definedFunctions() const { return _definedFunctions; }
    Script* parent() const { return _parent; }
    bool isFunction() const { return _isFunction; }
    // A function body: the line of its definition.
    uint32_t startLine() const { return _startLine; }
    const QString& fileName() const { return _fileName; }
    void setFileName(const QString& name) { _fileName = name; }
    const QDateTime& fileTime() const { return _fileTime; }
    void setFileTime(const QDateTime& time) { _fileTime = time; }

    // A cache of the engine's, kept with the unit and dropped with it or at reset: the decoded
    // form of a function body's code, built at its first call.
    struct RunCache
    {
        virtual ~RunCache() = default;
    };
    RunCache* runCache() const { return _runCache.get(); }
    void setRunCache(std::unique_ptr<RunCache> cache) { _runCache = std::move(cache); }

    // Call-time swap of a function body's variable table (the interpreter's call and return).
    void pushSymbolTable(const IndexHash<Variable>& templateTable);
    void popSymbolTable();

    // Local function table, for rm_fn. A lookup never gives the name an identifier; a removed
    // record is unlinked at once and freed after the run (it may be the function running).
    bool hasLocalFunction(const QString& name);
    void removeLocalFunction(const QString& name);

    // Byte writers, for code assembled by hand.
    void emitByte(uint8_t byte) { _code.push_back(byte); }
    void emitInt16(int value);

private:
    friend class CompileState;

    IndexHash<Variable> _symbolTable;
    FunctionMap _localFunctions;
    std::shared_ptr<std::vector<Variable>> _constants;
    std::unique_ptr<RunCache> _runCache;
    std::vector<uint8_t> _code;
    Script* _parent = nullptr;
    bool _isFunction = false;
    QDateTime _fileTime;
    QString _fileName;
    std::vector<IndexHash<Variable>> _symbolTableStack;
    std::vector<int> _definedFunctions;
    uint32_t _startLine = 0;
};
