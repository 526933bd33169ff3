#include "machine.h"

#include "interpreter.h"
#include "script.h"
#include "steps.h"

Machine::Machine()
{
    _undefined.setFlag(false);  // an undefined block that counts as assigned
    _declared.setFlag(true);    // an undefined block never assigned
    _context.left = &_left;
    _context.right = &_right;
    _context.stack = &_stack;
    _context.machine = this;
    // The frames never grow past the deepest nesting: a call never allocates one.
    _callFrames.reset(new CallFrame[maxCallDepth]);
    _callTop = _callFrames.get();
    _callLimit = _callTop + maxCallDepth;
    _decodeRoom = std::make_unique<DecodeRoom>();
    _decodeRoom->steps.reserve(DecodeRoom::initialCodeBytes + 1);
    _decodeRoom->starts.reserve(DecodeRoom::initialCodeBytes);
}

Machine::~Machine() = default;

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

int Machine::run(Script *script)
{
    if (script)
        setScript(script);
    QRL_ASSERT(_script != 0);
    const std::vector<uint8_t> &code = _script->code();
    ++_runDepth;
    const int result = run_code(this, code.data(), int(code.size()));
    --_runDepth;
    return result;
}
