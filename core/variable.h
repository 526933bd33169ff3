#pragma once

#include "assertion.h"
#include "mystring.h"
#include "variable_type.h"
#include "vector.h"

#include <cstdint>
#include <cstring>
#include <new>

// The value block owned by one `Variable`: the value and a flag byte.
struct VariableData
{
    // Flag byte: bits 0 to 2 the VariableType, bit 3 `fresh`, bit 4 `temporary`.
    enum : uint8_t { TYPE_MASK = 0x07, FRESH = 0x08, TEMPORARY = 0x10 };

    union {
        bool boolValue;
        int integerValue;
        double doubleValue;
        String stringValue;   // STRING_TYPE: owned, shares its characters
        Vector vectorValue;   // VECTOR_TYPE: owned, shares its element block
    };
    uint8_t flags;

    explicit VariableData(uint8_t f) : doubleValue(0.0), flags(f) {}
    ~VariableData() {}

    VariableType type() const { return VariableType(flags & TYPE_MASK); }
    void setType(VariableType t) { flags = uint8_t((flags & ~TYPE_MASK) | t); }
};

// One script value: undefined, a boolean, a double, a String or a Vector. A Variable owns its
// value block (null: undefined, no block at all); copying gives the copy a block of its own,
// while the characters of strings and the elements of matrices are shared by reference count.
//
// Copy rule (copy constructor and assignment): a source without block gives a target without
// block; otherwise the target's block carries `fresh` set and `temporary` clear, except that an
// undefined source block passes its `fresh` bit on. So an assignment never keeps the target's
// own flag bits. A move hands over the block as it is, flags included.
class Variable
{
public:
    Variable() : data(nullptr) {}
    explicit Variable(bool value) : data(new VariableData(VariableData::FRESH | BOOLEAN_TYPE))
    {
        data->boolValue = value;
    }
    explicit Variable(double value) : data(new VariableData(VariableData::FRESH | DOUBLE_TYPE))
    {
        data->doubleValue = value;
    }
    // Integer scalars exist only as the execution machine's preset constants.
    explicit Variable(int value) : data(new VariableData(VariableData::FRESH | INTEGER_TYPE))
    {
        data->integerValue = value;
    }
    explicit Variable(const char *str) : data(new VariableData(VariableData::FRESH | STRING_TYPE))
    {
        new (&data->stringValue) String(str);
    }
    explicit Variable(const String &str) : data(new VariableData(VariableData::FRESH | STRING_TYPE))
    {
        new (&data->stringValue) String(str);
    }
    explicit Variable(const Vector &vector)
        : data(new VariableData(VariableData::FRESH | VECTOR_TYPE))
    {
        new (&data->vectorValue) Vector(vector);
    }
    explicit Variable(Vector &&vector) : data(new VariableData(VariableData::FRESH | VECTOR_TYPE))
    {
        new (&data->vectorValue) Vector(std::move(vector));
    }
    Variable(const Variable &other) : data(nullptr) { copyFrom(other); }
    Variable(Variable &&other) noexcept : data(other.data) { other.data = nullptr; }
    ~Variable() { clear(); }

