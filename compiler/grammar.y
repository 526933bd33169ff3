%code requires {
class CompileState;
}

%{
// Grammar of the script language. Compilation builds no syntax tree: each reduction calls one
// operation of the compile state, which appends byte code to the unit being filled at once.
// Tokens carry no values; literal and name texts are read from the scanner when their rule is
// reduced, so those reductions (and the small marker rules standing for actions inside a rule)
// must not need a look-ahead token.

#include "compile_state.h"
#include "error_codes.h"
#include "opcodes.h"
#include "parser_interface.h"

// A fixed parser stack: a full stack ends the parse (CompileState::parse reports it as a
// syntax error).
#define YYINITDEPTH 500
#define YYMAXDEPTH 500

int qrl_yylex(CompileState& state);
void qrl_yyerror(CompileState& state, const char*);

// Every action that can fail returns true on success; a failed one has recorded its error.
#define REQUIRE(ok) do { if (!(ok)) YYABORT; } while (0)
%}

%param {CompileState& state}
%define api.prefix {qrl_yy}
%define lr.default-reduction consistent
%expect 1

%token PI_TOKEN 257
%token BAD_IDENTIFIER_TOKEN 258
%token NUMBER_TOKEN 260
%token IDENTIFIER_TOKEN 261
%token IF_TOKEN 262
%token END_TOKEN 263
%token STRING_TOKEN 264
%token BAD_STRING_TOKEN 265
%token BAD_CHARACTER_TOKEN 266
%token ASSIGN_TOKEN 267
%token ADD_ASSIGN_TOKEN 268 SUB_ASSIGN_TOKEN 269 MUL_ASSIGN_TOKEN 270 LEFT_DIV_ASSIGN_TOKEN 271
%token DIV_ASSIGN_TOKEN 272 POW_ASSIGN_TOKEN 273 ELEM_MUL_ASSIGN_TOKEN 274
%token ELEM_LEFT_DIV_ASSIGN_TOKEN 275 ELEM_DIV_ASSIGN_TOKEN 276 ELEM_POW_ASSIGN_TOKEN 277
%token PLUS_TOKEN 278 MINUS_TOKEN 279
%token INCREMENT_TOKEN 280 DECREMENT_TOKEN 281
%token TRUE_TOKEN 282 FALSE_TOKEN 283
%token WHILE_TOKEN 284 FOR_TOKEN 285 IN_TOKEN 286 DO_TOKEN 287
%token GT_TOKEN 289 GE_TOKEN 290 LT_TOKEN 291 LE_TOKEN 292 EQ_TOKEN 293 NE_TOKEN 294
%token AND_AND_TOKEN 295 OR_OR_TOKEN 296
%token NOT_TOKEN 297
%token TRANSPOSE_TOKEN 298
%token MUL_TOKEN 300 ELEM_MUL_TOKEN 301 POW_TOKEN 302 ELEM_POW_TOKEN 303 DIV_TOKEN 304
%token ELEM_DIV_TOKEN 305 LEFT_DIV_TOKEN 306 ELEM_LEFT_DIV_TOKEN 307
%token BREAK_TOKEN 308 CONTINUE_TOKEN 309
%token HASH_TOKEN 310
%token MOD_TOKEN 311
%token SWITCH_TOKEN 312 CASE_TOKEN 313 DEFAULT_TOKEN 314 FUNCTION_TOKEN 315 RETURN_TOKEN 316
%token NEWLINE_TOKEN 317
%token WORD_TOKEN 319
%token COMMAND_CALL_TOKEN 320
%token COMMAND_TOKEN 321
%token MATCH_TOKEN 322
%token ELSE_TOKEN 325

%%

input
    : %empty
    | input statement
    | input command_statement ';'            { state.setStatementStart(true); }
    | input command_statement NEWLINE_TOKEN  { state.newLine(); state.setStatementStart(true); }
    | input NEWLINE_TOKEN
    | input ';'
    | input error error_mark sync_token      { state.syntaxError(); YYABORT; }
    ;

/* Runs with the offending token still current, so its text is kept for the report. */
error_mark
    : %empty    { state.noteSyntaxError(yychar > 0); state.captureSourceLine(); if (!state.isOk()) YYABORT; }
    ;

sync_token
    : ';'
    | NEWLINE_TOKEN
    ;

