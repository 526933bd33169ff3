#include "script.h"

#include "error_messages.h"
#include "error_record.h"
#include "function.h"
#include "opcodes.h"
#include "output.h"
#include "parser_interface.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>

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

// The binary opcode applied before the store of a compound assignment.
uint8_t compoundOperator(int op)
{
    switch (op) {
    case OP_ADD_ASSIGN: return OP_ADD;
    case OP_SUB_ASSIGN: return OP_SUB;
    case OP_MUL_ASSIGN: return OP_MUL;
    case OP_ELEM_MUL_ASSIGN: return OP_ELEM_MUL;
    case OP_LEFT_DIV_ASSIGN: return OP_LEFT_DIV;
    case OP_ELEM_LEFT_DIV_ASSIGN: return OP_ELEM_LEFT_DIV;
    case OP_DIV_ASSIGN: return OP_DIV;
    case OP_ELEM_DIV_ASSIGN: return OP_ELEM_DIV;
    case OP_POW_ASSIGN: return OP_POW;
    case OP_ELEM_POW_ASSIGN: return OP_ELEM_POW;
    }
    QRL_ASSERT(!"Unknown operator");
    return OP_ADD;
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
    vectorList.clear();
    selectionList.clear();
    switchList.clear();
    loopList.clear();
    callStack.clear();
    indexStack.clear();
    idStack.clear();
    tempIdStack.clear();
    operatorStack.clear();
    matrixList.clear();
    _printIdStack.clear();
    _statementStack.clear();
    _line = 1;
    _lastLineValue = 0;
    _lastLineOpcode = 0;
    _lastLinePosition = 0;
    _shortLinePosition = 0;
    _shortLineOpcode = 0;
    _lastConstantKind = 0;
    _ok = true;
    _statementStart = 1;
    _functionNamePending = false;
    _sourceLine.clear();
    _sourceLinePending = true;
    _jumpRangeReported = false;
    _functionInfo.reset();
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
    _definedFunctions.erase(std::remove(_definedFunctions.begin(), _definedFunctions.end(), id),
                            _definedFunctions.end());
}

Script* Script::outermost()
{
    Script* unit = this;
    while (unit->_parent)
        unit = unit->_parent;
    return unit;
}

void Script::popStatement(StatementType expected)
{
    QRL_ASSERT(!_statementStack.empty());
    QRL_ASSERT(_statementStack.back() == expected);
    _statementStack.pop_back();
}

// ---- Compile errors ------------------------------------------------------------------------------

void Script::error(int code)
{
    if (code == ERR_UNRECOGNIZED_ESCAPE) {
        // A warning: the unit still compiles and its lines keep counting.
        ErrorRecord record(code, int(_line));
        record.fileName = _fileName;
        consoleOutput.addError(record);
        return;
    }
    ErrorRecord record(ERR_SYNTAX_ERROR, int(_line));
    if (code != ERR_SUCCESS)
        record.text = ErrorMessages::message(code);
    record.fileName = _fileName;
    record.token = _sourceLine;
    consoleOutput.addError(record);
    _ok = false;
    outermost()->_ok = false;
}

void Script::errorRegisteredKeyword()
{
    error(ERR_KEYWORD_IN_ASSIGNMENT);
}

void Script::errorConstantModified()
{
    error(ERR_CANT_MODIFY_CONSTANT);
}

void Script::errorReservedFunctionName()
{
    error(ERR_RESERVED_FUNCTION_NAME);
}

void Script::captureSourceLine()
{
    if (_sourceLinePending && _sourceLine.isEmpty()) {
        _sourceLine = QString::fromLatin1(scanner_token_text());
        if (_sourceLine.isEmpty() && _line > 1)
            --_line;
    }
    _sourceLinePending = false;
}

void Script::jumpRangeError()
{
    if (!_jumpRangeReported)
        error(ERR_COMMAND_TOO_LONG);
    _jumpRangeReported = true;
}

// ---- Byte writers ----------------------------------------------------------------------------------

void Script::emitByte(uint8_t byte)
{
    if (_printPending) {
        // Anything written after a bare variable makes the statement more than that variable.
        if (!_printIdStack.empty())
            _printIdStack.pop_back();
        _printPending = false;
    }
    _code.push_back(byte);
}

void Script::emitInt16(int value)
{
    emitByte(uint8_t((value >> 8) & 0xff));
    emitByte(uint8_t(value & 0xff));
}

void Script::emitInt32(int value)
{
    emitByte(uint8_t((uint32_t(value) >> 24) & 0xff));
    emitByte(uint8_t((value >> 16) & 0xff));
    emitByte(uint8_t((value >> 8) & 0xff));
    emitByte(uint8_t(value & 0xff));
}

void Script::emitIdentifier()
{
    QRL_ASSERT(!idStack.empty());
    const int id = idStack.back();
    idStack.pop_back();
    QRL_ASSERT(id < 0xffff);
    emitInt16(id);
}

