#pragma once

#include "call_context.h"
#include "memory_reserve.h"
#include "run_requests.h"

#include "error_sink.h"
#include "index_hash.h"
#include "invoke_id_stack.h"
#include "list.h"
#include "script.h"
#include "variable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Script;
struct Function;
namespace engine_loop {
class Interpreter;
}

// The state of one running for-in loop (OP_FOR_IN to OP_FOR_IN_INDEXED_STEP).
struct ForLoopState
{
    int64_t index = -1;       // -1 before the first step
    int64_t count = 0;        // number of iterations
    int variable = 0;         // identifier of the loop variable in the running table
    Variable value;           // the loop's own copy of the iterated value
    const double *doubles = nullptr;  // its elements, when it is a row or column of doubles
    // A loop over a range a : b that was never made: element k is rangeStart + k, and `value`
    // is empty.
    bool unmadeRange = false;
    double rangeStart = 0.0;

    // A loop over doubles given without taking parts of `value`: a row or column of doubles, or
    // an unmade range.
    bool overDoubles() const { return unmadeRange || doubles; }
    // Element k of such a loop; a range element is a + k, as the range operator stores it.
    // The range, the commoner loop, is laid out as the straight path.
    double doubleAt(int64_t k) const
    {
        return __builtin_expect(unmadeRange, 1) ? rangeStart + double(k) : doubles[k];
    }
    // The same on one test of the kind of loop: false, with nothing read, for a loop that is
    // not over doubles.
    bool doubleIfOverDoubles(int64_t k, double &element) const
    {
        if (__builtin_expect(unmadeRange, 1))
            element = rangeStart + double(k);
        else if (doubles)
            element = doubles[k];
        else
            return false;
        return true;
    }
    // The loop's step from position `index`: the loop ends there, or its next element is a
    // double (put into `element`), or another value (taken from `value` by the step).
    enum class Next { END, DOUBLE, OTHER };
    Next next(int64_t index, double &element) const
    {
        if (index + 1 >= count)
            return Next::END;
        return doubleIfOverDoubles(index + 1, element) ? Next::DOUBLE : Next::OTHER;
    }
    // The element after position `index` of a loop over doubles, as the loop's step takes it:
    // false when the loop ends there or runs over other values.
    bool nextDouble(int64_t index, double &element) const
    {
        return next(index, element) == Next::DOUBLE;
    }
    // Identifier of the index variable (OP_FOR_IN_INDEXED), 0 for OP_FOR_IN.
    int indexVariable = 0;
    // Code range of the loop: from the instruction after the start opcode (where the loop's
    // back-jumps land) to the first position after the loop, known from the first step. A
    // jump that leaves this range leaves the loop.
    int startPosition = 0;
    int exitPosition = -1;
};

struct BodySteps;
struct DecodeRoom;
struct Step;

// A call in progress: the function it calls, and for a user function where the caller resumes
// and what runs while the call does. The interpreter runs a call's body in the caller's loop, so
// calls nest on this list rather than on the native stack. A frame holds what runs in its call
// (the body's unit, steps and locals and its loop-stack base), never what ran before it: that is
// the frame below's, or for the outermost call of an activation the activation's own, so that a
// call writes one frame and its return reads the frame below. A built-in's call has a frame for
// as long as it runs, of which only the first two fields count and `callee` is null.
struct CallFrame
{
    CallFrame() {}  // filled in place by the call, field by field
    int function;               // the called function's identifier
    size_t invokeDepth;         // the entries of invokeIdStack when it began
    bool isBuiltIn() const { return callee == nullptr; }
    // The parameters hold doubles and booleans that the body never replaces, and the body has
    // no other local it assigns: its return has nothing to release or reset.
    bool leavesNothing;
    int callerLine;
    Step *returnStep;           // the step of the caller's next instruction
    size_t loopBase;            // the loop-stack depth at the body's entry
    Script *unit;               // the body's unit
    BodySteps *callee;          // the body called, whose table `locals` the call took
    IndexHash<Variable> *locals;
};