statement
    : expression_statement
    | compound_mark block                    { state.endCompoundStatement(); }
    | if_statement
    | while_statement
    | for_in_statement
    | do_statement
    | for_statement
    | switch_statement
    | case_label
    | default_label
    | return_statement
    | function_definition
    | BREAK_TOKEN                            { REQUIRE(state.breakStatement()); }
    | CONTINUE_TOKEN                         { REQUIRE(state.continueStatement()); }
    | command_call ';'                       { state.endExpressionStatement(false); }
    | command_call NEWLINE_TOKEN             { REQUIRE(state.enterAnswerName()); state.newLine(); state.endExpressionStatement(true); }
    | COMMAND_TOKEN any_assign_token         { state.error(ERR_KEYWORD_IN_ASSIGNMENT); YYABORT; }
    | COMMAND_CALL_TOKEN any_assign_token    { state.error(ERR_KEYWORD_IN_ASSIGNMENT); YYABORT; }
    ;

compound_mark
    : %empty    { state.beginCompoundStatement(); }
    ;

command_statement
    : COMMAND_TOKEN call_mark command_arguments          { REQUIRE(state.endFunctionCall()); }
    | COMMAND_TOKEN '(' command_paren_mark ')'           { REQUIRE(state.endFunctionCall()); }
    | COMMAND_TOKEN '(' command_paren_mark argument_list ')' { REQUIRE(state.endFunctionCall()); }
    ;

command_paren_mark
    : %empty    { state.beginFunctionCall(); state.setStatementStart(false); }
    ;

expression_statement
    : print_mark expression NEWLINE_TOKEN    { REQUIRE(state.enterAnswerName()); state.newLine(); state.endExpressionStatement(true); }
    | print_mark expression ';'              { state.endExpressionStatement(false); }
    ;

print_mark
    : %empty    { state.beginPrintableStatement(); }
    ;

block
    : '{' statement_list '}'
    | '{' '}'
    ;

statement_list
    : statement_item
    | statement_list statement_item
    ;

statement_item
    : statement
    | statement ';'
    | statement NEWLINE_TOKEN                { state.newLine(); }
    ;

if_statement
    : if_head statement                                  { state.endIfStatement(); }
    | if_head statement ELSE_TOKEN else_mark statement   { state.endIfStatement(); }
    ;

if_head
    : IF_TOKEN '(' expression ')'            { state.beginCondition(IF_STATEMENT); }
    ;

else_mark
    : %empty    { state.elseStatement(); }
    ;

while_statement
    : while_head statement                   { state.endWhileStatement(); }
    ;

while_head
    : WHILE_TOKEN loop_mark '(' expression ')'   { state.beginCondition(WHILE_STATEMENT); }
    ;

loop_mark
    : %empty    { state.beginLoop(); }
    ;

for_in_statement
    : for_in_head statement                  { state.endForIn(); }
    ;

for_in_head
    : FOR_TOKEN '(' name IN_TOKEN expression ')'             { state.beginForIn(); }
    | FOR_TOKEN '(' name ',' name IN_TOKEN expression ')'    { state.beginIndexedForIn(); }
    ;

do_statement
    : DO_TOKEN do_mark statement WHILE_TOKEN continue_mark '(' expression ')'
                                             { state.endDoStatement(); }
    ;

do_mark
    : %empty    { state.beginDo(); }
    ;

continue_mark
    : %empty    { state.markLoopContinue(); }
    ;

for_statement
    : FOR_TOKEN '(' expression ';' for_loop_mark expression ';' for_condition_mark
      expression ')' for_increment_mark statement             { state.endForStatement(); }
    ;

for_loop_mark
    : %empty    { state.forInitializerDone(); state.beginLoop(); }
    ;

for_condition_mark
    : %empty    { state.forCondition(); }
    ;

for_increment_mark
    : %empty    { state.forIncrement(); }
    ;

switch_statement
    : SWITCH_TOKEN '(' expression ')' switch_mark block      { state.endSwitchStatement(); }
    ;

switch_mark
    : %empty    { state.beginSwitchBody(); }
    ;

case_label
    : CASE_TOKEN case_mark case_values ':'   { state.endCaseLabels(); }
    ;

case_mark
    : %empty    { REQUIRE(state.caseStatement()); }
    ;

case_values
    : case_value
    | case_values ',' next_case_mark case_value
    ;

next_case_mark
    : %empty    { state.nextCaseLabel(); }
    ;

case_value
    : primary
    ;

default_label
    : DEFAULT_TOKEN ':'                      { REQUIRE(state.defaultStatement()); }
    ;

return_statement
    : RETURN_TOKEN return_value_mark expression return_end
    | RETURN_TOKEN return_plain_mark return_end
    ;

