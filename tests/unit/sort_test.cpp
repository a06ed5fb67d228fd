/*
 * Checks the in-place sorts for numbers, name tables and fixed-width rows, most of them with
 * companion arrays that must move along with the keys. Small hand-written cases pin the exact
 * order, including stability up to 7 elements, where the expected companions can be listed. Larger
 * random ranges are compared with std::sort, and their companions are checked by looking up the
 * original key, because equal keys may change places there. Companions usually start as 0, 1, 2
 * and so on, so after a sort each one names the place its key came from. Spare or guard rows
 * behind the data show whether a sort writes past its range.
 */
#include "tables/sort.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tables/matrix.h"

namespace {

// A name table of 61-byte slots holding `names`, plus its row pointers.
struct NameTable {
  // Owned here, both the pointer array and the text block its first entry leads to.
  char** rows;
  // Counts the names only; the spare rows behind them are left out.
  int32_t n;
  explicit NameTable(const std::vector<std::string>& names, int32_t extraRows = 0)
      : rows(tables::cmatrix(0, static_cast<int64_t>(names.size()) + extraRows, 0, 60)),
        n(static_cast<int32_t>(names.size())) {
    // strcpy checks no length, so a name may have at most 60 characters plus its terminator.
    for (size_t i = 0; i < names.size(); ++i) std::strcpy(rows[i], names[i].c_str());
  }
  // cmatrix has no release; with bounds from 0 its block starts at row 0.
  ~NameTable() {
    // The block goes first, since its address is read from the pointer array. This needs rows[0]
    // to be the pointer cmatrix gave out, so a sort has to move text between slots and leave the
    // pointers alone.
    std::free(rows[0]);
    std::free(rows);
  }
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  // Copies the texts out, so the result stays valid whatever happens to the table later.
  std::vector<std::string> slots(int32_t count) const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) out.emplace_back(rows[i]);
    return out;
  }
};

// The identity order 0 to n - 1, used as starting companions and as the expected result of a
// permutation check.
std::vector<int32_t> iota_vec(size_t n) {
  std::vector<int32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(i);
  return v;
}

TEST(ArraySortString, ByteOrder) {
  // Bytes count as unsigned: the name starting with 0xC3 belongs after "zz", whereas a signed
  // comparison would put it first. Capitals come before small letters, and "abc" before the longer
  // "abcd".
  const std::vector<std::string> names = {"alpha", "Zeta", "abcd", "abc", "\xC3\xA9t\xC3\xA9", "zz", "A", "0"};
  NameTable t(names);
  auto idx = iota_vec(names.size());
  tables::ArraySort_String(t.n, t.rows, idx.data());
  EXPECT_EQ(t.slots(t.n), (std::vector<std::string>{"0", "A", "Zeta", "abc", "abcd", "alpha", "zz",
                                                    "\xC3\xA9t\xC3\xA9"}));
  // Each companion still names the original position of its string.
  for (int32_t i = 0; i < t.n; ++i) EXPECT_EQ(names[idx[i]], t.rows[i]);
}

TEST(ArraySortString, SmallRangesAreStable) {
  // Up to 7 elements the sort is straight insertion: equal keys keep order.
  NameTable t({"b", "a", "b", "a", "b", "a", "a"});
  std::vector<int32_t> idx = {0, 1, 2, 3, 4, 5, 6};
  tables::ArraySort_String(t.n, t.rows, idx.data());
  EXPECT_EQ(t.slots(7), (std::vector<std::string>{"a", "a", "a", "a", "b", "b", "b"}));
  // The four "a" stood at 1, 3, 5 and 6 and the three "b" at 0, 2 and 4; each group keeps that
  // order.
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 3, 5, 6, 0, 2, 4}));
}

TEST(ArraySortString, TouchesOnlyTheGivenSlots) {
  // The companions start at 10 so that they cannot be mistaken for positions. Reversing c, b, a
  // turns 11, 12, 13 into 13, 12, 11, while 10, 14 and 15 stay put.
  NameTable t({"d", "c", "b", "a", "x", "y"});
  std::vector<int32_t> idx = {10, 11, 12, 13, 14, 15};
  // Sort slots 1..3 only, as the masking step sorts one read group.
  tables::ArraySort_String(3, t.rows + 1, idx.data() + 1);
  EXPECT_EQ(t.slots(6), (std::vector<std::string>{"d", "a", "b", "c", "x", "y"}));
  EXPECT_EQ(idx, (std::vector<int32_t>{10, 13, 12, 11, 14, 15}));
  EXPECT_STREQ(t.rows[6], "");  // the spare row beyond n
}

