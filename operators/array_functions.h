#pragma once

struct CallContext;

// Indexed reads, indexed assignments and deletions of matrix elements. Each takes the call
// context of its opcode, returns true when done and false after it recorded exactly one error
// with the machine; a failing call leaves the target variable exactly as it was.

// v[i] and v[i, j]: index i in the left slot (j in the right slot), v in the top cell, which
// the selected element or elements replace.
bool index_read1(CallContext *context);
bool index_read2(CallContext *context);

// v[i] = e and v[i, j] = e: the target variable by the context's identifier, i in the top
// cell (j in the left slot), e in the right slot. The top cell receives the statement value.
bool index_assign1(CallContext *context);
bool index_assign2(CallContext *context);

// v[i] = [] and v[i, j] = []: remove elements, or whole rows or columns, and put the
// shortened value into the variable and the top cell.
bool index_delete1(CallContext *context);
bool index_delete2(CallContext *context);