return_value_mark
    : %empty    { state.popSwitchValues(); state.endStatement(true); }
    ;

return_plain_mark
    : %empty    { state.popSwitchValues(); state.endStatement(false); }
    ;

return_end
    : ';'                                    { REQUIRE(state.returnStatement()); }
    | NEWLINE_TOKEN                          { REQUIRE(state.returnStatement()); state.newLine(); }
    ;

function_definition
    : function_head '(' parameter_list ')' block     { REQUIRE(state.endFunctionDefinition()); }
    | function_head '(' ')' block                    { REQUIRE(state.endFunctionDefinition()); }
    ;

function_head
    : FUNCTION_TOKEN function_mark name      { REQUIRE(state.beginFunctionDefinition()); }
    | FUNCTION_TOKEN function_mark COMMAND_TOKEN     { state.error(ERR_RESERVED_FUNCTION_NAME); YYABORT; }
    ;

function_mark
    : %empty    { state.setFunctionNamePending(); }
    ;

parameter_list
    : name                                   { REQUIRE(state.addParameter()); }
    | parameter_list ',' name                { REQUIRE(state.addParameter()); }
    ;

command_call
    : command_head command_arguments         { REQUIRE(state.endFunctionCall()); }
    ;

command_head
    : COMMAND_CALL_TOKEN                     { state.beginFunctionCall(); }
    | command_call '|' COMMAND_CALL_TOKEN    { state.beginFunctionCall(); state.countArgument(); }
    ;

call_mark
    : %empty    { state.beginFunctionCall(); }
    ;

command_arguments
    : %empty
    | command_arguments command_argument
    ;

command_argument
    : WORD_TOKEN                             { state.stringConstant(); state.countArgument(); }
    | '$' name                               { state.emitLoad(); state.countArgument(); }
    | STRING_TOKEN                           { state.stringLiteral(); state.countArgument(); }
    | '$' '(' command_call ')'               { state.countArgument(); }
    | '$' '(' expression ')'                 { state.countArgument(); }
    ;

argument_list
    : expression                             { state.countArgument(); }
    | argument_list ',' expression           { state.countArgument(); }
    ;

any_assign_token
    : ASSIGN_TOKEN | ADD_ASSIGN_TOKEN | SUB_ASSIGN_TOKEN | MUL_ASSIGN_TOKEN | ELEM_MUL_ASSIGN_TOKEN
    | LEFT_DIV_ASSIGN_TOKEN | ELEM_LEFT_DIV_ASSIGN_TOKEN | DIV_ASSIGN_TOKEN | ELEM_DIV_ASSIGN_TOKEN
    | POW_ASSIGN_TOKEN | ELEM_POW_ASSIGN_TOKEN
    ;

assign_op
    : ASSIGN_TOKEN                   { state.assignOperator(OP_STORE); }
    | ADD_ASSIGN_TOKEN               { state.assignOperator(OP_ADD_ASSIGN); }
    | SUB_ASSIGN_TOKEN               { state.assignOperator(OP_SUB_ASSIGN); }
    | MUL_ASSIGN_TOKEN               { state.assignOperator(OP_MUL_ASSIGN); }
    | ELEM_MUL_ASSIGN_TOKEN          { state.assignOperator(OP_ELEM_MUL_ASSIGN); }
    | LEFT_DIV_ASSIGN_TOKEN          { state.assignOperator(OP_LEFT_DIV_ASSIGN); }
    | ELEM_LEFT_DIV_ASSIGN_TOKEN     { state.assignOperator(OP_ELEM_LEFT_DIV_ASSIGN); }
    | DIV_ASSIGN_TOKEN               { state.assignOperator(OP_DIV_ASSIGN); }
    | ELEM_DIV_ASSIGN_TOKEN          { state.assignOperator(OP_ELEM_DIV_ASSIGN); }
    | POW_ASSIGN_TOKEN               { state.assignOperator(OP_POW_ASSIGN); }
    | ELEM_POW_ASSIGN_TOKEN          { state.assignOperator(OP_ELEM_POW_ASSIGN); }
    ;

