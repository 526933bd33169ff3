// Large arrays live in mappings of their own that go back to the system, and the last ones freed
// are kept for the next array of their size. The process's size is read from /proc/self/status,
// the program's own mappings from mapped_bytes.
#include "element_blocks.h"
#include "large_blocks.h"
#include "mystring.h"
#include "support/process_size.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

namespace {

using qrl_test::process_size;

constexpr size_t MiB = size_t(1) << 20;

class LargeBlocks : public ::testing::Test
{
protected:
    void SetUp() override { release_kept_arrays(); }
    void TearDown() override
    {
        set_mapping_budget(unlimitedMappingBytes);
        release_kept_arrays();
    }
};

// Which arrays get mappings of their own, where they start, and that the mapping (and only it)
// goes back to the system once freed.
TEST_F(LargeBlocks, ArraysFromAMegabyteOnHaveMappingsOfTheirOwn)
{
    struct Case
    {
        const char *what;
        size_t doubles;
        bool mapped;
    };
    const Case cases[] = {
        {"just below a megabyte", largeArrayBytes / sizeof(double) - 1, false},
        {"a megabyte", largeArrayBytes / sizeof(double), true},
        {"3 MB and some", 3 * MiB / sizeof(double) + 5, true},
        {"8 MB, huge pages", 8 * MiB / sizeof(double), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = mapped_bytes();
        double *array = allocate_elements<double>(c.doubles);
        ASSERT_NE(array, nullptr);
        const uintptr_t address = reinterpret_cast<uintptr_t>(array);
        EXPECT_EQ(address % 64, 0u);
        EXPECT_EQ(mapped_bytes() > before, c.mapped);
        if (c.mapped) {
            EXPECT_TRUE(may_be_large_array(array));
        }
        if (c.mapped && c.doubles * sizeof(double) >= largeBlockBytes) {
            EXPECT_EQ((address - largeArrayOffset) % (2 * MiB), 0u) << "on a huge page's boundary";
        }
        array[0] = 1.5;
        array[c.doubles - 1] = -2.5;
        EXPECT_EQ(array[0] + array[c.doubles - 1], -1.0);
        delete[] array;
        release_kept_arrays();
        EXPECT_EQ(mapped_bytes(), before);
    }
}

// Freeing fifteen matrices of 8 MB lowers the process's size by all of them once what is kept
// for reuse has gone back too; until then at most cachedArrayBytes stay.
TEST_F(LargeBlocks, FreedArraysGoBackToTheSystem)
{
    const size_t doubles = 1000 * 1000;
    std::vector<double *> arrays;
    for (int i = 0; i < 15; ++i) {
        arrays.push_back(allocate_elements<double>(1000, 1000));
        ASSERT_NE(arrays.back(), nullptr);
        std::fill(arrays.back(), arrays.back() + doubles, 1.0);
    }
    const long long filled = process_size();
    for (double *array : arrays)
        delete[] array;
    EXPECT_LE(kept_array_bytes(), cachedArrayBytes);
    EXPECT_GE(filled - process_size(), (long long)(15 * doubles * sizeof(double) - cachedArrayBytes));
    const size_t kept = kept_array_bytes();
    EXPECT_EQ(release_kept_arrays(), kept);
    EXPECT_EQ(kept_array_bytes(), 0u);
    EXPECT_GE(filled - process_size(), (long long)(15 * doubles * sizeof(double)));
}

// The next array of the size just freed takes its mapping over, without a new one; a much
// larger or smaller one does not, and nothing is kept twice.
TEST_F(LargeBlocks, AnArrayOfTheSizeJustFreedTakesItsMappingOver)
{
    const size_t doubles = 2 * MiB / sizeof(double);
    double *first = allocate_elements<double>(doubles);
    ASSERT_NE(first, nullptr);
    delete[] first;
    const size_t mapped = mapped_bytes();
    ASSERT_GT(kept_array_bytes(), 0u);

    double *larger = allocate_elements<double>(2 * doubles);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, first);
    EXPECT_GT(mapped_bytes(), mapped);
    double *same = allocate_elements<double>(doubles);
    EXPECT_EQ(same, first);
    EXPECT_EQ(kept_array_bytes(), 0u);
    delete[] same;
    delete[] larger;
}

// Strings live in large arrays like numbers: made empty, given texts, destroyed with the array
// (the leak checker sees the texts as the array's).
TEST_F(LargeBlocks, AStringArrayIsMadeAndDestroyedWhole)
{
    const unsigned count = unsigned(largeArrayBytes / sizeof(String)) + 10;
    const size_t before = mapped_bytes();
    String *strings = allocate_elements<String>(count);
    ASSERT_NE(strings, nullptr);
    EXPECT_GT(mapped_bytes(), before);
    EXPECT_EQ(strings[count - 1].length(), 0u);
    for (unsigned i = 0; i < count; i += 1000)
        strings[i] = String("text number one of many");
    EXPECT_EQ(strings[count - 1 - (count - 1) % 1000], String("text number one of many"));
    delete[] strings;
}

// Under a budget of the program's own mappings an array that does not fit fails (null, as on a
// full system), but only once what was kept for reuse has gone back.
TEST_F(LargeBlocks, AnArrayPastTheBudgetFailsOnceTheKeptOnesAreGone)
{
    double *kept = allocate_elements<double>(4 * MiB / sizeof(double));
    ASSERT_NE(kept, nullptr);
    delete[] kept;
    ASSERT_GT(kept_array_bytes(), 0u);
    set_mapping_budget(4 * MiB);
    // 6 MB fit only once the 4 MB kept have gone back.
    double *fits = allocate_elements<double>(6 * MiB / sizeof(double));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(kept_array_bytes(), 0u);
    EXPECT_EQ(allocate_elements<double>(8 * MiB / sizeof(double)), nullptr);
    EXPECT_THROW(delete[] new double[8 * MiB / sizeof(double)], std::bad_alloc);
    delete[] fits;
    set_mapping_budget(unlimitedMappingBytes);
    double *after = allocate_elements<double>(8 * MiB / sizeof(double));
    EXPECT_NE(after, nullptr);
    delete[] after;
}

// An allocation that fails anywhere (a string, a node) is given the room of the arrays kept for
// reuse through the program's new-handler before it fails: the handler gives them back, and
// with none left it fails the allocation.
TEST_F(LargeBlocks, TheNewHandlerGivesBackTheKeptArraysBeforeAnAllocationFails)
{
    const std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    delete[] allocate_elements<double>(8 * MiB / sizeof(double));
    ASSERT_GT(kept_array_bytes(), 0u);
    const size_t mapped = mapped_bytes();
    handler();
    EXPECT_EQ(kept_array_bytes(), 0u);
    EXPECT_LE(mapped_bytes() + 8 * MiB, mapped);
    EXPECT_THROW(handler(), std::bad_alloc);
}

} // namespace