    Variable &operator=(const Variable &other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    Variable &operator=(Variable &&other) noexcept
    {
        if (this != &other) {
            VariableData *taken = other.data;
            other.data = nullptr;
            clear();
            data = taken;
        }
        return *this;
    }

    // Exchanges the two values, blocks and flags included.
    void swapBlocks(Variable &other) noexcept
    {
        VariableData *mine = data;
        data = other.data;
        other.data = mine;
    }

    // Takes the value of `other` as an assignment would (`temporary` clear) and hands it this
    // variable's value in exchange, blocks and all: a move that frees nothing.
    void exchangeFrom(Variable &other) noexcept
    {
        swapBlocks(other);
        if (data)
            data->flags = uint8_t(data->flags & ~VariableData::TEMPORARY);
    }

    // Frees the value and the block; the variable has no block afterwards.
    void clear()
    {
        if (data) {
            destroyValue(data);
            delete data;
            data = nullptr;
        }
    }

    // Keep the block when there is one (its `fresh` and `temporary` bits stay); a String or
    // Vector held before is freed.
    // The scalar accessors are inlined even where a large translation unit (a unity batch of
    // built-in families) would make GCC call them: they are most of a scalar built-in's work.
    inline __attribute__((always_inline)) void setBoolean(bool value)
    {
        prepareScalar(BOOLEAN_TYPE);
        data->boolValue = value;
    }
    inline __attribute__((always_inline)) void setDouble(double value)
    {
        prepareScalar(DOUBLE_TYPE);
        data->doubleValue = value;
    }
    // Keeps the block only when it already holds a String; otherwise the variable gets a new
    // block (`fresh` set, `temporary` clear). `str` may be the String this variable holds or
    // one inside the matrix it holds.
    void setString(const String &str);
    void setString(const char *str) { setString(String(str)); }
    // Same rule as setString, for a matrix (shares `vector`'s element block).
    void setVector(const Vector &vector);
    void setVector(Vector &&vector);

    // Makes this variable what Variable(false) is, in the block it has (a new one when there is
    // none): a String or Vector held before is freed, `fresh` is set and `temporary` clear.
    void resetToFalse()
    {
        prepareScalar(BOOLEAN_TYPE);
        data->flags = uint8_t(VariableData::FRESH | BOOLEAN_TYPE);
        data->doubleValue = 0.0;
        data->boolValue = false;
    }

    // Sets or clears `fresh`, first making an undefined block when there is none.
    void setFlag(bool fresh) { setBit(VariableData::FRESH, fresh); }
    // Sets or clears `temporary`, first making an undefined block when there is none.
    void setTemporary(bool temporary) { setBit(VariableData::TEMPORARY, temporary); }

    VariableType type() const { return data ? data->type() : UNDEFINED_TYPE; }
    bool hasBlock() const { return data != nullptr; }
    // The flag byte (0 without block).
    uint8_t flags() const { return data ? data->flags : 0; }
    bool isFresh() const { return data && (data->flags & VariableData::FRESH); }
    bool isTemporary() const { return data && (data->flags & VariableData::TEMPORARY); }
    // Declared but never given a value: an undefined block with `fresh` set.
    bool isDeclaredOnly() const { return data && (data->flags & 0x0f) == VariableData::FRESH; }

    bool getBoolean() const
    {
        if (!data)
            return false;
        QRL_ASSERT(data->type() == BOOLEAN_TYPE);
        return data->boolValue;
    }
    int getInteger() const
    {
        if (!data)
            return 0;
        QRL_ASSERT(data->type() == INTEGER_TYPE);
        return data->integerValue;
    }
    inline __attribute__((always_inline)) double getDouble() const
    {
        if (!data)
            return 0.0;
        QRL_ASSERT(data->type() == DOUBLE_TYPE);
        return data->doubleValue;
    }
    const String &getString() const
    {
        QRL_ASSERT(data != 0);
        QRL_ASSERT(data->type() == STRING_TYPE);
        return data->stringValue;
    }
    const Vector &getVector() const
    {
        QRL_ASSERT(data != 0);
        QRL_ASSERT(data->type() == VECTOR_TYPE);
        return data->vectorValue;
    }
    // Appends `tail` to the String this variable holds (String::append: in place when no other
    // value shares its characters), with the flags an assignment gives: `fresh` set,
    // `temporary` kept. False, with nothing changed, when the string would grow too long or
    // the memory is not there.
    bool appendString(const String &tail)
    {
        QRL_ASSERT(data != 0);
        QRL_ASSERT(data->type() == STRING_TYPE);
        if (!data->stringValue.append(tail))
            return false;
        data->flags = uint8_t(VariableData::FRESH | STRING_TYPE | (data->flags & VariableData::TEMPORARY));
        return true;
    }
    bool holdsString() const { return data && data->type() == STRING_TYPE; }
    // The matrix for writing (copy on write keeps other sharers unchanged).
    Vector &getVector()
    {
        QRL_ASSERT(data != 0);
        QRL_ASSERT(data->type() == VECTOR_TYPE);
        return data->vectorValue;
    }

    // ---- Scalar fast paths (the interpreter's arithmetic on double and boolean scalars) ----
    bool holdsDouble() const { return data && data->type() == DOUBLE_TYPE; }
    bool holdsBoolean() const { return data && data->type() == BOOLEAN_TYPE; }
    // The value of a block that holds a double (holdsDouble) or a boolean (holdsBoolean).
    double doubleInBlock() const { return data->doubleValue; }
    bool booleanInBlock() const { return data->boolValue; }
    // Makes a block that holds no string or matrix an undefined value that counts as assigned,
    // neither fresh nor temporary: what a copy of such a value leaves in it.
    void overwriteUndefined() { data->flags = uint8_t(UNDEFINED_TYPE); }
    // Overwrites the value of a block that holds a double or a boolean (nothing to free); the
    // `fresh` and `temporary` bits stay.
    void overwriteDouble(double value)
    {
        data->setType(DOUBLE_TYPE);
        data->doubleValue = value;
    }
    // A new value for a block that holds a double (holdsDouble): the flags stay as they are.
    void setDoubleInBlock(double value) { data->doubleValue = value; }
    void overwriteBoolean(bool value)
    {
        data->setType(BOOLEAN_TYPE);
        data->boolValue = value;
    }

    // Writes a double or boolean into a block that holds no String or Vector, with the flags
    // an assignment gives: `fresh` set, `temporary` kept (a store keeps the target's).
    void assignDouble(double value)
    {
        data->flags = uint8_t(VariableData::FRESH | DOUBLE_TYPE | (data->flags & VariableData::TEMPORARY));
        data->doubleValue = value;
    }
    // Writes a double into a block that holds no String or Vector as a copy of a double
    // writes it: `fresh` set, `temporary` cleared.
    void copyDouble(double value)
    {
        data->flags = uint8_t(VariableData::FRESH | DOUBLE_TYPE);
        data->doubleValue = value;
    }
    void assignBoolean(bool value)
    {
        data->flags = uint8_t(VariableData::FRESH | BOOLEAN_TYPE | (data->flags & VariableData::TEMPORARY));
        data->boolValue = value;
    }

    // True when the value owns a String or a Vector (what a value-stack reset releases).
    bool holdsStorage() const
    {
        const VariableType t = type();
        return t == STRING_TYPE || t == VECTOR_TYPE;
    }

private:
    // The interpreter copies scalars into existing blocks all the time: that case is a plain
    // field copy here, everything else goes out of line.
    void copyFrom(const Variable &other)
    {
        if (data && other.data && !holdsStorage()) {
            const uint8_t t = other.data->flags & VariableData::TYPE_MASK;
            // Booleans, integers and doubles (types 1 to 3): the scalar's bytes are copied
            // whatever its type.
            if (unsigned(t - BOOLEAN_TYPE) <= unsigned(DOUBLE_TYPE - BOOLEAN_TYPE)) {
                std::memcpy(&data->doubleValue, &other.data->doubleValue, sizeof(double));
                data->flags = uint8_t(VariableData::FRESH | t);
                return;
            }
            if (t == UNDEFINED_TYPE) {
                // An undefined block passes its `fresh` bit on.
                data->flags = uint8_t(other.data->flags & VariableData::FRESH);
                return;
            }
        }
        copyFromSlow(other);
    }
    void copyFromSlow(const Variable &other);
    static void destroyValue(VariableData *block)
    {
        switch (block->type()) {
        case STRING_TYPE: block->stringValue.~String(); break;
        case VECTOR_TYPE: block->vectorValue.~Vector(); break;
        default: break;
        }
        block->setType(UNDEFINED_TYPE);
    }
    inline __attribute__((always_inline)) void prepareScalar(VariableType type)
    {
        if (!data)
            data = new VariableData(VariableData::FRESH);
        else if (data->type() == STRING_TYPE || data->type() == VECTOR_TYPE)
            destroyValue(data);
        data->setType(type);
    }
    void setBit(uint8_t bit, bool on)
    {
        if (!data)
            data = new VariableData(VariableData::FRESH);
        data->flags = on ? uint8_t(data->flags | bit) : uint8_t(data->flags & ~bit);
    }

    VariableData *data;
};

// A value stack (List of Variable) releases the strings and matrices of its entries on reset.
inline void list_release_storage(Variable &value)
{
    if (value.holdsStorage())
        value.clear();
}

// ---- Value tests shared by the operators and the built-ins ----------------------------------

// The value []: a matrix without element type (0 x 0). A typed matrix that has no elements is
// not one (the operators' Kind::Empty takes in both).
inline bool is_untyped_matrix(const Variable &v)
{
    return v.type() == VECTOR_TYPE && v.getVector().type() == UNDEFINED_TYPE;
}

// A matrix with an element type, with or without elements: every matrix value but [].
inline bool has_element_type(const Variable &v)
{
    return v.type() == VECTOR_TYPE && v.getVector().type() != UNDEFINED_TYPE;
}

// The element type of a matrix, otherwise the value's own type.
inline VariableType element_type_of(const Variable &v)
{
    const VariableType t = v.type();
    return t == VECTOR_TYPE ? v.getVector().type() : t;
}

// The value [].
inline Variable empty_matrix()
{
    return Variable(Vector());
}