index_assign_op
    : ASSIGN_TOKEN                   { state.pushOperatorCode(OP_INDEX_STORE1); }
    | ADD_ASSIGN_TOKEN               { state.pushOperatorCode(OP_ADD_ASSIGN); }
    | SUB_ASSIGN_TOKEN               { state.pushOperatorCode(OP_SUB_ASSIGN); }
    | MUL_ASSIGN_TOKEN               { state.pushOperatorCode(OP_MUL_ASSIGN); }
    | ELEM_MUL_ASSIGN_TOKEN          { state.pushOperatorCode(OP_ELEM_MUL_ASSIGN); }
    | LEFT_DIV_ASSIGN_TOKEN          { state.pushOperatorCode(OP_LEFT_DIV_ASSIGN); }
    | ELEM_LEFT_DIV_ASSIGN_TOKEN     { state.pushOperatorCode(OP_ELEM_LEFT_DIV_ASSIGN); }
    | DIV_ASSIGN_TOKEN               { state.pushOperatorCode(OP_DIV_ASSIGN); }
    | ELEM_DIV_ASSIGN_TOKEN          { state.pushOperatorCode(OP_ELEM_DIV_ASSIGN); }
    | POW_ASSIGN_TOKEN               { state.pushOperatorCode(OP_POW_ASSIGN); }
    | ELEM_POW_ASSIGN_TOKEN          { state.pushOperatorCode(OP_ELEM_POW_ASSIGN); }
    ;

expression
    : assignment
    | or_expression
    ;

assignment
    : name assign_op expression                          { state.endAssignment(); }
    | indexed_1 index_assign_op load_1_mark expression   { state.endIndexedAssignment(1); }
    | indexed_2 index_assign_op load_2_mark expression   { state.endIndexedAssignment(2); }
    | pi_value any_assign_token                          { state.error(ERR_CANT_MODIFY_CONSTANT); YYABORT; }
    ;

load_1_mark
    : %empty    { state.loadIndexed(1); }
    ;

load_2_mark
    : %empty    { state.loadIndexed(2); }
    ;

or_expression
    : and_expression
    | and_expression '|' or_expression       { state.emitByte(OP_OR); }
    ;

and_expression
    : equality_expression
    | and_expression '&' equality_expression { state.emitByte(OP_AND); }
    ;

equality_expression
    : relational_expression
    | equality_expression EQ_TOKEN relational_expression     { state.emitByte(OP_EQ); }
    | equality_expression NE_TOKEN relational_expression     { state.emitByte(OP_NE); }
    | equality_expression MATCH_TOKEN relational_expression  { state.emitByte(OP_MATCH); }
    ;

relational_expression
    : range_expression
    | relational_expression LT_TOKEN range_expression        { state.emitByte(OP_LT); }
    | relational_expression GT_TOKEN range_expression        { state.emitByte(OP_GT); }
    | relational_expression LE_TOKEN range_expression        { state.emitByte(OP_LE); }
    | relational_expression GE_TOKEN range_expression        { state.emitByte(OP_GE); }
    ;

range_expression
    : additive_expression
    | additive_expression ':' additive_expression            { state.emitByte(OP_RANGE); }
    | additive_expression ':' additive_expression ':' additive_expression { state.emitByte(OP_RANGE3); }
    ;

additive_expression
    : multiplicative_expression
    | additive_expression PLUS_TOKEN multiplicative_expression   { state.emitByte(OP_ADD); }
    | additive_expression MINUS_TOKEN multiplicative_expression  { state.emitByte(OP_SUB); }
    ;

multiplicative_expression
    : power_expression
    | multiplicative_expression MUL_TOKEN power_expression           { state.emitByte(OP_MUL); }
    | multiplicative_expression ELEM_MUL_TOKEN power_expression      { state.emitByte(OP_ELEM_MUL); }
    | multiplicative_expression DIV_TOKEN power_expression           { state.emitByte(OP_DIV); }
    | multiplicative_expression ELEM_DIV_TOKEN power_expression      { state.emitByte(OP_ELEM_DIV); }
    | multiplicative_expression LEFT_DIV_TOKEN power_expression      { state.emitByte(OP_LEFT_DIV); }
    | multiplicative_expression ELEM_LEFT_DIV_TOKEN power_expression { state.emitByte(OP_ELEM_LEFT_DIV); }
    | multiplicative_expression MOD_TOKEN power_expression           { state.emitByte(OP_MOD); }
    ;

power_expression
    : unary_expression
    | unary_expression POW_TOKEN unary_expression        { state.emitByte(OP_POW); }
    | unary_expression ELEM_POW_TOKEN unary_expression   { state.emitByte(OP_ELEM_POW); }
    ;

