#include "steps.h"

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

// The instructions of the code in order, each known to fit inside it.
class Decoder
{
public:
    Decoder(const uint8_t *code, int length, const Variable *constants, uint32_t count)
        : code(code), length(length), constants(constants), constantCount(count)
    {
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
        // Longer groups first: a group that matches takes the position.
        using Pattern = bool (Decoder::*)(size_t, Step &) const;
        static constexpr Pattern patterns[] = {
            &Decoder::loadCall, &Decoder::pushBinaryCall, &Decoder::replaceBinaryCall,
            &Decoder::accumulate, &Decoder::update,  &Decoder::compareJump, &Decoder::pushBinary,
            &Decoder::loadElement, &Decoder::binaryStore, &Decoder::storePop, &Decoder::jumpLine,
            &Decoder::rangeForIn, &Decoder::returnBinary, &Decoder::returnLoad,
            &Decoder::replaceBinary, &Decoder::binaryReturn,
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
        // Every step that goes on by its span learns where it goes on; the decoded
        // instructions end at the code's end at the latest, so none goes past STEP_END.
        for (size_t at = 0; at < end; ++at) {
            Step &step = steps[at];
            if (step.span > 0)
                step.next = &steps[at + step.span];
            if (step.kind == STEP_COMPARE_JUMP)
                step.landing = &steps[size_t(step.target)
                                      + ((step.operand & LANDS_ON_LINE) ? step.z : 0u)];
            else if (step.kind == STEP_JUMP_LINE)
                step.landing = &steps[size_t(step.target) + step.y];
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

    // Instruction i as the K of a group; a variable K's identifier goes into `variable`.
    bool operand(size_t i, Step &step, uint16_t &variable) const
    {
        double value;
        switch (op(i)) {
        case OP_LOAD:
            step.operand = OPERAND_VARIABLE;
            variable = id(i);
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
        step.operand = OPERAND_NUMBER;
        step.number = value;
        return true;
    }

    bool group(Step &step, StepKind kind, size_t i, size_t n) const
    {
        step.kind = kind;
        step.span = span(i, n);
        return true;
    }

    bool accumulate(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || op(i + 1) != OP_LOAD)
            return false;
        size_t after;  // the instruction after E
        if (op(i + 2) == OP_LOAD_INDEX1) {
            step.inner = OP_LOAD_INDEX1;
            step.z = id(i + 2);
            after = i + 3;
        } else if (operand(i + 2, step, step.z) && is_scalar_binary(op(i + 3))) {
            step.inner = op(i + 3);
            after = i + 4;
        } else {
            return false;
        }
        if (!is_scalar_binary(op(after)) || op(after + 1) != OP_STORE || id(after + 1) != id(i)
            || op(after + 2) != OP_POP)
            return false;
        step.x = id(i);
        step.y = id(i + 1);
        step.op = op(after);
        return group(step, STEP_ACCUMULATE, i, after + 3 - i);
    }

    bool update(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || !operand(i + 1, step, step.y) || !is_scalar_binary(op(i + 2))
            || op(i + 3) != OP_STORE || id(i + 3) != id(i) || op(i + 4) != OP_POP)
            return false;
        step.x = id(i);
        step.op = op(i + 2);
        return group(step, STEP_UPDATE, i, 5);
    }

    bool compareJump(size_t i, Step &step) const
    {
        const uint8_t jump = op(i + 3);
        if (op(i) != OP_LOAD || !operand(i + 1, step, step.y) || !is_scalar_binary(op(i + 2))
            || (jump != OP_JUMP_IF_FALSE && jump != OP_JUMP_IF_TRUE))
            return false;
        const int at = starts[i + 3];
        const int target = at + 2 + read_i16(code + at + 1);
        if (target < 0 || target > length)
            return false;  // the plain jump reports it
        step.x = id(i);
        step.op = op(i + 2);
        step.target = target;
        if (jump == OP_JUMP_IF_TRUE)
            step.operand |= JUMP_WHEN_TRUE;
        if (const int bytes = lineAt(target)) {
            lineOf(target, step);
            step.operand |= LANDS_ON_LINE;
            step.z = uint16_t(bytes);
        }
        return group(step, STEP_COMPARE_JUMP, i, 4);
    }

    bool pushBinary(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || !operand(i + 1, step, step.y) || !is_scalar_binary(op(i + 2)))
            return false;
        step.x = id(i);
        step.op = op(i + 2);
        return group(step, STEP_PUSH_BINARY, i, 3);
    }

    bool loadElement(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || op(i + 1) != OP_LOAD_INDEX1)
            return false;
        step.x = id(i);
        step.y = id(i + 1);
        return group(step, STEP_LOAD_ELEMENT, i, 2);
    }

