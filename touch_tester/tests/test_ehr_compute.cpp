// Medians and the median sweep, fed with frames directly.
#include <gtest/gtest.h>

#include <vector>

#include "touch_tester/test_pid05_ehr.h"

namespace {

struct MedianCase {
    std::vector<int32_t> values;
    int32_t median;
};

class TouchTesterMedian : public ::testing::TestWithParam<MedianCase> {};

TEST_P(TouchTesterMedian, OfSignedValues) {
    const MedianCase &c = GetParam();
    // The call gets a copy, so that the case's own list can show afterwards whether the order was
    // kept.
    std::vector<int32_t> values = c.values;
    std::vector<int32_t> scratch(values.size());
    EXPECT_EQ(test_pid05_ehr_median(values.data(), static_cast<uint32_t>(values.size()), scratch.data()), c.median);
    EXPECT_EQ(values, c.values) << "the inputs keep their order";
}

// An even count averages the two middle values and cuts toward zero: 1, 2, 3, 4 gives 5 / 2 = 2,
// and -3 with 0 gives -1, where rounding down would give -2.
INSTANTIATE_TEST_SUITE_P(Cases, TouchTesterMedian,
                         ::testing::Values(MedianCase{{5, 1, 3}, 3}, MedianCase{{4, 1, 3, 2}, 2},
                                           MedianCase{{-3, 0}, -1}, MedianCase{{3, 0}, 1},
                                           MedianCase{{-32768, -32767}, -32767}, MedianCase{{7}, 7}));

// The three outputs read as signed values: one rx entry per row, one tx entry per column and one
// surface entry per cell, in the order of the input frame.
struct Result {
    std::vector<int16_t> rx;
    std::vector<int16_t> tx;
    std::vector<int16_t> surface;
};

// Delta frame in frame order (column lines of rows values); baseline = delta, reference 0.
Result compute(uint32_t rows, uint32_t cols, const std::vector<int32_t> &delta) {
    // Negative values are stored modulo 65536, -200 as 65336, and the computation has to read them
    // back as signed.
    std::vector<uint16_t> d(delta.begin(), delta.end());
    std::vector<uint16_t> reference(d.size(), 0);
    std::vector<uint16_t> rx(rows), tx(cols), surface(d.size());
    EXPECT_EQ(
        test_pid05_ehr_compute(rows, cols, d.data(), d.data(), reference.data(), rx.data(), tx.data(), surface.data()),
        0);
    EXPECT_EQ(ehr_work.delta, nullptr);
    EXPECT_EQ(ehr_work.baseline, nullptr);
    EXPECT_EQ(ehr_work.reference, nullptr);
    EXPECT_EQ(ehr_work.output, nullptr);
    return {std::vector<int16_t>(rx.begin(), rx.end()), std::vector<int16_t>(tx.begin(), tx.end()),
            std::vector<int16_t>(surface.begin(), surface.end())};
}

using V = std::vector<int16_t>;

// The rows 10, 12, 9 and 20, 26, 30 have medians 10 and 26. Taking them off leaves columns (0,
// -6), (2, 0), (-1, 4) with medians -3, 1, 1, and taking those off gives the surface. An rx entry
// is the distance of a row median from their common median 18, a tx entry that of a column median
// from 1.
TEST(TouchTesterMedianSweep, WorkedExample) {
    const Result r = compute(2, 3, {10, 20, 12, 26, 9, 30});
    EXPECT_EQ(r.rx, (V{8, 8}));
    EXPECT_EQ(r.tx, (V{4, 0, 0}));
    EXPECT_EQ(r.surface, (V{3, -3, 1, -1, -2, 3}));
}

TEST(TouchTesterMedianSweep, NegativeDeltaCountsAsNegative) {
    // Baseline 100, 400, 250, 300, 310, 290 against a reference of 300 everywhere.
    const Result r = compute(2, 3, {-200, 100, -50, 0, 10, -10});
    EXPECT_EQ(r.surface, (V{-125, 125, 0, 0, 35, -35}));
    EXPECT_EQ(r.rx, (V{25, 25}));
    EXPECT_EQ(r.tx, (V{25, 0, 25}));
}

// The row median (5 + 12) / 2 = 8 goes off first. A column of one value is its own median, so
// nothing remains in the surface.
TEST(TouchTesterMedianSweep, SingleRowHasNoRowDeviationAndFlatSurface) {
    const Result r = compute(1, 4, {5, -7, 300, 12});
    EXPECT_EQ(r.rx, (V{0}));
    EXPECT_EQ(r.surface, (V{0, 0, 0, 0}));
}

TEST(TouchTesterMedianSweep, SingleColumnHasNoColumnDeviationAndFlatSurface) {
    const Result r = compute(4, 1, {5, -7, 300, 12});
    EXPECT_EQ(r.tx, (V{0}));
    EXPECT_EQ(r.surface, (V{0, 0, 0, 0}));
}

TEST(TouchTesterMedianSweep, UniformDeltaGivesZeroEverywhere) {
    const Result r = compute(3, 4, std::vector<int32_t>(12, 777));
    EXPECT_EQ(r.rx, (V{0, 0, 0}));
    EXPECT_EQ(r.tx, (V{0, 0, 0, 0}));
    EXPECT_EQ(r.surface, V(12, 0));
}

// Deviations beyond 16 bits saturate; stored modulo 65536 they would read back as small or
// negative numbers and pass their limits.
TEST(TouchTesterMedianSweep, RowDeviationSaturates) {
    // The medians 32767 and -32768 have the median -1 / 2 = 0, so the second deviation is 32768
    // and is held at 32767.
    const Result r = compute(2, 1, {32767, -32768});
    EXPECT_EQ(r.rx, (V{32767, 32767}));
}

TEST(TouchTesterMedianSweep, SurfaceAndColumnDeviationSaturate) {
    // Rows 0 and 1 hold -32768, -32768, 32767; row 2 is flat.
    const Result r = compute(3, 3, {-32768, -32768, 0, -32768, -32768, 0, 32767, 32767, 0});
    // With the row medians off, the third column is 65535, 65535, 0 and its median 65535. The last
    // cell becomes -65535, held at -32768, and the column's own deviation of 65535 is held at
    // 32767.
    EXPECT_EQ(r.surface, (V{0, 0, 0, 0, 0, 0, 0, 0, -32768}));
    EXPECT_EQ(r.tx, (V{0, 0, 32767}));
    EXPECT_EQ(r.rx, (V{0, 0, 32767}));
}

}  // namespace
