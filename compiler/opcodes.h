#pragma once

// The byte-code instruction set: the one list every other table is made from.
//
// An instruction is one opcode byte followed by its operands, multi-byte operands big-endian.
// Operand layouts (OperandLayout below):
//   ID        id16: variable index in the unit's variable table
//   ID_ID     id16 id16
//   FID_ARGC  id16 function identifier, then argc8 argument count
//   K8/K16/K32  constant index of 1, 2 or 4 bytes
//   REL       rel16 signed jump offset: target = P + 2 + offset (P = position of the opcode)
//   LOOP_REL  rel16 loop exit of a for-in step: target = P + 3 + offset
//   COUNT     count16 element or row count of a matrix literal
//   LINE16/LINE32  source line number
//
// Variables an instruction assigns (the Assigns column): none, the variable of its first
// identifier operand, or those of both of its identifiers. A call's locals are made fresh again
// at its return from what its body's code can assign, so an assigning opcode must say so here.
//
// To add an opcode, add one line here; names, operand layouts, what it assigns and the
// validity test follow.

#include <cstddef>
#include <cstdint>

enum class OperandLayout : uint8_t {
    NONE,
    ID,
    ID_ID,
    FID_ARGC,
    K8,
    K16,
    K32,
    REL,
    LOOP_REL,
    COUNT,
    LINE16,
    LINE32,
    INVALID, // not an instruction
};

enum class Assigns : uint8_t {
    NOTHING,
    FIRST_ID,  // the variable of its (first) identifier operand
    BOTH_IDS,  // the variables of its two identifier operands
};

