#include "compile_state.h"

#include "error_codes.h"
#include "error_messages.h"
#include "error_record.h"
#include "function.h"
#include "opcodes.h"
#include "output.h"
#include "parser_interface.h"
#include "script.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>

int qrl_yyparse(CompileState& state);
int qrl_yylex(CompileState& state);
void qrl_yyerror(CompileState& state, const char*);

namespace {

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

} // namespace

struct CompileState::LoopRecord {
    uint32_t start = 0;
    uint32_t continuePosition = 0;
    std::vector<uint32_t> breaks;
    std::vector<uint32_t> continues;
    std::vector<uint8_t> increment; // saved increment code of a three-part for
    size_t switchDepth = 0;         // switches open when the loop began
};

// What the compilation keeps of one unit while it is filled.
struct CompileState::UnitFrame {
    explicit UnitFrame(Script* filled) : unit(filled) {}

    Script* unit;
    // A function body until its definition hands it to the record (and its definition).
    std::unique_ptr<Script> body;
    std::unique_ptr<FunctionInfo> function;
    int firstParameter = 0;

    std::vector<StatementType> statements;
    std::vector<RowRecord> vectorList;
    std::vector<int> matrixList;
    std::vector<uint32_t> selectionList;
    std::vector<SwitchRecord> switchList;
    std::vector<LoopRecord> loopList;
    std::vector<CallRecord> callStack;
    std::vector<IndexRecord> indexStack;
    std::vector<int> idStack;
    std::vector<TempRecord> tempIdStack;
    std::vector<int> operatorStack;
    std::vector<int> printIds;
    bool printPending = true;

    uint32_t line = 1;
    uint32_t lastLineValue = 0;
    uint8_t lastLineOpcode = 0;
    uint32_t lastLinePosition = 0;
    uint32_t shortLinePosition = 0;
    uint8_t shortLineOpcode = 0;
    int lastConstantKind = 0;
    double lastConstantValue = 0;

    bool ok = true;
    int statementStart = 1;
    bool functionNamePending = false;
    QString sourceLine;
    bool sourceLinePending = true;
    bool jumpRangeReported = false;
};

// ---- Compilation ---------------------------------------------------------------------------------

CompileState::CompileState(Script& unit)
{
    _frames.push_back(std::make_unique<UnitFrame>(&unit));
}

CompileState::~CompileState()
{
    abandonFunctionDefinitions();
}

int qrl_yylex(CompileState& state)
{
    return yylex(state);
}

void qrl_yyerror(CompileState&, const char*)
{
}

// A full parser stack is a syntax error, and so is a syntax error met at a token of the text
// even when the text ends before the statement does (only the end of the text inside an open
// statement asks for more lines). A unit that recorded a compile error while its parse went on
// (a jump out of range) has failed. Definitions left open by a failed parse are dropped, and
// the unit the parse began with shows the innermost open statement.
int CompileState::parse()
{
    _syntaxErrorAtToken = false;
    int result = qrl_yyparse(*this);
    if (result == 2) {
        captureSourceLine();
        syntaxError();
        result = 1;
    }
    if (result == 1 && _syntaxErrorAtToken && frame().ok)
        syntaxError();
    if (result == 0 && !_frames.front()->ok)
        result = 1;
    if (result != 0)
        abandonFunctionDefinitions();
    return result;
}

void CompileState::noteSyntaxError(bool atToken)
{
    if (atToken)
        _syntaxErrorAtToken = true;
}

Script& CompileState::unit() const
{
    return *frame().unit;
}

std::vector<uint8_t>& CompileState::code() const
{
    return frame().unit->_code;
}

bool CompileState::isOk() const
{
    return frame().ok;
}

uint32_t CompileState::currentLine() const
{
    return frame().line;
}

const QString& CompileState::sourceLine() const
{
    return frame().sourceLine;
}

bool CompileState::statementOpen() const
{
    return !frame().statements.empty();
}

StatementType CompileState::openStatement() const
{
    return frame().statements.empty() ? NO_STATEMENT : frame().statements.back();
}

bool CompileState::statementStart() const
{
    return frame().statementStart != 0;
}

void CompileState::setStatementStart(bool on)
{
    frame().statementStart = on ? 1 : 0;
}

bool CompileState::functionNamePending() const
{
    return frame().functionNamePending;
}

void CompileState::setFunctionNamePending()
{
    frame().functionNamePending = true;
}

void CompileState::pushStatement(StatementType type)
{
    frame().statements.push_back(type);
}

void CompileState::popStatement(StatementType expected)
{
    std::vector<StatementType>& statements = frame().statements;
    QRL_ASSERT(!statements.empty());
    QRL_ASSERT(statements.back() == expected);
    statements.pop_back();
}

// ---- Compile errors ------------------------------------------------------------------------------

void CompileState::error(int code)
{
    UnitFrame& f = frame();
    if (code == ERR_UNRECOGNIZED_ESCAPE) {
        // A warning: the unit still compiles and its lines keep counting.
        ErrorRecord record(code, int(f.line));
        record.fileName = unit()._fileName;
        consoleOutput.addError(record);
        return;
    }
    ErrorRecord record(ERR_SYNTAX_ERROR, int(f.line));
    if (code != ERR_SUCCESS)
        record.text = ErrorMessages::message(code);
    record.fileName = unit()._fileName;
    record.token = f.sourceLine;
    consoleOutput.addError(record);
    f.ok = false;
    _frames.front()->ok = false;
}

