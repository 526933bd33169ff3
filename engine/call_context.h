#pragma once

class Variable;
class Machine;
template <typename T> class List;
template <typename T> class IndexHash;

// The block the interpreter hands to every operator and built-in. It lives inside the Machine
// and is wired once: left, right, stack and machine never change; variables follows the bound
// Script; id and argc are set by the instruction that makes the call (argc only for a
// built-in).
struct CallContext
{
    Variable *left = nullptr;                  // left operand slot of the machine
    Variable *right = nullptr;                 // right operand slot of the machine
    List<Variable> *stack = nullptr;           // the value stack; its cursor is the top
    IndexHash<Variable> *variables = nullptr;  // variable table of the running Script
    int id = 0;                                // variable identifier of an in-place change
                                               // (OP_INDEX_STORE1, OP_INDEX_STORE2, and
                                               // OP_INCREMENT to OP_DECREMENT_INDEX2)
    Machine *machine = nullptr;                // error sink and error modes
    int argc = 0;                              // argument count of the current built-in call
};