// A jump offset that the 16-bit operand cannot hold makes the unit fail ("command too long")
// instead of writing a wrong target.
bool Script::emitOffset(int offset)
{
    if (offset <= MIN_OFFSET - 1 || offset >= MAX_OFFSET + 1) {
        jumpRangeError();
        emitInt16(0);
        return false;
    }
    emitInt16(offset);
    return true;
}

bool Script::patchOffset(uint32_t position, int offset)
{
    if (offset <= MIN_OFFSET - 1 || offset >= MAX_OFFSET + 1) {
        jumpRangeError();
        return false;
    }
    _code[position] = uint8_t((offset >> 8) & 0xff);
    _code[position + 1] = uint8_t(offset & 0xff);
    return true;
}

void Script::emitJumpPlaceholder(uint8_t opcode, std::vector<uint32_t>& into)
{
    emitByte(opcode);
    into.push_back(uint32_t(_code.size()));
    emitInt16(0);
}

bool Script::patchJumpTo(uint32_t operand, uint32_t target)
{
    return patchOffset(operand, int(int64_t(target) - int64_t(operand) - 1));
}

bool Script::emitBackwardJump(uint8_t opcode, uint32_t target)
{
    emitByte(opcode);
    return emitOffset(int(int64_t(target) - 1 - int64_t(_code.size())));
}

// ---- Line records -----------------------------------------------------------------------------------

void Script::emitLine(bool force)
{
    if (!force && _lastLineValue == _line)
        return;
    _lastLineValue = _line;
    _lastLinePosition = uint32_t(_code.size());
    if (_line <= 65534) {
        _lastLineOpcode = OP_LINE16;
        emitByte(OP_LINE16);
        emitInt16(int(_line));
    } else {
        _lastLineOpcode = OP_LINE32;
        emitByte(OP_LINE32);
        emitInt32(int(_line));
    }
}

// One newline of the source. A line record that nothing followed is advanced in place, and a
// run of newlines costs one short record for up to five lines.
void Script::newLine()
{
    if (!_ok || !_sourceLinePending)
        return;
    const uint32_t old = _line;
    _line = old + 1;
    const uint32_t size = uint32_t(_code.size());
    if (old == _lastLineValue) {
        if (_lastLineOpcode == OP_LINE16 && size >= 3 && _lastLinePosition == size - 3) {
            if (_line > 65535) {
                _code.resize(size - 3);
                emitLine(true);
            } else {
                _code[size - 2] = uint8_t(_line >> 8);
                _code[size - 1] = uint8_t(_line & 0xff);
                _lastLineValue = _line;
            }
            return;
        }
        if (_lastLineOpcode == OP_LINE32 && size >= 5 && _lastLinePosition == size - 5) {
            _code[size - 4] = uint8_t(_line >> 24);
            _code[size - 3] = uint8_t(_line >> 16);
            _code[size - 2] = uint8_t(_line >> 8);
            _code[size - 1] = uint8_t(_line & 0xff);
            _lastLineValue = _line;
            return;
        }
    }
    if (size >= 1 && _shortLinePosition == size - 1) {
        uint8_t next = 0;
        switch (_shortLineOpcode) {
        case OP_LINE_INC1: next = OP_LINE_INC2; break;
        case OP_LINE_INC2: next = OP_LINE_INC3; break;
        case OP_LINE_INC3: next = OP_LINE_INC4; break;
        case OP_LINE_INC4: next = OP_LINE_INC5; break;
        }
        if (next) {
            _code[size - 1] = next;
            _shortLineOpcode = next;
            return;
        }
    }
    _code.push_back(OP_LINE_INC1);
    _shortLinePosition = size;
    _shortLineOpcode = OP_LINE_INC1;
}

// ---- Constants ---------------------------------------------------------------------------------------

bool Script::emitPushConstant()
{
    const uint32_t index = uint32_t(_constants->size() - 1);
    if (index <= 255) {
        emitByte(OP_CONST8);
        emitByte(uint8_t(index));
    } else if (index <= 65535) {
        emitByte(OP_CONST16);
        emitInt16(int(index));
    } else {
        emitByte(OP_CONST32);
        emitInt32(int(index));
    }
    return true;
}