unary_expression
    : postfix_expression
    | NOT_TOKEN unary_expression             { state.emitByte(OP_NOT); }
    | MINUS_TOKEN unary_expression           { state.emitByte(OP_NEG); }
    | PLUS_TOKEN unary_expression            { state.emitByte(OP_PLUS); }
    | HASH_TOKEN unary_expression            { state.emitByte(OP_SIZE); }
    ;

postfix_expression
    : name                                   { state.emitLoad(); }
    | postfix_primary
    | postfix_expression TRANSPOSE_TOKEN     { state.emitByte(OP_TRANSPOSE); }
    | INCREMENT_TOKEN name                   { state.emitByte(OP_INCREMENT); state.markPrintId(); state.emitIdentifier(); }
    | DECREMENT_TOKEN name                   { state.emitByte(OP_DECREMENT); state.markPrintId(); state.emitIdentifier(); }
    | INCREMENT_TOKEN PI_TOKEN               { state.error(ERR_CANT_MODIFY_CONSTANT); YYABORT; }
    | DECREMENT_TOKEN PI_TOKEN               { state.error(ERR_CANT_MODIFY_CONSTANT); YYABORT; }
    ;

postfix_primary
    : primary
    | name '(' call_mark ')'                 { REQUIRE(state.endFunctionCall()); }
    | name '(' call_mark argument_list ')'   { REQUIRE(state.endFunctionCall()); }
    | indexed_1                              { state.emitByte(OP_LOAD_INDEX1); state.emitIdentifier(); }
    | indexed_2                              { state.emitByte(OP_LOAD_INDEX2); state.emitIdentifier(); }
    | INCREMENT_TOKEN indexed_1              { state.emitByte(OP_INCREMENT_INDEX1); state.markPrintId(); state.emitIdentifier(); }
    | DECREMENT_TOKEN indexed_1              { state.emitByte(OP_DECREMENT_INDEX1); state.markPrintId(); state.emitIdentifier(); }
    | INCREMENT_TOKEN indexed_2              { state.emitByte(OP_INCREMENT_INDEX2); state.markPrintId(); state.emitIdentifier(); }
    | DECREMENT_TOKEN indexed_2              { state.emitByte(OP_DECREMENT_INDEX2); state.markPrintId(); state.emitIdentifier(); }
    | postfix_primary temporary_mark index_open index ']'
        { REQUIRE(state.endIndexedTarget()); state.emitByte(OP_INDEX1); state.emitTempClear(); }
    | postfix_primary temporary_mark index_open index index_comma index ']'
        { REQUIRE(state.endIndexedTarget()); state.emitByte(OP_INDEX2); state.emitTempClear(); }
    ;

temporary_mark
    : %empty    { REQUIRE(state.newTemporary()); }
    ;

indexed_1
    : name index_open index ']'                      { REQUIRE(state.endIndexedTarget()); }
    ;

indexed_2
    : name index_open index index_comma index ']'    { REQUIRE(state.endIndexedTarget()); }
    ;

index_open
    : '['       { state.openIndex(); }
    ;

index_comma
    : ','       { state.endIndex(); }
    ;

index
    : expression
    | MUL_TOKEN                              { state.indexAll(); }
    ;

primary
    : NUMBER_TOKEN                           { state.numberConstant(); }
    | STRING_TOKEN                           { state.stringLiteral(); }
    | '(' expression ')'
    | matrix
    | TRUE_TOKEN                             { state.emitByte(OP_TRUE); }
    | FALSE_TOKEN                            { state.emitByte(OP_FALSE); }
    | pi_value
    | END_TOKEN                              { REQUIRE(state.indexEnd()); }
    | '$' '(' command_call ')'
    | BAD_IDENTIFIER_TOKEN                   { YYABORT; }
    | BAD_STRING_TOKEN                       { YYABORT; }
    | BAD_CHARACTER_TOKEN                    { YYABORT; }
    ;

pi_value
    : PI_TOKEN                               { state.emitByte(OP_PI); }
    ;

matrix
    : matrix_open ']'                        { REQUIRE(state.endVectorStatement()); }
    | matrix_open matrix_rows ']'            { REQUIRE(state.endVectorStatement()); }
    ;

matrix_open
    : '['       { state.beginVectorStatement(); state.nextVectorRow(); }
    ;

matrix_rows
    : expression                             { state.countVectorElement(); }
    | matrix_rows ',' expression             { state.countVectorElement(); }
    | matrix_rows ';' row_mark expression    { state.countVectorElement(); }
    ;

row_mark
    : %empty    { REQUIRE(state.endVectorRow()); }
    ;

name
    : IDENTIFIER_TOKEN
    ;

%%
