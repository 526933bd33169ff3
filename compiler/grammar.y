%{
// Grammar of the script language. Compilation builds no syntax tree: each reduction calls one
// operation of the current Script, which appends byte code at once. Tokens carry no values;
// literal and name texts are read from the scanner when their rule is reduced, so those
// reductions (and the small marker rules standing for actions inside a rule) must not need a
// look-ahead token.

#include "parser_interface.h"
#include "script.h"

// A fixed parser stack: a full stack ends the parse (yyparse reports it as a syntax error).
#define YYINITDEPTH 500
#define YYMAXDEPTH 500

int qrl_yylex();
void qrl_yyerror(const char*);

#define CS current_script
#define FAIL_IF(failed) do { if (failed) YYABORT; } while (0)
%}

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
    | input command_statement ';'            { CS->setStatementStart(true); }
    | input command_statement NEWLINE_TOKEN  { CS->newLine(); CS->setStatementStart(true); }
    | input NEWLINE_TOKEN
    | input ';'
    | input error error_mark sync_token      { CS->syntaxError(); YYABORT; }
    ;

/* Runs with the offending token still current, so its text is kept for the report. */
error_mark
    : %empty    { note_syntax_error(yychar > 0); CS->captureSourceLine(); if (!CS->isOk()) YYABORT; }
    ;

sync_token
    : ';'
    | NEWLINE_TOKEN
    ;

statement
    : expression_statement
    | compound_mark block                    { CS->endCompoundStatement(); }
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
    | BREAK_TOKEN                            { FAIL_IF(CS->breakStatement()); }
    | CONTINUE_TOKEN                         { FAIL_IF(CS->continueStatement()); }
    | command_call ';'                       { CS->endExpressionStatement(false); }
    | command_call NEWLINE_TOKEN             { CS->newLine(); CS->endExpressionStatement(true); }
    | COMMAND_TOKEN any_assign_token         { CS->errorRegisteredKeyword(); YYABORT; }
    | COMMAND_CALL_TOKEN any_assign_token    { CS->errorRegisteredKeyword(); YYABORT; }
    ;

compound_mark
    : %empty    { CS->beginCompoundStatement(); }
    ;

command_statement
    : COMMAND_TOKEN call_mark command_arguments          { FAIL_IF(CS->endFunctionCall()); }
    | COMMAND_TOKEN '(' command_paren_mark ')'           { FAIL_IF(CS->endFunctionCall()); }
    | COMMAND_TOKEN '(' command_paren_mark argument_list ')' { FAIL_IF(CS->endFunctionCall()); }
    ;

command_paren_mark
    : %empty    { CS->beginFunctionCall(); CS->setStatementStart(false); }
    ;

expression_statement
    : print_mark expression NEWLINE_TOKEN    { CS->newLine(); CS->endExpressionStatement(true); }
    | print_mark expression ';'              { CS->endExpressionStatement(false); }
    ;

print_mark
    : %empty    { CS->beginPrintableStatement(); }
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
    | statement NEWLINE_TOKEN                { CS->newLine(); }
    ;

if_statement
    : if_head statement                                  { CS->endIfStatement(); }
    | if_head statement ELSE_TOKEN else_mark statement   { CS->endIfStatement(); }
    ;

if_head
    : IF_TOKEN '(' expression ')'            { CS->beginCondition(1); }
    ;

else_mark
    : %empty    { CS->elseStatement(); }
    ;

while_statement
    : while_head statement                   { CS->endWhileStatement(); }
    ;

while_head
    : WHILE_TOKEN loop_mark '(' expression ')'   { CS->beginCondition(2); }
    ;

loop_mark
    : %empty    { CS->beginLoop(); }
    ;

for_in_statement
    : for_in_head statement                  { CS->endForIn(); }
    ;

for_in_head
    : FOR_TOKEN '(' name IN_TOKEN expression ')'             { CS->beginForIn(); }
    | FOR_TOKEN '(' name ',' name IN_TOKEN expression ')'    { CS->beginIndexedForIn(); }
    ;

do_statement
    : DO_TOKEN do_mark statement WHILE_TOKEN continue_mark '(' expression ')'
                                             { CS->endDoStatement(); }
    ;

do_mark
    : %empty    { CS->beginDo(); }
    ;

continue_mark
    : %empty    { CS->markLoopContinue(); }
    ;

for_statement
    : FOR_TOKEN '(' expression ';' for_loop_mark expression ';' for_condition_mark
      expression ')' for_increment_mark statement             { CS->endForStatement(); }
    ;

