#pragma once

// The interface between the flex scanner, the bison parser and the compile state.
//
// The host compiles a text by: CompileState state(unit); reset_scanner(); clear_state_stack();
// then state.parse() (compile_state.h). Console input comes from the command buffer
// (ScannerInput::setCommand) while ScannerInput::isInteractive() is true, a file from `yyin`
// otherwise.

#include <QByteArray>
#include <cstdio>

class CompileState;

// ---- Scanner ---------------------------------------------------------------------------------
// Drops buffered input (the next token is read afresh through read_scanner_input), the initial
// start state, empty string buffer.
void reset_scanner();
// The next token; identifiers, newlines and scanner errors go to `state`.
int yylex(CompileState& state);
// Text of the token just matched, valid until the next token is scanned.
const char* scanner_token_text();
int scanner_token_length();
// Characters of the string literal just scanned (escapes processed).
QByteArray scanner_string();

// ---- Scanner state stack (command syntax, string literals, parentheses) -------------------------
struct ScannerState {
    int state;      // start state to return to: 0 the initial state, 1 COMMAND_STATE
    int braceCount; // "(" opened in this entry and not yet closed
};
void push_state(int state);
int pop_state();
int top_state();
int top_brace_count();
void open_brace();
void close_brace();
void clear_state_stack();
bool is_command_word();
bool is_not_function_command_word();

// ---- Scanner input ---------------------------------------------------------------------------
extern FILE* yyin;

// The scanner's input routine: the command buffer while interactive, else `yyin` (carriage
// returns before line feeds dropped, a final newline supplied). Returns the count handed, 0 at
// the end of the input.
int read_scanner_input(char* buffer, int maxCount);
// Forgets what read_scanner_input still owed the scanner of the file it read last (the scanner
// drops its buffered input with it).
void drop_scanner_input();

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