void CompileState::syntaxError()
{
    error(ERR_SUCCESS);
}

void CompileState::captureSourceLine()
{
    UnitFrame& f = frame();
    if (f.sourceLinePending && f.sourceLine.isEmpty()) {
        f.sourceLine = QString::fromLatin1(scanner_token_text());
        if (f.sourceLine.isEmpty() && f.line > 1)
            --f.line;
    }
    f.sourceLinePending = false;
}

void CompileState::jumpRangeError()
{
    if (!frame().jumpRangeReported)
        error(ERR_COMMAND_TOO_LONG);
    frame().jumpRangeReported = true;
}

// ---- Byte writers ----------------------------------------------------------------------------------

// Anything written after a bare variable makes the statement more than that variable.
void CompileState::endBareVariable()
{
    UnitFrame& f = frame();
    if (f.printPending) {
        if (!f.printIds.empty())
            f.printIds.pop_back();
        f.printPending = false;
    }
}

void CompileState::emitByte(uint8_t byte)
{
    endBareVariable();
    unit().emitByte(byte);
}

void CompileState::emitInt16(int value)
{
    endBareVariable();
    unit().emitInt16(value);
}

void CompileState::emitInt32(int value)
{
    endBareVariable();
    unit().emitInt16(int((uint32_t(value) >> 16) & 0xffff));
    unit().emitInt16(value);
}

void CompileState::emitIdentifier()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.idStack.empty());
    const int id = f.idStack.back();
    f.idStack.pop_back();
    QRL_ASSERT(id < 0xffff);
    emitInt16(id);
}

// A jump offset that the 16-bit operand cannot hold makes the unit fail ("command too long")
// instead of writing a wrong target.
bool CompileState::emitOffset(int offset)
{
    if (offset <= MIN_OFFSET - 1 || offset >= MAX_OFFSET + 1) {
        jumpRangeError();
        emitInt16(0);
        return false;
    }
    emitInt16(offset);
    return true;
}

bool CompileState::patchOffset(uint32_t position, int offset)
{
    if (offset <= MIN_OFFSET - 1 || offset >= MAX_OFFSET + 1) {
        jumpRangeError();
        return false;
    }
    code()[position] = uint8_t((offset >> 8) & 0xff);
    code()[position + 1] = uint8_t(offset & 0xff);
    return true;
}

void CompileState::emitJumpPlaceholder(uint8_t opcode, std::vector<uint32_t>& into)
{
    emitByte(opcode);
    into.push_back(uint32_t(code().size()));
    emitInt16(0);
}

bool CompileState::patchJumpTo(uint32_t operand, uint32_t target)
{
    return patchOffset(operand, int(int64_t(target) - int64_t(operand) - 1));
}

bool CompileState::emitBackwardJump(uint8_t opcode, uint32_t target)
{
    emitByte(opcode);
    return emitOffset(int(int64_t(target) - 1 - int64_t(code().size())));
}

// ---- Line records -----------------------------------------------------------------------------------

void CompileState::emitLine(bool force)
{
    UnitFrame& f = frame();
    if (!force && f.lastLineValue == f.line)
        return;
    f.lastLineValue = f.line;
    f.lastLinePosition = uint32_t(code().size());
    if (f.line <= 65534) {
        f.lastLineOpcode = OP_LINE16;
        emitByte(OP_LINE16);
        emitInt16(int(f.line));
    } else {
        f.lastLineOpcode = OP_LINE32;
        emitByte(OP_LINE32);
        emitInt32(int(f.line));
    }
}

// One newline of the source. A line record that nothing followed is advanced in place, and a
// run of newlines costs one short record for up to five lines.
void CompileState::newLine()
{
    UnitFrame& f = frame();
    std::vector<uint8_t>& bytes = code();
    if (!f.ok || !f.sourceLinePending)
        return;
    const uint32_t old = f.line;
    f.line = old + 1;
    const uint32_t size = uint32_t(bytes.size());
    if (old == f.lastLineValue) {
        if (f.lastLineOpcode == OP_LINE16 && size >= 3 && f.lastLinePosition == size - 3) {
            if (f.line > 65535) {
                bytes.resize(size - 3);
                emitLine(true);
            } else {
                bytes[size - 2] = uint8_t(f.line >> 8);
                bytes[size - 1] = uint8_t(f.line & 0xff);
                f.lastLineValue = f.line;
            }
            return;
        }
        if (f.lastLineOpcode == OP_LINE32 && size >= 5 && f.lastLinePosition == size - 5) {
            bytes[size - 4] = uint8_t(f.line >> 24);
            bytes[size - 3] = uint8_t(f.line >> 16);
            bytes[size - 2] = uint8_t(f.line >> 8);
            bytes[size - 1] = uint8_t(f.line & 0xff);
            f.lastLineValue = f.line;
            return;
        }
    }
    if (size >= 1 && f.shortLinePosition == size - 1) {
        uint8_t next = 0;
        switch (f.shortLineOpcode) {
        case OP_LINE_INC1: next = OP_LINE_INC2; break;
        case OP_LINE_INC2: next = OP_LINE_INC3; break;
        case OP_LINE_INC3: next = OP_LINE_INC4; break;
        case OP_LINE_INC4: next = OP_LINE_INC5; break;
        }
        if (next) {
            bytes[size - 1] = next;
            f.shortLineOpcode = next;
            return;
        }
    }
    bytes.push_back(OP_LINE_INC1);
    f.shortLinePosition = size;
    f.shortLineOpcode = OP_LINE_INC1;
}

