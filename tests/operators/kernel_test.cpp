#include "checked_convert.h"
#include "element_kernels.h"
#include "matrix_kernels.h"
#include "matrix_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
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

TEST(GaussEliminate, SmallPivotGivesWayToTheLargestBelow)
{
    // [e 1; 1 1] is well conditioned; its inverse is [1 -1; -1 e] / (e - 1). Taking e as the
    // pivot would give [0 1; 1 -e].
    const double e = 1e-20;
    std::vector<double> inv;
    ASSERT_TRUE(invert({e, 1, 1, 1}, 2, inv));
    const double s = 1 / (e - 1);
    const std::vector<double> want = {s, -s, -s, e * s};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(inv[i], want[i], 1e-15 * std::fabs(want[i])) << "element " << i;

    // The solve through a right-hand side: [e 1; 1 1] x = [1; 2] has x close to [1; 1].
    double a[] = {e, 1, 1, 1};
    double b[] = {1, 2};
    ASSERT_TRUE(gauss_eliminate(a, b, 2, 1, nullptr, nullptr));
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 1.0, 1e-15);
}

// Random well-conditioned matrices whose diagonal entries are tiny: the residual of the
// solution stays at rounding level, where a pivot taken at face value loses every digit.
TEST(GaussEliminate, TinyDiagonalEntriesLeaveSmallResiduals)
{
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    for (int n : {2, 3, 5, 8, 20, 41}) {
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<double> a(static_cast<size_t>(n * n));
            std::vector<double> x(static_cast<size_t>(n));
            std::vector<double> rhs(static_cast<size_t>(n), 0.0);
            for (double &v : a)
                v = entry(random);
            for (int k = 0; k < n; k += 1 + trial % 2)
                a[size_t(k) * n + k] = 1e-17 * entry(random);
            for (double &v : x)
                v = entry(random);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    rhs[size_t(i)] += a[size_t(i) * n + j] * x[size_t(j)];

            std::vector<double> work = a, solution = rhs;
            ASSERT_TRUE(gauss_eliminate(work.data(), solution.data(), n, 1, nullptr, nullptr));
            std::vector<double> inverse;
            ASSERT_TRUE(invert(a, n, inverse));
            for (int i = 0; i < n; ++i) {
                double residual = -rhs[size_t(i)], inverseResidual = 0.0;
                for (int j = 0; j < n; ++j) {
                    residual += a[size_t(i) * n + j] * solution[size_t(j)];
                    double identity = i == j ? -1.0 : 0.0;
                    for (int l = 0; l < n; ++l)
                        identity += a[size_t(i) * n + l] * inverse[size_t(l) * n + j];
                    inverseResidual = std::max(inverseResidual, std::fabs(identity));
                }
                EXPECT_LT(std::fabs(residual), 1e-10) << "order " << n << " row " << i;
                EXPECT_LT(inverseResidual, 1e-10) << "order " << n << " row " << i;
            }
        }
    }
}

// Fills matrices for the comparison with the reference loops: mostly ordinary numbers, with
// small integers that cancel exactly (zero pivots in the middle of the elimination), zero
// rows and columns, and a sprinkling of -0, subnormals, infinities and NaNs (flavour 4: mostly
// those, signed zeros above all).
class MatrixFiller
{
public:
    explicit MatrixFiller(uint64_t seed) : random(seed) {}

    std::vector<double> matrix(size_t rows, size_t columns, int flavour)
    {
        std::vector<double> m(rows * columns);
        std::uniform_real_distribution<double> real(-2.0, 2.0);
        std::uniform_int_distribution<int> small(-3, 3), pick(0, 999);
        for (double &v : m) {
            const int p = pick(random);
            if (flavour == 1)
                v = small(random);
            else
                v = real(random);
            const double specials[] = {0.0, -0.0, inf, -inf, nan, 4.9e-324, -2.2e-310,
                                       1e-300, 1e300, 0.0, 1e-20, -0.0};
            if (flavour >= 2 && p < 12)
                v = specials[p];
            if (flavour == 4 && p < 600)
                v = p % 3 ? specials[p % 12] : (p % 2 ? -0.0 : 0.0);
        }
        if (flavour == 3 && rows > 1) {
            std::uniform_int_distribution<size_t> at(0, rows - 1);
            const size_t r = at(random), c = at(random) % columns;
            for (size_t j = 0; j < columns; ++j)
                m[r * columns + j] = 0.0; // a zero row
            for (size_t i = 0; i < rows; ++i)
                m[i * columns + c] = i % 3 ? 0.0 : -0.0; // a zero column
        }
        return m;
    }

