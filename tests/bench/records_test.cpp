// The seven record groups through real units: the console (standard output redirected to a
// file), OUTPUT.DAT and PLOT_DATA.DAT, compared byte for byte.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "bench/records.hpp"
#include "bench/workload.hpp"
#include "editing_capture.hpp"

namespace {

using capture::Lines;

// Each test sets up figures or matrix elements, calls the record routines in the order a run
// would, then calls Finish and compares what reached the console, OUTPUT.DAT and PLOT_DATA.DAT.
// Expected text is written out by hand, with a blank record before each text record, so spacing
// and number editing are checked as well as wording. The matrices are globals that keep their
// values from test to test, so a test that calls MatrixSample first sets all five elements it
// prints.
constexpr double Infinity = std::numeric_limits<double>::infinity();
const std::string StarRow = " " + std::string(94, '*');

// The five elements that MatrixSample reads, as the last fill of a run leaves them.
void SetSampleElements(double a11, double b1, double c11, double a1000, double c1000) {
  bench::A[0] = a11;
  bench::B[0] = b1;
  bench::C[0] = c11;
  // The last element of the first MatrixOrder elements, not of the whole array. B has no second
  // element here because both sample lines print B[0].
  bench::A[bench::MatrixOrder - 1] = a1000;
  bench::C[bench::MatrixOrder - 1] = c1000;
}

using ReportGroups = capture::ReportFiles;

TEST_F(ReportGroups, TheWorkedExampleOfOneDenseRun) {
  SetSampleElements(4.0, 1.0, 4.0, 4.0, 4.0);
  // In order: loop count, GFLOP, seconds, GFLOPS. The rate is passed in ready made, here 0.25 /
  // 0.5 = 0.5.
  const bench::RunFigures figures{250, 0.25, 0.5, 0.5};
  bench::RunHeader(figures.LoopCount);
  bench::MatrixSample(2);
  bench::RunTotals(figures);
  bench::PlotLine(figures);
  Finish();
  const std::string expected = Lines({
      " ",
      StarRow,
      " ",
      " NUMBEER OF TEST LOOPS; 250",
      " ",
      " DENSE MATRIX",
      " ",
      " A = 4.00 B = 1.00 C = 4.00",
      " ",
      " A = 4.00 B = 1.00 C = 4.00",
      " ",
      " TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): .250",
      " ",
      " TOTAL CPU TIME (SECONDS); .500",
      " ",
      " FLOATING POINT OPS PER SEC (GFLOPS); .500",
  });
  EXPECT_EQ(console, expected);
  EXPECT_EQ(output, expected);
  // The plot record has no blank record before it and holds just the loop count, one blank and the
  // rate.
  EXPECT_EQ(plot, "250 .500\r\n");
}

TEST_F(ReportGroups, TheStarRowIsABlankAndNinetyFourAsterisks) {
  bench::RunHeader(1);
  Finish();
  // Guards the expected text itself: one blank plus 94 asterisks makes 95 characters.
  ASSERT_EQ(StarRow.size(), 95u);
  EXPECT_EQ(console, Lines({" ", StarRow, " ", " NUMBEER OF TEST LOOPS; 1"}));
  EXPECT_EQ(output, console);
  EXPECT_EQ(plot, "");
}

struct SampleCase {
  std::int64_t mtype;
  double a11, b1, c11, a1000, c1000;
  const char* heading;
  const char* first;
  const char* second;
};

TEST_F(ReportGroups, SampleLinesOfBothMatrixTypes) {
  const SampleCase cases[] = {
      {1, 0.0, 1.0, 0.0, 4.0, 4.0, " LOWER TRIANGULAR MATRIX", " A = .00 B = 1.00 C = .00",
       " A = 4.00 B = 1.00 C = 4.00"},
      {2, 4.0, 1.0, 4.0, 4.0, 4.0, " DENSE MATRIX", " A = 4.00 B = 1.00 C = 4.00",
       " A = 4.00 B = 1.00 C = 4.00"},
  };
  for (const SampleCase& c : cases) {
    // Must come before MatrixSample in each pass, since the second case would otherwise print the
    // zeros of the first. Both cases go into the same files, so the expected text is joined in the
    // same order.
    SetSampleElements(c.a11, c.b1, c.c11, c.a1000, c.c1000);
    bench::MatrixSample(c.mtype);
  }
  Finish();
  std::string expected;
  for (const SampleCase& c : cases) {
    // The heading on both, then the two sample lines on both.
    expected += Lines({" ", c.heading, " ", c.first, " ", c.second});
  }
  EXPECT_EQ(console, expected);
  EXPECT_EQ(output, expected);
  EXPECT_EQ(plot, "");
}

TEST_F(ReportGroups, SampleLinesReadTheElementsTheyName) {
  // Distinct values show which element lands in which field.
  SetSampleElements(0.5, 2.5, 12.3456, 999.5, 0.001);
  // Three significant digits are kept: 12.3456 prints as 12.3, and 999.5 rounds up to 1000. while
  // staying in fixed form. The small 0.001 changes to exponent form, .100E-02.
  bench::MatrixSample(2);
  Finish();
  EXPECT_EQ(console, Lines({" ", " DENSE MATRIX", " ", " A = .500 B = 2.50 C = 12.3", " ",
                            " A = 1000. B = 2.50 C = .100E-02"}));
  EXPECT_EQ(output, console);
}

TEST_F(ReportGroups, ARunWithoutProcessorTimePrintsInf) {
  // Zero seconds goes with an infinite rate, which must print as Inf in both the totals and the
  // plot line, while the time still prints as .000.
  const bench::RunFigures figures{1, 0.001, 0.0, Infinity};
  bench::RunTotals(figures);
  bench::PlotLine(figures);
  Finish();
  const std::string expected = Lines({
      " ",
      " TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): .001",
      " ",
      " TOTAL CPU TIME (SECONDS); .000",
      " ",
      " FLOATING POINT OPS PER SEC (GFLOPS); Inf",
  });
  EXPECT_EQ(console, expected);
  EXPECT_EQ(output, expected);
  EXPECT_EQ(plot, "1 Inf\r\n");
}

struct FiguresCase {
  bench::RunFigures figures;
  const char* gflop;
  const char* seconds;
  const char* gflops;
};

TEST_F(ReportGroups, TotalsAndPlotLinesOfSeveralRuns) {
  // The values pin the rounding to three decimals. 0.0625 lies exactly halfway and goes to the
  // even digit, .062, where rounding halves up would give .063; 0.015625 is past halfway and gives
  // .016. Values below one have no zero before the period.
  const FiguresCase cases[] = {
      {{2500, 2.5, 1.25, 2.0}, "2.500", "1.250", "2.000"},
      {{500, 0.5, 0.015625, 32.0}, ".500", ".016", "32.000"},
      {{750, 0.75, 0.0625, 12.0}, ".750", ".062", "12.000"},
      {{1000, 1.0, 3.0, 1.0 / 3.0}, "1.000", "3.000", ".333"},
  };
  std::string expected;
  std::string expectedPlot;
  for (const FiguresCase& c : cases) {
    bench::RunTotals(c.figures);
    bench::PlotLine(c.figures);
    expected += Lines({" ", std::string(" TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): ") + c.gflop,
                       " ", std::string(" TOTAL CPU TIME (SECONDS); ") + c.seconds, " ",
                       std::string(" FLOATING POINT OPS PER SEC (GFLOPS); ") + c.gflops});
    expectedPlot += std::to_string(c.figures.LoopCount) + " " + c.gflops + "\r\n";
  }
  Finish();
  EXPECT_EQ(console, expected);
  EXPECT_EQ(output, expected);
  EXPECT_EQ(plot, expectedPlot);
}

TEST_F(ReportGroups, BannersOfTheStartAndTheEnd) {
  bench::StartBanner();
  bench::RunHeader(2500);
  // The star row before the closing text belongs to this banner; the start banner has none.
  bench::EndBanner();
  Finish();
  const std::string expected = Lines({
      " ", " MALVORINE IS RUNNING...",
      " ", StarRow, " ", " NUMBEER OF TEST LOOPS; 2500",
      " ", StarRow, " ", " MALVORINE HAS FINISHED RUNNING",
  });
  EXPECT_EQ(console, expected);
  EXPECT_EQ(output, expected);
  EXPECT_EQ(plot, "");
}

TEST_F(ReportGroups, ParameterErrorsOfBothVariants) {
  bench::StartBanner();
  // The call returns after writing its message, so both variants can be checked in one set of
  // files.
  bench::ParameterError(bench::Parameter::MTYPE);
  bench::ParameterError(bench::Parameter::DINFO);
  Finish();
  const std::string mtype = " *** PROGRAM STOPPED; INVALID ENTRY FOR MTYPE ***";
  const std::string dinfo = " *** PROGRAM STOPPED; INVALID ENTRY FOR DINFO ***";
  ASSERT_EQ(mtype.size(), 49u);
  ASSERT_EQ(dinfo.size(), 49u);
  const std::string expected = Lines({" ", " MALVORINE IS RUNNING...", " ", mtype, " ", dinfo});
  EXPECT_EQ(console, expected);
  EXPECT_EQ(output, expected);
  EXPECT_EQ(plot, "");
}

}  // namespace