void Script::createNewVariable(int kind)
{
    if (!_constants)
        _constants = std::make_shared<std::vector<Variable>>();
    if (kind == 3) {
        // The C locale's number syntax whatever the process locale is (Qt sets the C
        // library's locale from the environment); overflow gives infinity as atof does.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const double value = strtod_l(scanner_token_text(), nullptr, cLocale);
        if (value == -1.0) {
            emitByte(OP_DOUBLE_M1);
            return;
        }
        if (value == 0.0) {
            emitByte(OP_DOUBLE_0);
            return;
        }
        if (value == 1.0) {
            emitByte(OP_DOUBLE_1);
            return;
        }
        if (value == 2.0) {
            emitByte(OP_DOUBLE_2);
            return;
        }
        if (!(_lastConstantKind == 3 && _lastConstantValue == value && !_constants->empty())) {
            _lastConstantKind = 3;
            _lastConstantValue = value;
            _constants->push_back(Variable(value));
        }
        emitPushConstant();
        return;
    }
    QRL_ASSERT(kind == 4);
    const QByteArray text = scanner_string();
    _constants->push_back(Variable(String(text.constData(), unsigned(text.size()))));
    _lastConstantKind = 4;
    emitPushConstant();
}

void create_new_variable(Script* script, int kind)
{
    script->createNewVariable(kind);
}

void Script::stringConstant()
{
    const int length = scanner_token_length();
    if (length == 0)
        return;
    if (!_constants)
        _constants = std::make_shared<std::vector<Variable>>();
    _constants->push_back(Variable(String(scanner_token_text(), unsigned(length))));
    _lastConstantKind = 4;
    emitPushConstant();
}

// ---- Identifiers, display, assignments, calls -----------------------------------------------------------

// The index of `name` in the variable table, entering the name when it is new. Indexes are
// coded in 16 bits and 0xffff is never one, so a full table takes no further name: the
// statement fails with 0xe06 (result -1) and the table stays as it was.
int Script::enterName(const String& name)
{
    int index = _symbolTable.indexOf(name);
    if (index < 0 && _symbolTable.size() < MAX_NAME_COUNT)
        index = _symbolTable.insert(name, Variable());
    if (index < 0 || index >= MAX_NAME_COUNT) {
        error(ERR_IDENTIFIER_COUNT_LIMIT);
        return -1;
    }
    return index;
}

int Script::symbolIndex(const QString& name)
{
    return enterName(toString(name));
}

// Every identifier the scanner meets: entered into the variable table, its index pushed.
bool Script::identifier()
{
    const String name(scanner_token_text(), unsigned(scanner_token_length()));
    if (scanner_token_length() > MAX_NAME_LENGTH && _symbolTable.indexOf(name) < 0) {
        error(ERR_IDENTIFIER_NAME_TOO_LONG);
        return false;
    }
    const int index = enterName(name);
    if (index < 0)
        return false;
    idStack.push_back(index);
    return true;
}

// expression_statement: {here} expression (NEWLINE | ";")
void Script::beginPrintableStatement()
{
    _statementStart = 0;
    _printIdStack.clear();
    _printPending = true;
}

// postfix_expression: name
void Script::emitLoad()
{
    const bool pending = _printPending;
    QRL_ASSERT(!idStack.empty());
    const int id = idStack.back();
    emitByte(OP_LOAD);
    emitIdentifier();
    if (pending) {
        _printPending = true;
        _printIdStack.push_back(id);
    }
}

// The end of an expression statement: after a newline show the assigned or named variables,
// or the value as "ans" (entered by enterAnswerName); after ";" show nothing.
void Script::endExpressionStatement(bool show)
{
    if (!show) {
        _printIdStack.clear();
        emitByte(OP_POP);
        _statementStart = 1;
        return;
    }
    if (!_printIdStack.empty()) {
        _printPending = false;
        while (!_printIdStack.empty()) {
            const int id = _printIdStack.back();
            _printIdStack.pop_back();
            emitByte(OP_SHOW);
            emitInt16(id);
        }
        emitByte(OP_POP);
        _statementStart = 1;
        return;
    }
    const int ans = symbolIndex(QStringLiteral("ans"));
    QRL_ASSERT(ans >= 0);
    emitByte(OP_STORE);
    emitInt16(ans);
    emitByte(OP_SHOW);
    emitInt16(ans);
    emitByte(OP_POP);
    _statementStart = 1;
}

// An expression statement ended by a newline that names no variable to show shows its value
// as "ans": the name is entered before the newline is counted, so that a full table refuses
// it on the statement's own line. False when it is refused.
bool Script::enterAnswerName()
{
    return !_printIdStack.empty() || symbolIndex(QStringLiteral("ans")) >= 0;
}

void Script::clearPrintIds()
{
    if (!_printIdStack.empty()) {
        _printPending = false;
        _printIdStack.clear();
    }
}

void Script::markPrintId()
{
    QRL_ASSERT(!idStack.empty());
    _printIdStack.push_back(idStack.back());
}

// assignment: name assign_op expression — at the operator
void Script::assignOperator(int op)
{
    if (op != OP_STORE) {
        QRL_ASSERT(!idStack.empty());
        emitByte(OP_LOAD);
        emitInt16(idStack.back());
    }
    operatorStack.push_back(op);
}

