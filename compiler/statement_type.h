#pragma once

// Kind of a statement still open at the end of the text compiled so far; the console picks its
// continuation prompt by it.
enum StatementType {
    NO_STATEMENT = 0,
    VECTOR_STATEMENT = 1,
    COMPOUND_STATEMENT = 2,
    WHILE_STATEMENT = 3,
    FOR_STATEMENT = 4,
    DO_STATEMENT = 5,
    IF_STATEMENT = 6,
    ELSE_STATEMENT = 7,
    SWITCH_STATEMENT = 8,
    FUNCTION_STATEMENT = 9,
};
