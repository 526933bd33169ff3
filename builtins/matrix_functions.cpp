// Determinant, rank and inverse.
#include "builtin_table.h"

#include "argument_list.h"
#include "call_context.h"
#include "error_codes.h"
#include "machine.h"
#include "matrix_kernels.h"
#include "vector.h"

#include <cstring>
#include <memory>

namespace {

// The square double matrix that det, rank and inv take as their one argument; null after the
// error has been recorded.
const Vector *square_argument(ArgumentList &arguments)
{
    if (!arguments.checkCount(1))
        return nullptr;
    const Variable &argument = *arguments.args[0];
    switch (argument.type()) {
    case VECTOR_TYPE:
        if (argument.getVector().type() != DOUBLE_TYPE) {
            arguments.failType(DOUBLE_TYPE, argument.getVector().type(), 0);
            return nullptr;
        }
        break;
    case DOUBLE_TYPE:
        arguments.failType(VECTOR_TYPE, DOUBLE_TYPE, 0);
        return nullptr;
    default:
        arguments.failType(DOUBLE_TYPE, argument.type(), 0);
        return nullptr;
    }
    const Vector &m = argument.getVector();
    if (m.rowCount() != m.columnCount()) {
        arguments.fail(ERR_MATRIX_NOT_SQUARE);
        return nullptr;
    }
    return &m;
}

// A work copy of the matrix's elements, its pages had at once; null when memory is exhausted.
double *work_copy(const Vector &m)
{
    double *block = allocate_elements<double>(m.count());
    if (block)
        prefault_block(block, m.count() * sizeof(double));
    if (block && m.count() > 0)
        std::memcpy(block, m.doubleArray(), m.count() * sizeof(double));
    return block;
}

// det and rank: both run the elimination to its end and keep their value when the matrix is
// singular, recording that as an error that does not end the call.
bool determinant_or_rank(CallContext *context, bool wantRank)
{
    ArgumentList arguments(context);
    const Vector *m = square_argument(arguments);
    if (!m)
        return false;
    std::unique_ptr<double[]> a(work_copy(*m));
    if (!a)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    double det = 0.0;
    double rank = 0.0;
    if (!gauss_eliminate(a.get(), nullptr, int(m->rowCount()), int(m->rowCount()), &det, &rank))
        context->machine->setError(ERR_MATRIX_SINGULAR);
    arguments.result.setDouble(wantRank ? rank : det);
    return true;
}

bool det_function(CallContext *context)
{
    return determinant_or_rank(context, false);
}

bool rank_function(CallContext *context)
{
    return determinant_or_rank(context, true);
}

bool inv_function(CallContext *context)
{
    ArgumentList arguments(context);
    const Vector *m = square_argument(arguments);
    if (!m)
        return false;
    const int n = int(m->rowCount());
    std::unique_ptr<double[]> inverse(allocate_elements<double>(m->count()));
    if (!inverse)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    switch (invert_matrix(m->doubleArray(), inverse.get(), n, 1.0)) {
    case Inversion::Inverted:
        break;
    case Inversion::Singular:
        return arguments.fail(ERR_MATRIX_SINGULAR);
    case Inversion::NoMemory:
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    }
    Vector result(DOUBLE_TYPE, inverse.release(), m->count());
    result.setSize(m->rowCount(), m->columnCount());
    arguments.result.setVector(std::move(result));
    return true;
}

const BuiltinRow matrix_rows[] = {
    {129, "inv", inv_function, PLAIN_NAME},
    {130, "rank", rank_function, PLAIN_NAME},
    {131, "det", det_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(matrix_builtins, matrix_rows);