    std::mt19937_64 random;
};

// Equal bit for bit, except that any two NaNs agree (the sign of a NaN made from two NaN
// operands is the processor's).
bool same(double x, double y)
{
    if (std::isnan(x) && std::isnan(y))
        return true;
    uint64_t bx, by;
    std::memcpy(&bx, &x, sizeof bx);
    std::memcpy(&by, &y, sizeof by);
    return bx == by;
}

::testing::AssertionResult sameBlocks(const double *got, const double *want, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!same(got[i], want[i]))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << got[i] << " instead of " << want[i];
    return ::testing::AssertionSuccess();
}

// matrix_product of a (m x k) and b (k x n) against the reference loop, element for element,
// with the infinite elements it counts against those of the reference result.
::testing::AssertionResult productMatches(const std::vector<double> &a,
                                          const std::vector<double> &b, size_t m, size_t k,
                                          size_t n)
{
    std::vector<double> got(m * n, 7.0), want(m * n);
    const size_t infinite = matrix_product(a.data(), b.data(), got.data(), m, k, n, true);
    reference::product(a.data(), b.data(), want.data(), m, k, n);
    const ::testing::AssertionResult same = sameBlocks(got.data(), want.data(), m * n);
    if (!same)
        return same;
    const size_t expected = size_t(std::count_if(want.begin(), want.end(),
                                                 [](double x) { return std::isinf(x); }));
    if (infinite != expected)
        return ::testing::AssertionFailure()
               << infinite << " infinite elements counted instead of " << expected;
    return ::testing::AssertionSuccess();
}

void compareProducts(MatrixFiller &fill)
{
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 31, 33, 64, 70};
    std::uniform_int_distribution<size_t> pick(0, sizeof sizes / sizeof sizes[0] - 1);
    for (int trial = 0; trial < 120; ++trial) {
        const size_t m = sizes[pick(fill.random)], k = sizes[pick(fill.random)],
                     n = sizes[pick(fill.random)];
        const int flavour = trial % 4;
        const std::vector<double> a = fill.matrix(m, k, flavour), b = fill.matrix(k, n, flavour);
        ASSERT_TRUE(productMatches(a, b, m, k, n))
            << m << " x " << k << " times " << k << " x " << n << ", flavour " << flavour;
    }
}

