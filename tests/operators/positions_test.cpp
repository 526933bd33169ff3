#include "index_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using indexing::Positions;

// How a list of positions is filled: the four ways the indexing functions fill one.
enum class Fill { One, Identity, Mask, Written };

struct Form
{
    Fill fill;
    uint32_t count;  // the value for One, else the number of positions
};

// Fills `p` in the given form and gives the positions it must then hold. A mask selects
// every third of 3 * count elements, so its positions are not 0 .. count - 1.
std::vector<uint32_t> fill(Positions &p, const Form &form)
{
    std::vector<uint32_t> expected;
    switch (form.fill) {
    case Fill::One:
        p.setOne(form.count);
        expected.push_back(form.count);
        break;
    case Fill::Identity:
        p.setIdentity(form.count);
        for (uint32_t k = 0; k < form.count; ++k)
            expected.push_back(k);
        break;
    case Fill::Mask: {
        Vector mask(BOOLEAN_TYPE);
        for (uint32_t k = 0; k < 3 * form.count; ++k) {
            mask.appendBoolean(k % 3 == 1);
            if (k % 3 == 1)
                expected.push_back(k);
        }
        EXPECT_TRUE(p.fromMask(mask, form.count));
        break;
    }
    case Fill::Written:
        EXPECT_TRUE(p.allocate(form.count));
        for (uint32_t k = 0; k < form.count; ++k) {
            expected.push_back((k * 7) % 50);
            p.data()[k] = expected.back();
        }
        break;
    }
    return expected;
}

void expectHolds(const Positions &p, const std::vector<uint32_t> &expected)
{
    ASSERT_EQ(p.count(), expected.size());
    for (uint32_t k = 0; k < p.count(); ++k)
        EXPECT_EQ(p[k], expected[k]) << "position " << k;
    const uint32_t largest =
        expected.empty() ? 0 : *std::max_element(expected.begin(), expected.end());
    EXPECT_EQ(p.largest(), largest);
}

// Every form, inside the inline buffer, at its edge and beyond it, alone and as rows and
// columns of the storage positions of their pairs (which themselves cross the edge).
TEST(Positions, EveryFormAndTheirPairsInAndBeyondTheInlineBuffer)
{
    const uint32_t edge = Positions::inlineCount;
    const std::vector<Form> forms = {
        {Fill::One, 0},          {Fill::One, 41},         {Fill::Identity, 0},
        {Fill::Identity, 3},     {Fill::Identity, edge + 1}, {Fill::Mask, 0},
        {Fill::Mask, 2},         {Fill::Mask, edge},      {Fill::Mask, edge + 1},
        {Fill::Written, 4},      {Fill::Written, edge},   {Fill::Written, edge + 1},
    };
    const uint32_t stride = 100;
    for (const Form &rowForm : forms) {
        for (const Form &colForm : forms) {
            SCOPED_TRACE(std::to_string(int(rowForm.fill)) + "/" + std::to_string(rowForm.count) +
                         " x " + std::to_string(int(colForm.fill)) + "/" +
                         std::to_string(colForm.count));
            Positions rows, cols, pairs;
            const std::vector<uint32_t> r = fill(rows, rowForm);
            const std::vector<uint32_t> c = fill(cols, colForm);
            expectHolds(rows, r);
            expectHolds(cols, c);
            std::vector<uint32_t> expected;
            for (uint32_t x : r)
                for (uint32_t y : c)
                    expected.push_back(x * stride + y);
            ASSERT_TRUE(pairs.fromPairs(rows, cols, stride));
            expectHolds(pairs, expected);
        }
    }
}

// A list refilled in another form holds only the new positions.
TEST(Positions, RefilledListHoldsTheNewPositions)
{
    Positions p;
    fill(p, {Fill::Written, 40});
    expectHolds(p, fill(p, {Fill::One, 7}));
    expectHolds(p, fill(p, {Fill::Identity, 5}));
    expectHolds(p, fill(p, {Fill::Written, 3}));
    expectHolds(p, fill(p, {Fill::Mask, 36}));
}

// Counts a matrix could never hold are refused before anything is allocated.
TEST(Positions, CountsBeyondAnyMatrixAreRefused)
{
    Positions p;
    EXPECT_FALSE(p.allocate(indexing::maxElementCount + 1));
    EXPECT_EQ(p.count(), 0u);
    Positions rows, cols, pairs;
    rows.setIdentity(0x10000);
    cols.setIdentity(0x10000);
    EXPECT_FALSE(pairs.fromPairs(rows, cols, 0x10000));
    EXPECT_EQ(pairs.count(), 0u);
}

} // namespace