// assignment: name assign_op expression — at its end
void Script::endAssignment()
{
    QRL_ASSERT(!operatorStack.empty());
    const int op = operatorStack.back();
    operatorStack.pop_back();
    if (op != OP_STORE)
        emitByte(compoundOperator(op));
    const int id = idStack.back();
    emitByte(OP_STORE);
    emitIdentifier();
    _printIdStack.push_back(id);
}

void Script::beginFunctionCall()
{
    QRL_ASSERT(!idStack.empty());
    CallRecord call;
    call.nameIndex = idStack.back();
    idStack.pop_back();
    callStack.push_back(call);
}

void Script::countArgument()
{
    QRL_ASSERT(!callStack.empty());
    ++callStack.back().argumentCount;
}

// The ")" of a call, or the end of a command-syntax call: 92 function-id argc.
bool Script::endFunctionCall()
{
    QRL_ASSERT(!callStack.empty());
    const CallRecord call = callStack.back();
    callStack.pop_back();
    QRL_ASSERT(_symbolTable.isValidIndex(call.nameIndex));
    const int id = function_id(_symbolTable.nameAt(call.nameIndex));
    if (call.argumentCount > MAX_ARGUMENTS) {
        error(ERR_PARAM_COUNT_LIMIT);
        return false;
    }
    if (id < 0) {
        error(ERR_IDENTIFIER_COUNT_LIMIT);
        return false;
    }
    emitByte(OP_CALL);
    emitInt16(id);
    emitByte(uint8_t(call.argumentCount));
    return true;
}

// return_statement: "return" {here} ...
void Script::endStatement(bool hasValue)
{
    if (hasValue)
        emitByte(OP_POP); // the call's undefined result cell; the returned value takes its place
    _statementStart = 0;
}

// A return out of a switch first drops the switch values that the switches keep on the stack.
void Script::popSwitchValues()
{
    for (size_t i = 0; i < switchList.size(); ++i)
        emitByte(OP_POP);
}

bool Script::returnStatement()
{
    _statementStart = 1;
    if (!_isFunction) {
        error(ERR_RETURN_NOT_IN_FUNCTION);
        return false;
    }
    emitByte(OP_RETURN);
    return true;
}

// ---- Control flow ---------------------------------------------------------------------------------------

void Script::beginCompoundStatement()
{
    pushStatement(COMPOUND_STATEMENT);
}

void Script::endCompoundStatement()
{
    popStatement(COMPOUND_STATEMENT);
}

// if_head: "if" "(" expression ")" {here}; while_head: ... ")" {here}
void Script::beginCondition(int kind)
{
    QRL_ASSERT(kind == 1 || kind == 2);
    pushStatement(kind == 1 ? IF_STATEMENT : WHILE_STATEMENT);
    emitByte(OP_JUMP_IF_FALSE);
    selectionList.push_back(uint32_t(_code.size()));
    emitInt16(0);
    clearPrintIds();
}

// if_statement: if_head statement "else" {here} statement
void Script::elseStatement()
{
    QRL_ASSERT(!_statementStack.empty() && _statementStack.back() == IF_STATEMENT);
    _statementStack.back() = ELSE_STATEMENT;
    emitByte(OP_JUMP);
    const uint32_t jump = uint32_t(_code.size());
    emitInt16(0);
    patchJumpTo(selectionList.back(), uint32_t(_code.size()));
    selectionList.back() = jump;
    emitLine(true);
}

void Script::endIfStatement()
{
    QRL_ASSERT(!selectionList.empty());
    patchJumpTo(selectionList.back(), uint32_t(_code.size()));
    QRL_ASSERT(!_statementStack.empty());
    QRL_ASSERT(_statementStack.back() == IF_STATEMENT || _statementStack.back() == ELSE_STATEMENT);
    _statementStack.pop_back();
    selectionList.pop_back();
    emitLine(false);
}

void Script::beginLoop()
{
    LoopRecord loop;
    loop.start = uint32_t(_code.size());
    loop.switchDepth = switchList.size();
    loopList.push_back(std::move(loop));
    emitLine(false);
}

void Script::markLoopContinue()
{
    QRL_ASSERT(!loopList.empty());
    loopList.back().continuePosition = uint32_t(_code.size());
}

// Patches the innermost loop's break and continue jumps and drops the loop record.
bool Script::closeLoop(uint32_t breakTarget, uint32_t continueTarget)
{
    QRL_ASSERT(!loopList.empty());
    LoopRecord& loop = loopList.back();
    bool ok = true;
    for (auto it = loop.breaks.rbegin(); it != loop.breaks.rend(); ++it)
        ok &= patchJumpTo(*it, breakTarget);
    for (auto it = loop.continues.rbegin(); it != loop.continues.rend(); ++it)
        ok &= patchJumpTo(*it, continueTarget);
    loopList.pop_back();
    return ok;
}