    bool binaryStore(size_t i, Step &step) const
    {
        if (!is_scalar_binary(op(i)) || op(i + 1) != OP_STORE || op(i + 2) != OP_POP)
            return false;
        step.op = op(i);
        step.x = id(i + 1);
        return group(step, STEP_BINARY_STORE, i, 3);
    }

    bool storePop(size_t i, Step &step) const
    {
        if (op(i) != OP_STORE || op(i + 1) != OP_POP)
            return false;
        step.x = id(i);
        return group(step, STEP_STORE_POP, i, 2);
    }

    // The line set (or added) by line instruction `op` at `at`.
    void lineOf(int at, Step &step) const
    {
        const uint8_t line = code[at];
        switch (line) {
        case OP_LINE16: step.line = int(read_u16(code + at + 1)); break;
        case OP_LINE32: step.line = int(read_u32(code + at + 1)); break;
        case OP_LINE_INC1: step.line = 1; break;
        case OP_LINE_INC2: step.line = 2; break;
        case OP_LINE_INC3: step.line = 3; break;
        case OP_LINE_INC4: step.line = 4; break;
        default: step.line = 5; break;
        }
        if (line != OP_LINE16 && line != OP_LINE32)
            step.operand |= LINE_IS_STEP;
    }

    // The bytes of the line instruction at `target` when there is a whole one, else 0.
    int lineAt(int target) const
    {
        if (target < 0 || target >= length || !is_line_instruction(code[target]))
            return 0;
        const int bytes = instruction_length(code[target]);
        return target + bytes <= length ? bytes : 0;
    }

    void single(size_t i, Step &step) const
    {
        const int at = starts[i];
        const uint8_t instruction = op(i);
        step.span = uint8_t(instruction_length(instruction));
        if (is_line_instruction(instruction)) {
            step.kind = STEP_LINE;
            lineOf(at, step);
        } else if (is_scalar_binary(instruction)) {
            step.kind = STEP_BINARY;
            step.op = instruction;
        } else {
            switch (instruction) {
            case OP_LOAD: step.kind = STEP_LOAD; step.x = id(i); break;
            case OP_POP: step.kind = STEP_POP; break;
            case OP_CONST8: step.kind = STEP_CONST; step.target = code[at + 1]; break;
            case OP_CONST16: step.kind = STEP_CONST; step.target = read_u16(code + at + 1); break;
            case OP_CALL:
                step.kind = STEP_CALL;
                step.x = id(i);
                step.y = code[at + 3];
                step.function = nullptr;  // found at the first call
                step.exit = 0;
                break;
            case OP_RETURN: step.kind = STEP_RETURN; break;
            case OP_FOR_IN_STEP:
                step.kind = STEP_FOR_STEP;
                step.target = at + 3 + read_i16(code + at + 1);
                break;
            default: step = Step(); break;
            }
        }
    }

    // Instruction i is a call with one argument.
    bool callsWithOneArgument(size_t i) const
    {
        return op(i) == OP_CALL && code[starts[i] + 3] == 1;
    }

