#pragma once

#include "call_context.h"
#include "variable.h"
#include "variable_type.h"

#include "error_codes.h"
#include "list.h"

#include <QString>

// How a built-in reads its arguments, checks them and fails. There are two readers, told apart
// by where the result goes:
//
// - ArgumentList, the usual one: the result is built in a cell of its own (`result`), which
//   takes the arguments' place when the reader goes. Use it whenever the result is a new value.
// - StackArguments: the result is made in the first argument's own cell (the element-wise
//   members, reshape, the constructors reading their sizes), so a call that changes its
//   argument in place, or leaves it as it is, moves and copies nothing. Use it only for that.
//
// Commands that leave no value on the stack read theirs through commands::CommandArguments.
// Every reader derives from CallArguments, so a built-in checks its count and fails in one way:
//
//   bool cross_function(CallContext *context)
//   {
//       ArgumentList arguments(context);
//       if (!arguments.checkCount(2))
//           return false;
//       const Variable &a = *arguments.args[0];
//       if (!is_double_matrix(a) || a.getVector().count() != 3 ...)
//           return arguments.fail(ERR_BAD_CROSS_ARG);
//       ...
//       arguments.result.setVector(std::move(product));
//       return true;
//   }

// The call and its argument count, with the count check and the failure that every reader
// shares.
class CallArguments
{
public:
    explicit CallArguments(CallContext *context) : context(context), count(unsigned(context->argc)) {}

    // True when the call has from `least` to `most` arguments. Otherwise records
    // ERR_WRONG_PARAMETER_COUNT and gives false.
    bool checkCount(unsigned least, unsigned most) const
    {
        return (count >= least && count <= most) || fail(ERR_WRONG_PARAMETER_COUNT);
    }
    bool checkCount(unsigned exact) const { return checkCount(exact, exact); }
    // No upper bound, for checkCount(least, unlimited).
    static constexpr unsigned unlimited = ~0u;
    // Records `code` through the machine and gives false, so that a built-in fails with
    // `return arguments.fail(code);`. The record names variable or function `id` as
    // ErrorSink::setError says, or `text`.
    bool fail(int code, int id = -1) const;
    bool fail(int code, const QString &text) const;
    bool fail(int code, const String &text) const;
    // Records ERR_BAD_ARGUMENT "Bad argument" for argument `index`, which should have had type
    // `expected` and has `given`, and gives false: the one way every reader refuses a type.
    bool failType(VariableType expected, VariableType given, unsigned index) const;

    CallContext *context;
    unsigned count;
};

// The usual reader: built on entry from the call context, it points at the arguments where they
// stand on the value stack (first argument at position 0, the top of the stack at position
// count - 1) and holds the result, a boolean false until the built-in stores something else. Its
// destructor puts the result on the stack in place of the arguments, on every return path, so a
// call always leaves exactly one value.
class ArgumentList : public CallArguments
{
public:
    explicit ArgumentList(CallContext *context);
    ~ArgumentList();
    ArgumentList(const ArgumentList &) = delete;
    ArgumentList &operator=(const ArgumentList &) = delete;

    // True when argument `index` has type `expected`; with `element` set a matrix is judged by its
    // element type. Otherwise records ERR_BAD_ARGUMENT "Bad argument" through the machine and
    // returns false.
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

    Arguments args;
    Variable result;
    // Set: the destructor replaces all arguments by the result. Clear: it only overwrites the
    // top cell (pushes when there were no arguments).
    bool popArguments = true;
};

// The reader whose result slot is the first argument's own cell. The arguments stay where they
// are on the value stack; when the reader goes, the cursor steps down over every argument but
// the first (the cells stepped over give up their strings and matrices), so the call leaves one
// value: the result after a success, the first argument unchanged after a failure.
class StackArguments : public CallArguments
{
public:
    explicit StackArguments(CallContext *context) : CallArguments(context), _stack(*context->stack) {}
    ~StackArguments()
    {
        for (unsigned i = 1; i < count; ++i) {
            Variable &cell = _stack.current();
            if (cell.holdsStorage())
                cell.clear();
            _stack.next();
        }
    }
    StackArguments(const StackArguments &) = delete;
    StackArguments &operator=(const StackArguments &) = delete;

    // Argument `index`, 0 being the first; requires index < count.
    Variable &operator[](unsigned index) { return _stack.below(count - 1 - index); }
    // The first argument's slot, which takes the result.
    Variable &resultSlot() { return (*this)[0]; }
    // The result of a call without arguments, which has no slot of its own: pushed.
    void pushResult(const Variable &value) { _stack.push(value); }

private:
    List<Variable> &_stack;
};