// The execution machine: operand slots, value stack, tables of the bound Script, presets,
// current line, the CallContext handed to operators and built-ins, the for-loop stack, the
// error modes and the stop flag. It is the error sink of running code (the raisers of
// ErrorSink, with the line and file of the code that runs); operators and built-ins reach it
// through CallContext::machine.
class RunServices;

class Machine : public ErrorSink
{
public:
    Machine();
    ~Machine() override;

    // Binds a Script: its variable table, constants and file name (for error records).
    void setScript(Script *script)
    {
        QRL_ASSERT(script != 0);
        _script = script;
        // A call binds the body and then the caller again; their names share one string.
        if (!_fileName.isSharedWith(script->fileName()))
            _fileName = script->fileName();
        setVariables(&script->symbolTable());
    }
    // Binds a Script whose variables, for the time it runs, are `variables` (a call's locals).
    void setScript(Script *script, IndexHash<Variable> *variables)
    {
        QRL_ASSERT(script != 0);
        _script = script;
        if (!_fileName.isSharedWith(script->fileName()))
            _fileName = script->fileName();
        setVariables(variables);
    }
    Script *script() const { return _script; }

    // Runs the bound Script's code (binding `script` first when it is not null); 0 when the
    // code ran to its end or returned, -1 when an error or a stop ended it. The stop flag is
    // left alone: whoever starts a run clears it first with clearStop, on its own thread and
    // before the run begins, so a stop pressed while the worker is still starting, or while a
    // nested run (a user-function body, a script file run by a command) is being set up, is
    // never lost.
    int run(Script *script = nullptr);
    // True while code runs on this machine (any nesting).
    bool isRunning() const { return _runDepth > 0; }

    // Asks the running code to stop; callable from any thread.
    void terminate() { _terminate.store(true, std::memory_order_relaxed); }
    // Forgets an earlier stop request; called by the host when it starts a run.
    void clearStop() { _terminate.store(false, std::memory_order_relaxed); }
    bool isTerminating() const { return _terminate.load(std::memory_order_relaxed); }
    // The flag itself, for work that looks at it from inside a library (the pattern matcher).
    const std::atomic<bool> *stopFlag() const { return &_terminate; }

    // Empties the left and right slots when they hold a string or a matrix (scalars keep
    // their blocks for reuse).
    void releaseOperands()
    {
        if (__builtin_expect(_left.holdsStorage() || _right.holdsStorage(), 0))
            releaseHeldOperands();
    }
    // Empties the value stack between runs; strings and matrices are released, the nodes
    // stay for the next run.
    void clearStack();
    bool isStackEmpty() const { return _stack.isEmpty(); }
    // Number of values on the stack.
    int stackDepth() const { return _stack.currentIndex(); }

    void setVariables(IndexHash<Variable> *variables)
    {
        _variables = variables;
        _context.variables = variables;
    }

    CallContext *context() { return &_context; }
    // A block of its own that holds `false`, or no block: its one rule. ArgumentList, its one
    // user, starts its result in it and gives it back holding `false` again, so that a built-in
    // call allocates none.
    Variable &spareFalseBlock() { return _spareFalseBlock; }
    // The host's services for built-ins during a run (set by the VirtualMachine); null when the
    // machine runs without a host (engine tests).
    RunServices *services() const { return _services; }
    void setServices(RunServices *services) { _services = services; }
    // What the run asks of the GUI (built-ins note it); the host takes it over after the run,
    // leaving none.
    RunRequests &requests() { return _requests; }
    RunRequests takeRequests() { return std::exchange(_requests, RunRequests()); }
    List<Variable> &stack() { return _stack; }
    Variable &left() { return _left; }
    Variable &right() { return _right; }

    // For-in loops in progress (all activations); empty after every run.
    size_t loopDepth() const { return _loopCount; }
    // Calls in progress, of user functions and built-ins.
    int callDepth() const { return int(_callTop - _callFrames.get()); }
    // What invokeIdStack reads of them while this machine's code runs.
    const InvokeIdStack::Frames &frames() const { return _frames; }