for_loop_mark
    : %empty    { CS->forInitializerDone(); CS->beginLoop(); }
    ;

for_condition_mark
    : %empty    { CS->forCondition(); }
    ;

for_increment_mark
    : %empty    { CS->forIncrement(); }
    ;

switch_statement
    : SWITCH_TOKEN '(' expression ')' switch_mark block      { CS->endSwitchStatement(); }
    ;

switch_mark
    : %empty    { CS->beginSwitchBody(); }
    ;

case_label
    : CASE_TOKEN case_mark case_values ':'   { CS->endCaseLabels(); }
    ;

case_mark
    : %empty    { FAIL_IF(CS->caseStatement()); }
    ;

case_values
    : case_value
    | case_values ',' next_case_mark case_value
    ;

next_case_mark
    : %empty    { CS->nextCaseLabel(); }
    ;

case_value
    : primary
    ;

default_label
    : DEFAULT_TOKEN ':'                      { FAIL_IF(CS->defaultStatement()); }
    ;

return_statement
    : RETURN_TOKEN return_value_mark expression return_end
    | RETURN_TOKEN return_plain_mark return_end
    ;

return_value_mark
    : %empty    { CS->popSwitchValues(); CS->endStatement(true); }
    ;

return_plain_mark
    : %empty    { CS->popSwitchValues(); CS->endStatement(false); }
    ;

return_end
    : ';'                                    { FAIL_IF(CS->returnStatement()); }
    | NEWLINE_TOKEN                          { FAIL_IF(CS->returnStatement()); CS->newLine(); }
    ;

function_definition
    : function_head '(' parameter_list ')' block     { FAIL_IF(CS->endFunctionDefinition()); }
    | function_head '(' ')' block                    { FAIL_IF(CS->endFunctionDefinition()); }
    ;

function_head
    : FUNCTION_TOKEN function_mark name      { FAIL_IF(CS->beginFunctionDefinition()); }
    | FUNCTION_TOKEN function_mark COMMAND_TOKEN     { CS->errorReservedFunctionName(); YYABORT; }
    ;

function_mark
    : %empty    { CS->setFunctionNamePending(); }
    ;

parameter_list
    : name                                   { CS->addParameter(); }
    | parameter_list ',' name                { CS->addParameter(); }
    ;

command_call
    : command_head command_arguments         { FAIL_IF(CS->endFunctionCall()); }
    ;

command_head
    : COMMAND_CALL_TOKEN                     { CS->beginFunctionCall(); }
    | command_call '|' COMMAND_CALL_TOKEN    { CS->beginFunctionCall(); CS->countArgument(); }
    ;

call_mark
    : %empty    { CS->beginFunctionCall(); }
    ;

command_arguments
    : %empty
    | command_arguments command_argument
    ;

command_argument
    : WORD_TOKEN                             { CS->stringConstant(); CS->countArgument(); }
    | '$' name                               { CS->emitLoad(); CS->countArgument(); }
    | STRING_TOKEN                           { create_new_variable(CS, 4); CS->countArgument(); }
    | '$' '(' command_call ')'               { CS->countArgument(); }
    | '$' '(' expression ')'                 { CS->countArgument(); }
    ;

argument_list
    : expression                             { CS->countArgument(); }
    | argument_list ',' expression           { CS->countArgument(); }
    ;

any_assign_token
    : ASSIGN_TOKEN | ADD_ASSIGN_TOKEN | SUB_ASSIGN_TOKEN | MUL_ASSIGN_TOKEN | ELEM_MUL_ASSIGN_TOKEN
    | LEFT_DIV_ASSIGN_TOKEN | ELEM_LEFT_DIV_ASSIGN_TOKEN | DIV_ASSIGN_TOKEN | ELEM_DIV_ASSIGN_TOKEN
    | POW_ASSIGN_TOKEN | ELEM_POW_ASSIGN_TOKEN
    ;

