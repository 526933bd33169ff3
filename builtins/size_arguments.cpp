/*
 * Turns one or two script arguments into a row and column count, with one shared range check for
 * each number and one error code for whatever is refused.
 */
#include "size_arguments.h"

#include "checked_convert.h"

namespace {

// One size: truncated toward zero, from 1 up to 2^31 - 1.
bool size_of(double value, uint32_t &size)
{
    int32_t n;
    // The conversion is tested first, so `n` is read only when it was set. 2.7 gives 2, while 0.9
    // becomes 0 and is refused.
    if (!checked_trunc_int32(value, n) || n < 1)
        return false;
    size = uint32_t(n);
    return true;
}

} // namespace

bool read_size_arguments(StackArguments &arguments, int badCode, bool square, MatrixSize &size)
{
    bool ok = false;
    if (arguments.count == 2) {
        const Variable &rows = arguments[0];
        const Variable &columns = arguments[1];
        // The types are checked before the values are read. If only the second size is bad,
        // `size.rows` is already set, so `size` counts only on success.
        ok = rows.type() == DOUBLE_TYPE && columns.type() == DOUBLE_TYPE &&
             size_of(rows.getDouble(), size.rows) && size_of(columns.getDouble(), size.columns);
    } else {
        const Variable &argument = arguments[0];
        if (argument.type() == DOUBLE_TYPE) {
            ok = size_of(argument.getDouble(), size.columns);
            size.rows = square ? size.columns : 1;
        } else if (argument.type() == VECTOR_TYPE) {
            const Vector &v = argument.getVector();
            if (v.type() == DOUBLE_TYPE && v.count() == 2) {
                const double *x = v.doubleArray();
                ok = size_of(x[0], size.rows) && size_of(x[1], size.columns);
            }
        }
    }
    return ok || arguments.fail(badCode);
}
