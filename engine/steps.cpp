#include "steps.h"

#include "assertion.h"

#include "function_map.h"
#include "opcodes.h"
#include "variable.h"

#include <memory>

namespace {

bool groupingOn = true;

// The binary opcodes whose double-scalar case the interpreter computes itself.
bool is_scalar_binary(uint8_t op)
{
    switch (op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_ELEM_MUL:
    case OP_DIV:
    case OP_ELEM_DIV:
    case OP_LEFT_DIV:
    case OP_ELEM_LEFT_DIV:
    case OP_MOD:
    case OP_POW:
    case OP_ELEM_POW:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
        return true;
    default:
        return false;
    }
}

bool is_line_instruction(uint8_t op)
{
    switch (op) {
    case OP_LINE16:
    case OP_LINE32:
    case OP_LINE_INC1:
    case OP_LINE_INC2:
    case OP_LINE_INC3:
    case OP_LINE_INC4:
    case OP_LINE_INC5:
        return true;
    default:
        return false;
    }
}

// The body of a loop whose turns run in one step (STEP_LOOP_TURNS, STEP_CONDITION_TURNS): from
// `body` up to the jump back, 1 to maxTurnGroups groups x = x OP E or x = x OP K, each after a
// line instruction or not, and nothing else.
bool runs_as_turns(const Step *body, const Step &jump)
{
    int groups = 0;
    for (const Step *step = body; step != &jump; step = step->next) {
        if (!step || step > &jump)
            return false;
        if (step->kind == STEP_LINE)
            continue;
        if ((step->kind != STEP_ACCUMULATE && step->kind != STEP_UPDATE)
            || ++groups > maxTurnGroups)
            return false;
    }
    return groups > 0;
}

// The same for the body after a loop's condition, one comparison or two joined.
bool loops_as_condition_turns(const Step &condition, const Step &jump)
{
    return (condition.kind == STEP_COMPARE_JUMP || condition.kind == STEP_JOINED_JUMP)
           && &condition < &jump && runs_as_turns(condition.next, jump);
}

// The instructions of the code in order, each known to fit inside it.
class Decoder
{
public:
    Decoder(const uint8_t *code, int length, const Variable *constants, uint32_t count,
            std::vector<int> &starts)
        : code(code), length(length), constants(constants), constantCount(count), starts(starts)
    {
        starts.clear();
        for (int pc = 0; pc < length;) {
            const int next = pc + instruction_length(code[pc]);
            if (next > length)
                break;  // cut off: the run refuses it when it gets there
            starts.push_back(pc);
            pc = next;
        }
    }