// START: [cond] 8->END [body] 10->START END:
void Script::endWhileStatement()
{
    QRL_ASSERT(!loopList.empty());
    const uint32_t start = loopList.back().start;
    emitBackwardJump(OP_JUMP, start);
    closeLoop(uint32_t(_code.size()), start);
    patchJumpTo(selectionList.back(), uint32_t(_code.size()));
    popStatement(WHILE_STATEMENT);
    selectionList.pop_back();
    emitLine(false);
}

// START: [body] CONT: [cond] 9->START END:
void Script::beginDo()
{
    LoopRecord loop;
    loop.start = uint32_t(_code.size());
    loop.switchDepth = switchList.size();
    loopList.push_back(std::move(loop));
    selectionList.push_back(uint32_t(_code.size()));
    emitLine(false);
    pushStatement(DO_STATEMENT);
}

void Script::endDoStatement()
{
    QRL_ASSERT(!loopList.empty());
    const LoopRecord& loop = loopList.back();
    const uint32_t continuePosition = loop.continuePosition;
    emitBackwardJump(OP_JUMP_IF_TRUE, loop.start);
    closeLoop(uint32_t(_code.size()), continuePosition);
    popStatement(DO_STATEMENT);
    selectionList.pop_back();
    emitLine(false);
    clearPrintIds();
}

// for_statement: "for" "(" expression ";" {here} ... — the initialiser's value is dropped.
void Script::forInitializerDone()
{
    emitByte(OP_POP);
}

// [init] 68 START: [cond] 8->END [body] INC: [incr] 68 10->START END:
void Script::forCondition()
{
    emitByte(OP_JUMP_IF_FALSE);
    selectionList.push_back(uint32_t(_code.size()));
    emitInt16(0);
    emitLine(true);
}

// The increment was compiled before the body: move it aside until the body has been compiled.
void Script::forIncrement()
{
    QRL_ASSERT(!loopList.empty() && !selectionList.empty());
    const uint32_t from = selectionList.back() + 2;
    LoopRecord& loop = loopList.back();
    loop.increment.assign(_code.begin() + from, _code.end());
    _code.resize(from);
    // Line records that moved with the increment can no longer be rewritten in place.
    if (_lastLinePosition >= from)
        _lastLineOpcode = 0;
    if (_shortLinePosition >= from)
        _shortLineOpcode = 0;
    pushStatement(FOR_STATEMENT);
    clearPrintIds();
}

void Script::endForStatement()
{
    QRL_ASSERT(!loopList.empty());
    const uint32_t increment = uint32_t(_code.size());
    const uint32_t start = loopList.back().start;
    _code.insert(_code.end(), loopList.back().increment.begin(), loopList.back().increment.end());
    emitByte(OP_POP);
    emitBackwardJump(OP_JUMP, start);
    closeLoop(uint32_t(_code.size()), increment);
    patchJumpTo(selectionList.back(), uint32_t(_code.size()));
    popStatement(FOR_STATEMENT);
    selectionList.pop_back();
    emitLine(false);
}

// [expr] 71 id START: 72->END [body] 10->START END:
void Script::beginForIn()
{
    emitByte(OP_FOR_IN);
    emitIdentifier();
    LoopRecord loop;
    loop.start = uint32_t(_code.size());
    loop.switchDepth = switchList.size();
    loopList.push_back(std::move(loop));
    emitLine(false);
    emitByte(OP_FOR_IN_STEP);
    selectionList.push_back(uint32_t(_code.size()));
    emitInt16(0);
    pushStatement(FOR_STATEMENT);
    clearPrintIds();
}

void Script::beginIndexedForIn()
{
    emitByte(OP_FOR_IN_INDEXED);
    emitIdentifier(); // the index variable (second name)
    emitIdentifier(); // the loop variable (first name)
    LoopRecord loop;
    loop.start = uint32_t(_code.size());
    loop.switchDepth = switchList.size();
    loopList.push_back(std::move(loop));
    emitLine(false);
    emitByte(OP_FOR_IN_INDEXED_STEP);
    selectionList.push_back(uint32_t(_code.size()));
    emitInt16(0);
    pushStatement(FOR_STATEMENT);
    clearPrintIds();
}

void Script::endForIn()
{
    QRL_ASSERT(!loopList.empty());
    const uint32_t start = loopList.back().start;
    emitBackwardJump(OP_JUMP, start);
    closeLoop(uint32_t(_code.size()), start);
    const uint32_t exitOperand = selectionList.back();
    patchOffset(exitOperand, int(int64_t(_code.size()) - int64_t(exitOperand) - 2));
    popStatement(FOR_STATEMENT);
    selectionList.pop_back();
    emitLine(false);
}

// switch: [v] T1: 75 [a] 15 9->B1 75 [b] 15 8->T2 B1: [X] 10->END T2: ... END: 68
void Script::beginSwitchBody()
{
    pushStatement(SWITCH_STATEMENT);
    switchList.push_back(SwitchRecord());
    clearPrintIds();
}