void compareEliminations(MatrixFiller &fill)
{
    const int orders[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 65, 97};
    std::uniform_int_distribution<size_t> pick(0, sizeof orders / sizeof orders[0] - 1);
    const double diagonals[] = {1.0, 2.5, -0.0, 0.0, nan, inf, -3.0};
    for (int trial = 0; trial < 160; ++trial) {
        const int n = orders[pick(fill.random)];
        const size_t count = size_t(n) * size_t(n);
        const int flavour = trial % 4;
        const std::vector<double> a = fill.matrix(size_t(n), size_t(n), flavour);
        std::ostringstream where;
        where << "order " << n << ", flavour " << flavour << ", trial " << trial;

        // Determinant and rank: the elimination runs to its end.
        std::vector<double> w1 = a, w2 = a;
        double det1 = 5, rank1 = 5, det2 = 6, rank2 = 6;
        const bool full1 = gauss_eliminate(w1.data(), nullptr, n, n, &det1, &rank1);
        const bool full2 = reference::eliminate(w2.data(), nullptr, n, n, &det2, &rank2);
        ASSERT_EQ(full1, full2) << where.str();
        ASSERT_TRUE(same(det1, det2)) << where.str() << ": det " << det1 << " vs " << det2;
        ASSERT_EQ(rank1, rank2) << where.str();

        // The inverse times a diagonal value, as inv and the division operators ask for it.
        const double value = diagonals[trial % 7];
        std::unique_ptr<double[]> x1(identity_matrix(n, value)), x2(identity_matrix(n, value));
        w1 = a;
        w2 = a;
        const bool ok1 = gauss_eliminate(w1.data(), x1.get(), n, n, nullptr, nullptr);
        const bool ok2 = reference::eliminate(w2.data(), x2.get(), n, n, nullptr, nullptr);
        ASSERT_EQ(ok1, ok2) << where.str();
        if (ok1) {
            ASSERT_TRUE(sameBlocks(x1.get(), x2.get(), count)) << where.str() << ", inverse";
        }
        // The same through invert_matrix, into a block that holds anything but the identity.
        std::vector<double> x3(count, 7.0);
        ASSERT_EQ(invert_matrix(a.data(), x3.data(), n, value),
                  ok2 ? Inversion::Inverted : Inversion::Singular)
            << where.str();
        if (ok2) {
            ASSERT_TRUE(sameBlocks(x3.data(), x2.get(), count)) << where.str() << ", invert_matrix";
        }

        // A general right-hand side.
        const int m = 1 + trial % 5;
        std::vector<double> b1 = fill.matrix(size_t(n), size_t(m), flavour), b2 = b1;
        w1 = a;
        w2 = a;
        const bool solved1 = gauss_eliminate(w1.data(), b1.data(), n, m, nullptr, nullptr);
        const bool solved2 = reference::eliminate(w2.data(), b2.data(), n, m, nullptr, nullptr);
        ASSERT_EQ(solved1, solved2) << where.str();
        if (solved1) {
            ASSERT_TRUE(sameBlocks(b1.data(), b2.data(), b1.size())) << where.str() << ", solve";
        }
    }
}

// Orders past the kernels' step chunk and column block.
void compareLarge(MatrixFiller &fill)
{
    const size_t m = 5, k = 600, n = 530;
    const std::vector<double> a = fill.matrix(m, k, 2), b = fill.matrix(k, n, 0);
    ASSERT_TRUE(productMatches(a, b, m, k, n)) << "long product";

    const int order = 270;
    const std::vector<double> w = fill.matrix(size_t(order), size_t(order), 0);
    std::vector<double> w1 = w, w2 = w;
    std::unique_ptr<double[]> x1(identity_matrix(order, 1.0)), x2(identity_matrix(order, 1.0));
    ASSERT_TRUE(gauss_eliminate(w1.data(), x1.get(), order, order, nullptr, nullptr));
    ASSERT_TRUE(reference::eliminate(w2.data(), x2.get(), order, order, nullptr, nullptr));
    ASSERT_TRUE(sameBlocks(x1.get(), x2.get(), size_t(order) * size_t(order))) << "large inverse";

    // invert_matrix over several strips of columns: a matrix whose rows are exchanged, one
    // that keeps every pivot where it is (a dominant diagonal), and one whose factors are not
    // all finite (an infinite entry).
    std::vector<double> dominant = fill.matrix(size_t(order), size_t(order), 0);
    for (int i = 0; i < order; ++i)
        dominant[size_t(i) * size_t(order) + size_t(i)] += 2.0 * order;
    std::vector<double> infinite = w;
    infinite[size_t(order) * 3 + 1] = inf;
    const std::vector<double>* matrices[] = {&w, &dominant, &infinite};
    for (int which = 0; which < 3; ++which) {
        for (const double value : {1.0, -0.0, -2.5}) {
            std::vector<double> w4 = *matrices[which];
            std::vector<double> x3(size_t(order) * size_t(order), nan);
            std::unique_ptr<double[]> x4(identity_matrix(order, value));
            ASSERT_EQ(invert_matrix(matrices[which]->data(), x3.data(), order, value),
                      Inversion::Inverted);
            ASSERT_TRUE(reference::eliminate(w4.data(), x4.get(), order, order, nullptr, nullptr));
            ASSERT_TRUE(sameBlocks(x3.data(), x4.get(), x3.size()))
                << "large invert_matrix, matrix " << which << ", value " << value;
        }
    }

    // An order whose working memory (over a megabyte however many threads take part) is had in
    // whole huge pages, against the elimination through a filled identity, which the reference
    // loops check above.
    const int larger = 380;
    const std::vector<double> big = fill.matrix(size_t(larger), size_t(larger), 0);
    std::vector<double> w5 = big, x5(size_t(larger) * size_t(larger), nan);
    std::unique_ptr<double[]> x6(identity_matrix(larger, 1.0));
    ASSERT_EQ(invert_matrix(big.data(), x5.data(), larger, 1.0), Inversion::Inverted);
    ASSERT_TRUE(gauss_eliminate(w5.data(), x6.get(), larger, larger, nullptr, nullptr));
    ASSERT_TRUE(sameBlocks(x5.data(), x6.get(), x5.size())) << "invert_matrix of order " << larger;
}

