/*
 * Reads a built-in's arguments in place on the value stack and settles its result there. The
 * constructor finds the first argument's node and takes a false result, the checks report failures
 * through the machine, and the destructor stores the result. One spare block passes from the
 * machine to a reader and back, which can save an allocation.
 */
#include "argument_list.h"

#include "call_context.h"
#include "machine.h"

#include "assertion.h"
#include "list.h"

bool CallArguments::fail(int code, int id) const
{
    context->machine->setError(code, id);
    return false;
}

bool CallArguments::fail(int code, const QString &text) const
{
    context->machine->setErrorText(code, text);
    return false;
}

bool CallArguments::fail(int code, const String &text) const
{
    context->machine->setErrorString(code, text);
    return false;
}

ArgumentList::ArgumentList(CallContext *context) : CallArguments(context)
{
    // The result starts as false, in the machine's spare block when it keeps one.
    if (Variable &spare = context->machine->spareFalseBlock(); spare.hasBlock()) {
        QRL_ASSERT(spare.holdsBoolean() && !spare.booleanInBlock());
        result.swapBlocks(spare);
    } else {
        result.resetToFalse();
    }
    // Without arguments args.first stays null, so args must not be indexed.
    if (count == 0)
        return;
    List<Variable> &stack = *context->stack;
    QRL_ASSERT(stack.currentIndex() >= int(count));
    ListNode<Variable> *node = stack.currentNode();
    // From the top, prev leads down: with 3 arguments, two steps reach the first.
    for (unsigned i = 1; i < count; ++i)
        node = node->prev;
    args.first = node;
}

ArgumentList::~ArgumentList()
{
    List<Variable> &stack = *context->stack;
    if (count == 0) {
        stack.push(result);
    } else {
        if (popArguments) {
            // Runs count - 1 times, which leaves the cursor on the first argument's cell for the
            // result; a scalar's block stays in its cell.
            for (unsigned i = 1; i < count; ++i) {
                Variable &cell = stack.current();
                if (cell.holdsStorage())
                    cell.clear();
                stack.next();
            }
        }
        stack.current() = result;
    }
    // The result's block becomes the spare one when there is none (a call made by this built-in
    // may have taken it and kept its own).
    Variable &spare = context->machine->spareFalseBlock();
    if (!spare.hasBlock() && result.hasBlock()) {
        // Reset before the swap, because the next constructor takes the block as false without
        // setting it.
        result.resetToFalse();
        spare.swapBlocks(result);
    } else {
        result.clear();
    }
}

// With `element` set, DOUBLE_TYPE accepts both 2.5 and a matrix of doubles, since a scalar is
// judged by its own type.
bool ArgumentList::checkType(VariableType expected, unsigned index, bool element)
{
    QRL_ASSERT(index < count);
    const Variable &argument = *args[index];
    VariableType given = argument.type();
    if (element && given == VECTOR_TYPE)
        given = argument.getVector().type();
    return given == expected || failType(expected, given, index);
}

bool CallArguments::failType(VariableType expected, VariableType given, unsigned index) const
{
    context->machine->badArgument(int(expected), int(given), int(index));
    return false;
}

QString ArgumentList::stringAt(unsigned index) const
{
    QRL_ASSERT(index < count);
    const String &text = args[index]->getString();
    if (text.isEmpty())
        return QString();
    // Latin-1 maps each byte to one character, so UTF-8 sequences are not decoded.
    return QString::fromLatin1(text.str());
}

double ArgumentList::doubleAt(unsigned index) const
{
    QRL_ASSERT(index < count);
    return args[index]->getDouble();
}