    bool loadCall(size_t i, Step &step) const
    {
        if (op(i) != OP_LOAD || !callsWithOneArgument(i + 1))
            return false;
        step.x = id(i);
        return group(step, STEP_LOAD_CALL, i, 1);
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

    bool returnLoad(size_t i, Step &step) const
    {
        if (op(i) != OP_POP || op(i + 1) != OP_LOAD || op(i + 2) != OP_RETURN)
            return false;
        step.x = id(i + 1);
        return group(step, STEP_RETURN_LOAD, i, 3);
    }

    bool returnBinary(size_t i, Step &step) const
    {
        if (!replaceBinary(i, step) || op(i + 4) != OP_RETURN)
            return false;
        return group(step, STEP_RETURN_BINARY, i, 5);
    }

    bool replaceBinary(size_t i, Step &step) const
    {
        if (op(i) != OP_POP || op(i + 1) != OP_LOAD || !operand(i + 2, step, step.y)
            || !is_scalar_binary(op(i + 3)))
            return false;
        step.x = id(i + 1);
        step.op = op(i + 3);
        return group(step, STEP_REPLACE_BINARY, i, 4);
    }

    bool binaryReturn(size_t i, Step &step) const
    {
        if (!is_scalar_binary(op(i)) || op(i + 1) != OP_RETURN)
            return false;
        step.op = op(i);
        return group(step, STEP_BINARY_RETURN, i, 2);
    }

    bool rangeForIn(size_t i, Step &step) const
    {
        const uint8_t loop = op(i + 1);
        if (op(i) != OP_RANGE || (loop != OP_FOR_IN && loop != OP_FOR_IN_INDEXED))
            return false;
        step.op = loop;
        step.x = id(i + 1);
        if (loop == OP_FOR_IN_INDEXED)
            step.y = read_u16(code + starts[i + 1] + 3);
        step.target = starts[i + 1] + instruction_length(loop);
        return group(step, STEP_RANGE_FOR_IN, i, 2);
    }

    bool jumpLine(size_t i, Step &step) const
    {
        if (op(i) != OP_JUMP)
            return false;
        const int at = starts[i];
        const int target = at + 2 + read_i16(code + at + 1);
        const int bytes = lineAt(target);
        if (bytes == 0)
            return false;
        lineOf(target, step);
        // The loops that a jump leaves are those it leaves for the line instruction.
        step.target = target;
        step.y = uint16_t(bytes);
        const int landing = target + bytes;
        if (landing + 3 <= length && code[landing] == OP_FOR_IN_STEP) {
            step.operand |= LANDS_ON_FOR_STEP;
            step.exit = landing + 3 + read_i16(code + landing + 1);
        }
        return group(step, STEP_JUMP_LINE, i, 1);
    }

    const uint8_t *code;
    int length;
    const Variable *constants;
    uint32_t constantCount;
    std::vector<int> starts;
};

} // namespace

void set_step_grouping(bool on)
{
    groupingOn = on;
}

void decode_steps(const uint8_t *code, int length, const Variable *constants, uint32_t count,
                  std::vector<Step> &steps)
{
    Decoder(code, length, constants, count).decode(steps);
}

namespace {

// The instructions that assign the variable of their (first) identifier operand.
bool assigns_variable(uint8_t op)
{
    switch (op) {
    case OP_STORE:
    case OP_ADD_ASSIGN:
    case OP_SUB_ASSIGN:
    case OP_MUL_ASSIGN:
    case OP_ELEM_MUL_ASSIGN:
    case OP_LEFT_DIV_ASSIGN:
    case OP_ELEM_LEFT_DIV_ASSIGN:
    case OP_DIV_ASSIGN:
    case OP_ELEM_DIV_ASSIGN:
    case OP_POW_ASSIGN:
    case OP_ELEM_POW_ASSIGN:
    case OP_FOR_IN:
    case OP_FOR_IN_INDEXED:
    case OP_INDEX_STORE1:
    case OP_INDEX_STORE2:
    case OP_CLEAR:
    case OP_INCREMENT:
    case OP_DECREMENT:
    case OP_INCREMENT_INDEX1:
    case OP_DECREMENT_INDEX1:
    case OP_INCREMENT_INDEX2:
    case OP_DECREMENT_INDEX2:
        return true;
    default:
        return false;
    }
}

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
        if (!assigns_variable(code[at]))
            continue;
        add(at + 1);
        if (code[at] == OP_FOR_IN_INDEXED)
            add(at + 3);
    }
}

} // namespace

const BodySteps &decode_body_steps(Script &body)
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
    const Step &first = decoded->steps[0];
    decoded->entryStep = &first;
    if (decoded->length > 0 && first.kind == STEP_LINE) {
        decoded->entryStep = &decoded->steps[first.span];
        decoded->entryLine = (first.operand & LINE_IS_STEP) ? 1 + first.line : first.line;
    }
    const BodySteps &steps = *decoded;
    body.setRunCache(std::move(decoded));
    return steps;
}

void bind_body_owner(const BodySteps &steps, const Function &function)
{
    const int size = function.variables.size();
    steps.firstParameter = function.firstParamId;
    steps.parameterEnd = function.firstParamId + function.paramCount;
    steps.assignedLocals.clear();
    for (const uint16_t id : steps.assigned) {
        if (id < size && (id < steps.firstParameter || id >= steps.parameterEnd))
            steps.assignedLocals.push_back(id);
    }
    steps.owner = &function;
}