assign_op
    : ASSIGN_TOKEN                   { CS->assignOperator(1); }
    | ADD_ASSIGN_TOKEN               { CS->assignOperator(20); }
    | SUB_ASSIGN_TOKEN               { CS->assignOperator(59); }
    | MUL_ASSIGN_TOKEN               { CS->assignOperator(60); }
    | ELEM_MUL_ASSIGN_TOKEN          { CS->assignOperator(61); }
    | LEFT_DIV_ASSIGN_TOKEN          { CS->assignOperator(62); }
    | ELEM_LEFT_DIV_ASSIGN_TOKEN     { CS->assignOperator(63); }
    | DIV_ASSIGN_TOKEN               { CS->assignOperator(64); }
    | ELEM_DIV_ASSIGN_TOKEN          { CS->assignOperator(65); }
    | POW_ASSIGN_TOKEN               { CS->assignOperator(66); }
    | ELEM_POW_ASSIGN_TOKEN          { CS->assignOperator(67); }
    ;

index_assign_op
    : ASSIGN_TOKEN                   { CS->pushOperatorCode(86); }
    | ADD_ASSIGN_TOKEN               { CS->pushOperatorCode(20); }
    | SUB_ASSIGN_TOKEN               { CS->pushOperatorCode(59); }
    | MUL_ASSIGN_TOKEN               { CS->pushOperatorCode(60); }
    | ELEM_MUL_ASSIGN_TOKEN          { CS->pushOperatorCode(61); }
    | LEFT_DIV_ASSIGN_TOKEN          { CS->pushOperatorCode(62); }
    | ELEM_LEFT_DIV_ASSIGN_TOKEN     { CS->pushOperatorCode(63); }
    | DIV_ASSIGN_TOKEN               { CS->pushOperatorCode(64); }
    | ELEM_DIV_ASSIGN_TOKEN          { CS->pushOperatorCode(65); }
    | POW_ASSIGN_TOKEN               { CS->pushOperatorCode(66); }
    | ELEM_POW_ASSIGN_TOKEN          { CS->pushOperatorCode(67); }
    ;

expression
    : assignment
    | or_expression
    ;

assignment
    : name assign_op expression                          { CS->endAssignment(); }
    | indexed_1 index_assign_op load_1_mark expression   { CS->endIndexedAssignment(); }
    | indexed_2 index_assign_op load_2_mark expression   { CS->endIndexedAssignment2(); }
    | pi_value any_assign_token                          { CS->errorConstantModified(); YYABORT; }
    ;

load_1_mark
    : %empty    { CS->loadIndexed1(); }
    ;

load_2_mark
    : %empty    { CS->loadIndexed2(); }
    ;

or_expression
    : and_expression
    | and_expression '|' or_expression       { CS->emitByte(18); }
    ;

and_expression
    : equality_expression
    | and_expression '&' equality_expression { CS->emitByte(17); }
    ;

equality_expression
    : relational_expression
    | equality_expression EQ_TOKEN relational_expression     { CS->emitByte(15); }
    | equality_expression NE_TOKEN relational_expression     { CS->emitByte(16); }
    | equality_expression MATCH_TOKEN relational_expression  { CS->emitByte(97); }
    ;

relational_expression
    : range_expression
    | relational_expression LT_TOKEN range_expression        { CS->emitByte(11); }
    | relational_expression GT_TOKEN range_expression        { CS->emitByte(13); }
    | relational_expression LE_TOKEN range_expression        { CS->emitByte(12); }
    | relational_expression GE_TOKEN range_expression        { CS->emitByte(14); }
    ;

range_expression
    : additive_expression
    | additive_expression ':' additive_expression            { CS->emitByte(22); }
    | additive_expression ':' additive_expression ':' additive_expression { CS->emitByte(23); }
    ;

additive_expression
    : multiplicative_expression
    | additive_expression PLUS_TOKEN multiplicative_expression   { CS->emitByte(4); }
    | additive_expression MINUS_TOKEN multiplicative_expression  { CS->emitByte(5); }
    ;

multiplicative_expression
    : power_expression
    | multiplicative_expression MUL_TOKEN power_expression           { CS->emitByte(6); }
    | multiplicative_expression ELEM_MUL_TOKEN power_expression      { CS->emitByte(53); }
    | multiplicative_expression DIV_TOKEN power_expression           { CS->emitByte(55); }
    | multiplicative_expression ELEM_DIV_TOKEN power_expression      { CS->emitByte(56); }
    | multiplicative_expression LEFT_DIV_TOKEN power_expression      { CS->emitByte(7); }
    | multiplicative_expression ELEM_LEFT_DIV_TOKEN power_expression { CS->emitByte(54); }
    | multiplicative_expression MOD_TOKEN power_expression           { CS->emitByte(98); }
    ;

power_expression
    : unary_expression
    | unary_expression POW_TOKEN unary_expression        { CS->emitByte(57); }
    | unary_expression ELEM_POW_TOKEN unary_expression   { CS->emitByte(58); }
    ;