TEST(ArraySortString, ZeroAndOneElementAreNoOps) {
  NameTable t({"q"});
  int32_t idx = 42;
  tables::ArraySort_String(0, t.rows, &idx);
  tables::ArraySort_String(1, t.rows, &idx);
  EXPECT_STREQ(t.rows[0], "q");
  EXPECT_EQ(idx, 42);
  // With a count of zero neither pointer may be followed, so null is accepted.
  tables::ArraySort_String(0, nullptr, nullptr);
}

TEST(ArraySortString, EqualKeysAboveSevenKeepTheirCompanions) {
  // Partitioning may reorder equal keys, but never separates a companion
  // from its key.
  std::vector<std::string> names;
  // Gives 27 times "same" and 13 times "other", far more equal keys than the insertion range
  // holds.
  for (int i = 0; i < 40; ++i) names.push_back(i % 3 == 0 ? "same" : (i % 3 == 1 ? "other" : "same"));
  NameTable t(names);
  auto idx = iota_vec(names.size());
  tables::ArraySort_String(t.n, t.rows, idx.data());
  for (int32_t i = 0; i < t.n; ++i) EXPECT_EQ(names[idx[i]], t.rows[i]);
  // The loop above would accept one index used twice for equal names. Sorting the companions shows
  // that each of 0 to 39 is still there exactly once.
  auto sortedIdx = idx;
  std::sort(sortedIdx.begin(), sortedIdx.end());
  EXPECT_EQ(sortedIdx, iota_vec(names.size()));
}

TEST(SSwap, ExchangesTextAndLeavesSelfSwapAlone) {
  // Texts of different length show that the terminator moves too, with nothing of the longer name
  // left behind the shorter.
  NameTable t({"longer-name", "x"});
  tables::s_swap(t.rows, 0, 1);
  EXPECT_STREQ(t.rows[0], "x");
  EXPECT_STREQ(t.rows[1], "longer-name");
  tables::s_swap(t.rows, 1, 1);
  EXPECT_STREQ(t.rows[1], "longer-name");
}

TEST(ArraySortString, SixtyCharacterKeys) {
  std::vector<std::string> names;
  // 59 equal letters and one that differs make 60 characters, which fill a slot with its
  // terminator. The comparison has to reach the last character, and the 26 names start in reverse
  // order.
  for (char c = 'z'; c >= 'a'; --c) names.push_back(std::string(59, 'k') + c);
  NameTable t(names);
  auto idx = iota_vec(names.size());
  tables::ArraySort_String(t.n, t.rows, idx.data());
  auto expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(t.slots(t.n), expected);
}

TEST(NumericSorts, SmallRangesAreStableAscending) {
  std::vector<int32_t> keys = {3, 1, 3, 1, 2};
  std::vector<int32_t> idx = {0, 1, 2, 3, 4};
  tables::ArraySort_Int2(5, keys.data(), idx.data());
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 1, 2, 3, 3}));
  // The 1s came from places 1 and 3, the 2 from 4 and the 3s from 0 and 2.
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 3, 4, 0, 2}));
}

TEST(NumericSorts, DescendingPutsLargestFirstAndIsStableWhenSmall) {
  std::vector<int32_t> keys = {3, 1, 3, 1, 2};
  std::vector<int32_t> idx = {0, 1, 2, 3, 4};
  tables::ArraySort2_Int2(5, keys.data(), idx.data());
  EXPECT_EQ(keys, (std::vector<int32_t>{3, 3, 2, 1, 1}));
  // Equal keys keep their first order here as well. Simply reversing the ascending result would
  // give 2, 0, 4, 3, 1 instead.
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 2, 4, 1, 3}));
}

