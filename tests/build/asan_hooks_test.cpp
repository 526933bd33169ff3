// The hooks on AddressSanitizer's runtime (cmake/asan_runtime_hooks.c) leave out no check: the
// program's own globals keep their poisoned redzones while the compiler's records of UBSan's
// checks (this file has some of each, in one descriptor list) go unregistered, and UBSan still
// reports through those records; blocks from the part of the heap that the hook opened ahead, 2 MB
// at a time, are still fenced and quarantined, and the hook marked that part, and large blocks,
// for huge pages.
#include <sanitizer/asan_interface.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

char firstTable[40];
int secondTable[7] = {1, 2, 3, 4, 5, 6, 7};
volatile int pastTheEnd = 40;

// Through a pointer, which UBSan's bounds check can't follow.
int read_first_table(int index)
{
    const char *table = firstTable;
    return table[index];
}

// The flags of the mapping that holds `address`, from the process's own map ("" if none does).
std::string mapping_flags(const void *address)
{
    const unsigned long long at = reinterpret_cast<unsigned long long>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2 && line.find('-') < line.find(' '))
            inside = begin <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

bool kernel_has_huge_pages()
{
    struct stat info;
    return ::stat("/sys/kernel/mm/transparent_hugepage/enabled", &info) == 0;
}

TEST(SanitizerRuntimeHooks, TheProgramsGlobalsKeepTheirRedzones)
{
    EXPECT_TRUE(__asan_address_is_poisoned(firstTable + sizeof firstTable));
    EXPECT_FALSE(__asan_address_is_poisoned(firstTable + sizeof firstTable - 1));
    EXPECT_TRUE(__asan_address_is_poisoned(secondTable + 7));
    EXPECT_FALSE(__asan_address_is_poisoned(secondTable + 6));
    EXPECT_DEATH(read_first_table(pastTheEnd), "global-buffer-overflow");
}

TEST(SanitizerRuntimeHooks, UbsanStillReportsThroughItsRecords)
{
    volatile int large = 2147483647;
    EXPECT_DEATH(std::printf("%d\n", large + int(std::strlen("x"))),
                 "asan_hooks_test.cpp:[0-9]+:[0-9]+: runtime error: signed integer overflow");
}

// Enough blocks of one size to open the heap ahead several times over: each is fenced, zeroed
// where it was asked zeroed, and poisoned once freed; the opened part is marked for huge pages.
TEST(SanitizerRuntimeHooks, TheOpenedHeapKeepsItsChecks)
{
    std::vector<unsigned char *> blocks;
    for (int i = 0; i < 6000; ++i) {
        auto *block = static_cast<unsigned char *>(std::calloc(1, 1000));
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(__asan_address_is_poisoned(block + 1000)) << i;
        ASSERT_FALSE(__asan_address_is_poisoned(block + 999)) << i;
        for (int k = 0; k < 1000; k += 97)
            ASSERT_EQ(block[k], 0) << i;
        std::memset(block, i & 0xff, 1000);
        blocks.push_back(block);
    }
    if (kernel_has_huge_pages()) {
        EXPECT_NE(mapping_flags(blocks.back()).find(" hg"), std::string::npos) << mapping_flags(blocks.back());
    }
    unsigned char *last = blocks.back();
    for (unsigned char *block : blocks)
        std::free(block);
    EXPECT_TRUE(__asan_address_is_poisoned(last));
    EXPECT_DEATH(std::printf("%d\n", last[10]), "heap-use-after-free");
}

TEST(SanitizerRuntimeHooks, LargeBlocksAreMarkedAndChecked)
{
    const size_t size = 8u << 20;
    auto *block = static_cast<unsigned char *>(std::calloc(1, size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[size - 1], 0);
    EXPECT_TRUE(__asan_address_is_poisoned(block + size));
    if (kernel_has_huge_pages()) {
        EXPECT_NE(mapping_flags(block).find(" hg"), std::string::npos) << mapping_flags(block);
    }
    std::free(block);
}

} // namespace