    void decode(std::vector<Step> &steps)
    {
        const size_t end = length > 0 ? size_t(length) : 0;
        steps.assign(end + 1, Step());
        steps[end].kind = STEP_END;
        if (!groupingOn)
            return;
        // The patterns are tried in this order and the first that matches takes the position,
        // so a pattern that is a prefix of another (LOAD x; K; OP of LOAD x; K; OP; STORE x;
        // POP) comes after it: listed before, it would take every position the longer one
        // could group.
        using Pattern = bool (Decoder::*)(size_t, Step &) const;
        static constexpr Pattern patterns[] = {
            &Decoder::loadCall, &Decoder::pushBinaryCall, &Decoder::replaceBinaryCall,
            &Decoder::accumulate, &Decoder::update, &Decoder::appendString, &Decoder::compareJump, &Decoder::joinedJump, &Decoder::pushBinary,
            &Decoder::loadElement, &Decoder::binaryStore, &Decoder::storePop, &Decoder::jumpLine,
            &Decoder::rangeForIn, &Decoder::returnBinary, &Decoder::returnLoad,
            &Decoder::replaceBinary, &Decoder::binaryReturn, &Decoder::storeByEnd,
            &Decoder::lastBinary, &Decoder::storeElement, &Decoder::argumentsCall,
            &Decoder::topBinary,
        };
        for (size_t i = 0; i < starts.size(); ++i) {
            Step &step = steps[size_t(starts[i])];
            bool grouped = false;
            for (Pattern pattern : patterns) {
                Step candidate;
                if ((this->*pattern)(i, candidate)) {
                    step = candidate;
                    grouped = true;
                    break;
                }
            }
            if (!grouped)
                single(i, step);
        }
        // Every step that goes on by its span learns where it goes on, and a jumping step where
        // it lands; the decoded instructions end at the code's end at the latest, so none goes
        // past STEP_END.
        for (size_t at = 0; at < end; ++at) {
            Step &step = steps[at];
            if (step.span > 0)
                step.next = &steps[at + step.span];
            if (step.kind == STEP_COMPARE_JUMP) {
                CompareJump &compare = step.payload.compare;
                compare.landing = &steps[size_t(compare.target + lineLengthAt(compare.target))];
            } else if (step.kind == STEP_JOINED_JUMP) {
                JoinedJump &joined = step.payload.joined;
                joined.landing = &steps[size_t(joined.target + lineLengthAt(joined.target))];
                // The second comparison starts after LOAD x; K; OP, where the decoder has made
                // it a STEP_PUSH_BINARY (no longer pattern takes LOAD y; K2; OP2; AND).
                size_t second = at;
                for (int n = 0; n < 3; ++n)
                    second += size_t(instruction_length(code[second]));
                joined.second = &steps[second];
                QRL_ASSERT(joined.second->kind == STEP_PUSH_BINARY);
            } else if (step.kind == STEP_JUMP_LINE) {
                JumpLine &jump = step.payload.jump;
                const int landing = jump.target + lineLengthAt(jump.target);
                jump.landing = &steps[size_t(landing)];
                if (jump.landsOnForStep) {
                    jump.forBody = &steps[size_t(landing + forStepLength)];
                    // The body lies before the jump, so its steps know their next ones by now.
                    if (runs_as_turns(jump.forBody, step))
                        step.kind = STEP_LOOP_TURNS;
                } else if (loops_as_condition_turns(*jump.landing, step)) {
                    step.kind = STEP_CONDITION_TURNS;
                }
            }
        }
        // A jump back to a condition with no line instruction before it (an inner loop on the
        // line of its outer one) runs the turns as well: a jump that changes no line.
        for (const int at : starts) {
            Step &step = steps[size_t(at)];
            if (step.kind != STEP_PLAIN || code[at] != OP_JUMP)
                continue;
            const int target = jump_target(code, at);
            if (target < 0 || target >= at
                || !loops_as_condition_turns(steps[size_t(target)], step))
                continue;
            JumpLine &jump = step.payload.jump = JumpLine();
            jump.line.increment = true;  // by 0
            jump.target = target;
            jump.landing = &steps[size_t(target)];
            step.kind = STEP_CONDITION_TURNS;
            step.span = uint8_t(instruction_length(OP_JUMP));
            step.next = &steps[size_t(at) + step.span];
        }
    }

private:
    // The opcode of instruction i, or an invalid byte past the last one.
    uint8_t op(size_t i) const { return i < starts.size() ? code[starts[i]] : uint8_t(0xff); }
    uint16_t id(size_t i) const { return read_u16(code + starts[i] + 1); }
    // Bytes from the start of instruction i to the end of instruction i + n - 1.
    uint8_t span(size_t i, size_t n) const
    {
        const size_t last = i + n - 1;
        return uint8_t(starts[last] + instruction_length(code[starts[last]]) - starts[i]);
    }

    // Instruction i as the K of a group.
    bool operand(size_t i, StepOperand &k) const
    {
        double value;
        switch (op(i)) {
        case OP_LOAD:
            k.isVariable = true;
            k.variable = id(i);
            return true;
        case OP_DOUBLE_0: value = 0.0; break;
        case OP_DOUBLE_1: value = 1.0; break;
        case OP_DOUBLE_2: value = 2.0; break;
        case OP_DOUBLE_M1: value = -1.0; break;
        case OP_CONST8:
        case OP_CONST16:
        case OP_CONST32: {
            const uint8_t *at = code + starts[i] + 1;
            const uint32_t index = op(i) == OP_CONST8 ? *at : op(i) == OP_CONST16 ? read_u16(at) : read_u32(at);
            if (index >= constantCount || !constants[index].holdsDouble())
                return false;
            value = constants[index].doubleInBlock();
            break;
        }
        default:
            return false;
        }
        k.isVariable = false;
        k.number = value;
        return true;
    }

    static bool group(Step &step, StepKind kind, uint8_t span)
    {
        step.kind = kind;
        step.span = span;
        return true;
    }

    // LOAD x; K; OP from instruction i on, into `group`.
    bool scalarGroup(size_t i, ScalarGroup &group) const
    {
        if (op(i) != OP_LOAD || !operand(i + 1, group.k) || !is_scalar_binary(op(i + 2)))
            return false;
        group.x = id(i);
        group.op = op(i + 2);
        return true;
    }

