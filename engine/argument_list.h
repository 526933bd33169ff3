#pragma once

#include "variable.h"
#include "variable_type.h"

#include "list.h"

#include <QString>

struct CallContext;

// How a built-in reads its arguments and leaves its result: built on entry from the call
// context, it points at the arguments where they stand on the value stack (first argument at
// position 0, the top of the stack at position count - 1) and holds the result, a boolean
// false until the built-in stores something else. Its destructor puts the result on the stack
// in place of the arguments, on every return path, so a call always leaves exactly one value.
class ArgumentList
{
public:
    explicit ArgumentList(CallContext *context);
    ~ArgumentList();
    ArgumentList(const ArgumentList &) = delete;
    ArgumentList &operator=(const ArgumentList &) = delete;

    // True when argument `index` has type `expected`; with `element` set a matrix is judged by
    // its element type. Otherwise records 0x20d "Bad argument" through the machine and returns
    // false.
    bool checkType(VariableType expected, unsigned index, bool element = false);
    // Argument `index` (a string) as a QString; empty for the empty string.
    QString stringAt(unsigned index) const;
    // Argument `index` (a double) as a double; 0.0 when it has no value block.
    double doubleAt(unsigned index) const;

    // The arguments where they stand on the value stack: args[0] is the first (deepest) one,
    // args[count - 1] the top. Reading them walks the stack's nodes; nothing is copied or
    // allocated, so a built-in call costs no more than its result.
    class Arguments
    {
    public:
        Variable *operator[](unsigned index) const
        {
            ListNode<Variable> *node = first;
            for (; index > 0; --index)
                node = node->next;
            return &node->value;
        }

    private:
        friend class ArgumentList;
        ListNode<Variable> *first = nullptr;
    };

    CallContext *context;
    unsigned count;
    Arguments args;
    Variable result;
    // Set: the destructor replaces all arguments by the result. Clear: it only overwrites the
    // top cell (pushes when there were no arguments).
    bool popArguments = true;
};
