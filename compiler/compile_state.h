#pragma once

// CompileState: one compilation of source text into a Script. The grammar's actions and the
// scanner call its operations, which append byte code to the unit being filled at once. A
// function definition opens a frame for the body unit on top of its parent's frame and closes
// it at the body's end, so each unit keeps its own open statements, pending jumps, identifiers,
// calls, index brackets, line records and compile-error state while the parse goes on.
//
// The host compiles a text by: CompileState state(unit); reset_scanner(); clear_state_stack();
// state.parse(). After the parse the state tells how it ended: ok or failed, the line reached,
// the token of a syntax error and the statement left open (the console asks for more lines).
//
// Every action below that returns bool (the queries isOk, statementOpen, statementStart and
// functionNamePending aside) returns true on success; a false one has recorded its compile
// error, and the grammar ends the parse (REQUIRE). The interpreter's handlers and the operators
// give their bool results the same meaning.

#include "statement_type.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Script;
class String;
class Variable;

class CompileState {
public:
    // `unit` is filled from its current code on; its variable table, constants and local
    // functions grow. The unit's line count starts at 1.
    explicit CompileState(Script& unit);
    ~CompileState();
    CompileState(const CompileState&) = delete;
    CompileState& operator=(const CompileState&) = delete;

    // Parses the scanner's input into the unit. 0: everything compiled; 1: a syntax error, a
    // compile error, the end of the input inside an open statement, or a full parser stack
    // (recorded as a syntax error). Definitions left open by a failed parse are dropped.
    int parse();

    // ---- How the parse ended (the unit the parse began with, once it is over) -----------------
    // The unit being filled: a function body while its definition is open.
    Script& unit() const;
    bool isOk() const;
    uint32_t currentLine() const;
    const QString& sourceLine() const;
    bool statementOpen() const;
    // Innermost open statement; NO_STATEMENT when the unit is complete.
    StatementType openStatement() const;

    // ---- Scanner hooks ---------------------------------------------------------------------
    bool statementStart() const;
    void setStatementStart(bool on);
    bool functionNamePending() const;
    void setFunctionNamePending();
    // Every identifier the scanner meets: entered into the variable table, its index pushed.
    bool identifier();
    void newLine();

    // ---- Compile errors --------------------------------------------------------------------
    // Records a compile error: ERR_UNRECOGNIZED_ESCAPE under its own code (a warning that leaves
    // the unit ok), every other code as a "Syntax error" record carrying the code's message
    // (ERR_SUCCESS: a plain "Syntax error" without a message of its own).
    void error(int code);
    void syntaxError();
    // The grammar's error rule: whether the error was met at a token of the text (as opposed
    // to its end, where an open statement just needs more lines).
    void noteSyntaxError(bool atToken);
    void captureSourceLine();

    // ---- Emission ----------------------------------------------------------------------------
    void emitByte(uint8_t byte);
    void emitInt16(int value);
    void emitInt32(int value);
    void emitIdentifier();
    bool emitOffset(int offset);
    bool patchOffset(uint32_t position, int offset);
    void emitLine(bool force);

    // ---- Constants ---------------------------------------------------------------------------
    void numberConstant();  // the number token
    void stringLiteral();   // the string literal just scanned
    void stringConstant();  // the current command-syntax word

    // ---- Expressions, calls, assignments -------------------------------------------------------
    void beginPrintableStatement();
    void emitLoad();
    bool enterAnswerName();
    void endExpressionStatement(bool show);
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
    void beginCondition(StatementType kind); // IF_STATEMENT or WHILE_STATEMENT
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
    // function_head: "function" name {here}. Opens the body's frame.
    bool beginFunctionDefinition();
    // function_definition: ... block {here}. Hands the body to its record, closes its frame.
    bool endFunctionDefinition();
    bool addParameter();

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
    void loadIndexed(int dimensions);
    void endIndexedAssignment(int dimensions);

    // The compiler's limits.
    static constexpr int MAX_NAME_LENGTH = 80;
    static constexpr int MAX_NAME_COUNT = 65535; // names of a variable table, indexes 0..65534
    static constexpr int MAX_ARGUMENTS = 255;
    static constexpr int MAX_MATRIX_COUNT = 65534;
    static constexpr int MIN_OFFSET = -32767;
    static constexpr int MAX_OFFSET = 32766;

private:
    struct UnitFrame;
    struct LoopRecord;

    UnitFrame& frame() const { return *_frames.back(); }
    std::vector<uint8_t>& code() const;
    std::vector<Variable>& constants() const;
    void clearPrintIds();
    void endBareVariable();
    void emitJumpPlaceholder(uint8_t opcode, std::vector<uint32_t>& into);
    bool patchJumpTo(uint32_t operand, uint32_t target);
    bool emitBackwardJump(uint8_t opcode, uint32_t target);
    void pushLoop();
    void openForInLoop(uint8_t stepOpcode);
    void finishStore(int plainOp, uint8_t storeOpcode);
    bool closeLoop(uint32_t breakTarget, uint32_t continueTarget);
    // Pops the switch values opened inside the innermost loop and jumps by the list given.
    bool loopExit(int errorWithoutLoop, std::vector<uint32_t> LoopRecord::*jumps);
    void emitPushConstant();
    int enterName(const String& name);
    void pushStatement(StatementType type);
    void popStatement(StatementType expected);
    bool closeRow();
    void jumpRangeError();
    // After a failed parse: the definitions still open are dropped, innermost first.
    void abandonFunctionDefinitions();

    // The frames of the units being filled: the unit the parse began with, then one per open
    // function definition. Never empty.
    std::vector<std::unique_ptr<UnitFrame>> _frames;
    bool _syntaxErrorAtToken = false;
};