// Shapes around the blocks that large products are packed in (groups of four or eight rows of
// a, 128 rows and 256 steps to a block, panels of b as wide as a register tile, 1024 columns
// to a block), with single rows and columns beside them; and right-hand sides wider than the
// strips of columns that are solved apart.
void compareShapes(MatrixFiller &fill)
{
    struct Shape {
        size_t m, k, n;
    };
    const Shape shapes[] = {
        {16, 32, 32},  {17, 33, 33},    {23, 257, 47},  {31, 256, 40},  {129, 40, 70},
        {127, 65, 35}, {40, 513, 1025}, {20, 40, 1023}, {1, 300, 700},  {300, 700, 1},
        {700, 1, 300}, {64, 1, 64},     {16, 600, 31},  {15, 600, 600}, {136, 255, 129},
    };
    int flavour = 0;
    for (const Shape &s : shapes) {
        flavour = (flavour + 1) % 4;
        const std::vector<double> a = fill.matrix(s.m, s.k, flavour),
                                  b = fill.matrix(s.k, s.n, flavour == 3 ? 0 : flavour);
        ASSERT_TRUE(productMatches(a, b, s.m, s.k, s.n))
            << s.m << " x " << s.k << " times " << s.k << " x " << s.n << ", flavour " << flavour;
    }

    // The widest tile (eight rows of 24 columns at the AVX-512 level) and the tiles of its
    // edges: row counts and column counts around multiples of 8, 16 and 24, steps around the
    // 256 of a block. Mostly special values, where every product and partial sum of a tile
    // position would show a sum taken in another order or started other than at +0.0 (the
    // sum of -0.0 products is +0.0).
    const Shape wide[] = {
        {24, 64, 24}, {25, 257, 49}, {33, 300, 71}, {47, 40, 96}, {48, 255, 1031}, {129, 513, 95},
        {64, 32, 23}, {16, 512, 25},
    };
    for (int wideFlavour = 0; wideFlavour <= 4; ++wideFlavour) {
        for (const Shape &s : wide) {
            const std::vector<double> a = fill.matrix(s.m, s.k, wideFlavour),
                                      b = fill.matrix(s.k, s.n, wideFlavour);
            ASSERT_TRUE(productMatches(a, b, s.m, s.k, s.n))
                << s.m << " x " << s.k << " times " << s.k << " x " << s.n << ", flavour "
                << wideFlavour;
        }
    }
    // Nothing but negative zeros: every sum is +0.0.
    {
        const size_t m = 17, k = 70, n = 50;
        const std::vector<double> a(m * k, -0.0), b(k * n, 1.0);
        std::vector<double> got(m * n, 7.0);
        matrix_product(a.data(), b.data(), got.data(), m, k, n);
        for (size_t i = 0; i < m * n; ++i)
            ASSERT_TRUE(same(got[i], 0.0)) << "element " << i << " of the product of -0.0";
    }

    for (const int columns : {63, 64, 65, 130}) {
        const int order = 70;
        const std::vector<double> w = fill.matrix(size_t(order), size_t(order), 0);
        std::vector<double> w1 = w, w2 = w;
        std::vector<double> b1 = fill.matrix(size_t(order), size_t(columns), 2), b2 = b1;
        const bool solved1 = gauss_eliminate(w1.data(), b1.data(), order, columns, nullptr, nullptr);
        const bool solved2 =
            reference::eliminate(w2.data(), b2.data(), order, columns, nullptr, nullptr);
        ASSERT_EQ(solved1, solved2) << columns << " columns";
        ASSERT_TRUE(solved1) << columns << " columns";
        ASSERT_TRUE(sameBlocks(b1.data(), b2.data(), b1.size())) << columns << " columns";
    }
}