bool Script::caseStatement()
{
    if (switchList.empty()) {
        error(ERR_CASE_WITHOUT_SWITCH);
        return false;
    }
    SwitchRecord& s = switchList.back();
    if (!s.dup.empty())
        emitJumpPlaceholder(OP_JUMP, s.endJumps);
    s.dup.push_back(uint32_t(_code.size()));
    emitLine(false);
    emitByte(OP_DUP);
    return true;
}

void Script::nextCaseLabel()
{
    QRL_ASSERT(!switchList.empty());
    emitLine(false);
    emitByte(OP_EQ);
    emitJumpPlaceholder(OP_JUMP_IF_TRUE, switchList.back().bodyJumps);
    emitByte(OP_DUP);
}

void Script::endCaseLabels()
{
    if (switchList.empty())
        return;
    SwitchRecord& s = switchList.back();
    emitByte(OP_EQ);
    emitJumpPlaceholder(OP_JUMP_IF_FALSE, s.ifn);
    for (uint32_t jump : s.bodyJumps)
        patchJumpTo(jump, uint32_t(_code.size()));
    s.bodyJumps.clear();
    emitLine(true);
}

bool Script::defaultStatement()
{
    if (switchList.empty()) {
        error(ERR_DEFAULT_WITHOUT_SWITCH);
        return false;
    }
    SwitchRecord& s = switchList.back();
    if (s.defaultPosition != -1) {
        error(ERR_MORE_THAN_ONE_DEFAULT);
        return false;
    }
    if (!s.dup.empty())
        emitJumpPlaceholder(OP_JUMP, s.endJumps);
    s.dup.push_back(uint32_t(_code.size()));
    emitJumpPlaceholder(OP_JUMP, s.ifn);
    s.defaultPosition = long(_code.size());
    emitLine(false);
    return true;
}

void Script::endSwitchStatement()
{
    popStatement(SWITCH_STATEMENT);
    QRL_ASSERT(!switchList.empty());
    SwitchRecord& s = switchList.back();
    const uint32_t end = uint32_t(_code.size());
    for (uint32_t jump : s.endJumps)
        patchJumpTo(jump, end);
    // A switch without any label only drops its value.
    if (!s.dup.empty()) {
        s.dup.erase(s.dup.begin());
        s.dup.push_back(s.defaultPosition != -1 ? uint32_t(s.defaultPosition) : end);
        QRL_ASSERT(s.ifn.size() == s.dup.size());
        for (size_t i = 0; i < s.ifn.size(); ++i)
            patchJumpTo(s.ifn[i], s.dup[i]);
    }
    switchList.pop_back();
    emitByte(OP_POP);
    emitLine(false);
}

// break and continue leave the switches opened inside their loop: one pop per switch value.
bool Script::breakStatement()
{
    return loopExit(ERR_BREAK_WITHOUT_LOOP, &LoopRecord::breaks);
}

bool Script::continueStatement()
{
    return loopExit(ERR_CONTINUE_WITHOUT_LOOP, &LoopRecord::continues);
}

bool Script::loopExit(int errorWithoutLoop, std::vector<uint32_t> LoopRecord::*jumps)
{
    if (loopList.empty()) {
        error(errorWithoutLoop);
        return false;
    }
    LoopRecord &loop = loopList.back();
    for (size_t i = loop.switchDepth; i < switchList.size(); ++i)
        emitByte(OP_POP);
    emitJumpPlaceholder(OP_JUMP, loop.*jumps);
    return true;
}

// ---- Function definitions ------------------------------------------------------------------------------

// function_head: "function" name {here}. Opens the body unit and makes it current.
bool Script::beginFunctionDefinition()
{
    _functionNamePending = false;
    const QString name = QString::fromLatin1(scanner_token_text());
    if (!idStack.empty())
        idStack.pop_back(); // the name's entry; the name is read from the token
    if (!_statementStack.empty() && _statementStack.back() != FUNCTION_STATEMENT) {
        error(ERR_WRONG_FUNCTION_DECLARATION);
        return false;
    }
    const int id = function_id(toString(name));
    if (id < 0) {
        error(ERR_IDENTIFIER_COUNT_LIMIT);
        return false;
    }
    Script* body = new Script;
    body->_parent = this;
    body->_functionInfo = std::make_unique<FunctionInfo>();
    body->_isFunction = true;

    if (_localFunctions.find(id)) {
        if (!_fileName.isEmpty()) {
            ErrorRecord notice(ERR_USER_FUNCTION_REPLACED, 0);
            notice.text = name;
            notice.text2 = _fileName;
            notice.fileName = _fileName;
            consoleOutput.addError(notice);
        }
    } else {
        Function* record = new Function;
        record->ownsBody = 0;
        record->paramCount = 0;
        _localFunctions.set(id, record);
    }
    body->_functionInfo->id = id;
    body->_functionInfo->name = name;
    body->_fileName = _fileName;
    body->_startLine = _line;
    body->_line = _line;
    body->emitLine(true);
    pushStatement(FUNCTION_STATEMENT);
    body->pushStatement(FUNCTION_STATEMENT);
    body->_firstParameter = body->_symbolTable.size();
    current_script = body;
    return true;
}

