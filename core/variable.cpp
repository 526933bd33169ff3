#include "variable.h"

void Variable::copyFromSlow(const Variable &other)
{
    if (!other.data) {
        clear();
        return;
    }
    // The target's block is reused as the "new block": its value is freed and its flags are
    // set as for a fresh one, which is what a freed and newly made block would carry.
    if (data)
        destroyValue(data);
    else
        data = new VariableData(0);
    const VariableData *src = other.data;
    const VariableType type = src->type();
    switch (type) {
    case UNDEFINED_TYPE:
        data->flags = uint8_t(src->flags & VariableData::FRESH);
        return;
    case BOOLEAN_TYPE: data->boolValue = src->boolValue; break;
    case INTEGER_TYPE: data->integerValue = src->integerValue; break;
    case DOUBLE_TYPE: data->doubleValue = src->doubleValue; break;
    case STRING_TYPE: new (&data->stringValue) String(src->stringValue); break;
    case VECTOR_TYPE: new (&data->vectorValue) Vector(src->vectorValue); break;
    default: QRL_ASSERT(!"Internal error");
    }
    data->flags = uint8_t(VariableData::FRESH | type);
}

void Variable::setString(const String &str)
{
    String copy(str);  // `str` may live in the value that is about to be freed
    if (data && data->type() == STRING_TYPE) {
        data->stringValue = std::move(copy);
        return;
    }
    clear();
    data = new VariableData(VariableData::FRESH | STRING_TYPE);
    new (&data->stringValue) String(std::move(copy));
}

void Variable::setVector(const Vector &vector)
{
    setVector(Vector(vector));  // the copy keeps `vector`'s block alive whatever it belongs to
}

void Variable::setVector(Vector &&vector)
{
    if (data && data->type() == VECTOR_TYPE) {
        data->vectorValue = std::move(vector);
        return;
    }
    Vector taken(std::move(vector));  // `vector` may live in the value that clear() frees
    clear();
    data = new VariableData(VariableData::FRESH | VECTOR_TYPE);
    new (&data->vectorValue) Vector(std::move(taken));
}