// Products whose columns end in a part of a vector (one to seven columns past the last whole
// vector of eight, or of four at the AVX2 level), which whole groups of rows take with a row in
// each lane: one group or many (taken up to four at a time), besides a part of a group that
// takes them in row tiles; steps past a chunk of their own (64) and past the tiles' (256); the
// order of the partial sums shown by sums that cancel; and the infinite elements counted, of
// results whose sum is infinite, NaN, or finite elements too large to add up.
void compareEdges(MatrixFiller &fill)
{
    struct Shape {
        size_t m, k, n;
    };
    std::vector<Shape> shapes;
    for (size_t e = 1; e <= 7; ++e) {
        shapes.push_back({8, 3, e});            // nothing but the edge
        shapes.push_back({40, 300, 24 + e});    // five groups, long steps
        shapes.push_back({33, 65, 8 + e});      // four groups and a row
        shapes.push_back({100, 100, 96 + e});   // the orders of the benchmarks
        shapes.push_back({56, 70, 48 + e});
    }
    for (size_t at = 0; at < shapes.size(); ++at) {
        const Shape s = shapes[at];
        const int flavour = int(at % 5);
        std::vector<double> a = fill.matrix(s.m, s.k, flavour), b = fill.matrix(s.k, s.n, flavour);
        ASSERT_TRUE(productMatches(a, b, s.m, s.k, s.n))
            << s.m << " x " << s.k << " times " << s.k << " x " << s.n << ", flavour " << flavour;
        // Each element of the last column: 1e16, then 1, then -1e16 (and zeros): the sum in
        // ascending order is 0, any other order gives 1 or 2.
        std::fill(b.begin(), b.end(), 0.0);
        std::fill(a.begin(), a.end(), 1.0);
        if (s.k >= 3) {
            b[0 * s.n + s.n - 1] = 1e16;
            b[1 * s.n + s.n - 1] = 1;
            b[2 * s.n + s.n - 1] = -1e16;
        }
        ASSERT_TRUE(productMatches(a, b, s.m, s.k, s.n)) << s.m << " x " << s.k << " x " << s.n
                                                         << ", sums that cancel";
    }
    // Finite elements near the largest double: their sum overflows, and none is infinite;
    // beside them, one element of each infinity (their sum is NaN).
    const size_t m = 24, k = 2, n = 27;
    std::vector<double> a(m * k, 1.0), b(k * n, 0.8e308);
    ASSERT_TRUE(productMatches(a, b, m, k, n)) << "large finite elements";
    b[n - 1] = inf;
    b[n - 2] = -inf;
    ASSERT_TRUE(productMatches(a, b, m, k, n)) << "infinities among large elements";
}