    bool accumulate(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || op(i + 1) != OP_LOAD)
            return false;
        AccumulateGroup &e = step.payload.accumulate = AccumulateGroup();
        size_t after;  // the instruction after E
        if (op(i + 2) == OP_LOAD_INDEX1) {
            e.inner = OP_LOAD_INDEX1;
            e.k.isVariable = true;
            e.k.variable = id(i + 2);
            after = i + 3;
        } else if (operand(i + 2, e.k) && is_scalar_binary(op(i + 3))) {
            e.inner = op(i + 3);
            after = i + 4;
        } else {
            return false;
        }
        if (!is_scalar_binary(op(after)) || op(after + 1) != OP_STORE || id(after + 1) != id(i)
            || op(after + 2) != OP_POP)
            return false;
        e.x = id(i);
        e.y = id(i + 1);
        e.op = op(after);
        return group(step, STEP_ACCUMULATE, span(i, after + 3 - i));
    }

    bool update(size_t i, Step &step) const
    {
        ScalarGroup &g = step.payload.group = ScalarGroup();
        if (!scalarGroup(i, g) || op(i + 3) != OP_STORE || id(i + 3) != g.x || op(i + 4) != OP_POP)
            return false;
        return group(step, STEP_UPDATE, span(i, 5));
    }

    // The constant index of a CONST8, CONST16 or CONST32 instruction i; false for any other.
    bool constantIndex(size_t i, uint32_t &index) const
    {
        const uint8_t opcode = op(i);  // an invalid byte past the last instruction
        if (opcode != OP_CONST8 && opcode != OP_CONST16 && opcode != OP_CONST32)
            return false;
        const uint8_t *at = code + starts[i] + 1;
        switch (opcode) {
        case OP_CONST8: index = *at; return true;
        case OP_CONST16: index = read_u16(at); return true;
        case OP_CONST32: index = read_u32(at); return true;
        default: return false;
        }
    }

    bool appendString(size_t i, Step &step) const
    {
        uint32_t index;
        if (op(i) != OP_LOAD || !constantIndex(i + 1, index) || index >= constantCount
            || !constants[index].holdsString() || op(i + 2) != OP_ADD || op(i + 3) != OP_STORE
            || id(i + 3) != id(i) || op(i + 4) != OP_POP)
            return false;
        step.payload.append = StringAppend();
        step.payload.append.x = id(i);
        step.payload.append.constant = index;
        return group(step, STEP_APPEND, span(i, 5));
    }

    bool compareJump(size_t i, Step &step) const
    {
        CompareJump &compare = step.payload.compare = CompareJump();
        if (!scalarGroup(i, compare.test) || !conditionalJump(i + 3, compare))
            return false;
        return group(step, STEP_COMPARE_JUMP, span(i, 4));
    }

    bool joinedJump(size_t i, Step &step) const
    {
        CompareJump compare;
        ScalarGroup second;
        const uint8_t logical = op(i + 6);
        if (!scalarGroup(i, compare.test) || !scalarGroup(i + 3, second)
            || (logical != OP_AND && logical != OP_OR) || !conditionalJump(i + 7, compare))
            return false;
        JoinedJump &joined = step.payload.joined = JoinedJump();
        joined.k = compare.test.k;
        joined.x = compare.test.x;
        joined.op = compare.test.op;
        joined.line = compare.line;
        joined.target = compare.target;
        joined.flags = uint8_t((compare.jumpWhenTrue ? JoinedJump::JUMP_WHEN_TRUE : 0)
                               | (compare.setsLine ? JoinedJump::SETS_LINE : 0)
                               | (logical == OP_OR ? JoinedJump::EITHER : 0));
        return group(step, STEP_JOINED_JUMP, span(i, 8));
    }

    // Instruction i as the jump of `compare`: JUMP_IF_FALSE or JUMP_IF_TRUE to a target inside
    // the code, and the line instruction it lands on.
    bool conditionalJump(size_t i, CompareJump &compare) const
    {
        const uint8_t jump = op(i);
        if (jump != OP_JUMP_IF_FALSE && jump != OP_JUMP_IF_TRUE)
            return false;
        const int target = jump_target(code, starts[i]);
        if (target < 0 || target > length)
            return false;  // the plain jump reports it
        compare.target = target;
        compare.jumpWhenTrue = jump == OP_JUMP_IF_TRUE;
        if (lineLengthAt(target) > 0) {
            compare.setsLine = true;
            compare.line = lineChangeAt(target);
        }
        return true;
    }