// ---- Constants ---------------------------------------------------------------------------------------

void CompileState::emitPushConstant()
{
    const uint32_t index = uint32_t(unit()._constants->size() - 1);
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
}

// The unit's constant list, made at its first constant.
std::vector<Variable>& CompileState::constants() const
{
    std::shared_ptr<std::vector<Variable>>& list = unit()._constants;
    if (!list)
        list = std::make_shared<std::vector<Variable>>();
    return *list;
}

void CompileState::numberConstant()
{
    UnitFrame& f = frame();
    std::vector<Variable>& list = constants();
    // The C locale's number syntax whatever the process locale is (Qt sets the C library's
    // locale from the environment); overflow gives infinity as atof does.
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
    if (!(f.lastConstantKind == 3 && f.lastConstantValue == value && !list.empty())) {
        f.lastConstantKind = 3;
        f.lastConstantValue = value;
        list.push_back(Variable(value));
    }
    emitPushConstant();
}

void CompileState::stringLiteral()
{
    std::vector<Variable>& list = constants();
    const QByteArray text = scanner_string();
    list.push_back(Variable(String(text.constData(), unsigned(text.size()))));
    frame().lastConstantKind = 4;
    emitPushConstant();
}

void CompileState::stringConstant()
{
    const int length = scanner_token_length();
    if (length == 0)
        return;
    constants().push_back(Variable(String(scanner_token_text(), unsigned(length))));
    frame().lastConstantKind = 4;
    emitPushConstant();
}

// ---- Identifiers, display, assignments, calls -----------------------------------------------------------

// The index of `name` in the variable table, entering the name when it is new. Indexes are
// coded in 16 bits and 0xffff is never one, so a full table takes no further name: the
// statement fails with ERR_IDENTIFIER_COUNT_LIMIT (result -1) and the table stays as it was.
int CompileState::enterName(const String& name)
{
    Script& u = unit();
    int index = u._symbolTable.indexOf(name);
    if (index < 0 && u._symbolTable.size() < MAX_NAME_COUNT)
        index = u._symbolTable.insert(name, Variable());
    if (index < 0 || index >= MAX_NAME_COUNT) {
        error(ERR_IDENTIFIER_COUNT_LIMIT);
        return -1;
    }
    return index;
}

// Every identifier the scanner meets: entered into the variable table, its index pushed.
bool CompileState::identifier()
{
    const String name(scanner_token_text(), unsigned(scanner_token_length()));
    if (scanner_token_length() > MAX_NAME_LENGTH && unit()._symbolTable.indexOf(name) < 0) {
        error(ERR_IDENTIFIER_NAME_TOO_LONG);
        return false;
    }
    const int index = enterName(name);
    if (index < 0)
        return false;
    frame().idStack.push_back(index);
    return true;
}

// expression_statement: {here} expression (NEWLINE | ";")
void CompileState::beginPrintableStatement()
{
    UnitFrame& f = frame();
    f.statementStart = 0;
    f.printIds.clear();
    f.printPending = true;
}

// postfix_expression: name
void CompileState::emitLoad()
{
    UnitFrame& f = frame();
    const bool pending = f.printPending;
    QRL_ASSERT(!f.idStack.empty());
    const int id = f.idStack.back();
    emitByte(OP_LOAD);
    emitIdentifier();
    if (pending) {
        f.printPending = true;
        f.printIds.push_back(id);
    }
}

// The end of an expression statement: after a newline show the assigned or named variables,
// or the value as "ans" (entered by enterAnswerName); after ";" show nothing.
void CompileState::endExpressionStatement(bool show)
{
    UnitFrame& f = frame();
    if (!show) {
        f.printIds.clear();
        emitByte(OP_POP);
        f.statementStart = 1;
        return;
    }
    if (!f.printIds.empty()) {
        f.printPending = false;
        while (!f.printIds.empty()) {
            const int id = f.printIds.back();
            f.printIds.pop_back();
            emitByte(OP_SHOW);
            emitInt16(id);
        }
        emitByte(OP_POP);
        f.statementStart = 1;
        return;
    }
    const int ans = enterName(String("ans"));
    QRL_ASSERT(ans >= 0);
    emitByte(OP_STORE);
    emitInt16(ans);
    emitByte(OP_SHOW);
    emitInt16(ans);
    emitByte(OP_POP);
    f.statementStart = 1;
}