// Small products, whose b the kernels read where it is: every count of rows, steps and columns
// from 1 to 17 and around the benchmarks' 50 and 100, against the reference loops. Then, in
// each part of a result that another tile finishes (the first, middle and last rows and
// columns, the columns past the last whole vector), one infinite element planted among finite
// ones, alone and beside a column of NaNs: the infinite elements are counted only where the
// sum of the finished elements is not finite, so a part left out of that sum counts nothing.
void compareSmallProducts(MatrixFiller &fill)
{
    std::vector<size_t> sizes;
    for (size_t s = 1; s <= 17; ++s)
        sizes.push_back(s);
    for (const size_t s : {49, 50, 51, 99, 100, 101})
        sizes.push_back(s);
    for (size_t i = 0; i < sizes.size(); ++i) {
        for (size_t j = 0; j < sizes.size(); ++j) {
            const size_t m = sizes[i], n = sizes[j], k = sizes[(i * 7 + j * 3) % sizes.size()];
            const int flavour = int((i + j) % 5);
            const std::vector<double> a = fill.matrix(m, k, flavour),
                                      b = fill.matrix(k, n, flavour);
            ASSERT_TRUE(productMatches(a, b, m, k, n))
                << m << " x " << k << " times " << k << " x " << n << ", flavour " << flavour;
        }
    }

    struct Shape {
        size_t m, k, n;
    };
    const Shape shapes[] = {{50, 50, 50}, {100, 100, 100}, {49, 51, 99}, {17, 101, 51},
                            {101, 17, 100}, {9, 3, 13},   {51, 9, 49}};
    for (const Shape &s : shapes) {
        const size_t rows[] = {0, s.m / 2, s.m - 1};
        const size_t columns[] = {0, s.n / 2, s.n / 8 * 8, s.n - 2, s.n - 1};
        for (const size_t i : rows) {
            for (const size_t j : columns) {
                if (j >= s.n)
                    continue;
                for (const bool withNan : {false, true}) {
                    std::vector<double> a = fill.matrix(s.m, s.k, 0),
                                        b = fill.matrix(s.k, s.n, 0);
                    // Only a(i, l) b(l, j) overflows: the rest of step l's row and column
                    // are zeros.
                    const size_t l = s.k / 2;
                    for (size_t q = 0; q < s.m; ++q)
                        a[q * s.k + l] = 0.0;
                    for (size_t q = 0; q < s.n; ++q)
                        b[l * s.n + q] = 0.0;
                    a[i * s.k + l] = (i + j) % 2 ? -1e300 : 1e300;
                    b[l * s.n + j] = 1e300;
                    if (withNan && s.n > 1 && s.k > 1)
                        b[(l + 1) % s.k * s.n + (j + 1) % s.n] = nan;
                    ASSERT_TRUE(productMatches(a, b, s.m, s.k, s.n))
                        << s.m << " x " << s.k << " times " << s.k << " x " << s.n
                        << ", infinite element at " << i << ", " << j
                        << (withNan ? " beside NaNs" : "");
                }
            }
        }
    }
}

class KernelLevel : public ::testing::TestWithParam<MatrixKernelLevel>
{
protected:
    void SetUp() override { matrix_kernels_limit(GetParam()); }
    void TearDown() override { matrix_kernels_limit(MatrixKernelLevel::Avx512); }
};

TEST_P(KernelLevel, AgreesWithReferenceLoops)
{
    MatrixFiller fill(2026);
    compareProducts(fill);
    compareEliminations(fill);
    compareLarge(fill);
    compareShapes(fill);
    compareEdges(fill);
    compareSmallProducts(fill);
}