// function_definition: ... block {here}, on the body unit. Hands the body to its record.
bool Script::endFunctionDefinition()
{
    QRL_ASSERT(_parent && _functionInfo);
    // A refused definition changes nothing: the failed parse drops this body, and with it the
    // record of a new name (a redefined name keeps its earlier body).
    if (_functionInfo->paramCount > MAX_ARGUMENTS) {
        error(ERR_PARAM_COUNT_LIMIT);
        return false;
    }
    popStatement(FUNCTION_STATEMENT);
    Script* parent = _parent;
    parent->popStatement(FUNCTION_STATEMENT);
    parent->_line = _line;
    parent->emitLine(true);
    const int id = _functionInfo->id;
    Function* record = parent->_localFunctions.find(id);
    QRL_ASSERT(record != nullptr);
    if (std::find(parent->_definedFunctions.begin(), parent->_definedFunctions.end(), id)
        == parent->_definedFunctions.end())
        parent->_definedFunctions.push_back(id);
    record->ownsBody = 1;
    record->paramCount = _functionInfo->paramCount;
    if (record->body && record->body != this)
        delete record->body;
    record->body = this;
    record->reserved = _symbolTable.size();
    record->firstParamId = _firstParameter;
    record->variables = _symbolTable;
    _functionInfo.reset();
    current_script = parent;
    return true;
}

// parameter_list: name {here}
bool Script::addParameter()
{
    QRL_ASSERT(!idStack.empty() && _functionInfo);
    const int index = idStack.back();
    idStack.pop_back();
    // A call stores its arguments into consecutive table entries from the first parameter on,
    // so a name that is already a parameter would leave the last ones without an entry.
    if (index < _firstParameter + _functionInfo->paramCount) {
        error(ERR_WRONG_FUNCTION_DECLARATION);
        return false;
    }
    _symbolTable.at(index) = Variable();
    ++_functionInfo->paramCount;
    return true;
}

// After a failed parse: every definition still open is dropped, innermost first. A new name's
// record, which never received a body, goes with it; a redefined name keeps its earlier body.
void Script::abandonFunctionDefinitions()
{
    while (current_script && current_script != this && current_script->_parent
           && current_script->_functionInfo) {
        Script* body = current_script;
        Script* parent = body->_parent;
        const int id = body->_functionInfo->id;
        Function* record = parent->_localFunctions.find(id);
        if (record && record->body == nullptr)
            parent->_localFunctions.remove(id);
        // What the host reads of a failed parse: the innermost open statement and the line.
        if (body->_statementStack.size() > 1)
            parent->_statementStack.push_back(body->_statementStack.back());
        parent->_line = body->_line;
        if (parent->_sourceLine.isEmpty())
            parent->_sourceLine = body->_sourceLine;
        current_script = parent;
        delete body;
    }
}

// ---- Matrix literals and indexing ------------------------------------------------------------------------

// matrix: "[" {here} ...
void Script::beginVectorStatement()
{
    pushStatement(VECTOR_STATEMENT);
    RowRecord row;
    row.savedStatementStart = _statementStart;
    vectorList.push_back(row);
    _statementStart = 1; // newlines inside the brackets are skipped
}

void Script::nextVectorRow()
{
    matrixList.push_back(0);
}

void Script::countVectorElement()
{
    if (!vectorList.empty())
        ++vectorList.back().elementCount;
}

// Closes the current row: rows of more than one element become one matrix row.
bool Script::closeRow()
{
    RowRecord& row = vectorList.back();
    if (row.elementCount > 1) {
        if (row.elementCount > MAX_MATRIX_COUNT) {
            error(ERR_COMMAND_TOO_LONG);
            return false;
        }
        emitByte(OP_MAKE_ROW);
        emitInt16(row.elementCount);
    }
    row.elementCount = 0;
    return true;
}

bool Script::endVectorRow()
{
    QRL_ASSERT(!vectorList.empty() && !matrixList.empty());
    ++matrixList.back();
    return closeRow();
}

bool Script::endVectorStatement()
{
    QRL_ASSERT(!vectorList.empty() && !matrixList.empty());
    _statementStart = vectorList.back().savedStatementStart;
    popStatement(VECTOR_STATEMENT);
    bool ok = true;
    if (matrixList.back() > 0) {
        ++matrixList.back();
        ok = closeRow();
        if (ok && matrixList.back() > MAX_MATRIX_COUNT) {
            error(ERR_COMMAND_TOO_LONG);
            ok = false;
        }
        if (ok) {
            emitByte(OP_MAKE_MATRIX);
            emitInt16(matrixList.back());
        }
    } else {
        const int count = vectorList.back().elementCount;
        if (count > MAX_MATRIX_COUNT) {
            error(ERR_COMMAND_TOO_LONG);
            ok = false;
        } else {
            emitByte(OP_MAKE_ROW);
            emitInt16(count);
        }
    }
    vectorList.pop_back();
    matrixList.pop_back();
    return ok;
}