// An expression statement ended by a newline that names no variable to show shows its value
// as "ans": the name is entered before the newline is counted, so that a full table refuses
// it on the statement's own line. False when it is refused.
bool CompileState::enterAnswerName()
{
    return !frame().printIds.empty() || enterName(String("ans")) >= 0;
}

void CompileState::clearPrintIds()
{
    UnitFrame& f = frame();
    if (!f.printIds.empty()) {
        f.printPending = false;
        f.printIds.clear();
    }
}

void CompileState::markPrintId()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.idStack.empty());
    f.printIds.push_back(f.idStack.back());
}

// assignment: name assign_op expression — at the operator
void CompileState::assignOperator(int op)
{
    UnitFrame& f = frame();
    if (op != OP_STORE) {
        QRL_ASSERT(!f.idStack.empty());
        emitByte(OP_LOAD);
        emitInt16(f.idStack.back());
    }
    f.operatorStack.push_back(op);
}

// assignment: name assign_op expression — at its end
void CompileState::endAssignment()
{
    finishStore(OP_STORE, OP_STORE);
}

// The end of an assignment whose operator `plainOp` stands for "=": a compound operator is
// applied to the loaded value first; the assigned variable is shown after a newline.
void CompileState::finishStore(int plainOp, uint8_t storeOpcode)
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.operatorStack.empty() && !f.idStack.empty());
    const int op = f.operatorStack.back();
    f.operatorStack.pop_back();
    if (op != plainOp)
        emitByte(compoundOperator(op));
    const int id = f.idStack.back();
    emitByte(storeOpcode);
    emitIdentifier();
    f.printIds.push_back(id);
}

void CompileState::beginFunctionCall()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.idStack.empty());
    CallRecord call;
    call.nameIndex = f.idStack.back();
    f.idStack.pop_back();
    f.callStack.push_back(call);
}

void CompileState::countArgument()
{
    QRL_ASSERT(!frame().callStack.empty());
    ++frame().callStack.back().argumentCount;
}

// The ")" of a call, or the end of a command-syntax call: 92 function-id argc.
bool CompileState::endFunctionCall()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.callStack.empty());
    const CallRecord call = f.callStack.back();
    f.callStack.pop_back();
    QRL_ASSERT(unit()._symbolTable.isValidIndex(call.nameIndex));
    const int id = function_id(unit()._symbolTable.nameAt(call.nameIndex));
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
void CompileState::endStatement(bool hasValue)
{
    if (hasValue)
        emitByte(OP_POP); // the call's undefined result cell; the returned value takes its place
    frame().statementStart = 0;
}

// A return out of a switch first drops the switch values that the switches keep on the stack.
void CompileState::popSwitchValues()
{
    for (size_t i = 0; i < frame().switchList.size(); ++i)
        emitByte(OP_POP);
}

bool CompileState::returnStatement()
{
    frame().statementStart = 1;
    if (!unit()._isFunction) {
        error(ERR_RETURN_NOT_IN_FUNCTION);
        return false;
    }
    emitByte(OP_RETURN);
    return true;
}

// ---- Control flow ---------------------------------------------------------------------------------------

void CompileState::beginCompoundStatement()
{
    pushStatement(COMPOUND_STATEMENT);
}

void CompileState::endCompoundStatement()
{
    popStatement(COMPOUND_STATEMENT);
}

// if_head: "if" "(" expression ")" {here}; while_head: ... ")" {here}
void CompileState::beginCondition(StatementType kind)
{
    QRL_ASSERT(kind == IF_STATEMENT || kind == WHILE_STATEMENT);
    pushStatement(kind);
    emitByte(OP_JUMP_IF_FALSE);
    frame().selectionList.push_back(uint32_t(code().size()));
    emitInt16(0);
    clearPrintIds();
}

// if_statement: if_head statement "else" {here} statement
void CompileState::elseStatement()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.statements.empty() && f.statements.back() == IF_STATEMENT);
    f.statements.back() = ELSE_STATEMENT;
    emitByte(OP_JUMP);
    const uint32_t jump = uint32_t(code().size());
    emitInt16(0);
    patchJumpTo(f.selectionList.back(), uint32_t(code().size()));
    f.selectionList.back() = jump;
    emitLine(true);
}

void CompileState::endIfStatement()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.selectionList.empty());
    patchJumpTo(f.selectionList.back(), uint32_t(code().size()));
    QRL_ASSERT(!f.statements.empty());
    QRL_ASSERT(f.statements.back() == IF_STATEMENT || f.statements.back() == ELSE_STATEMENT);
    f.statements.pop_back();
    f.selectionList.pop_back();
    emitLine(false);
}

// A loop starts here; its record remembers how many switches are open around it.
void CompileState::pushLoop()
{
    UnitFrame& f = frame();
    LoopRecord loop;
    loop.start = uint32_t(code().size());
    loop.switchDepth = f.switchList.size();
    f.loopList.push_back(std::move(loop));
}

void CompileState::beginLoop()
{
    pushLoop();
    emitLine(false);
}

void CompileState::markLoopContinue()
{
    QRL_ASSERT(!frame().loopList.empty());
    frame().loopList.back().continuePosition = uint32_t(code().size());
}