// The element loops of + - .* ./ .\ against one plain operation per element, for every
// arrangement of array and scalar operands, lengths around the vector widths, results that
// overflow to infinities, NaNs and signed zeros, the result written over an operand, and the
// infinite results counted in the same pass.
TEST_P(KernelLevel, ElementLoopsAgreeWithPlainLoops)
{
    struct Case {
        const char *name;
        ElementOp op;
        double (*plain)(double, double);
    };
    const Case cases[] = {
        {"+", ElementOp::Add, [](double x, double y) { return x + y; }},
        {"-", ElementOp::Subtract, [](double x, double y) { return x - y; }},
        {".*", ElementOp::Multiply, [](double x, double y) { return x * y; }},
        {"./", ElementOp::Divide, [](double x, double y) { return x / y; }},
        {".\\", ElementOp::LeftDivide, [](double x, double y) { return y / x; }},
    };
    std::mt19937_64 random(30);
    std::uniform_real_distribution<double> real(-4.0, 4.0);
    std::uniform_int_distribution<int> pick(0, 19);
    const double specials[] = {inf, -inf, nan, 0.0, -0.0, 1e308, -1e308, 4.9e-324, 1e-308};
    auto fill = [&](size_t n) {
        std::vector<double> v(n);
        for (double &x : v) {
            const int p = pick(random);
            x = p < 9 ? specials[p] : real(random);
        }
        return v;
    };
    for (const Case &c : cases) {
        for (const size_t n : {0, 1, 3, 7, 8, 15, 16, 17, 31, 33, 64, 1001}) {
            const std::vector<double> a = fill(n), b = fill(n);
            const double scalars[] = {1e308, -0.0, real(random)};
            for (int shape = 0; shape < 3; ++shape) {
                const double scalar = scalars[shape];
                const double *left = shape == 1 ? nullptr : a.data();
                const double *right = shape == 2 ? nullptr : b.data();
                std::vector<double> want(n);
                size_t infinite = 0;
                for (size_t i = 0; i < n; ++i) {
                    want[i] = c.plain(left ? a[i] : scalar, right ? b[i] : scalar);
                    infinite += std::isinf(want[i]) ? 1 : 0;
                }
                std::ostringstream where;
                where << c.name << ", " << n << " elements, shape " << shape;

                std::vector<double> got(n, 5.0);
                EXPECT_EQ(combine_vector(c.op, left, scalar, right, scalar, got.data(), n, true),
                          infinite)
                    << where.str();
                EXPECT_TRUE(sameBlocks(got.data(), want.data(), n)) << where.str();

                // Written over the left operand (or the right one when the left is a scalar),
                // without the count.
                std::vector<double> over = left ? a : b;
                EXPECT_EQ(combine_vector(c.op, left ? over.data() : nullptr, scalar,
                                         left ? right : over.data(), scalar, over.data(), n,
                                         false),
                          0u)
                    << where.str();
                EXPECT_TRUE(sameBlocks(over.data(), want.data(), n)) << where.str() << ", over";
            }
        }
    }
}