    bool pushBinary(size_t i, Step &step) const
    {
        if (!scalarGroup(i, step.payload.group = ScalarGroup()))
            return false;
        return group(step, STEP_PUSH_BINARY, span(i, 3));
    }

    bool loadElement(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || op(i + 1) != OP_LOAD_INDEX1)
            return false;
        step.payload.element.index = id(i);
        step.payload.element.matrix = id(i + 1);
        return group(step, STEP_LOAD_ELEMENT, span(i, 2));
    }

    bool binaryStore(size_t i, Step &step) const
    {
        if (!is_scalar_binary(op(i)) || op(i + 1) != OP_STORE || op(i + 2) != OP_POP)
            return false;
        step.payload.group = ScalarGroup();
        step.payload.group.op = op(i);
        step.payload.group.x = id(i + 1);
        return group(step, STEP_BINARY_STORE, span(i, 3));
    }

    // LAST_INDEX v; K; OP from instruction i on, into `group`.
    bool endGroup(size_t i, ScalarGroup &group) const
    {
        if (op(i) != OP_LAST_INDEX || !operand(i + 1, group.k) || !is_scalar_binary(op(i + 2)))
            return false;
        group.x = id(i);
        group.op = op(i + 2);
        return true;
    }

    bool lastBinary(size_t i, Step &step) const
    {
        if (!endGroup(i, step.payload.group = ScalarGroup()))
            return false;
        return group(step, STEP_LAST_BINARY, span(i, 3));
    }

    bool storeByEnd(size_t i, Step &step) const
    {
        StoreByEnd &store = step.payload.byEnd = StoreByEnd();
        if (!endGroup(i, store.index) || !operand(i + 3, store.value)
            || op(i + 4) != OP_INDEX_STORE1 || id(i + 4) != store.index.x || op(i + 5) != OP_POP)
            return false;
        return group(step, STEP_STORE_BY_END, span(i, 6));
    }

    bool storeElement(size_t i, Step &step) const
    {
        if (op(i) != OP_INDEX_STORE1 || op(i + 1) != OP_POP)
            return false;
        step.payload.variable = id(i);
        return group(step, STEP_STORE_ELEMENT, span(i, 2));
    }

    bool storePop(size_t i, Step &step) const
    {
        if (op(i) != OP_STORE || op(i + 1) != OP_POP)
            return false;
        step.payload.variable = id(i);
        return group(step, STEP_STORE_POP, span(i, 2));
    }

    // The change of the line instruction at `at`.
    LineChange lineChangeAt(int at) const
    {
        LineChange change;
        switch (code[at]) {
        case OP_LINE16: change.value = int(read_u16(code + at + 1)); return change;
        case OP_LINE32: change.value = int(read_u32(code + at + 1)); return change;
        case OP_LINE_INC1: change.value = 1; break;
        case OP_LINE_INC2: change.value = 2; break;
        case OP_LINE_INC3: change.value = 3; break;
        case OP_LINE_INC4: change.value = 4; break;
        default: change.value = 5; break;
        }
        change.increment = true;
        return change;
    }

    // The length of the line instruction at `at` when there is a whole one there, else 0.
    int lineLengthAt(int at) const
    {
        if (at < 0 || at >= length || !is_line_instruction(code[at]))
            return 0;
        const int bytes = instruction_length(code[at]);
        return at + bytes <= length ? bytes : 0;
    }

    void single(size_t i, Step &step) const
    {
        const int at = starts[i];
        const uint8_t instruction = op(i);
        step.span = uint8_t(instruction_length(instruction));
        if (is_line_instruction(instruction)) {
            step.kind = STEP_LINE;
            step.payload.line = lineChangeAt(at);
        } else if (is_scalar_binary(instruction)) {
            step.kind = STEP_BINARY;
            step.payload.group = ScalarGroup();
            step.payload.group.op = instruction;
        } else {
            switch (instruction) {
            case OP_LOAD: step.kind = STEP_LOAD; step.payload.variable = id(i); break;
            case OP_POP: step.kind = STEP_POP; break;
            case OP_CONST8: step.kind = STEP_CONST; step.payload.constant = code[at + 1]; break;
            case OP_CONST16: step.kind = STEP_CONST; step.payload.constant = read_u16(code + at + 1); break;
            case OP_CALL:
                step.kind = STEP_CALL;
                step.payload.call = CallStep();
                step.payload.call.function = id(i);
                step.payload.call.argc = uint8_t(call_argc(code, at));
                break;
            case OP_RETURN: step.kind = STEP_RETURN; break;
            case OP_FOR_IN_STEP:
                step.kind = STEP_FOR_STEP;
                step.payload.forExit = loop_exit(code, at);
                break;
            default: step = Step(); break;
            }
        }
    }

    // Instruction i is a call with one argument.
    bool callsWithOneArgument(size_t i) const
    {
        return op(i) == OP_CALL && call_argc(code, starts[i]) == 1;
    }

    bool loadCall(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || !callsWithOneArgument(i + 1))
            return false;
        step.payload.variable = id(i);
        return group(step, STEP_LOAD_CALL, span(i, 1));
    }

    bool pushBinaryCall(size_t i, Step &step) const
    {
        if (!pushBinary(i, step) || !callsWithOneArgument(i + 3))
            return false;
        step.kind = STEP_PUSH_BINARY_CALL;
        return true;
    }

    bool replaceBinaryCall(size_t i, Step &step) const
    {
        if (!replaceBinary(i, step) || !callsWithOneArgument(i + 4))
            return false;
        step.kind = STEP_REPLACE_BINARY_CALL;
        return true;
    }

    // n arguments, each a variable or a number, and a CALL of n arguments; a call of one
    // argument that a variable gives is STEP_LOAD_CALL's.
    bool argumentsCall(size_t i, Step &step) const
    {
        ArgumentOperands &arguments = step.payload.arguments = ArgumentOperands();
        size_t n = 0;
        for (; n < size_t(maxArgumentOperands) && op(i + n) != OP_CALL; ++n) {
            StepOperand k;
            if (!operand(i + n, k))
                return false;
            arguments.numbers[n] = k.number;
            arguments.variables[n] = k.variable;
            if (k.isVariable)
                arguments.fromVariable = uint8_t(arguments.fromVariable | (1u << n));
        }
        if (n == 0 || op(i + n) != OP_CALL || size_t(call_argc(code, starts[i + n])) != n)
            return false;
        arguments.count = uint8_t(n);
        return group(step, STEP_ARGUMENTS_CALL, span(i, n));
    }

    // LOAD y; OP or K; OP: the top OP K.
    bool topBinary(size_t i, Step &step) const
    {
        ScalarGroup &g = step.payload.group = ScalarGroup();
        if (!operand(i, g.k) || !is_scalar_binary(op(i + 1)))
            return false;
        g.op = op(i + 1);
        return group(step, STEP_TOP_BINARY, span(i, 2));
    }

    bool returnLoad(size_t i, Step &step) const
    {
        if (op(i) != OP_POP || op(i + 1) != OP_LOAD || op(i + 2) != OP_RETURN)
            return false;
        step.payload.variable = id(i + 1);
        return group(step, STEP_RETURN_LOAD, span(i, 3));
    }

    bool returnBinary(size_t i, Step &step) const
    {
        if (!replaceBinary(i, step) || op(i + 4) != OP_RETURN)
            return false;
        return group(step, STEP_RETURN_BINARY, span(i, 5));
    }

    bool replaceBinary(size_t i, Step &step) const
    {
        if (op(i) != OP_POP || !scalarGroup(i + 1, step.payload.group = ScalarGroup()))
            return false;
        return group(step, STEP_REPLACE_BINARY, span(i, 4));
    }

    bool binaryReturn(size_t i, Step &step) const
    {
        if (!is_scalar_binary(op(i)) || op(i + 1) != OP_RETURN)
            return false;
        step.payload.group = ScalarGroup();
        step.payload.group.op = op(i);
        return group(step, STEP_BINARY_RETURN, span(i, 2));
    }

    bool rangeForIn(size_t i, Step &step) const
    {
        const uint8_t loop = op(i + 1);
        if (op(i) != OP_RANGE || (loop != OP_FOR_IN && loop != OP_FOR_IN_INDEXED))
            return false;
        RangeForIn &range = step.payload.range = RangeForIn();
        range.indexed = loop == OP_FOR_IN_INDEXED;
        range.variable = id(i + 1);
        if (range.indexed)
            range.indexVariable = read_u16(code + starts[i + 1] + 3);  // its second identifier
        range.bodyStart = starts[i + 1] + instruction_length(loop);
        return group(step, STEP_RANGE_FOR_IN, span(i, 2));
    }

    bool jumpLine(size_t i, Step &step) const
    {
        if (op(i) != OP_JUMP)
            return false;
        const int target = jump_target(code, starts[i]);
        const int bytes = lineLengthAt(target);
        if (bytes == 0)
            return false;
        JumpLine &jump = step.payload.jump = JumpLine();
        jump.line = lineChangeAt(target);
        // The loops that a jump leaves are those it leaves for the line instruction.
        jump.target = target;
        const int landing = target + bytes;
        if (landing + forStepLength <= length && code[landing] == OP_FOR_IN_STEP) {
            jump.landsOnForStep = true;
            jump.forExit = loop_exit(code, landing);
        }
        return group(step, STEP_JUMP_LINE, span(i, 1));
    }

    const uint8_t *code;
    int length;
    const Variable *constants;
    uint32_t constantCount;
    std::vector<int> &starts;  // where each instruction starts
};

} // namespace