// Patches the innermost loop's break and continue jumps and drops the loop record.
bool CompileState::closeLoop(uint32_t breakTarget, uint32_t continueTarget)
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.loopList.empty());
    LoopRecord& loop = f.loopList.back();
    bool ok = true;
    for (auto it = loop.breaks.rbegin(); it != loop.breaks.rend(); ++it)
        ok &= patchJumpTo(*it, breakTarget);
    for (auto it = loop.continues.rbegin(); it != loop.continues.rend(); ++it)
        ok &= patchJumpTo(*it, continueTarget);
    f.loopList.pop_back();
    return ok;
}

// START: [cond] 8->END [body] 10->START END:
void CompileState::endWhileStatement()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.loopList.empty());
    const uint32_t start = f.loopList.back().start;
    emitBackwardJump(OP_JUMP, start);
    closeLoop(uint32_t(code().size()), start);
    patchJumpTo(f.selectionList.back(), uint32_t(code().size()));
    popStatement(WHILE_STATEMENT);
    f.selectionList.pop_back();
    emitLine(false);
}

// START: [body] CONT: [cond] 9->START END:
void CompileState::beginDo()
{
    UnitFrame& f = frame();
    pushLoop();
    f.selectionList.push_back(uint32_t(code().size()));
    emitLine(false);
    pushStatement(DO_STATEMENT);
}

void CompileState::endDoStatement()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.loopList.empty());
    const LoopRecord& loop = f.loopList.back();
    const uint32_t continuePosition = loop.continuePosition;
    emitBackwardJump(OP_JUMP_IF_TRUE, loop.start);
    closeLoop(uint32_t(code().size()), continuePosition);
    popStatement(DO_STATEMENT);
    f.selectionList.pop_back();
    emitLine(false);
    clearPrintIds();
}

// for_statement: "for" "(" expression ";" {here} ... — the initialiser's value is dropped.
void CompileState::forInitializerDone()
{
    emitByte(OP_POP);
}

// [init] 68 START: [cond] 8->END [body] INC: [incr] 68 10->START END:
void CompileState::forCondition()
{
    emitByte(OP_JUMP_IF_FALSE);
    frame().selectionList.push_back(uint32_t(code().size()));
    emitInt16(0);
    emitLine(true);
}

// The increment was compiled before the body: move it aside until the body has been compiled.
void CompileState::forIncrement()
{
    UnitFrame& f = frame();
    std::vector<uint8_t>& bytes = code();
    QRL_ASSERT(!f.loopList.empty() && !f.selectionList.empty());
    const uint32_t from = f.selectionList.back() + 2;
    LoopRecord& loop = f.loopList.back();
    loop.increment.assign(bytes.begin() + from, bytes.end());
    bytes.resize(from);
    // Line records that moved with the increment can no longer be rewritten in place.
    if (f.lastLinePosition >= from)
        f.lastLineOpcode = 0;
    if (f.shortLinePosition >= from)
        f.shortLineOpcode = 0;
    pushStatement(FOR_STATEMENT);
    clearPrintIds();
}

void CompileState::endForStatement()
{
    UnitFrame& f = frame();
    std::vector<uint8_t>& bytes = code();
    QRL_ASSERT(!f.loopList.empty());
    const uint32_t increment = uint32_t(bytes.size());
    const uint32_t start = f.loopList.back().start;
    bytes.insert(bytes.end(), f.loopList.back().increment.begin(), f.loopList.back().increment.end());
    emitByte(OP_POP);
    emitBackwardJump(OP_JUMP, start);
    closeLoop(uint32_t(bytes.size()), increment);
    patchJumpTo(f.selectionList.back(), uint32_t(bytes.size()));
    popStatement(FOR_STATEMENT);
    f.selectionList.pop_back();
    emitLine(false);
}

// [expr] 71 id START: 72->END [body] 10->START END:
void CompileState::beginForIn()
{
    emitByte(OP_FOR_IN);
    emitIdentifier();
    openForInLoop(OP_FOR_IN_STEP);
}

void CompileState::beginIndexedForIn()
{
    emitByte(OP_FOR_IN_INDEXED);
    emitIdentifier(); // the index variable (second name)
    emitIdentifier(); // the loop variable (first name)
    openForInLoop(OP_FOR_IN_INDEXED_STEP);
}

// The loop of a for-in from its step on; the step's exit jump is patched at the loop's end.
void CompileState::openForInLoop(uint8_t stepOpcode)
{
    pushLoop();
    emitLine(false);
    emitByte(stepOpcode);
    frame().selectionList.push_back(uint32_t(code().size()));
    emitInt16(0);
    pushStatement(FOR_STATEMENT);
    clearPrintIds();
}

void CompileState::endForIn()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.loopList.empty());
    const uint32_t start = f.loopList.back().start;
    emitBackwardJump(OP_JUMP, start);
    closeLoop(uint32_t(code().size()), start);
    const uint32_t exitOperand = f.selectionList.back();
    patchOffset(exitOperand, int(int64_t(code().size()) - int64_t(exitOperand) - 2));
    popStatement(FOR_STATEMENT);
    f.selectionList.pop_back();
    emitLine(false);
}