// The element-wise comparisons of doubles, the square roots and the positions of true elements
// against one plain operation per element, at lengths around the vector widths and the loops'
// steps, with NaNs, infinities, signed zeros and subnormals.
TEST_P(KernelLevel, ComparisonsRootsAndPositionsAgreeWithPlainLoops)
{
    struct Case {
        const char *name;
        Relation relation;
        bool (*plain)(double, double);
    };
    const Case cases[] = {
        {"<", Relation::Less, [](double x, double y) { return x < y; }},
        {"<=", Relation::LessEqual, [](double x, double y) { return x <= y; }},
        {">", Relation::Greater, [](double x, double y) { return x > y; }},
        {">=", Relation::GreaterEqual, [](double x, double y) { return x >= y; }},
        {"==", Relation::Equal, [](double x, double y) { return x == y; }},
        {"!=", Relation::NotEqual, [](double x, double y) { return x != y; }},
    };
    std::mt19937_64 random(59);
    std::uniform_int_distribution<int> pick(0, 15);
    // Few distinct values, so that equal elements meet often.
    const double values[] = {inf, -inf, nan, 0.0, -0.0, 1.0, -1.0, 4.9e-324, -2.5, 2.5, 1.0, 0.0};
    auto fill = [&](size_t n) {
        std::vector<double> v(n);
        for (double &x : v) {
            const int p = pick(random);
            x = p < 12 ? values[p] : std::ldexp(double(p), -p);
        }
        return v;
    };
    const size_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1001};
    for (const size_t n : lengths) {
        const std::vector<double> a = fill(n), b = fill(n);
        for (const Case &c : cases) {
            for (const double scalar : {0.0, -0.0, nan, 1.0, -inf}) {
                for (int shape = 0; shape < 3; ++shape) {
                    const double *left = shape == 1 ? nullptr : a.data();
                    const double *right = shape == 2 ? nullptr : b.data();
                    std::vector<unsigned char> want(n), got(n + 1, 7);
                    for (size_t i = 0; i < n; ++i)
                        want[i] = c.plain(left ? a[i] : scalar, right ? b[i] : scalar);
                    compare_vector(c.relation, left, scalar, right, scalar,
                                   reinterpret_cast<bool *>(got.data()), n);
                    for (size_t i = 0; i < n; ++i)
                        ASSERT_EQ(got[i], want[i]) << c.name << ", " << n << " elements, shape "
                                                   << shape << ", scalar " << scalar
                                                   << ", element " << i;
                    ASSERT_EQ(got[n], 7) << c.name << ": written past " << n << " elements";
                }
            }
        }

        // Square roots: the same doubles as std::sqrt, in place too; a negative element
        // anywhere (the vector loop or its tail, -infinity too) fails.
        std::vector<double> x = a;
        for (double &e : x)
            e = std::fabs(e) * 3.0;
        for (size_t i = 0; i < n; i += 5)
            x[i] = -0.0;
        if (n > 2)
            x[n / 2] = nan;
        std::vector<double> roots(n, 7.0), want(n);
        for (size_t i = 0; i < n; ++i)
            want[i] = std::sqrt(x[i]);
        ASSERT_TRUE(sqrt_vector(x.data(), roots.data(), n)) << n << " elements";
        ASSERT_TRUE(sameBlocks(roots.data(), want.data(), n)) << n << " elements";
        std::vector<double> over = x;
        ASSERT_TRUE(sqrt_vector(over.data(), over.data(), n));
        ASSERT_TRUE(sameBlocks(over.data(), want.data(), n)) << n << " elements, in place";
        for (size_t at = 0; at < n; at += n / 7 + 1) {
            std::vector<double> y = x;
            y[at] = at % 2 ? -inf : -4.9e-324;
            ASSERT_FALSE(sqrt_vector(y.data(), roots.data(), n))
                << n << " elements, negative at " << at;
        }

        // Positions of the true elements: doubles (NaN true, either zero false) and flags.
        std::vector<double> wantPositions;
        for (size_t i = 0; i < n; ++i)
            if (a[i] != 0)
                wantPositions.push_back(double(i));
        ASSERT_EQ(count_true_doubles(a.data(), n), wantPositions.size()) << n << " elements";
        std::vector<double> positions(wantPositions.size() + 1, -1.0);
        true_double_positions(a.data(), n, positions.data(), wantPositions.size());
        ASSERT_EQ(positions.back(), -1.0) << n << " doubles: written past the count";
        positions.pop_back();
        ASSERT_EQ(positions, wantPositions) << n << " doubles";

        std::unique_ptr<bool[]> flags(new bool[n + 1]);
        wantPositions.clear();
        for (size_t i = 0; i < n; ++i) {
            flags[i] = b[i] > 0.5;
            if (flags[i])
                wantPositions.push_back(double(i));
        }
        ASSERT_EQ(count_true_flags(flags.get(), n), wantPositions.size()) << n << " flags";
        positions.assign(wantPositions.size() + 1, -1.0);
        true_flag_positions(flags.get(), n, positions.data(), wantPositions.size());
        ASSERT_EQ(positions.back(), -1.0) << n << " flags: written past the count";
        positions.pop_back();
        ASSERT_EQ(positions, wantPositions) << n << " flags";
    }
}

// The same with every product and right-hand side big enough to be split over threads, at
// every level (each packs b in panels of its own width, shared by the threads).
TEST_P(KernelLevel, ThreadedPartsAgreeWithReferenceLoops)
{
    struct SplitSmallWork {
        SplitSmallWork() { matrix_kernels_parallel_work(1e3); }
        ~SplitSmallWork() { matrix_kernels_parallel_work(1e8); }
    } split;
    MatrixFiller fill(7);
    compareProducts(fill);
    compareEliminations(fill);
    compareLarge(fill);
    compareShapes(fill);
}

// Levels the processor lacks run at the highest level it has.
INSTANTIATE_TEST_SUITE_P(MatrixKernels, KernelLevel,
                         ::testing::Values(MatrixKernelLevel::Generic, MatrixKernelLevel::Avx2,
                                           MatrixKernelLevel::Avx512),
                         [](const ::testing::TestParamInfo<MatrixKernelLevel> &info) {
                             switch (info.param) {
                             case MatrixKernelLevel::Generic:
                                 return "Generic";
                             case MatrixKernelLevel::Avx2:
                                 return "Avx2";
                             case MatrixKernelLevel::Avx512:
                                 break;
                             }
                             return "Avx512";
                         });

} // namespace
