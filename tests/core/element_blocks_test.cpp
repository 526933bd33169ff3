#include "element_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uintptr_t hugePage = uintptr_t(2) << 20;

struct Range {
    uintptr_t start;
    uintptr_t end;
};

// The mappings of this process inside [low, high) whose flags include the advice for huge
// pages, from /proc/self/smaps.
std::vector<Range> advised_ranges(uintptr_t low, uintptr_t high)
{
    std::vector<Range> ranges;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Range current{0, 0};
    while (std::getline(smaps, line)) {
        unsigned long long a, b;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
            current = {uintptr_t(a), uintptr_t(b)};
        } else if (line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            std::string flag;
            while (flags >> flag)
                if (flag == "hg" && current.start < high && current.end > low)
                    ranges.push_back(current);
        }
    }
    return ranges;
}

// Blocks at several offsets from a huge page's boundary: exactly the whole huge pages inside
// the block are advised, never a page of a neighbour, and the contents stay as written.
TEST(ElementBlocksTest, AdvisesOnlyTheHugePagesInsideALargeBlock)
{
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    if (!thp)
        GTEST_SKIP() << "no huge pages on this system";
    const size_t area = 24 << 20;
    struct Case {
        uintptr_t offset; // from a huge page's boundary
        size_t bytes;
    };
    const Case cases[] = {
        {0, 6 << 20},              // both ends on boundaries
        {4096 + 8, (7 << 20) + 40}, // both ends inside pages
        {hugePage - 8, 5 << 20},   // starts just before a boundary
        {8, (4 << 20) + 100},      // one whole page only
        {hugePage - 65536, 1 << 20}, // across a boundary, no whole page: nothing
    };
    for (const Case &c : cases) {
        void *map = mmap(nullptr, area, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        const uintptr_t base = (reinterpret_cast<uintptr_t>(map) + hugePage - 1) & ~(hugePage - 1);
        unsigned char *block = reinterpret_cast<unsigned char *>(base + hugePage + c.offset);
        for (size_t i = 0; i < c.bytes; i += 4096)
            block[i] = static_cast<unsigned char>(i >> 12);
        advise_large_block(block, c.bytes);

        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        const uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
        const uintptr_t last = (start + c.bytes) & ~(hugePage - 1);
        const std::vector<Range> advised =
            advised_ranges(reinterpret_cast<uintptr_t>(map), reinterpret_cast<uintptr_t>(map) + area);
        if (last > first) {
            ASSERT_EQ(advised.size(), 1u) << "offset " << c.offset;
            EXPECT_EQ(advised[0].start, first) << "offset " << c.offset;
            EXPECT_EQ(advised[0].end, last) << "offset " << c.offset;
            EXPECT_GE(advised[0].start, start);
            EXPECT_LE(advised[0].end, start + c.bytes);
        } else {
            EXPECT_TRUE(advised.empty()) << "offset " << c.offset;
        }
        for (size_t i = 0; i < c.bytes; i += 4096)
            ASSERT_EQ(block[i], static_cast<unsigned char>(i >> 12)) << "offset " << c.offset;
        munmap(map, area);
    }
}

// The pages of [begin, end) that are in memory, one flag a page.
std::vector<bool> resident_pages(uintptr_t begin, uintptr_t end)
{
    std::vector<unsigned char> flags((end - begin) / 4096);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, flags.data()) != 0)
        return {};
    std::vector<bool> resident;
    for (unsigned char f : flags)
        resident.push_back(f & 1);
    return resident;
}

// A block that starts and ends inside pages of a fresh mapping: prefault_block brings in every
// whole page inside it and no page that it only shares with a neighbour, and what was written
// into the block before stays.
TEST(ElementBlocksTest, PrefaultBringsInExactlyTheWholePagesInsideABlock)
{
    const size_t page = 4096, pages = 64;
    void *probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
#ifdef MADV_POPULATE_WRITE
    const bool supported = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
#else
    const bool supported = false;
#endif
    munmap(probe, page);
    if (!supported)
        GTEST_SKIP() << "the system can't be asked for a block's pages at once";

    void *map = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const uintptr_t base = reinterpret_cast<uintptr_t>(map);
    // From 100 bytes into page 3 to 200 bytes into page 50: pages 4 to 49 are whole.
    unsigned char *block = reinterpret_cast<unsigned char *>(base + 3 * page + 100);
    const size_t bytes = 47 * page + 100;
    block[page * 10] = 42;
    block[page * 30 + 5] = 7;
    ASSERT_EQ(resident_pages(base, base + pages * page).size(), pages);
    EXPECT_FALSE(resident_pages(base, base + pages * page)[20]);

    prefault_block(block, bytes);
    const std::vector<bool> resident = resident_pages(base, base + pages * page);
    ASSERT_EQ(resident.size(), pages);
    for (size_t p = 0; p < pages; ++p)
        EXPECT_EQ(resident[p], p >= 4 && p < 50) << "page " << p;
    EXPECT_EQ(block[page * 10], 42);
    EXPECT_EQ(block[page * 30 + 5], 7);
    EXPECT_EQ(block[page * 20], 0);
    munmap(map, pages * page);
}

// A block of the threshold's size from allocate_elements keeps what is written at both ends.
TEST(ElementBlocksTest, LargeBlocksHoldTheirElements)
{
    const uint64_t count = largeBlockBytes / sizeof(double) + 3;
    double *block = allocate_elements<double>(count);
    ASSERT_NE(block, nullptr);
    for (uint64_t i = 0; i < count; i += 512)
        block[i] = double(i);
    block[count - 1] = -2.5;
    for (uint64_t i = 0; i < count; i += 512)
        ASSERT_EQ(block[i], double(i));
    EXPECT_EQ(block[count - 1], -2.5);
    delete[] block;
}

} // namespace
