// The workload: the patterns a fill leaves, the figures of a run, a rate over no time.
#include "bench/workload.hpp"
#include "runtime/clock.hpp"
#include "runtime/fpmode.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using bench::A;
using bench::B;
using bench::C;
using bench::Element;
using bench::MatrixOrder;

constexpr int N = MatrixOrder;

bool IsPositiveZero(double value) { return value == 0.0 && !std::signbit(value); }

// Counts the elements of a matrix that differ from the lower-triangular (mtype 1) or dense
// (mtype 2) pattern.
int PatternMismatches(const double* matrix, std::int64_t mtype) {
  int mismatches = 0;
  for (int k = 1; k <= N; ++k) {
    for (int j = 1; j <= N; ++j) {
      const double value = Element(matrix, j, k);
      const bool below = j > k;
      const bool ok = (mtype == 2 || below) ? value == 4.0 : IsPositiveZero(value);
      if (!ok) ++mismatches;
    }
  }
  return mismatches;
}

struct Sample {
  int j, k;
  double value;
};

struct PatternCase {
  std::int64_t mtype;
  std::vector<Sample> samples;
};

const PatternCase PatternCases[] = {
    {1, {{1, 1, 0.0}, {2, 1, 4.0}, {1, 2, 0.0}, {1000, 1000, 0.0}, {1000, 999, 4.0},
         {1, 1000, 0.0}, {1000, 1, 4.0}, {500, 500, 0.0}, {501, 500, 4.0}}},
    {2, {{1, 1, 4.0}, {1000, 1, 4.0}, {1, 1000, 4.0}, {1000, 1000, 4.0}}},
};

// Each matrix type after a run of the other one, so that every store of the fill must be made.
TEST(FillMatrices, LeavesThePatternOfTheMatrixType) {
  for (int round = 0; round < 2; ++round) {
    for (const PatternCase& c : PatternCases) {
      SCOPED_TRACE(testing::Message() << "mtype " << c.mtype << ", round " << round);
      bench::RunWorkload(c.mtype, 1);
      for (const Sample& s : c.samples) {
        EXPECT_EQ(Element(A, s.j, s.k), s.value) << "A(" << s.j << ", " << s.k << ")";
      }
      EXPECT_EQ(PatternMismatches(A, c.mtype), 0);
      EXPECT_EQ(std::memcmp(A, C, sizeof A), 0) << "C differs from A";
      int ones = 0;
      for (double b : B) ones += b == 1.0;
      EXPECT_EQ(ones, N);
    }
  }
}

TEST(RunWorkload, NoLoopsMeansNoFill) {
  for (std::int64_t loopCount : {std::int64_t(0), std::int64_t(-3)}) {
    SCOPED_TRACE(loopCount);
    A[0] = 7.0;
    C[N * N - 1] = 7.0;
    B[N - 1] = 7.0;
    const bench::RunFigures figures = bench::RunWorkload(2, loopCount);
    EXPECT_EQ(A[0], 7.0);
    EXPECT_EQ(C[N * N - 1], 7.0);
    EXPECT_EQ(B[N - 1], 7.0);
    EXPECT_EQ(figures.LoopCount, loopCount);
    EXPECT_EQ(figures.Gflop, (1.0e6 * double(loopCount)) / 1.0e9);
    EXPECT_GE(figures.Seconds, 0.0);
  }
  bench::RunWorkload(2, 1);
  EXPECT_EQ(A[0], 4.0);
}

TEST(RunWorkload, ReportsTheMeasuredSecondsAndTheirRate) {
  const bench::RunFigures figures = bench::RunWorkload(1, 3);
  EXPECT_EQ(figures.LoopCount, 3);
  EXPECT_EQ(figures.Gflop, 0.003);
  EXPECT_GE(figures.Seconds, 0.0);
  EXPECT_EQ(figures.Gflops, figures.Gflop / figures.Seconds);
}

// The test's own readings of the processor clock around RunWorkload bracket its two readings:
// the seconds it reports can be no more than the bracket, and since only a call and a return lie
// between the edges of the two, they are most of it. The loop count doubles until the bracket is
// many times the resolution of any system's process accounting (15.6 ms on Windows), so that one
// tick at each edge cannot take 10% of it.
TEST(RunWorkload, TheSecondsAreThoseOfTheFills) {
  constexpr double LongEnough = 0.4;
  for (const std::int64_t mtype : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "mtype " << mtype);
    double bracket = 0.0;
    bench::RunFigures figures;
    for (std::int64_t loopCount = 1; bracket < LongEnough; loopCount *= 2) {
      const double before = runtime::ProcessorSeconds();
      figures = bench::RunWorkload(mtype, loopCount);
      const double after = runtime::ProcessorSeconds();
      bracket = after - before;
      ASSERT_EQ(figures.LoopCount, loopCount);
      ASSERT_LE(figures.Seconds, bracket) << "loop count " << loopCount;
      ASSERT_GE(figures.Seconds, 0.0) << "loop count " << loopCount;
    }
    EXPECT_GE(figures.Seconds, 0.9 * bracket)
        << "loop count " << figures.LoopCount << ", bracket " << bracket << " s";
    EXPECT_EQ(figures.Gflops, figures.Gflop / figures.Seconds);
  }
}

TEST(ComputeRunFigures, MultipliesThenDivides) {
  // 13 tells the stated order from 13 * 0.001 and from 1.0e6 * (13 / 1.0e9).
  const struct {
    std::int64_t loopCount;
    double gflop;
  } cases[] = {{1, 0.001}, {13, 0.013}, {250, 0.25}, {500, 0.5}, {750, 0.75}, {1000, 1.0},
               {1250, 1.25}, {1500, 1.5}, {1750, 1.75}, {2000, 2.0}, {2250, 2.25}, {2500, 2.5},
               {0, 0.0}, {-5, -0.005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loopCount);
    const bench::RunFigures figures = bench::ComputeRunFigures(c.loopCount, 0.5);
    EXPECT_EQ(figures.LoopCount, c.loopCount);
    EXPECT_EQ(figures.Gflop, c.gflop);
    EXPECT_EQ(figures.Seconds, 0.5);
    EXPECT_EQ(figures.Gflops, c.gflop / 0.5);
  }
}

TEST(ComputeRunFigures, NoTimeGivesInfinityUnderTheSystemMode) {
  volatile double noTime = 0.0;
  const runtime::FpMode before = runtime::SetFpMode(runtime::FlushDenormals);
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile double rate = bench::ComputeRunFigures(250, noTime).Gflops;
  volatile double noRate = bench::ComputeRunFigures(0, noTime).Gflops;
  const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID);
  runtime::SetFpMode(before);
  EXPECT_EQ(rate, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(noRate)) << "0 / 0 is a plain division too";
  EXPECT_EQ(raised, FE_DIVBYZERO | FE_INVALID);
}

}  // namespace
