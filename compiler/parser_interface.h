#pragma once

// The interface between the flex scanner, the bison parser and the compilation unit.
//
// The host compiles a text by: set_current_script(unit); reset_scanner(); clear_state_stack();
// then yyparse(). Console input comes from the command buffer (ScannerInput::setCommand) while
// ScannerInput::isInteractive() is true, a file from `yyin` otherwise.

#include <QByteArray>
#include <cstdio>

class Script;

// ---- Scanner ---------------------------------------------------------------------------------
enum ScannerStartState {
    INITIAL_STATE = 0,
    COMMAND_STATE_NUMBER = 1,
    SUBSTITUTION_STATE_NUMBER = 2,
    STRING_STATE_NUMBER = 3,
    ERROR_STATE_NUMBER = 4,
};

// Drops buffered input (the next token is read afresh through read_scanner_input), start state
// INITIAL_STATE, empty string buffer.
void reset_scanner();
int yylex();
// Text of the token just matched, valid until the next token is scanned.
const char* scanner_token_text();
int scanner_token_length();
// Characters of the string literal just scanned (escapes processed).
QByteArray scanner_string();
// The scanner's current start state (ScannerStartState).
int scanner_start_state();

// ---- Scanner state stack (command syntax, string literals, parentheses) -------------------------
struct ScannerState {
    int state;      // start state to return to: 0 INITIAL_STATE or 1 COMMAND_STATE
    int braceCount; // "(" opened in this entry and not yet closed
};
void push_state(int state);
int pop_state();
int top_state();
int top_brace_count();
void open_brace();
void close_brace();
bool state_stack_empty();
void clear_state_stack();
bool is_command_word();
bool is_not_function_command_word();

// ---- Parser ----------------------------------------------------------------------------------
// 0: everything compiled; 1: a syntax error, a compile error, the end of the input inside an
// open statement, or a full parser stack (recorded as a syntax error).
int yyparse();

// Called by the parser's error rule each time it is entered: whether the error was met at a
// token of the text (as opposed to its end, where an open statement just needs more lines).
void note_syntax_error(bool atToken);

// ---- Scanner input ---------------------------------------------------------------------------
extern FILE* yyin;

// The scanner's input routine: the command buffer while interactive, else `yyin` (carriage
// returns before line feeds dropped, a final newline supplied). Returns the count handed, 0 at
// the end of the input.
int read_scanner_input(char* buffer, int maxCount);

class ScannerInput {
public:
    // True while console commands are compiled and run; false while a script file or a
    // function file is read.
    static bool isInteractive();
    static void setInteractive(bool on);
    // Fills the command buffer with the text (one byte per character), a newline and three NUL
    // bytes; the scanner reads it through read_scanner_input.
    static void setCommand(const QByteArray& text);
};
