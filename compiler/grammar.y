%{
// Grammar of the script language. Compilation builds no syntax tree: each reduction calls one
// operation of the current Script, which appends byte code at once. Tokens carry no values;
// literal and name texts are read from the scanner when their rule is reduced, so those
// reductions (and the small marker rules standing for actions inside a rule) must not need a
// look-ahead token.

#include "parser_interface.h"
#include "opcodes.h"
#include "parser_actions.h"

// A fixed parser stack: a full stack ends the parse (yyparse reports it as a syntax error).
#define YYINITDEPTH 500
#define YYMAXDEPTH 500

int qrl_yylex();
void qrl_yyerror(const char*);

// Every action that can fail returns true on success; a failed one has recorded its error.
#define REQUIRE(ok) do { if (!(ok)) YYABORT; } while (0)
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
    | input command_statement ';'            { set_statement_start(true); }
    | input command_statement NEWLINE_TOKEN  { new_line(); set_statement_start(true); }
    | input NEWLINE_TOKEN
    | input ';'
    | input error error_mark sync_token      { syntax_error(); YYABORT; }
    ;

/* Runs with the offending token still current, so its text is kept for the report. */
error_mark
    : %empty    { note_syntax_error(yychar > 0); capture_source_line(); if (!is_ok()) YYABORT; }
    ;

sync_token
    : ';'
    | NEWLINE_TOKEN
    ;

statement
    : expression_statement
    | compound_mark block                    { end_compound_statement(); }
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
    | BREAK_TOKEN                            { REQUIRE(break_statement()); }
    | CONTINUE_TOKEN                         { REQUIRE(continue_statement()); }
    | command_call ';'                       { end_expression_statement(false); }
    | command_call NEWLINE_TOKEN             { REQUIRE(enter_answer_name()); new_line(); end_expression_statement(true); }
    | COMMAND_TOKEN any_assign_token         { error_registered_keyword(); YYABORT; }
    | COMMAND_CALL_TOKEN any_assign_token    { error_registered_keyword(); YYABORT; }
    ;

compound_mark
    : %empty    { begin_compound_statement(); }
    ;

command_statement
    : COMMAND_TOKEN call_mark command_arguments          { REQUIRE(end_function_call()); }
    | COMMAND_TOKEN '(' command_paren_mark ')'           { REQUIRE(end_function_call()); }
    | COMMAND_TOKEN '(' command_paren_mark argument_list ')' { REQUIRE(end_function_call()); }
    ;

command_paren_mark
    : %empty    { begin_function_call(); set_statement_start(false); }
    ;

expression_statement
    : print_mark expression NEWLINE_TOKEN    { REQUIRE(enter_answer_name()); new_line(); end_expression_statement(true); }
    | print_mark expression ';'              { end_expression_statement(false); }
    ;

print_mark
    : %empty    { begin_printable_statement(); }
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
    | statement NEWLINE_TOKEN                { new_line(); }
    ;

if_statement
    : if_head statement                                  { end_if_statement(); }
    | if_head statement ELSE_TOKEN else_mark statement   { end_if_statement(); }
    ;

if_head
    : IF_TOKEN '(' expression ')'            { begin_condition(1); }
    ;

else_mark
    : %empty    { else_statement(); }
    ;

while_statement
    : while_head statement                   { end_while_statement(); }
    ;

while_head
    : WHILE_TOKEN loop_mark '(' expression ')'   { begin_condition(2); }
    ;

loop_mark
    : %empty    { begin_loop(); }
    ;

for_in_statement
    : for_in_head statement                  { end_for_in(); }
    ;

for_in_head
    : FOR_TOKEN '(' name IN_TOKEN expression ')'             { begin_for_in(); }
    | FOR_TOKEN '(' name ',' name IN_TOKEN expression ')'    { begin_indexed_for_in(); }
    ;

do_statement
    : DO_TOKEN do_mark statement WHILE_TOKEN continue_mark '(' expression ')'
                                             { end_do_statement(); }
    ;

do_mark
    : %empty    { begin_do(); }
    ;

continue_mark
    : %empty    { mark_loop_continue(); }
    ;

for_statement
    : FOR_TOKEN '(' expression ';' for_loop_mark expression ';' for_condition_mark
      expression ')' for_increment_mark statement             { end_for_statement(); }
    ;

for_loop_mark
    : %empty    { for_initializer_done(); begin_loop(); }
    ;

for_condition_mark
    : %empty    { for_condition(); }
    ;

for_increment_mark
    : %empty    { for_increment(); }
    ;

switch_statement
    : SWITCH_TOKEN '(' expression ')' switch_mark block      { end_switch_statement(); }
    ;

switch_mark
    : %empty    { begin_switch_body(); }
    ;

case_label
    : CASE_TOKEN case_mark case_values ':'   { end_case_labels(); }
    ;

case_mark
    : %empty    { REQUIRE(case_statement()); }
    ;

case_values
    : case_value
    | case_values ',' next_case_mark case_value
    ;

next_case_mark
    : %empty    { next_case_label(); }
    ;

case_value
    : primary
    ;

default_label
    : DEFAULT_TOKEN ':'                      { REQUIRE(default_statement()); }
    ;

return_statement
    : RETURN_TOKEN return_value_mark expression return_end
    | RETURN_TOKEN return_plain_mark return_end
    ;

return_value_mark
    : %empty    { pop_switch_values(); end_statement(true); }
    ;

return_plain_mark
    : %empty    { pop_switch_values(); end_statement(false); }
    ;

return_end
    : ';'                                    { REQUIRE(return_statement()); }
    | NEWLINE_TOKEN                          { REQUIRE(return_statement()); new_line(); }
    ;

function_definition
    : function_head '(' parameter_list ')' block     { REQUIRE(end_function_definition()); }
    | function_head '(' ')' block                    { REQUIRE(end_function_definition()); }
    ;

function_head
    : FUNCTION_TOKEN function_mark name      { REQUIRE(begin_function_definition()); }
    | FUNCTION_TOKEN function_mark COMMAND_TOKEN     { error_reserved_function_name(); YYABORT; }
    ;

function_mark
    : %empty    { set_function_name_pending(); }
    ;

parameter_list
    : name                                   { REQUIRE(add_parameter()); }
    | parameter_list ',' name                { REQUIRE(add_parameter()); }
    ;

command_call
    : command_head command_arguments         { REQUIRE(end_function_call()); }
    ;

command_head
    : COMMAND_CALL_TOKEN                     { begin_function_call(); }
    | command_call '|' COMMAND_CALL_TOKEN    { begin_function_call(); count_argument(); }
    ;

call_mark
    : %empty    { begin_function_call(); }
    ;

command_arguments
    : %empty
    | command_arguments command_argument
    ;

command_argument
    : WORD_TOKEN                             { string_constant(); count_argument(); }
    | '$' name                               { emit_load(); count_argument(); }
    | STRING_TOKEN                           { create_new_variable(current_script, 4); count_argument(); }
    | '$' '(' command_call ')'               { count_argument(); }
    | '$' '(' expression ')'                 { count_argument(); }
    ;

argument_list
    : expression                             { count_argument(); }
    | argument_list ',' expression           { count_argument(); }
    ;

any_assign_token
    : ASSIGN_TOKEN | ADD_ASSIGN_TOKEN | SUB_ASSIGN_TOKEN | MUL_ASSIGN_TOKEN | ELEM_MUL_ASSIGN_TOKEN
    | LEFT_DIV_ASSIGN_TOKEN | ELEM_LEFT_DIV_ASSIGN_TOKEN | DIV_ASSIGN_TOKEN | ELEM_DIV_ASSIGN_TOKEN
    | POW_ASSIGN_TOKEN | ELEM_POW_ASSIGN_TOKEN
    ;

assign_op
    : ASSIGN_TOKEN                   { assign_operator(OP_STORE); }
    | ADD_ASSIGN_TOKEN               { assign_operator(OP_ADD_ASSIGN); }
    | SUB_ASSIGN_TOKEN               { assign_operator(OP_SUB_ASSIGN); }
    | MUL_ASSIGN_TOKEN               { assign_operator(OP_MUL_ASSIGN); }
    | ELEM_MUL_ASSIGN_TOKEN          { assign_operator(OP_ELEM_MUL_ASSIGN); }
    | LEFT_DIV_ASSIGN_TOKEN          { assign_operator(OP_LEFT_DIV_ASSIGN); }
    | ELEM_LEFT_DIV_ASSIGN_TOKEN     { assign_operator(OP_ELEM_LEFT_DIV_ASSIGN); }
    | DIV_ASSIGN_TOKEN               { assign_operator(OP_DIV_ASSIGN); }
    | ELEM_DIV_ASSIGN_TOKEN          { assign_operator(OP_ELEM_DIV_ASSIGN); }
    | POW_ASSIGN_TOKEN               { assign_operator(OP_POW_ASSIGN); }
    | ELEM_POW_ASSIGN_TOKEN          { assign_operator(OP_ELEM_POW_ASSIGN); }
    ;

index_assign_op
    : ASSIGN_TOKEN                   { push_operator_code(OP_INDEX_STORE1); }
    | ADD_ASSIGN_TOKEN               { push_operator_code(OP_ADD_ASSIGN); }
    | SUB_ASSIGN_TOKEN               { push_operator_code(OP_SUB_ASSIGN); }
    | MUL_ASSIGN_TOKEN               { push_operator_code(OP_MUL_ASSIGN); }
    | ELEM_MUL_ASSIGN_TOKEN          { push_operator_code(OP_ELEM_MUL_ASSIGN); }
    | LEFT_DIV_ASSIGN_TOKEN          { push_operator_code(OP_LEFT_DIV_ASSIGN); }
    | ELEM_LEFT_DIV_ASSIGN_TOKEN     { push_operator_code(OP_ELEM_LEFT_DIV_ASSIGN); }
    | DIV_ASSIGN_TOKEN               { push_operator_code(OP_DIV_ASSIGN); }
    | ELEM_DIV_ASSIGN_TOKEN          { push_operator_code(OP_ELEM_DIV_ASSIGN); }
    | POW_ASSIGN_TOKEN               { push_operator_code(OP_POW_ASSIGN); }
    | ELEM_POW_ASSIGN_TOKEN          { push_operator_code(OP_ELEM_POW_ASSIGN); }
    ;

expression
    : assignment
    | or_expression
    ;

assignment
    : name assign_op expression                          { end_assignment(); }
    | indexed_1 index_assign_op load_1_mark expression   { end_indexed_assignment(); }
    | indexed_2 index_assign_op load_2_mark expression   { end_indexed_assignment2(); }
    | pi_value any_assign_token                          { error_constant_modified(); YYABORT; }
    ;

load_1_mark
    : %empty    { load_indexed1(); }
    ;

load_2_mark
    : %empty    { load_indexed2(); }
    ;

or_expression
    : and_expression
    | and_expression '|' or_expression       { emit_byte(OP_OR); }
    ;

and_expression
    : equality_expression
    | and_expression '&' equality_expression { emit_byte(OP_AND); }
    ;

equality_expression
    : relational_expression
    | equality_expression EQ_TOKEN relational_expression     { emit_byte(OP_EQ); }
    | equality_expression NE_TOKEN relational_expression     { emit_byte(OP_NE); }
    | equality_expression MATCH_TOKEN relational_expression  { emit_byte(OP_MATCH); }
    ;

relational_expression
    : range_expression
    | relational_expression LT_TOKEN range_expression        { emit_byte(OP_LT); }
    | relational_expression GT_TOKEN range_expression        { emit_byte(OP_GT); }
    | relational_expression LE_TOKEN range_expression        { emit_byte(OP_LE); }
    | relational_expression GE_TOKEN range_expression        { emit_byte(OP_GE); }
    ;

range_expression
    : additive_expression
    | additive_expression ':' additive_expression            { emit_byte(OP_RANGE); }
    | additive_expression ':' additive_expression ':' additive_expression { emit_byte(OP_RANGE3); }
    ;

additive_expression
    : multiplicative_expression
    | additive_expression PLUS_TOKEN multiplicative_expression   { emit_byte(OP_ADD); }
    | additive_expression MINUS_TOKEN multiplicative_expression  { emit_byte(OP_SUB); }
    ;

multiplicative_expression
    : power_expression
    | multiplicative_expression MUL_TOKEN power_expression           { emit_byte(OP_MUL); }
    | multiplicative_expression ELEM_MUL_TOKEN power_expression      { emit_byte(OP_ELEM_MUL); }
    | multiplicative_expression DIV_TOKEN power_expression           { emit_byte(OP_DIV); }
    | multiplicative_expression ELEM_DIV_TOKEN power_expression      { emit_byte(OP_ELEM_DIV); }
    | multiplicative_expression LEFT_DIV_TOKEN power_expression      { emit_byte(OP_LEFT_DIV); }
    | multiplicative_expression ELEM_LEFT_DIV_TOKEN power_expression { emit_byte(OP_ELEM_LEFT_DIV); }
    | multiplicative_expression MOD_TOKEN power_expression           { emit_byte(OP_MOD); }
    ;

power_expression
    : unary_expression
    | unary_expression POW_TOKEN unary_expression        { emit_byte(OP_POW); }
    | unary_expression ELEM_POW_TOKEN unary_expression   { emit_byte(OP_ELEM_POW); }
    ;

unary_expression
    : postfix_expression
    | NOT_TOKEN unary_expression             { emit_byte(OP_NOT); }
    | MINUS_TOKEN unary_expression           { emit_byte(OP_NEG); }
    | PLUS_TOKEN unary_expression            { emit_byte(OP_PLUS); }
    | HASH_TOKEN unary_expression            { emit_byte(OP_SIZE); }
    ;

postfix_expression
    : name                                   { emit_load(); }
    | postfix_primary
    | postfix_expression TRANSPOSE_TOKEN     { emit_byte(OP_TRANSPOSE); }
    | INCREMENT_TOKEN name                   { emit_byte(OP_INCREMENT); mark_print_id(); emit_identifier(); }
    | DECREMENT_TOKEN name                   { emit_byte(OP_DECREMENT); mark_print_id(); emit_identifier(); }
    | INCREMENT_TOKEN PI_TOKEN               { error_constant_modified(); YYABORT; }
    | DECREMENT_TOKEN PI_TOKEN               { error_constant_modified(); YYABORT; }
    ;

postfix_primary
    : primary
    | name '(' call_mark ')'                 { REQUIRE(end_function_call()); }
    | name '(' call_mark argument_list ')'   { REQUIRE(end_function_call()); }
    | indexed_1                              { emit_byte(OP_LOAD_INDEX1); emit_identifier(); }
    | indexed_2                              { emit_byte(OP_LOAD_INDEX2); emit_identifier(); }
    | INCREMENT_TOKEN indexed_1              { emit_byte(OP_INCREMENT_INDEX1); mark_print_id(); emit_identifier(); }
    | DECREMENT_TOKEN indexed_1              { emit_byte(OP_DECREMENT_INDEX1); mark_print_id(); emit_identifier(); }
    | INCREMENT_TOKEN indexed_2              { emit_byte(OP_INCREMENT_INDEX2); mark_print_id(); emit_identifier(); }
    | DECREMENT_TOKEN indexed_2              { emit_byte(OP_DECREMENT_INDEX2); mark_print_id(); emit_identifier(); }
    | postfix_primary temporary_mark index_open index ']'
        { REQUIRE(end_indexed_target()); emit_byte(OP_INDEX1); emit_temp_clear(); }
    | postfix_primary temporary_mark index_open index index_comma index ']'
        { REQUIRE(end_indexed_target()); emit_byte(OP_INDEX2); emit_temp_clear(); }
    ;

temporary_mark
    : %empty    { REQUIRE(new_temporary()); }
    ;

indexed_1
    : name index_open index ']'                      { REQUIRE(end_indexed_target()); }
    ;

indexed_2
    : name index_open index index_comma index ']'    { REQUIRE(end_indexed_target()); }
    ;

index_open
    : '['       { open_index(); }
    ;

index_comma
    : ','       { end_index(); }
    ;

index
    : expression
    | MUL_TOKEN                              { index_all(); }
    ;

primary
    : NUMBER_TOKEN                           { create_new_variable(current_script, 3); }
    | STRING_TOKEN                           { create_new_variable(current_script, 4); }
    | '(' expression ')'
    | matrix
    | TRUE_TOKEN                             { emit_byte(OP_TRUE); }
    | FALSE_TOKEN                            { emit_byte(OP_FALSE); }
    | pi_value
    | END_TOKEN                              { REQUIRE(index_end()); }
    | '$' '(' command_call ')'
    | BAD_IDENTIFIER_TOKEN                   { YYABORT; }
    | BAD_STRING_TOKEN                       { YYABORT; }
    | BAD_CHARACTER_TOKEN                    { YYABORT; }
    ;

pi_value
    : PI_TOKEN                               { emit_byte(OP_PI); }
    ;

matrix
    : matrix_open ']'                        { REQUIRE(end_vector_statement()); }
    | matrix_open matrix_rows ']'            { REQUIRE(end_vector_statement()); }
    ;

matrix_open
    : '['       { begin_vector_statement(); next_vector_row(); }
    ;

matrix_rows
    : expression                             { count_vector_element(); }
    | matrix_rows ',' expression             { count_vector_element(); }
    | matrix_rows ';' row_mark expression    { count_vector_element(); }
    ;

row_mark
    : %empty    { REQUIRE(end_vector_row()); }
    ;

name
    : IDENTIFIER_TOKEN
    ;

%%