void set_step_grouping(bool on)
{
    groupingOn = on;
}

void decode_steps(const uint8_t *code, int length, const Variable *constants, uint32_t count,
                  std::vector<Step> &steps, std::vector<int> &starts)
{
    Decoder(code, length, constants, count, starts).decode(steps);
}

void decode_steps(const uint8_t *code, int length, const Variable *constants, uint32_t count,
                  std::vector<Step> &steps)
{
    std::vector<int> starts;
    decode_steps(code, length, constants, count, steps, starts);
}

namespace {

// Every identifier that an assigning instruction starting at any byte of the code names.
void list_assigned_variables(const uint8_t *code, int length, std::vector<uint16_t> &assigned)
{
    std::vector<bool> seen;
    const auto add = [&](int at) {
        if (at + 2 > length)
            return;
        const uint16_t id = read_u16(code + at);
        if (seen.size() <= id)
            seen.resize(size_t(id) + 1);
        if (!seen[id]) {
            seen[id] = true;
            assigned.push_back(id);
        }
    };
    for (int at = 0; at < length; ++at) {
        const Assigns assigns = opcode_assigns(code[at]);
        if (assigns == Assigns::NOTHING)
            continue;
        add(at + 1);
        if (assigns == Assigns::BOTH_IDS)
            add(at + 3);
    }
}

} // namespace

