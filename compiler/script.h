#pragma once

// Script: one compiled unit (the console's main unit, a script file, a function file, or the
// body of one user function). It owns the unit's byte code (opcodes.h), constants, variable
// table and local functions, and the bookkeeping that the parser actions drive while they
// compile: open statements, pending jumps, identifiers, calls, index brackets, line records and
// the compile-error state. The parser actions call the operations below on `current_script`.
// A compile operation that returns bool returns true on success; a false one has recorded its
// compile error (the same meaning as the interpreter's handlers and the operators).

#include "error_codes.h"
#include "function_map.h"
#include "index_hash.h"
#include "statement_type.h"
#include "variable.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Script;

// The unit the scanner and the parser actions address.
extern Script* current_script;
void set_current_script(Script* script);

class Script {
public:
    Script();
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // ---- Unit lifecycle -------------------------------------------------------------------
    // Ready for the next command: empties code and every compile stack, line 1, ok; keeps the
    // variable table, constants, local functions, file name and time.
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
    uint32_t currentLine() const { return _line; }
    uint32_t startLine() const { return _startLine; }
    bool isOk() const { return _ok; }
    const QString& fileName() const { return _fileName; }
    void setFileName(const QString& name) { _fileName = name; }
    const QDateTime& fileTime() const { return _fileTime; }
    void setFileTime(const QDateTime& time) { _fileTime = time; }
    const QString& sourceLine() const { return _sourceLine; }
    bool statementOpen() const { return !_statementStack.empty(); }
    // Innermost open statement; NO_STATEMENT when the unit is complete.
    StatementType openStatement() const
    {
        return _statementStack.empty() ? NO_STATEMENT : _statementStack.back();
    }

    // Call-time swap of a function body's variable table (the interpreter's call and return).
    void pushSymbolTable(const IndexHash<Variable>& templateTable);
    void popSymbolTable();

    // Local function table, for rm_fn. A lookup never gives the name an identifier; a removed
    // record is unlinked at once and freed after the run (it may be the function running).
    bool hasLocalFunction(const QString& name);
    void removeLocalFunction(const QString& name);

    // ---- Scanner flags ---------------------------------------------------------------------
    bool statementStart() const { return _statementStart != 0; }
    void setStatementStart(bool on) { _statementStart = on ? 1 : 0; }
    bool functionNamePending() const { return _functionNamePending; }
    void setFunctionNamePending() { _functionNamePending = true; }

    // ---- Compile errors --------------------------------------------------------------------
    // Records a compile error: ERR_UNRECOGNIZED_ESCAPE under its own code (a warning that leaves
    // the unit ok), every other code as a "Syntax error" record carrying the code's message
    // (ERR_SUCCESS: a plain "Syntax error" without a message of its own).
    void error(int code);
    void syntaxError() { error(ERR_SUCCESS); }
    void errorRegisteredKeyword();
    void errorConstantModified();
    void errorReservedFunctionName();
    void captureSourceLine();

    // ---- Emission (byte writers, line records) ------------------------------------------------
    void emitByte(uint8_t byte);
    void emitInt16(int value);
    void emitInt32(int value);
    void emitIdentifier();
    bool emitOffset(int offset);
    bool patchOffset(uint32_t position, int offset);
    void emitLine(bool force);
    void newLine();

    // ---- Constants ---------------------------------------------------------------------------
    void createNewVariable(int kind); // 3: number token, 4: string literal
    void stringConstant();            // the current command-syntax word

    // ---- Expressions, calls, assignments -------------------------------------------------------
    bool identifier();
    void beginPrintableStatement();
    void emitLoad();
    bool enterAnswerName();
    void endExpressionStatement(bool show);
    void clearPrintIds();
    void markPrintId();
    void assignOperator(int op);
    void endAssignment();
    void beginFunctionCall();
    void countArgument();
    bool endFunctionCall();
    void endStatement(bool hasValue);
    bool returnStatement();
    void popSwitchValues(); // before a return: drop the values of the enclosing switches

    // ---- Control flow ------------------------------------------------------------------------
    void beginCompoundStatement();
    void endCompoundStatement();
    void beginCondition(int kind);
    void elseStatement();
    void endIfStatement();
    void beginLoop();
    void markLoopContinue();
    void endWhileStatement();
    void beginDo();
    void endDoStatement();
    void forInitializerDone();
    void forCondition();
    void forIncrement();
    void endForStatement();
    void beginForIn();
    void beginIndexedForIn();
    void endForIn();
    void beginSwitchBody();
    bool caseStatement();
    void nextCaseLabel();
    void endCaseLabels();
    bool defaultStatement();
    void endSwitchStatement();
    bool breakStatement();
    bool continueStatement();

    // ---- Functions ---------------------------------------------------------------------------
    bool beginFunctionDefinition();
    bool endFunctionDefinition();
    bool addParameter();
    // A definition left open by a failed parse: drop the body unit, and the record when it
    // never received a body (so no callable record is left without one).
    void abandonFunctionDefinitions();

