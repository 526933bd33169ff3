#include "checked_convert.h"
#include "element_kernels.h"
#include "matrix_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(CheckedConvert, RefusesNanInfinitiesAndOutOfRange)
{
    struct Case {
        double value;
        bool ok;
        int32_t trunc;
        int32_t floor;
    } cases[] = {
        {0.0, true, 0, 0},
        {-0.0, true, 0, 0},
        {2.7, true, 2, 2},
        {-2.7, true, -2, -3},
        {2147483647.0, true, 2147483647, 2147483647},
        {2147483647.9, true, 2147483647, 2147483647},
        {-2147483648.0, true, -2147483647 - 1, -2147483647 - 1},
        {2147483648.0, false, 0, 0},
        {1e300, false, 0, 0},
        {inf, false, 0, 0},
        {-inf, false, 0, 0},
        {nan, false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t t = 77, f = 77;
        EXPECT_EQ(checked_trunc_int32(c.value, t), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(t, c.trunc) << c.value;
            ASSERT_TRUE(checked_floor_int32(c.value, f)) << c.value;
            EXPECT_EQ(f, c.floor) << c.value;
        } else {
            EXPECT_EQ(t, 77) << "untouched on failure";
        }
    }
    int32_t v = 0;
    EXPECT_FALSE(checked_floor_int32(-2147483648.5, v)); // floor leaves the range
    EXPECT_TRUE(checked_round_even_int32(2.5, v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(checked_round_even_int32(3.5, v));
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(checked_round_even_int32(-2.5, v));
    EXPECT_EQ(v, -2);
    EXPECT_FALSE(checked_round_even_int32(nan, v));

    uint32_t u = 0;
    EXPECT_TRUE(checked_trunc_uint32(4294967295.0, u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(checked_trunc_uint32(4294967296.0, u));
    EXPECT_TRUE(checked_trunc_uint32(-0.5, u));
    EXPECT_EQ(u, 0u);
    EXPECT_FALSE(checked_trunc_uint32(-1.0, u));
    EXPECT_FALSE(checked_trunc_uint32(nan, u));
}

TEST(ElementKernels, ScalarKeepsItsSide)
{
    const double m[] = {2, 4, 8};
    double r[3];
    combine(nullptr, 8.0, m, 0.0, r, 3, SubtractOp());
    EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{6, 4, 0}));
    combine(m, 0.0, nullptr, 8.0, r, 3, SubtractOp());
    EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{-6, -4, 0}));
    combine(nullptr, 8.0, m, 0.0, r, 3, LeftDivideOp());
    EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{0.25, 0.5, 1}));
    combine(m, 0.0, m, 0.0, r, 3, PowerOp());
    EXPECT_EQ(std::vector<double>(r, r + 3), (std::vector<double>{4, 256, 16777216}));
}

TEST(ElementKernels, CountsInfinitiesAndZeros)
{
    const double v[] = {inf, -inf, nan, 0.0, -0.0, 1.0};
    EXPECT_EQ(count_infinite(v, 6), 2u);
    EXPECT_EQ(count_zero(v, 6), 2u);
}

TEST(MatrixProduct, SumsInAscendingInnerOrder)
{
    // 2x3 times 3x2
    const double a[] = {1, 2, 3, 4, 5, 6};
    const double b[] = {7, 8, 9, 10, 11, 12};
    double r[4];
    matrix_product(a, b, r, 2, 3, 2);
    EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>{58, 64, 139, 154}));

    // The order of the partial sums is visible: (1e16 + 1) - 1e16 rounds to 0, while the
    // reverse order would give 1.
    const double row[] = {1e16, 1, -1e16};
    const double col[] = {1, 1, 1};
    double s;
    matrix_product(row, col, &s, 1, 3, 1);
    EXPECT_EQ(s, 0.0);

    // Only finished sums matter: Inf + -Inf is NaN.
    const double infRow[] = {inf, -inf};
    const double ones[] = {1, 1};
    matrix_product(infRow, ones, &s, 1, 2, 1);
    EXPECT_TRUE(std::isnan(s));

    // A zero inner size gives zeros.
    double z[2] = {5, 5};
    matrix_product(nullptr, nullptr, z, 2, 0, 1);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(z[1], 0.0);
}

