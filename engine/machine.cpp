#include "machine.h"

#include "interpreter.h"
#include "script.h"
#include "steps.h"

#include "large_blocks.h"
#include "sanitizer.h"

#include <memory>
#include <new>

#ifdef QRL_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr size_t callFrameBytes = 2 * Machine::maxCallDepth * sizeof(CallFrame);

// The room for every frame, fresh from the system (its pages read as zeros until written). The
// leak checker looks through it for pointers as it does through the heap.
CallFrame *map_call_frames()
{
    void *room = map_memory(callFrameBytes);
    if (!room)
        throw std::bad_alloc();
#ifdef QRL_ASAN
    __lsan_register_root_region(room, callFrameBytes);
#endif
    CallFrame *frames = static_cast<CallFrame *>(room);
    std::uninitialized_default_construct_n(frames, 2 * Machine::maxCallDepth);
    return frames;
}

} // namespace

void Machine::CallFramesRelease::operator()(CallFrame *frames) const noexcept
{
#ifdef QRL_ASAN
    __lsan_unregister_root_region(frames, callFrameBytes);
#endif
    unmap_memory(frames, callFrameBytes);
}

Machine::Machine()
{
    _undefined.setFlag(false);  // an undefined block that counts as assigned
    _declared.setFlag(true);    // an undefined block never assigned
    _context.left = &_left;
    _context.right = &_right;
    _context.stack = &_stack;
    _context.machine = this;
    // The frames never grow past the deepest nesting: a call never allocates one.
    _callFrames.reset(map_call_frames());
    _callTop = _callFrames.get();
    _callLimit = _callTop + maxCallDepth;
    _callEnd = _callTop + 2 * maxCallDepth;
    _decodeRoom = std::make_unique<DecodeRoom>();
    _decodeRoom->steps.reserve(DecodeRoom::initialCodeBytes + 1);
    _decodeRoom->starts.reserve(DecodeRoom::initialCodeBytes);
}

Machine::~Machine() = default;

void Machine::releaseHeldOperands()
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
    // The calls' units were bound without their file names; the unit bound again at the end
    // names the file of what is recorded after the run.
    if (_script && !_fileName.isSharedWith(_script->fileName()))
        _fileName = _script->fileName();
    return result;
}