BodySteps &decode_body_steps(Script &body)
{
    const std::vector<uint8_t> &code = body.code();
    const std::vector<Variable> *constants = body.constantList();
    auto decoded = std::make_unique<BodySteps>();
    decoded->code = code.data();
    decoded->length = int(code.size());
    decoded->constants = constants ? constants->data() : nullptr;
    decoded->constantCount = constants ? uint32_t(constants->size()) : 0;
    decode_steps(decoded->code, decoded->length, decoded->constants, decoded->constantCount,
                 decoded->steps);
    list_assigned_variables(decoded->code, decoded->length, decoded->assigned);
    Step &first = decoded->steps[0];
    decoded->entryStep = &first;
    if (decoded->length > 0 && first.kind == STEP_LINE) {
        decoded->entryStep = &decoded->steps[first.span];
        decoded->entryLine = first.line().applyTo(1);
    }
    const size_t entry = size_t(decoded->entryStep - decoded->steps.data());
    if (entry < size_t(decoded->length) && decoded->code[entry] == OP_POP)
        decoded->entryAfterCell = &decoded->steps[entry + instruction_length(OP_POP)];
    BodySteps &steps = *decoded;
    body.setRunCache(std::move(decoded));
    return steps;
}

void bind_body_owner(BodySteps &steps, const Function &function)
{
    BodySteps::Owner &owner = steps.owner;
    // The list is made aside, so that running out of memory on the way leaves the body unbound
    // rather than bound with part of its list: a return would leave the other locals assigned.
    const int size = function.variables.size();
    const int firstParameter = function.firstParamId;
    const int parameterEnd = function.firstParamId + function.paramCount;
    std::vector<uint16_t> assignedLocals;
    bool parametersAssigned = false;
    for (const uint16_t id : steps.assigned) {
        if (id >= firstParameter && id < parameterEnd)
            parametersAssigned = true;
        else if (id < size)
            assignedLocals.push_back(id);
    }
    owner.firstParameter = firstParameter;
    owner.parameterEnd = parameterEnd;
    owner.assignedLocals.swap(assignedLocals);
    owner.oneParameterOnly = function.paramCount == 1 && owner.assignedLocals.empty();
    owner.scalarCallsLeaveNothing = !parametersAssigned && owner.assignedLocals.empty();
    owner.function = &function;
}
