#include "machine.h"

Machine::Machine()
{
    _undefined.setFlag(false);  // an undefined block that counts as assigned
    _declared.setFlag(true);    // an undefined block never assigned
    _context.left = &_left;
    _context.right = &_right;
    _context.stack = &_stack;
    _context.machine = this;
}

Machine::~Machine() = default;

void Machine::setVariables(IndexHash<Variable> *variables)
{
    _variables = variables;
    _context.variables = variables;
}

void Machine::releaseOperands()
{
    if (_left.holdsStorage())
        _left.clear();
    if (_right.holdsStorage())
        _right.clear();
}

void Machine::clearStack()
{
    _stack.reset();
}