    // ---- Matrix literals and indexing ----------------------------------------------------------
    void beginVectorStatement();
    void nextVectorRow();
    void countVectorElement();
    bool endVectorRow();
    bool endVectorStatement();
    void openIndex();
    void endIndex();
    bool endIndexedTarget();
    bool newTemporary();
    void emitTempClear();
    bool indexEnd();
    void indexAll();
    void pushOperatorCode(int op);
    void loadIndexed1();
    void loadIndexed2();
    void endIndexedAssignment();
    void endIndexedAssignment2();

    // The compiler's limits.
    static constexpr int MAX_NAME_LENGTH = 80;
    static constexpr int MAX_NAME_COUNT = 65535; // names of a variable table, indexes 0..65534
    static constexpr int MAX_ARGUMENTS = 255;
    static constexpr int MAX_MATRIX_COUNT = 65534;
    static constexpr int MIN_OFFSET = -32767;
    static constexpr int MAX_OFFSET = 32766;

private:
    struct LoopRecord {
        uint32_t start = 0;
        uint32_t continuePosition = 0;
        std::vector<uint32_t> breaks;
        std::vector<uint32_t> continues;
        std::vector<uint8_t> increment; // saved increment code of a three-part for
        size_t switchDepth = 0;         // switches open when the loop began
    };
    struct SwitchRecord {
        std::vector<uint32_t> ifn;       // operands of the jumps taken when a case does not match
        std::vector<uint32_t> endJumps;  // operands of the jumps from a case body to the end
        std::vector<uint32_t> dup;       // start positions of the case tests
        std::vector<uint32_t> bodyJumps; // jumps into the current case body
        long defaultPosition = -1;
    };
    struct CallRecord {
        int argumentCount = 0;
        int nameIndex = 0;
    };
    struct IndexRecord {
        int id = 0;
        int current = 0;
        std::vector<uint32_t> placeholders;
    };
    struct TempRecord {
        int id = 0;
        int number = 0;
    };
    struct RowRecord {
        int elementCount = 0;
        int savedStatementStart = 0;
    };
    struct FunctionInfo {
        int paramCount = 0;
        int id = 0;
        QString name;
    };

    Script* outermost();
    void emitJumpPlaceholder(uint8_t opcode, std::vector<uint32_t>& into);
    bool patchJumpTo(uint32_t operand, uint32_t target);
    bool emitBackwardJump(uint8_t opcode, uint32_t target);
    bool closeLoop(uint32_t breakTarget, uint32_t continueTarget);
    bool emitPushConstant();
    int enterName(const String& name);
    int symbolIndex(const QString& name);
    void pushStatement(StatementType type) { _statementStack.push_back(type); }
    void popStatement(StatementType expected);
    bool closeRow();
    void jumpRangeError();

    IndexHash<Variable> _symbolTable;
    FunctionMap _localFunctions;
    std::shared_ptr<std::vector<Variable>> _constants;
    std::vector<uint8_t> _code;
    std::vector<RowRecord> vectorList;
    std::vector<uint32_t> selectionList;
    std::vector<SwitchRecord> switchList;
    // Pops the switch values opened inside the innermost loop and jumps by the list given.
    bool loopExit(int errorWithoutLoop, std::vector<uint32_t> LoopRecord::*jumps);
    std::vector<LoopRecord> loopList;
    std::vector<CallRecord> callStack;
    std::vector<IndexRecord> indexStack;
    std::vector<int> idStack;
    std::vector<TempRecord> tempIdStack;
    std::vector<int> operatorStack;
    std::vector<int> matrixList;
    uint32_t _line = 1;
    uint32_t _lastLineValue = 0;
    uint8_t _lastLineOpcode = 0;
    uint32_t _lastLinePosition = 0;
    int _lastConstantKind = 0;
    double _lastConstantValue = 0;
    Script* _parent = nullptr;
    bool _isFunction = false;
    std::unique_ptr<FunctionInfo> _functionInfo;
    std::vector<int> _printIdStack;
    bool _printPending = true;
    std::vector<StatementType> _statementStack;
    QDateTime _fileTime;
    QString _fileName;
    int _firstParameter = 0;
    std::vector<IndexHash<Variable>> _symbolTableStack;
    std::vector<int> _definedFunctions;
    uint32_t _startLine = 0;
    bool _ok = true;
    int _statementStart = 1;
    uint32_t _shortLinePosition = 0;
    uint8_t _shortLineOpcode = 0;
    bool _functionNamePending = false;
    QString _sourceLine;
    bool _sourceLinePending = true;
    bool _jumpRangeReported = false;
};

// Makes a constant of the scanner's current number (kind 3) or string literal (kind 4) and
// writes its push into `script`.
void create_new_variable(Script* script, int kind);