    // Memory held back for what must still get done when the heap is full (MemoryReserve): it
    // goes back to the heap before a command compiles, before `clear` and `save` run and before
    // a run that ran out of memory is reported; the host takes it again after the compile
    // (leaving the run its allowance) and when the command has ended.
    MemoryReserve &reserve() { return _reserve; }
    void releaseReserve() noexcept { _reserve.release(); }
    static constexpr std::size_t reserveSize = 256 * 1024;
    // The room a run is left beside the reserve after its compile, so that a command near the
    // heap's edge that needs a little memory to run (a display, a pattern match) still runs; a
    // command that runs out of memory keeps at most this much of the reserve.
    static constexpr std::size_t runAllowance = 16 * 1024;

    // Deepest nesting of user-function calls; the built-ins called inside them have room of their
    // own. A call beyond it records ERR_NOT_ENOUGH_MEMORY "Not enough memory" and fails. Calls run in the caller's activation and take no native stack, but
    // a built-in may run code again (a script file run by a command), which nests an activation;
    // the worker thread gets an explicit, generous stack for those.
    static constexpr int maxCallDepth = 5000;
    // Native stack of the worker thread that runs commands.
    static constexpr unsigned workerStackSize = 64u * 1024 * 1024;

protected:
    // The interpreter binds the units of the calls it enters without copying their file names:
    // while calls are in progress, an error names the file of the unit bound at that moment.
    const QString &boundFileName() const override
    {
        return _callTop != _callFrames.get() && _script ? _script->fileName() : _fileName;
    }

private:
    friend class engine_loop::Interpreter;

    void releaseHeldOperands();

    Variable _left;
    Variable _right;
    Variable _spareFalseBlock;  // spareFalseBlock()
    List<Variable> _stack;
    const Variable _zero{0.0};
    const Variable _one{1.0};
    const Variable _two{2.0};
    const Variable _minusOne{-1.0};
    Variable _undefined;     // an undefined value block: the result cell of a user call
    Variable _declared;      // a declared, never assigned block: a fresh local of a call
    CallContext _context;
    std::vector<ForLoopState> _loopStack;  // entries at and above _loopCount are kept for reuse
    size_t _loopCount = 0;
    Script *_script = nullptr;
    RunServices *_services = nullptr;
    std::atomic<bool> _terminate{false};
    int _runDepth = 0;      // run_code activations in progress
    // Calls in progress, innermost last (all activations), below _callTop. Room for the deepest
    // nesting is made with the machine, so a call never allocates a frame; it is a mapping of
    // its own whose pages take memory only as calls first reach them, so a machine that runs
    // shallow calls uses a page or two of it. Each user call's locals are a table of its own,
    // kept with the body (BodySteps::nestings).
    struct CallFramesRelease
    {
        void operator()(CallFrame *frames) const noexcept;
    };
    std::unique_ptr<CallFrame[], CallFramesRelease> _callFrames;
    CallFrame *_callTop = nullptr;
    // Where a user-function call is one too deep: maxCallDepth frames above the first, and one
    // more for every built-in's frame that stands, so that only user calls count. A built-in's
    // call is one too deep when this reaches _callEnd, the end of the room; _callTop never
    // passes it.
    CallFrame *_callLimit = nullptr;
    CallFrame *_callEnd = nullptr;
    // Last, away from what the interpreter's loop reads.
    RunRequests _requests;
    std::unique_ptr<DecodeRoom> _decodeRoom;
    MemoryReserve _reserve{reserveSize};
    class FramesView : public InvokeIdStack::Frames
    {
    public:
        explicit FramesView(const Machine &machine) : _machine(machine) {}
        size_t frameCount() const override { return size_t(_machine.callDepth()); }
        int innermostFunction() const override { return _machine._callTop[-1].function; }
        size_t entriesBelowInnermostFrame() const override
        {
            return _machine._callTop[-1].invokeDepth;
        }

    private:
        const Machine &_machine;
    } _frames{*this};
};