// Keys at both ends of the type need a real comparison, as the difference of two such keys would
// overflow. Both arrays have more than 7 elements and so go beyond plain insertion.
TEST(NumericSorts, ExtremeValues) {
  std::vector<int64_t> longs = {INT64_MAX, 0, INT64_MIN, -1, 1, INT64_MIN + 1, INT64_MAX - 1, 7, -7};
  tables::ArraySort_Long(static_cast<int32_t>(longs.size()), longs.data());
  EXPECT_TRUE(std::is_sorted(longs.begin(), longs.end()));
  EXPECT_EQ(longs.front(), INT64_MIN);
  std::vector<int32_t> ints = {INT32_MAX, INT32_MIN, 0, -1, 1, INT32_MAX, INT32_MIN, 5, 5, 5};
  tables::ArraySort_Int(static_cast<int32_t>(ints.size()), ints.data());
  EXPECT_TRUE(std::is_sorted(ints.begin(), ints.end()));
}

// Sorts random ranges of many sizes with every member and checks the keys
// against std::sort and the companions against the keys they started with.
class RandomRanges : public ::testing::TestWithParam<int> {};

// Draws from -spread to spread, both included. The spread must fit into K, or the cast would
// change the values.
template <typename K>
std::vector<K> random_keys(std::mt19937_64& rng, int n, int64_t spread) {
  std::uniform_int_distribution<int64_t> d(-spread, spread);
  std::vector<K> v(static_cast<size_t>(n));
  for (auto& x : v) x = static_cast<K>(d(rng));
  return v;
}

TEST_P(RandomRanges, MatchStdSort) {
  const int n = GetParam();
  // The seed depends on the size alone, so a failing size can be run again by itself with the same
  // data.
  std::mt19937_64 rng(static_cast<uint64_t>(n) * 7919u + 1);
  // A spread of 3 allows just 7 different values and so forces many equal keys; 2^40 gives keys
  // that do not fit into 32 bits.
  for (int64_t spread : {int64_t{3}, int64_t{1000}, int64_t{1} << 40}) {
    // The limit keeps the widest spread within the 32-bit keys.
    const auto ints = random_keys<int32_t>(rng, n, std::min<int64_t>(spread, INT32_MAX));
    const auto longs = random_keys<int64_t>(rng, n, spread);
    const auto pos = iota_vec(static_cast<size_t>(n));
    // Values unrelated to the position, so the second companion cannot pass by merely copying the
    // first.
    const auto tag = random_keys<int32_t>(rng, n, 1 << 30);

    auto asc = ints;
    std::sort(asc.begin(), asc.end());
    auto desc = asc;
    std::reverse(desc.begin(), desc.end());
    auto ascLong = longs;
    std::sort(ascLong.begin(), ascLong.end());

    auto k1 = ints;
    tables::ArraySort_Int(n, k1.data());
    EXPECT_EQ(k1, asc);

    auto k2 = longs;
    tables::ArraySort_Long(n, k2.data());
    EXPECT_EQ(k2, ascLong);

    auto k3 = ints;
    auto c3 = pos;
    tables::ArraySort_Int2(n, k3.data(), c3.data());
    EXPECT_EQ(k3, asc);
    // Looks up the original key through the companion, which holds for any order among equal keys.
    for (int i = 0; i < n; ++i) ASSERT_EQ(ints[c3[i]], k3[i]);

    auto k4 = ints;
    auto c4 = pos;
    tables::ArraySort2_Int2(n, k4.data(), c4.data());
    EXPECT_EQ(k4, desc);
    for (int i = 0; i < n; ++i) ASSERT_EQ(ints[c4[i]], k4[i]);

    auto k5 = longs;
    auto c5 = pos;
    tables::ArraySort_Mix(n, k5.data(), c5.data());
    EXPECT_EQ(k5, ascLong);
    for (int i = 0; i < n; ++i) ASSERT_EQ(longs[c5[i]], k5[i]);

    auto k6 = longs;
    auto c6 = pos;
    auto d6 = tag;
    tables::ArraySort_Mix3(n, k6.data(), c6.data(), d6.data());
    EXPECT_EQ(k6, ascLong);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(longs[c6[i]], k6[i]);
      ASSERT_EQ(tag[c6[i]], d6[i]);  // the second companion moved with the first
    }

    // Strings: decimal renderings of the ints, so byte order differs from
    // numeric order.
    std::vector<std::string> names;
    // As text, "s10" comes before "s9", and a minus sign before any digit.
    for (int32_t v : ints) names.push_back("s" + std::to_string(v));
    NameTable t(names, 1);
    auto c7 = pos;
    tables::ArraySort_String(n, t.rows, c7.data());
    auto sortedNames = names;
    std::sort(sortedNames.begin(), sortedNames.end());
    EXPECT_EQ(t.slots(n), sortedNames);
    for (int i = 0; i < n; ++i) ASSERT_EQ(names[c7[i]], t.rows[i]);
    // The row behind the last name must still be empty after the sort.
    EXPECT_STREQ(t.rows[n], "");

    // The fixed-row build over one block of 60-byte rows.
    std::vector<char> block(static_cast<size_t>(n + 1) * tables::kRowBytes, '\0');
    for (int i = 0; i < n; ++i) std::strcpy(block.data() + i * tables::kRowBytes, names[i].c_str());
    // One row beyond the sorted range; a swap that runs too far would change it.
    std::strcpy(block.data() + n * tables::kRowBytes, "guard");
    auto c8 = pos;
    tables::ArraySort_Rows(n, block.data(), c8.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(sortedNames[i], block.data() + i * tables::kRowBytes);
      ASSERT_EQ(names[c8[i]], block.data() + i * tables::kRowBytes);
    }
    EXPECT_STREQ(block.data() + n * tables::kRowBytes, "guard");
  }
}