// X(enumerator, number, layout, assigns, stack effect / meaning)
#define QRL_OPCODES(X)                                                                         \
    X(OP_PLACEHOLDER, 0, ID, NOTHING, "last-index placeholder while an index list is open; invalid") \
    X(OP_STORE, 1, ID, FIRST_ID, "store top into variable, value stays")                      \
    X(OP_LOAD, 2, ID, NOTHING, "push variable")                                               \
    X(OP_CONST8, 3, K8, NOTHING, "push constant")                                             \
    X(OP_ADD, 4, NONE, NOTHING, "a + b")                                                      \
    X(OP_SUB, 5, NONE, NOTHING, "a - b")                                                      \
    X(OP_MUL, 6, NONE, NOTHING, "a * b (matrix product)")                                     \
    X(OP_LEFT_DIV, 7, NONE, NOTHING, "a \\ b")                                                \
    X(OP_JUMP_IF_FALSE, 8, REL, NOTHING, "pop; jump if false")                                \
    X(OP_JUMP_IF_TRUE, 9, REL, NOTHING, "pop; jump if true")                                  \
    X(OP_JUMP, 10, REL, NOTHING, "jump")                                                      \
    X(OP_LT, 11, NONE, NOTHING, "a < b")                                                      \
    X(OP_LE, 12, NONE, NOTHING, "a <= b")                                                     \
    X(OP_GT, 13, NONE, NOTHING, "a > b")                                                      \
    X(OP_GE, 14, NONE, NOTHING, "a >= b")                                                     \
    X(OP_EQ, 15, NONE, NOTHING, "a == b (also switch value against case label)")              \
    X(OP_NE, 16, NONE, NOTHING, "a != b")                                                     \
    X(OP_AND, 17, NONE, NOTHING, "a & b")                                                     \
    X(OP_OR, 18, NONE, NOTHING, "a | b")                                                      \
    X(OP_MAKE_ROW, 19, COUNT, NOTHING, "join top n values into one matrix row")               \
    X(OP_ADD_ASSIGN, 20, ID, FIRST_ID, "variable += top (never emitted)")                     \
    X(OP_INDEX1, 21, NONE, NOTHING, "v[i]: index on top, value below")                        \
    X(OP_RANGE, 22, NONE, NOTHING, "a : b")                                                   \
    X(OP_RANGE3, 23, NONE, NOTHING, "a : step : b")                                           \
    X(OP_MAKE_MATRIX, 24, COUNT, NOTHING, "stack top n rows into one matrix")                 \
    X(OP_INT_0, 25, NONE, NOTHING, "push integer 0 (never emitted)")                          \
    X(OP_INT_1, 26, NONE, NOTHING, "push integer 1 (never emitted)")                          \
    X(OP_INT_2, 27, NONE, NOTHING, "push integer 2 (never emitted)")                          \
    X(OP_INT_3, 28, NONE, NOTHING, "push integer 3 (never emitted)")                          \
    X(OP_INT_4, 29, NONE, NOTHING, "push integer 4 (never emitted)")                          \
    X(OP_INT_5, 30, NONE, NOTHING, "push integer 5 (never emitted)")                          \
    X(OP_INT_M1, 31, NONE, NOTHING, "push integer -1 (never emitted)")                        \
    X(OP_DOUBLE_0, 32, NONE, NOTHING, "push 0.0")                                             \
    X(OP_DOUBLE_1, 33, NONE, NOTHING, "push 1.0")                                             \
    X(OP_DOUBLE_2, 34, NONE, NOTHING, "push 2.0")                                             \
    X(OP_DOUBLE_M1, 35, NONE, NOTHING, "push -1.0")                                           \
    X(OP_TRUE, 36, NONE, NOTHING, "push true")                                                \
    X(OP_FALSE, 37, NONE, NOTHING, "push false")                                              \
    X(OP_NEG, 38, NONE, NOTHING, "-a")                                                        \
    X(OP_NOT, 39, NONE, NOTHING, "!a")                                                        \
    X(OP_INVALID_40, 40, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_41, 41, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_42, 42, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_43, 43, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_44, 44, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_45, 45, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_46, 46, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_47, 47, INVALID, NOTHING, "")                                                \
    X(OP_CONST16, 48, K16, NOTHING, "push constant")                                          \
    X(OP_CONST32, 49, K32, NOTHING, "push constant")                                          \
    X(OP_PLUS, 50, NONE, NOTHING, "+a")                                                       \
    X(OP_TRANSPOSE, 51, NONE, NOTHING, "a'")                                                  \
    X(OP_LINE_INC1, 52, NONE, NOTHING, "line += 1")                                           \
    X(OP_ELEM_MUL, 53, NONE, NOTHING, "a .* b")                                               \
    X(OP_ELEM_LEFT_DIV, 54, NONE, NOTHING, "a .\\ b")                                         \
    X(OP_DIV, 55, NONE, NOTHING, "a / b")                                                     \
    X(OP_ELEM_DIV, 56, NONE, NOTHING, "a ./ b")                                               \
    X(OP_POW, 57, NONE, NOTHING, "a ^ b")                                                     \
    X(OP_ELEM_POW, 58, NONE, NOTHING, "a .^ b")                                               \
    X(OP_SUB_ASSIGN, 59, ID, FIRST_ID, "variable -= top (never emitted)")                     \
    X(OP_MUL_ASSIGN, 60, ID, FIRST_ID, "variable *= top (never emitted)")                     \
    X(OP_ELEM_MUL_ASSIGN, 61, ID, FIRST_ID, "variable .*= top (never emitted)")               \
    X(OP_LEFT_DIV_ASSIGN, 62, ID, FIRST_ID, "variable \\= top (never emitted)")               \
    X(OP_ELEM_LEFT_DIV_ASSIGN, 63, ID, FIRST_ID, "variable .\\= top (never emitted)")         \
    X(OP_DIV_ASSIGN, 64, ID, FIRST_ID, "variable /= top (never emitted)")                     \
    X(OP_ELEM_DIV_ASSIGN, 65, ID, FIRST_ID, "variable ./= top (never emitted)")               \
    X(OP_POW_ASSIGN, 66, ID, FIRST_ID, "variable ^= top (never emitted)")                     \
    X(OP_ELEM_POW_ASSIGN, 67, ID, FIRST_ID, "variable .^= top (never emitted)")               \
    X(OP_POP, 68, NONE, NOTHING, "pop and discard")                                           \
    X(OP_SHOW, 69, ID, NOTHING, "show the variable in the console output")                    \
    X(OP_SIZE, 70, NONE, NOTHING, "#a: size measure")                                         \
    X(OP_FOR_IN, 71, ID, FIRST_ID, "start for-in over top with loop variable")                \
    X(OP_FOR_IN_STEP, 72, LOOP_REL, NOTHING, "next element, or leave the loop")               \
    X(OP_FOR_IN_INDEXED, 73, ID_ID, BOTH_IDS, "start for-in with loop and index variable")    \
    X(OP_FOR_IN_INDEXED_STEP, 74, LOOP_REL, NOTHING, "step of the loop started by 73")        \
    X(OP_DUP, 75, NONE, NOTHING, "duplicate top")                                             \
    X(OP_LINE16, 76, LINE16, NOTHING, "set current line")                                     \
    X(OP_LINE32, 77, LINE32, NOTHING, "set current line")                                     \
    X(OP_LINE_INC2, 78, NONE, NOTHING, "line += 2")                                           \
    X(OP_LINE_INC3, 79, NONE, NOTHING, "line += 3")                                           \
    X(OP_LINE_INC4, 80, NONE, NOTHING, "line += 4")                                           \
    X(OP_LINE_INC5, 81, NONE, NOTHING, "line += 5")                                           \
    X(OP_INVALID_82, 82, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_83, 83, INVALID, NOTHING, "")                                                \
    X(OP_INVALID_84, 84, INVALID, NOTHING, "")                                                \
    X(OP_INDEX2, 85, NONE, NOTHING, "v[i, j]: two indexes on top, value below")               \
    X(OP_INDEX_STORE1, 86, ID, FIRST_ID, "v[i] = top")                                        \
    X(OP_INDEX_STORE2, 87, ID, FIRST_ID, "v[i, j] = top")                                     \
    X(OP_DUP2, 88, NONE, NOTHING, "duplicate the two top values")                             \
    X(OP_LAST_INDEX, 89, ID, NOTHING, "push element count - 1")                               \
    X(OP_LAST_ROW, 90, ID, NOTHING, "push row count - 1")                                     \
    X(OP_LAST_COLUMN, 91, ID, NOTHING, "push column count - 1")                               \
    X(OP_CALL, 92, FID_ARGC, NOTHING, "call function with argc arguments")                    \
    X(OP_RETURN, 93, NONE, NOTHING, "end the running code")                                   \
    X(OP_LOAD_INDEX1, 94, ID, NOTHING, "push v[i], index on top")                             \
    X(OP_LOAD_INDEX2, 95, ID, NOTHING, "push v[i, j], indexes on top")                        \
    X(OP_CLEAR, 96, ID, FIRST_ID, "clear the variable")                                       \
    X(OP_MATCH, 97, NONE, NOTHING, "a ~ b")                                                   \
    X(OP_MOD, 98, NONE, NOTHING, "a % b")                                                     \
    X(OP_INCREMENT, 99, ID, FIRST_ID, "variable += 1")                                        \
    X(OP_DECREMENT, 100, ID, FIRST_ID, "variable -= 1")                                       \
    X(OP_INCREMENT_INDEX1, 101, ID, FIRST_ID, "v[i] += 1")                                    \
    X(OP_DECREMENT_INDEX1, 102, ID, FIRST_ID, "v[i] -= 1")                                    \
    X(OP_INCREMENT_INDEX2, 103, ID, FIRST_ID, "v[i, j] += 1")                                 \
    X(OP_DECREMENT_INDEX2, 104, ID, FIRST_ID, "v[i, j] -= 1")                                 \
    X(OP_PI, 105, NONE, NOTHING, "push pi")