unary_expression
    : postfix_expression
    | NOT_TOKEN unary_expression             { CS->emitByte(39); }
    | MINUS_TOKEN unary_expression           { CS->emitByte(38); }
    | PLUS_TOKEN unary_expression            { CS->emitByte(50); }
    | HASH_TOKEN unary_expression            { CS->emitByte(70); }
    ;

postfix_expression
    : name                                   { CS->emitLoad(); }
    | postfix_primary
    | postfix_expression TRANSPOSE_TOKEN     { CS->emitByte(51); }
    | INCREMENT_TOKEN name                   { CS->emitByte(99); CS->markPrintId(); CS->emitIdentifier(); }
    | DECREMENT_TOKEN name                   { CS->emitByte(100); CS->markPrintId(); CS->emitIdentifier(); }
    | INCREMENT_TOKEN PI_TOKEN               { CS->errorConstantModified(); YYABORT; }
    | DECREMENT_TOKEN PI_TOKEN               { CS->errorConstantModified(); YYABORT; }
    ;

postfix_primary
    : primary
    | name '(' call_mark ')'                 { FAIL_IF(CS->endFunctionCall()); }
    | name '(' call_mark argument_list ')'   { FAIL_IF(CS->endFunctionCall()); }
    | indexed_1                              { CS->emitByte(94); CS->emitIdentifier(); }
    | indexed_2                              { CS->emitByte(95); CS->emitIdentifier(); }
    | INCREMENT_TOKEN indexed_1              { CS->emitByte(101); CS->markPrintId(); CS->emitIdentifier(); }
    | DECREMENT_TOKEN indexed_1              { CS->emitByte(102); CS->markPrintId(); CS->emitIdentifier(); }
    | INCREMENT_TOKEN indexed_2              { CS->emitByte(103); CS->markPrintId(); CS->emitIdentifier(); }
    | DECREMENT_TOKEN indexed_2              { CS->emitByte(104); CS->markPrintId(); CS->emitIdentifier(); }
    | postfix_primary temporary_mark index_open index ']'
        { FAIL_IF(CS->endIndexedTarget()); CS->emitByte(21); CS->emitTempClear(); }
    | postfix_primary temporary_mark index_open index index_comma index ']'
        { FAIL_IF(CS->endIndexedTarget()); CS->emitByte(85); CS->emitTempClear(); }
    ;

temporary_mark
    : %empty    { CS->newTemporary(); }
    ;

indexed_1
    : name index_open index ']'                      { FAIL_IF(CS->endIndexedTarget()); }
    ;

indexed_2
    : name index_open index index_comma index ']'    { FAIL_IF(CS->endIndexedTarget()); }
    ;

index_open
    : '['       { CS->openIndex(); }
    ;

index_comma
    : ','       { CS->endIndex(); }
    ;

index
    : expression
    | MUL_TOKEN                              { CS->indexAll(); }
    ;

primary
    : NUMBER_TOKEN                           { create_new_variable(CS, 3); }
    | STRING_TOKEN                           { create_new_variable(CS, 4); }
    | '(' expression ')'
    | matrix
    | TRUE_TOKEN                             { CS->emitByte(36); }
    | FALSE_TOKEN                            { CS->emitByte(37); }
    | pi_value
    | END_TOKEN                              { FAIL_IF(CS->indexEnd()); }
    | '$' '(' command_call ')'
    | BAD_IDENTIFIER_TOKEN                   { YYABORT; }
    | BAD_STRING_TOKEN                       { YYABORT; }
    | BAD_CHARACTER_TOKEN                    { YYABORT; }
    ;

pi_value
    : PI_TOKEN                               { CS->emitByte(105); }
    ;

matrix
    : matrix_open ']'                        { FAIL_IF(CS->endVectorStatement()); }
    | matrix_open matrix_rows ']'            { FAIL_IF(CS->endVectorStatement()); }
    ;

matrix_open
    : '['       { CS->beginVectorStatement(); CS->nextVectorRow(); }
    ;

matrix_rows
    : expression                             { CS->countVectorElement(); }
    | matrix_rows ',' expression             { CS->countVectorElement(); }
    | matrix_rows ';' row_mark expression    { CS->countVectorElement(); }
    ;

row_mark
    : %empty    { FAIL_IF(CS->endVectorRow()); }
    ;

name
    : IDENTIFIER_TOKEN
    ;

%%