// switch: [v] T1: 75 [a] 15 9->B1 75 [b] 15 8->T2 B1: [X] 10->END T2: ... END: 68
void CompileState::beginSwitchBody()
{
    pushStatement(SWITCH_STATEMENT);
    frame().switchList.push_back(SwitchRecord());
    clearPrintIds();
}

bool CompileState::caseStatement()
{
    if (frame().switchList.empty()) {
        error(ERR_CASE_WITHOUT_SWITCH);
        return false;
    }
    SwitchRecord& s = frame().switchList.back();
    if (!s.dup.empty())
        emitJumpPlaceholder(OP_JUMP, s.endJumps);
    s.dup.push_back(uint32_t(code().size()));
    emitLine(false);
    emitByte(OP_DUP);
    return true;
}

void CompileState::nextCaseLabel()
{
    QRL_ASSERT(!frame().switchList.empty());
    emitLine(false);
    emitByte(OP_EQ);
    emitJumpPlaceholder(OP_JUMP_IF_TRUE, frame().switchList.back().bodyJumps);
    emitByte(OP_DUP);
}

void CompileState::endCaseLabels()
{
    if (frame().switchList.empty())
        return;
    SwitchRecord& s = frame().switchList.back();
    emitByte(OP_EQ);
    emitJumpPlaceholder(OP_JUMP_IF_FALSE, s.ifn);
    for (uint32_t jump : s.bodyJumps)
        patchJumpTo(jump, uint32_t(code().size()));
    s.bodyJumps.clear();
    emitLine(true);
}

bool CompileState::defaultStatement()
{
    if (frame().switchList.empty()) {
        error(ERR_DEFAULT_WITHOUT_SWITCH);
        return false;
    }
    SwitchRecord& s = frame().switchList.back();
    if (s.defaultPosition != -1) {
        error(ERR_MORE_THAN_ONE_DEFAULT);
        return false;
    }
    if (!s.dup.empty())
        emitJumpPlaceholder(OP_JUMP, s.endJumps);
    s.dup.push_back(uint32_t(code().size()));
    emitJumpPlaceholder(OP_JUMP, s.ifn);
    s.defaultPosition = long(code().size());
    emitLine(false);
    return true;
}

void CompileState::endSwitchStatement()
{
    UnitFrame& f = frame();
    popStatement(SWITCH_STATEMENT);
    QRL_ASSERT(!f.switchList.empty());
    SwitchRecord& s = f.switchList.back();
    const uint32_t end = uint32_t(code().size());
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
    f.switchList.pop_back();
    emitByte(OP_POP);
    emitLine(false);
}

// break and continue leave the switches opened inside their loop: one pop per switch value.
bool CompileState::breakStatement()
{
    return loopExit(ERR_BREAK_WITHOUT_LOOP, &LoopRecord::breaks);
}

bool CompileState::continueStatement()
{
    return loopExit(ERR_CONTINUE_WITHOUT_LOOP, &LoopRecord::continues);
}

bool CompileState::loopExit(int errorWithoutLoop, std::vector<uint32_t> LoopRecord::*jumps)
{
    UnitFrame& f = frame();
    if (f.loopList.empty()) {
        error(errorWithoutLoop);
        return false;
    }
    LoopRecord &loop = f.loopList.back();
    for (size_t i = loop.switchDepth; i < f.switchList.size(); ++i)
        emitByte(OP_POP);
    emitJumpPlaceholder(OP_JUMP, loop.*jumps);
    return true;
}

// ---- Function definitions ------------------------------------------------------------------------------

// function_head: "function" name {here}. Opens the body's frame on top of its parent's: the
// body unit is filled from here to its definition's end.
bool CompileState::beginFunctionDefinition()
{
    UnitFrame& parent = frame();
    Script& outer = *parent.unit;
    parent.functionNamePending = false;
    const QString name = QString::fromLatin1(scanner_token_text());
    if (!parent.idStack.empty())
        parent.idStack.pop_back(); // the name's entry; the name is read from the token
    if (!parent.statements.empty() && parent.statements.back() != FUNCTION_STATEMENT) {
        error(ERR_WRONG_FUNCTION_DECLARATION);
        return false;
    }
    const int id = function_id(String(scanner_token_text(), unsigned(scanner_token_length())));
    if (id < 0) {
        error(ERR_IDENTIFIER_COUNT_LIMIT);
        return false;
    }
    const bool redefined = outer._localFunctions.find(id) != nullptr;
    if (redefined && !outer._fileName.isEmpty()) {
        ErrorRecord notice(ERR_USER_FUNCTION_REPLACED, 0);
        notice.text = name;
        notice.text2 = outer._fileName;
        notice.fileName = outer._fileName;
        consoleOutput.addError(notice);
    }
    pushStatement(FUNCTION_STATEMENT);

    std::unique_ptr<Script> body = std::make_unique<Script>();
    body->_parent = &outer;
    body->_isFunction = true;
    body->_fileName = outer._fileName;
    body->_startLine = parent.line;
    std::unique_ptr<UnitFrame> opened = std::make_unique<UnitFrame>(body.get());
    opened->function = std::make_unique<FunctionInfo>();
    opened->function->id = id;
    opened->function->name = name;
    opened->line = parent.line;
    opened->firstParameter = body->_symbolTable.size();
    opened->body = std::move(body);
    _frames.push_back(std::move(opened));
    // A new name's record comes once the body's frame stands: a parse that fails from here on,
    // memory running out among the causes, drops it with the frame (abandonFunctionDefinitions).
    // A record left without a body would be called as a built-in that has no code.
    if (!redefined) {
        auto record = std::make_unique<Function>();
        record->ownsBody = 0;
        record->paramCount = 0;
        outer._localFunctions.set(id, record.get());
        record.release();
    }
    emitLine(true);
    pushStatement(FUNCTION_STATEMENT);
    return true;
}