void Script::openIndex()
{
    QRL_ASSERT(!idStack.empty());
    IndexRecord index;
    index.id = idStack.back();
    indexStack.push_back(std::move(index));
}

// The "," between two indexes: the last-index placeholders so far mean the row count.
void Script::endIndex()
{
    QRL_ASSERT(!indexStack.empty());
    IndexRecord& index = indexStack.back();
    QRL_ASSERT(index.current == 0 || index.current == 1);
    for (uint32_t position : index.placeholders)
        _code[position] = OP_LAST_ROW;
    index.placeholders.clear();
    ++index.current;
}

// The "]" of an index list: the remaining placeholders mean the element or column count.
bool Script::endIndexedTarget()
{
    if (indexStack.empty()) {
        error(ERR_INDEX_NOT_WITH_VECTOR);
        return false;
    }
    IndexRecord& index = indexStack.back();
    QRL_ASSERT(index.current == 0 || index.current == 1);
    const uint8_t opcode = index.current == 0 ? OP_LAST_INDEX : OP_LAST_COLUMN;
    for (uint32_t position : index.placeholders)
        _code[position] = opcode;
    indexStack.pop_back();
    return true;
}

// postfix_primary {here} "[": the value to index goes into a temporary. False when the
// temporary finds no room in the table.
bool Script::newTemporary()
{
    const int number = tempIdStack.empty() ? 0 : tempIdStack.back().number + 1;
    const QString name = QString::asprintf("%s_%d", "*-tmp-", number);
    const int id = symbolIndex(name);
    if (id < 0)
        return false;
    _symbolTable.at(id).setTemporary(true);
    idStack.push_back(id);
    emitByte(OP_STORE);
    emitInt16(id);
    tempIdStack.push_back(TempRecord{id, number});
    return true;
}

void Script::emitTempClear()
{
    QRL_ASSERT(!tempIdStack.empty());
    const TempRecord temp = tempIdStack.back();
    tempIdStack.pop_back();
    emitByte(OP_CLEAR);
    emitInt16(temp.id);
    if (!idStack.empty())
        idStack.pop_back();
}

bool Script::indexEnd()
{
    if (indexStack.empty()) {
        error(ERR_INDEX_NOT_WITH_VECTOR);
        return false;
    }
    IndexRecord& index = indexStack.back();
    QRL_ASSERT(index.current == 0 || index.current == 1);
    index.placeholders.push_back(uint32_t(_code.size()));
    emitByte(OP_PLACEHOLDER);
    emitInt16(index.id);
    return true;
}

void Script::indexAll()
{
    QRL_ASSERT(!indexStack.empty());
    IndexRecord& index = indexStack.back();
    emitByte(OP_DOUBLE_0);
    index.placeholders.push_back(uint32_t(_code.size()));
    emitByte(OP_PLACEHOLDER);
    emitInt16(index.id);
    emitByte(OP_RANGE);
}

void Script::pushOperatorCode(int op)
{
    operatorStack.push_back(op);
}

void Script::loadIndexed1()
{
    QRL_ASSERT(!operatorStack.empty() && !idStack.empty());
    if (operatorStack.back() == OP_INDEX_STORE1)
        return;
    emitByte(OP_DUP);
    emitByte(OP_LOAD_INDEX1);
    emitInt16(idStack.back());
}

void Script::loadIndexed2()
{
    QRL_ASSERT(!operatorStack.empty() && !idStack.empty());
    if (operatorStack.back() == OP_INDEX_STORE1)
        return;
    emitByte(OP_DUP2);
    emitByte(OP_LOAD_INDEX2);
    emitInt16(idStack.back());
}

void Script::endIndexedAssignment()
{
    QRL_ASSERT(!operatorStack.empty() && !idStack.empty());
    const int op = operatorStack.back();
    operatorStack.pop_back();
    if (op != OP_INDEX_STORE1)
        emitByte(compoundOperator(op));
    const int id = idStack.back();
    emitByte(OP_INDEX_STORE1);
    emitIdentifier();
    _printIdStack.push_back(id);
}

void Script::endIndexedAssignment2()
{
    QRL_ASSERT(!operatorStack.empty() && !idStack.empty());
    const int op = operatorStack.back();
    operatorStack.pop_back();
    if (op != OP_INDEX_STORE1)
        emitByte(compoundOperator(op));
    const int id = idStack.back();
    emitByte(OP_INDEX_STORE2);
    emitIdentifier();
    _printIdStack.push_back(id);
}
