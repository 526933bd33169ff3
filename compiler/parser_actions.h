/*
 * Passes every call on to the member function of the same name in camel case, on the unit that
 * current_script points to at that moment. Nothing is stored here: the pointer is read afresh by
 * each call, so two neighbouring actions can reach different units when a function definition
 * begins or ends between them. The pointer starts out null and is not tested, so
 * set_current_script() must have supplied a unit before the first action runs. Functions returning
 * bool hand the member's result back unchanged and do not act on it, which leaves a false to the
 * calling action.
 */
#pragma once

// The forwarding layer between the grammar's actions and the compilation unit: one free
// function per Script operation that the grammar names, applied to `current_script` (which a
// function definition switches to its body and back while the parse goes on).

#include "script.h"

inline bool add_parameter()
{
    return current_script->addParameter();
}

inline void assign_operator(int value)
{
    current_script->assignOperator(value);
}

inline void begin_compound_statement()
{
    current_script->beginCompoundStatement();
}

inline void begin_condition(int value)
{
    current_script->beginCondition(value);
}

inline void begin_do()
{
    current_script->beginDo();
}

inline void begin_for_in()
{
    current_script->beginForIn();
}

inline void begin_function_call()
{
    current_script->beginFunctionCall();
}

// The pointer is read before the member runs, so this call is made on the enclosing unit even if
// the member switches current_script to the body. Only the actions that follow see the new unit.
inline bool begin_function_definition()
{
    return current_script->beginFunctionDefinition();
}

inline void begin_indexed_for_in()
{
    current_script->beginIndexedForIn();
}

inline void begin_loop()
{
    current_script->beginLoop();
}

inline void begin_printable_statement()
{
    current_script->beginPrintableStatement();
}

inline void begin_switch_body()
{
    current_script->beginSwitchBody();
}

inline void begin_vector_statement()
{
    current_script->beginVectorStatement();
}

inline bool break_statement()
{
    return current_script->breakStatement();
}

inline void capture_source_line()
{
    current_script->captureSourceLine();
}

inline bool case_statement()
{
    return current_script->caseStatement();
}

inline bool continue_statement()
{
    return current_script->continueStatement();
}

inline void count_argument()
{
    current_script->countArgument();
}

inline void count_vector_element()
{
    current_script->countVectorElement();
}

inline bool default_statement()
{
    return current_script->defaultStatement();
}

inline void else_statement()
{
    current_script->elseStatement();
}

// The member takes a uint8_t, so only the low eight bits of the int survive: 105 (OP_PI) arrives
// whole, while 300 would be written as 44 without any error. Operands wider than one byte cannot
// go through a single call.
inline void emit_byte(int value)
{
    current_script->emitByte(value);
}

inline void emit_identifier()
{
    current_script->emitIdentifier();
}

inline void emit_load()
{
    current_script->emitLoad();
}

inline void emit_temp_clear()
{
    current_script->emitTempClear();
}

inline void end_assignment()
{
    current_script->endAssignment();
}

inline void end_case_labels()
{
    current_script->endCaseLabels();
}

inline void end_compound_statement()
{
    current_script->endCompoundStatement();
}

inline void end_do_statement()
{
    current_script->endDoStatement();
}

inline bool enter_answer_name()
{
    return current_script->enterAnswerName();
}

inline void end_expression_statement(int value)
{
    current_script->endExpressionStatement(value);
}

inline void end_for_in()
{
    current_script->endForIn();
}

inline void end_for_statement()
{
    current_script->endForStatement();
}

inline bool end_function_call()
{
    return current_script->endFunctionCall();
}

// Must run while the body is still the current unit, because it is the unit this call is made on.
// The result is still that member's, whichever unit is current once it returns.
inline bool end_function_definition()
{
    return current_script->endFunctionDefinition();
}

inline void end_if_statement()
{
    current_script->endIfStatement();
}

inline void end_index()
{
    current_script->endIndex();
}

inline void end_indexed_assignment()
{
    current_script->endIndexedAssignment();
}

// Takes no argument and returns nothing, just like end_indexed_assignment(), so the compiler would
// not notice if an action named the wrong one of the two.
inline void end_indexed_assignment2()
{
    current_script->endIndexedAssignment2();
}

inline bool end_indexed_target()
{
    return current_script->endIndexedTarget();
}

inline void end_statement(int value)
{
    current_script->endStatement(value);
}

inline void end_switch_statement()
{
    current_script->endSwitchStatement();
}

inline bool end_vector_row()
{
    return current_script->endVectorRow();
}

inline bool end_vector_statement()
{
    return current_script->endVectorStatement();
}

inline void end_while_statement()
{
    current_script->endWhileStatement();
}

inline void error_constant_modified()
{
    current_script->errorConstantModified();
}

inline void error_registered_keyword()
{
    current_script->errorRegisteredKeyword();
}

inline void error_reserved_function_name()
{
    current_script->errorReservedFunctionName();
}

inline void for_condition()
{
    current_script->forCondition();
}

inline void for_increment()
{
    current_script->forIncrement();
}

inline void for_initializer_done()
{
    current_script->forInitializerDone();
}

inline void index_all()
{
    current_script->indexAll();
}

// Easily confused with end_index(), which reaches a different member. This one has a result for
// the action to check, while end_index() returns nothing.
inline bool index_end()
{
    return current_script->indexEnd();
}

// Asks only the unit that is current now, so inside a function definition the answer comes from
// the body and not from the unit around it.
inline bool is_ok()
{
    return current_script->isOk();
}

inline void load_indexed1()
{
    current_script->loadIndexed1();
}

inline void load_indexed2()
{
    current_script->loadIndexed2();
}

inline void mark_loop_continue()
{
    current_script->markLoopContinue();
}

inline void mark_print_id()
{
    current_script->markPrintId();
}

// Inside a function definition the line break is reported to the body, since that is then the
// current unit.
inline void new_line()
{
    current_script->newLine();
}

inline bool new_temporary()
{
    return current_script->newTemporary();
}

inline void next_case_label()
{
    current_script->nextCaseLabel();
}

inline void next_vector_row()
{
    current_script->nextVectorRow();
}

inline void open_index()
{
    current_script->openIndex();
}

inline void pop_switch_values()
{
    current_script->popSwitchValues();
}

inline void push_operator_code(int value)
{
    current_script->pushOperatorCode(value);
}

inline bool return_statement()
{
    return current_script->returnStatement();
}

inline void set_function_name_pending()
{
    current_script->setFunctionNamePending();
}

inline void set_statement_start(int value)
{
    current_script->setStatementStart(value);
}

inline void string_constant()
{
    current_script->stringConstant();
}

// Gives no result, so an action that has to stop the parse must do so itself after this call.
inline void syntax_error()
{
    current_script->syntaxError();
}
