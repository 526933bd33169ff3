/*
 * Turns byte code into text by walking it from position 0: the opcode byte selects an operand
 * layout, the layout decides how the bytes after it are read, and the instruction length gives the
 * next position. The operand reader checks no bounds itself; it relies on the walk having compared
 * the length with the end of the code first.
 */
#include "disassembler.h"

#include "opcodes.h"

#include <cstdio>

namespace {

std::string render(const std::function<std::string(int)>& f, int id)
{
    // Without a callback, id 7 prints as "@7".
    return f ? f(id) : "@" + std::to_string(id);
}

std::string renderConstant(const DisassemblyNames& names, uint32_t index)
{
    std::string text = "#" + std::to_string(index);
    if (names.constant)
        text += " (" + names.constant(index) + ")";
    return text;
}

std::string operands(const uint8_t* code, size_t p, OperandLayout layout, const DisassemblyNames& names)
{
    const uint8_t* a = code + p + 1;
    switch (layout) {
    case OperandLayout::NONE:
    case OperandLayout::INVALID: return "";
    case OperandLayout::ID: return render(names.variable, read_u16(a));
    case OperandLayout::ID_ID:
        return render(names.variable, read_u16(a)) + " " + render(names.variable, read_u16(a + 2));
    case OperandLayout::FID_ARGC:
        return render(names.function, read_u16(a)) + " " + std::to_string(a[2]);
    case OperandLayout::K8: return renderConstant(names, a[0]);
    case OperandLayout::K16: return renderConstant(names, read_u16(a));
    case OperandLayout::K32: return renderConstant(names, read_u32(a));
    // The offset counts from p + 2, the operand's second byte: a jump at 5 with offset 5 prints
    // 12. The signed cast keeps backward offsets from wrapping.
    case OperandLayout::REL: return "-> " + std::to_string(long(p) + 2 + read_i16(a));
    // The base is p + 3 here, so offset 5 at position 5 prints 13.
    case OperandLayout::LOOP_REL: return "exit -> " + std::to_string(long(p) + 3 + read_i16(a));
    case OperandLayout::COUNT: return std::to_string(read_u16(a));
    case OperandLayout::LINE16: return std::to_string(read_u16(a));
    case OperandLayout::LINE32: return std::to_string(read_u32(a));
    }
    return "";
}

} // namespace

std::string disassemble(const std::vector<uint8_t>& code, const DisassemblyNames& names)
{
    std::string out;
    size_t p = 0;
    while (p < code.size()) {
        const int op = code[p];
        char position[32];
        std::snprintf(position, sizeof position, "%4zu ", p);
        out += position;
        const OperandLayout layout = opcode_layout(op);
        if (layout == OperandLayout::INVALID) {
            out += "INVALID " + std::to_string(op) + "\n";
            // An invalid byte has no known length, so decoding resumes at the very next byte.
            ++p;
            continue;
        }
        out += opcode_name(op);
        const size_t length = size_t(instruction_length(op));
        // With 12 bytes of code, a 3-byte instruction at 10 would end at 13, so it is reported and
        // the walk stops before its operands are read.
        if (p + length > code.size()) {
            out += " <truncated>\n";
            break;
        }
        const std::string text = operands(code.data(), p, layout, names);
        if (!text.empty())
            out += " " + text;
        out += "\n";
        p += length;
    }
    return out;
}