// function_definition: ... block {here}. Hands the body to its record and closes its frame;
// the parent goes on at the body's last line.
bool CompileState::endFunctionDefinition()
{
    QRL_ASSERT(_frames.size() > 1 && frame().function);
    // A refused definition changes nothing: the failed parse drops this body, and with it the
    // record of a new name (a redefined name keeps its earlier body).
    if (frame().function->paramCount > MAX_ARGUMENTS) {
        error(ERR_PARAM_COUNT_LIMIT);
        return false;
    }
    // What may find memory full comes first, while the body's frame still stands: a definition
    // that can't be completed is dropped as a failed parse drops it, the record of a new name
    // with it, and a redefined name keeps its earlier body and table (a call would otherwise find
    // a record without a body, or the new body with a table of locals cut short).
    Script& outer = *_frames[_frames.size() - 2]->unit;
    const int id = frame().function->id;
    IndexHash<Variable> variables(frame().body->_symbolTable);
    const bool listed = std::find(outer._definedFunctions.begin(), outer._definedFunctions.end(), id)
                        != outer._definedFunctions.end();
    if (!listed)
        outer._definedFunctions.reserve(outer._definedFunctions.size() + 1);
    // Room for the line record below.
    outer._code.reserve(outer._code.size() + 5);

    popStatement(FUNCTION_STATEMENT);
    const std::unique_ptr<UnitFrame> closed = std::move(_frames.back());
    _frames.pop_back();

    UnitFrame& parent = frame();
    popStatement(FUNCTION_STATEMENT);
    parent.line = closed->line;
    emitLine(true);
    Function* record = outer._localFunctions.find(id);
    QRL_ASSERT(record != nullptr);
    if (!listed)
        outer._definedFunctions.push_back(id);
    Script* body = closed->body.release();
    ++functionTablesVersion;  // calls that found this record bind its new body
    record->ownsBody = 1;
    record->paramCount = closed->function->paramCount;
    if (record->body && record->body != body)
        delete record->body;
    record->body = body;
    record->reserved = body->_symbolTable.size();
    record->firstParamId = closed->firstParameter;
    record->variables = std::move(variables);
    return true;
}

// parameter_list: name {here}
bool CompileState::addParameter()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.idStack.empty() && f.function);
    const int index = f.idStack.back();
    f.idStack.pop_back();
    // A call stores its arguments into consecutive table entries from the first parameter on,
    // so a name that is already a parameter would leave the last ones without an entry.
    if (index < f.firstParameter + f.function->paramCount) {
        error(ERR_WRONG_FUNCTION_DECLARATION);
        return false;
    }
    unit()._symbolTable.at(index) = Variable();
    ++f.function->paramCount;
    return true;
}

// After a failed parse: every definition still open is dropped, innermost first, with its
// body. A new name's record, which never received a body, goes with it; a redefined name keeps
// its earlier body.
void CompileState::abandonFunctionDefinitions()
{
    while (_frames.size() > 1) {
        const std::unique_ptr<UnitFrame> body = std::move(_frames.back());
        _frames.pop_back();
        UnitFrame& parent = frame();
        FunctionMap& functions = parent.unit->_localFunctions;
        const int id = body->function->id;
        Function* record = functions.find(id);
        if (record && record->body == nullptr)
            functions.remove(id);
        // What the host reads of a failed parse: the innermost open statement and the line.
        if (body->statements.size() > 1)
            parent.statements.push_back(body->statements.back());
        parent.line = body->line;
        if (parent.sourceLine.isEmpty())
            parent.sourceLine = body->sourceLine;
    }
}

// ---- Matrix literals and indexing ------------------------------------------------------------------------

// matrix: "[" {here} ...
void CompileState::beginVectorStatement()
{
    UnitFrame& f = frame();
    pushStatement(VECTOR_STATEMENT);
    RowRecord row;
    row.savedStatementStart = f.statementStart;
    f.vectorList.push_back(row);
    f.statementStart = 1; // newlines inside the brackets are skipped
}

void CompileState::nextVectorRow()
{
    frame().matrixList.push_back(0);
}

void CompileState::countVectorElement()
{
    if (!frame().vectorList.empty())
        ++frame().vectorList.back().elementCount;
}

// Closes the current row: rows of more than one element become one matrix row.
bool CompileState::closeRow()
{
    RowRecord& row = frame().vectorList.back();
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

bool CompileState::endVectorRow()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.vectorList.empty() && !f.matrixList.empty());
    ++f.matrixList.back();
    return closeRow();
}

