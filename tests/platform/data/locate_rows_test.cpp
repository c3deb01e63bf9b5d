// LocateRows: the sorted rows of one Locate key, the first held in the bucket and the
// rest in a pool shared by the buckets of an index.
#include <gtest/gtest.h>

#include <random>

#include "platform/data/locate_rows.h"

namespace {

std::vector<uint32_t> RowsOf(const LocateRows& b, const LocateRows::Pool& pool) {
    std::vector<uint32_t> out;
    b.FirstOf(pool, [&](uint32_t r) {
        out.push_back(r);
        return false;
    });
    return out;
}

TEST(LocateRows, KeepsItsRowsAscendingWhateverTheOrderOfChanges) {
    struct Step { char op; uint32_t row; std::vector<uint32_t> after; };
    const Step steps[] = {
        {'+', 7, {7}},
        {'+', 3, {3, 7}},          // a lower row takes the first place
        {'+', 9, {3, 7, 9}},
        {'+', 5, {3, 5, 7, 9}},
        {'-', 4, {3, 5, 7, 9}},    // not there: nothing changes
        {'-', 3, {5, 7, 9}},       // the first goes: the next moves up
        {'-', 7, {5, 9}},
        {'-', 9, {5}},
        {'-', 5, {}},
        {'-', 5, {}},
        {'+', 2, {2}},             // an emptied bucket takes rows again
        {'+', 1, {1, 2}},
    };
    LocateRows::Pool pool;
    LocateRows b;
    for (const Step& s : steps) {
        if (s.op == '+') b.Add(s.row, pool);
        else b.Remove(s.row, pool);
        EXPECT_EQ(RowsOf(b, pool), s.after) << s.op << s.row;
        EXPECT_EQ(b.Empty(), s.after.empty()) << s.op << s.row;
    }
}

TEST(LocateRows, BucketsSharingAPoolKeepTheirOwnRows) {
    std::mt19937 rng(2024);
    LocateRows::Pool pool;
    LocateRows buckets[5];
    std::vector<uint32_t> expected[5];
    for (int step = 0; step < 2000; ++step) {
        const size_t k = rng() % 5;
        const uint32_t row = rng() % 40;
        auto& want = expected[k];
        auto at = std::lower_bound(want.begin(), want.end(), row);
        if (rng() % 3 == 0) {
            buckets[k].Remove(row, pool);
            if (at != want.end() && *at == row) want.erase(at);
        } else if (at == want.end() || *at != row) {   // an index never adds a row twice
            buckets[k].Add(row, pool);
            want.insert(at, row);
        }
        for (size_t i = 0; i < 5; ++i) ASSERT_EQ(RowsOf(buckets[i], pool), expected[i]) << "step " << step;
    }
}

TEST(LocateRows, FirstOfStopsAtTheRowTaken) {
    LocateRows::Pool pool;
    LocateRows b;
    for (uint32_t r : {4u, 8u, 15u, 16u}) b.Add(r, pool);
    std::vector<uint32_t> seen;
    EXPECT_TRUE(b.FirstOf(pool, [&](uint32_t r) {
        seen.push_back(r);
        return r == 15;
    }));
    EXPECT_EQ(seen, (std::vector<uint32_t>{4, 8, 15}));
    EXPECT_FALSE(b.FirstOf(pool, [](uint32_t) { return false; }));
    EXPECT_FALSE(LocateRows{}.FirstOf(pool, [](uint32_t) { return true; }));
}

}  // namespace
