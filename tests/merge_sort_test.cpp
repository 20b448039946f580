// MergeSort called directly on arrays of the test's own.

#include "allocations.h"
#include "program.h"
#include "table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace {

struct Range {
    const char *name;
    int st;
    int dr;
    std::vector<int> before;
    std::vector<int> after;
};

// clang-format off
const Range kRanges[] = {
    {"TwoValuesSwap", 0, 1, {2, 1}, {1, 2}},
    {"AlreadySorted", 0, 4, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    {"Descending", 0, 4, {5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}},
    {"AllEqual", 0, 3, {7, 7, 7, 7}, {7, 7, 7, 7}},
    {"SignedOrder", 0, 2, {0, -5, 3}, {-5, 0, 3}},
    // Subtracting these to compare them would overflow.
    {"ExtremeValues", 0, 5, {INT_MAX, INT_MIN, 0, -1, INT_MAX, INT_MIN},
                            {INT_MIN, INT_MIN, -1, 0, INT_MAX, INT_MAX}},
    // Values outside st..dr stay where they are.
    {"RangeInsideLargerArray", 2, 4, {9, 8, 7, 6, 5}, {9, 8, 5, 6, 7}},
    {"SingleValueRange", 1, 1, {3, 2, 1}, {3, 2, 1}},
    {"EmptyRange", 2, 1, {3, 2, 1}, {3, 2, 1}},
    // A full run of 20 fills tmp exactly.
    {"TwentyValues", 0, 19,
     {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    {"TwentyValuesWithDuplicates", 0, 19,
     {3, -1, 3, 0, 3, -1, 0, 0, 3, -1, 2, 2, 1, 1, 0, 3, -1, 2, 1, 0},
     {-1, -1, -1, -1, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3}},
};
// clang-format on

class RangeTest : public testing::TestWithParam<Range> {};

TEST_P(RangeTest, SortsOnlyTheRange)
{
    const Range &r = GetParam();
    std::vector<int> v = r.before;
    MergeSort(v.data(), r.st, r.dr);
    EXPECT_EQ(v, r.after);
}

INSTANTIATE_TEST_SUITE_P(MergeSort, RangeTest, testing::ValuesIn(kRanges),
                         RowName());

// A range of one value or none returns at once, touching neither the array
// nor the scratch.
TEST(MergeSortTrivialRange, LeavesArrayAndScratchAlone)
{
    const int bounds[][2] = {{0, 0}, {5, 5}, {19, 19}, {1, 0}, {7, 3}};
    for (const auto &b : bounds) {
        SCOPED_TRACE(testing::Message() << "st=" << b[0] << " dr=" << b[1]);
        std::array<int, NMAX> v, scratch;
        for (int i = 0; i < NMAX; i++) {
            v[static_cast<size_t>(i)] = NMAX - i;
            tmp[i] = 1000 + i;
        }
        std::array<int, NMAX> v0 = v;
        std::copy(std::begin(tmp), std::end(tmp), scratch.begin());

        MergeSort(v.data(), b[0], b[1]);
        EXPECT_EQ(v, v0);
        EXPECT_TRUE(std::equal(scratch.begin(), scratch.end(), tmp));
    }
}

// Every sequence of length 0 to 8 over a small alphabet with repeats, sorted
// as a range inside a 20-element array at an offset that varies from one
// sequence to the next, matches std::sort and leaves the outside untouched.
TEST(MergeSortExhaustive, MatchesStdSortInsideLargerArray)
{
    const int alphabet[] = {INT_MIN, -1, 0, 1, INT_MAX};
    const int base = 5;
    const int sentinel = 424242;
    long checked = 0;

    for (int len = 0; len <= 8; len++) {
        int count = 1;
        for (int i = 0; i < len; i++)
            count *= base;
        for (int code = 0; code < count; code++) {
            std::vector<int> seq;
            for (int c = code, i = 0; i < len; i++, c /= base)
                seq.push_back(alphabet[c % base]);
            int st = code % (NMAX - len + 1);

            std::array<int, NMAX> v;
            v.fill(sentinel);
            std::copy(seq.begin(), seq.end(), v.begin() + st);
            std::array<int, NMAX> want = v;
            std::sort(want.begin() + st, want.begin() + st + len);

            MergeSort(v.data(), st, st + len - 1);
            if (v != want) {
                ADD_FAILURE()
                    << "len=" << len << " code=" << code << " st=" << st;
                return;
            }
            checked++;
        }
    }
    EXPECT_EQ(checked, 488281); // 5^0 + 5^1 + ... + 5^8
}

// The program allocates no memory of its own; the sort is where it would.
TEST(MergeSortMemory, AllocatesNothing)
{
    int v[NMAX];
    for (int i = 0; i < NMAX; i++)
        v[i] = (i * 7919) % NMAX - 10;
    long before = allocations();
    MergeSort(v, 0, NMAX - 1);
    EXPECT_EQ(allocations() - before, 0);
    EXPECT_TRUE(std::is_sorted(v, v + NMAX));
}

} // namespace