TEST(IdentityMatrix, DiagonalValue)
{
    std::unique_ptr<double[]> m(identity_matrix(3, 2.5));
    ASSERT_TRUE(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m[r * 3 + c], r == c ? 2.5 : 0.0);
    std::unique_ptr<double[]> empty(identity_matrix(0, 1.0));
    EXPECT_TRUE(empty);
}

// Inverts a matrix with the elimination, as the division operators and inv do.
bool invert(std::vector<double> a, int n, std::vector<double>& inverse)
{
    std::unique_ptr<double[]> x(identity_matrix(n, 1.0));
    const bool ok = gauss_eliminate(a.data(), x.get(), n, n, nullptr, nullptr);
    inverse.assign(x.get(), x.get() + n * n);
    return ok;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << "element " << i;
}

TEST(GaussEliminate, InvertsRegularMatrices)
{
    struct Case {
        int n;
        std::vector<double> a;
        std::vector<double> inverse;
    } cases[] = {
        {1, {4}, {0.25}},
        {2, {4, 7, 2, 6}, {0.6, -0.7, -0.2, 0.4}},
        {2, {0, 1, 1, 0}, {0, 1, 1, 0}},                       // zero pivot exchanged
        {3, {0, 0, -1, 3, 2, -1, 0, 2, 0}, {}},
        // Regression: the second pivot vanishes while the row above has a non-zero entry in
        // that column; the exchange must come from below, or the matrix reads as singular.
        {3, {1, 1, 0, 1, 1, 1, 0, 1, 0}, {1, 0, -1, 0, 0, 1, -1, 1, 0}},
    };
    // The third case's inverse, written out: A = [0 0 -1; 3 2 -1; 0 2 0].
    cases[3].inverse = {-1.0 / 3, 1.0 / 3, -1.0 / 3, 0, 0, 0.5, -1, 0, 0};
    for (const Case& c : cases) {
        std::vector<double> inv;
        ASSERT_TRUE(invert(c.a, c.n, inv)) << "order " << c.n;
        expectNear(inv, c.inverse);
    }
}

TEST(GaussEliminate, SingularStopsWithoutOutputs)
{
    std::vector<double> inv;
    EXPECT_FALSE(invert({1, 2, 2, 4}, 2, inv));
    EXPECT_FALSE(invert({0}, 1, inv));
    EXPECT_FALSE(invert({1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, inv));
    // NaN is not zero: it is used as a pivot.
    EXPECT_TRUE(invert({nan}, 1, inv));
}

TEST(GaussEliminate, DeterminantAndRank)
{
    struct Case {
        int n;
        std::vector<double> a;
        bool full;
        double det;
        double rank;
    } cases[] = {
        {2, {0, 1, 1, 0}, true, -1, 2},
        {3, {1, 0, 0, 0, 0, 1, 0, 1, 0}, true, -1, 3},
        {3, {0, 1, 0, 0, 0, 1, 0, 0, 0}, false, 0, 2},
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 0, 2},
        {3, {1, 1, 0, 1, 1, 1, 0, 1, 0}, true, -1, 3},
        {1, {0}, false, 0, 0},
        {2, {2, 0, 0, 4}, true, 8, 2},
    };
    for (const Case& c : cases) {
        std::vector<double> a = c.a;
        double det = 99, rank = 99;
        EXPECT_EQ(gauss_eliminate(a.data(), nullptr, c.n, c.n, &det, &rank), c.full);
        EXPECT_DOUBLE_EQ(det, c.det);
        EXPECT_EQ(rank, c.rank);
    }
    double det = 0, rank = 5;
    EXPECT_TRUE(gauss_eliminate(nullptr, nullptr, 0, 0, &det, &rank));
    EXPECT_EQ(det, 1.0);
    EXPECT_EQ(rank, 0.0);
}

TEST(GaussEliminate, SolvesForRightHandSide)
{
    // [2 0; 0 4] x = [2; 4]
    double a[] = {2, 0, 0, 4};
    double b[] = {2, 4};
    ASSERT_TRUE(gauss_eliminate(a, b, 2, 1, nullptr, nullptr));
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[1], 1.0);
}

} // namespace