enum Opcode : uint8_t {
#define QRL_OPCODE_ENUM(name, number, layout, assigns, doc) name = number,
    QRL_OPCODES(QRL_OPCODE_ENUM)
#undef QRL_OPCODE_ENUM
};

constexpr int OPCODE_COUNT = 106;

namespace opcode_detail {
struct Info {
    const char* name;
    OperandLayout layout;
    Assigns assigns;
};
// Indexed by opcode number; the list above is in number order, which the check below keeps.
constexpr Info table[] = {
#define QRL_OPCODE_INFO(name, number, layout, assigns, doc) \
    {#name, OperandLayout::layout, Assigns::assigns},
    QRL_OPCODES(QRL_OPCODE_INFO)
#undef QRL_OPCODE_INFO
};
static_assert(sizeof(table) / sizeof(table[0]) == OPCODE_COUNT, "one entry per opcode number");
constexpr bool inNumberOrder()
{
    int expected = 0;
#define QRL_OPCODE_ORDER(name, number, layout, assigns, doc) if (number != expected++) return false;
    QRL_OPCODES(QRL_OPCODE_ORDER)
#undef QRL_OPCODE_ORDER
    return true;
}
static_assert(inNumberOrder(), "opcodes must be listed in number order");
} // namespace opcode_detail

// Operand bytes that follow the opcode byte for a layout.
constexpr int operand_width(OperandLayout layout)
{
    switch (layout) {
    case OperandLayout::NONE: return 0;
    case OperandLayout::ID: return 2;
    case OperandLayout::ID_ID: return 4;
    case OperandLayout::FID_ARGC: return 3;
    case OperandLayout::K8: return 1;
    case OperandLayout::K16: return 2;
    case OperandLayout::K32: return 4;
    case OperandLayout::REL: return 2;
    case OperandLayout::LOOP_REL: return 2;
    case OperandLayout::COUNT: return 2;
    case OperandLayout::LINE16: return 2;
    case OperandLayout::LINE32: return 4;
    case OperandLayout::INVALID: return 0;
    }
    return 0;
}

// Layout of an opcode byte; INVALID for numbers outside the list.
constexpr OperandLayout opcode_layout(int op)
{
    return op >= 0 && op < OPCODE_COUNT ? opcode_detail::table[op].layout : OperandLayout::INVALID;
}

// The variables an instruction of opcode `op` assigns; NOTHING outside the list.
constexpr Assigns opcode_assigns(int op)
{
    return op >= 0 && op < OPCODE_COUNT ? opcode_detail::table[op].assigns : Assigns::NOTHING;
}
static_assert(opcode_assigns(OP_STORE) == Assigns::FIRST_ID
                  && opcode_assigns(OP_FOR_IN_INDEXED) == Assigns::BOTH_IDS
                  && opcode_assigns(OP_LOAD) == Assigns::NOTHING,
              "what the assigning opcodes assign");

// Enumerator name without the "OP_" prefix ("LOAD", "JUMP_IF_FALSE"); "INVALID" outside the list.
inline const char* opcode_name(int op)
{
    return op >= 0 && op < OPCODE_COUNT ? opcode_detail::table[op].name + 3 : "INVALID";
}

// Whether the interpreter accepts the opcode byte (0, 40 to 47, 82 to 84 and >105 it does not).
constexpr bool opcode_valid(int op)
{
    return op > 0 && opcode_layout(op) != OperandLayout::INVALID;
}

// Total instruction length (opcode byte plus operands); 1 for invalid bytes.
constexpr int instruction_length(int op)
{
    return 1 + operand_width(opcode_layout(op));
}

// Big-endian operand readers for the interpreter and the disassembler.
inline uint16_t read_u16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline int16_t read_i16(const uint8_t* p) { return int16_t(read_u16(p)); }
inline uint32_t read_u32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