// 7 and 8 lie on either side of the insertion limit; the larger sizes make the partitioning go
// several levels deep.
INSTANTIATE_TEST_SUITE_P(Sizes, RandomRanges,
                         ::testing::Values(2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 100, 257, 1000, 4099, 20000));

TEST(FixedRows, SwapExchangesRows) {
  std::vector<char> block(3 * tables::kRowBytes, '\0');
  std::strcpy(block.data(), "first");
  // 59 characters and the terminator use up the whole 60-byte row, one character less than a name
  // table slot takes.
  std::strcpy(block.data() + 60, std::string(59, 'y').c_str());
  tables::s_swap_rows(block.data(), 0, 1);
  EXPECT_EQ(std::string(block.data()), std::string(59, 'y'));
  EXPECT_STREQ(block.data() + 60, "first");
  tables::s_swap_rows(block.data(), 1, 1);
  EXPECT_STREQ(block.data() + 60, "first");
}

TEST(FixedRows, SmallRangesAreStable) {
  std::vector<char> block(5 * tables::kRowBytes, '\0');
  const char* in[] = {"b", "a", "b", "a", "c"};
  for (int i = 0; i < 5; ++i) std::strcpy(block.data() + i * 60, in[i]);
  std::vector<int32_t> idx = {0, 1, 2, 3, 4};
  tables::ArraySort_Rows(5, block.data(), idx.data());
  // The "a" rows came from 1 and 3, the "b" rows from 0 and 2, and "c" was last already.
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 3, 0, 2, 4}));
}

// A full range stack ends the process with status 1 and its message. The
// real limit needs 2^28 elements, so a sort with a 4-bound stack stands in.
void sort_with_tiny_stack() {
  ::dup2(2, 1);  // the message goes to standard output; let the test see it
  // 16384 random keys split into enough pending ranges to overrun a stack of 4 bounds.
  std::vector<int32_t> keys(1 << 14);
  std::mt19937 rng(5);
  for (auto& k : keys) k = static_cast<int32_t>(rng());
  constexpr int kTinyStack = 4;
  // Sorts the keys alone, without companion arrays.
  tables::companion_sort<tables::SortOrder::ascending, kTinyStack>(
      static_cast<int32_t>(keys.size()), tables::NumberKeys<int32_t>{keys.data()}, tables::Companions<0>{});
}

// EXPECT_EXIT runs the statement in a child process, so neither the redirected output nor the exit
// reaches the other tests. It matches the message against standard error, which is why the helper
// sends standard output there.
TEST(SortDeathTest, StackOverflowExitsWithStatusOne) {
  EXPECT_EXIT(sort_with_tiny_stack(), ::testing::ExitedWithCode(1), "Stack error: NSTACK too small");
}

}  // namespace