bool CompileState::endVectorStatement()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.vectorList.empty() && !f.matrixList.empty());
    f.statementStart = f.vectorList.back().savedStatementStart;
    popStatement(VECTOR_STATEMENT);
    bool ok = true;
    if (f.matrixList.back() > 0) {
        ++f.matrixList.back();
        ok = closeRow();
        if (ok && f.matrixList.back() > MAX_MATRIX_COUNT) {
            error(ERR_COMMAND_TOO_LONG);
            ok = false;
        }
        if (ok) {
            emitByte(OP_MAKE_MATRIX);
            emitInt16(f.matrixList.back());
        }
    } else {
        const int count = f.vectorList.back().elementCount;
        if (count > MAX_MATRIX_COUNT) {
            error(ERR_COMMAND_TOO_LONG);
            ok = false;
        } else {
            emitByte(OP_MAKE_ROW);
            emitInt16(count);
        }
    }
    f.vectorList.pop_back();
    f.matrixList.pop_back();
    return ok;
}

void CompileState::openIndex()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.idStack.empty());
    IndexRecord index;
    index.id = f.idStack.back();
    f.indexStack.push_back(std::move(index));
}

// The "," between two indexes: the last-index placeholders so far mean the row count.
void CompileState::endIndex()
{
    QRL_ASSERT(!frame().indexStack.empty());
    IndexRecord& index = frame().indexStack.back();
    QRL_ASSERT(index.current == 0 || index.current == 1);
    for (uint32_t position : index.placeholders)
        code()[position] = OP_LAST_ROW;
    index.placeholders.clear();
    ++index.current;
}

// The "]" of an index list: the remaining placeholders mean the element or column count.
bool CompileState::endIndexedTarget()
{
    UnitFrame& f = frame();
    if (f.indexStack.empty()) {
        error(ERR_INDEX_NOT_WITH_VECTOR);
        return false;
    }
    IndexRecord& index = f.indexStack.back();
    QRL_ASSERT(index.current == 0 || index.current == 1);
    const uint8_t opcode = index.current == 0 ? OP_LAST_INDEX : OP_LAST_COLUMN;
    for (uint32_t position : index.placeholders)
        code()[position] = opcode;
    f.indexStack.pop_back();
    return true;
}

// postfix_primary {here} "[": the value to index goes into a temporary. False when the
// temporary finds no room in the table.
bool CompileState::newTemporary()
{
    UnitFrame& f = frame();
    const int number = f.tempIdStack.empty() ? 0 : f.tempIdStack.back().number + 1;
    const QByteArray name = "*-tmp-_" + QByteArray::number(number);
    const int id = enterName(String(name.constData(), unsigned(name.size())));
    if (id < 0)
        return false;
    unit()._symbolTable.at(id).setTemporary(true);
    f.idStack.push_back(id);
    emitByte(OP_STORE);
    emitInt16(id);
    f.tempIdStack.push_back(TempRecord{id, number});
    return true;
}

void CompileState::emitTempClear()
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.tempIdStack.empty());
    const TempRecord temp = f.tempIdStack.back();
    f.tempIdStack.pop_back();
    emitByte(OP_CLEAR);
    emitInt16(temp.id);
    if (!f.idStack.empty())
        f.idStack.pop_back();
}

bool CompileState::indexEnd()
{
    if (frame().indexStack.empty()) {
        error(ERR_INDEX_NOT_WITH_VECTOR);
        return false;
    }
    IndexRecord& index = frame().indexStack.back();
    QRL_ASSERT(index.current == 0 || index.current == 1);
    index.placeholders.push_back(uint32_t(code().size()));
    emitByte(OP_PLACEHOLDER);
    emitInt16(index.id);
    return true;
}

void CompileState::indexAll()
{
    QRL_ASSERT(!frame().indexStack.empty());
    IndexRecord& index = frame().indexStack.back();
    emitByte(OP_DOUBLE_0);
    index.placeholders.push_back(uint32_t(code().size()));
    emitByte(OP_PLACEHOLDER);
    emitInt16(index.id);
    emitByte(OP_RANGE);
}

void CompileState::pushOperatorCode(int op)
{
    frame().operatorStack.push_back(op);
}

// indexed_N index_assign_op {here} expression: a compound assignment loads the indexed value
// first (N = 1 or 2 indexes).
void CompileState::loadIndexed(int dimensions)
{
    UnitFrame& f = frame();
    QRL_ASSERT(!f.operatorStack.empty() && !f.idStack.empty());
    if (f.operatorStack.back() == OP_INDEX_STORE1)
        return;
    emitByte(dimensions == 1 ? OP_DUP : OP_DUP2);
    emitByte(dimensions == 1 ? OP_LOAD_INDEX1 : OP_LOAD_INDEX2);
    emitInt16(f.idStack.back());
}

// indexed_N index_assign_op expression {here}
void CompileState::endIndexedAssignment(int dimensions)
{
    finishStore(OP_INDEX_STORE1, dimensions == 1 ? OP_INDEX_STORE1 : OP_INDEX_STORE2);
}
