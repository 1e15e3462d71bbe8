// The answer that leads the text and the Markdown: each finding of a comparison in its one line,
// the sides named by their one name, and its warnings under it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/write/tables.hpp"

namespace {

// Two series, A (the baseline) and B, of `a` and `b` runs on the one machine "vm", and their one
// comparison.
report::Report TwoSides(std::size_t a, std::size_t b) {
  // Folders 0 to a - 1 belong to A and the rest to B, so with a = 4 and b = 6, A holds 0 to 3 and
  // B 4 to 9. The last folder is therefore a run of B whenever b is at least 1.
  report::Report report;
  report.Folders.resize(a + b);
  for (report::RunFolder& f : report.Folders) f.Name = "vm", f.Mtype = 1;
  report.SeriesList.resize(2);
  for (std::size_t i = 0; i < a + b; ++i) {
    report::Series& s = report.SeriesList[i < a ? 0 : 1];
    s.Folders.push_back(i);
    // The same headline for every run: the tests set the finding and its interval by hand, so
    // these values only have to be there.
    s.Headlines.push_back(0.6);
  }
  report.SeriesList[0].Name.assign(1, 'A');
  report.SeriesList[1].Name.assign(1, 'B');
  // No plan of runs by default; a case that needs one sets it on the baseline afterwards.
  report.SeriesList[0].RunsFor = report.SeriesList[1].RunsFor = {0, 0, 0};
  report.Baseline = 0;
  report.SeriesOrder = {0, 1};
  report.SeriesFleet.resize(2);
  report.Orders.resize(2);
  report.Comparisons.resize(1);
  // An index into SeriesList: B, set against the baseline at 0.
  report.Comparisons[0].Other = 1;
  return report;
}

struct Case {
  const char* what;
  report::Finding finding;
  double ratio, low, high;
  std::size_t a, b;
  // Both choose the closing advice. For a difference not significant, a runsFor5 of 12 gives
  // "about 12 a side", 10000 "more than 10000" and 0 the hint at a series of 3 runs. For one run
  // on a side, runsNeeded does the same: 21 gives "about 21 runs", 0 the hint.
  int runsFor5, runsNeeded;
  const char* line;
};

TEST(Answer, EachFindingInItsLine) {
  using report::Finding;
  // Marks a ratio or limit that a finding lacks. A finding without an interval can still have a
  // ratio, which its line then gives.
  const double nan = NAN;
  // Limits are ratios of B to A, shown as a change where nothing is significant: 0.71 reads -29%
  // and 1.41 reads +41%. For a slower B the limits also change places: the low one, 1/1.16, is
  // printed as the upper 1.16.
  const Case cases[] = {
      {"faster", Finding::Faster, 1.36, 1.28, 1.44, 5, 5, 0, 0,
       "B is 1.36x faster than A (95% interval 1.28 to 1.44, 5 runs a side)"},
      // Slower: the factor and its interval inverted.
      {"slower", Finding::Slower, 1 / 1.10, 1 / 1.16, 1 / 1.05, 5, 5, 0, 0,
       "B is 1.10x slower than A (95% interval 1.05 to 1.16, 5 runs a side)"},
      {"not significant", Finding::NoDifference, 1.05, 0.71, 1.41, 5, 5, 12, 0,
       "B against A: not significant (could be -29% to +41%; 5 runs a side; about 12 a side "
       "would tell 5%)"},
      // Below 10% a decimal; sides of other sizes named each.
      {"not significant, close", Finding::NoDifference, 1.001, 0.996, 1.006, 4, 6, 0, 0,
       "B against A: not significant (could be -0.4% to +0.6%; 6 runs of B, 4 of A; a series of "
       "3 runs or more tells the runs needed)"},
      {"not significant, beyond any plan", Finding::NoDifference, 1, 0.5, 1.5, 3, 3, 10000, 0,
       "B against A: not significant (could be -50% to +50%; 3 runs a side; more than 10000 a "
       "side would tell 5%)"},
      {"one run", Finding::OneRun, 0.912, nan, nan, 3, 1, 0, 21,
       "B against A: no interval (one run on a side; ratio 0.91; about 21 runs a side would tell "
       "it)"},
      {"one run a side", Finding::OneRun, 0.912, nan, nan, 1, 1, 0, 0,
       "B against A: no interval (one run on a side; ratio 0.91; a series of 3 runs or more "
       "tells the runs needed)"},
      {"no interval", Finding::NoInterval, 2.5, nan, nan, 2, 2, 0, 0,
       "B against A: no interval (the runs bound none; ratio 2.50, 2 runs a side)"},
      {"unresolved", Finding::Unresolved, 0.959, nan, nan, 3, 3, 0, 0,
       "B against A: no interval (the headlines of A agree to within their resolution; ratio "
       "0.96, 3 runs a side)"},
      {"no headline", Finding::NoHeadline, nan, nan, nan, 2, 2, 0, 0,
       "B against A: nothing to compare (B has no run of 250 loops or more)"},
      {"other matrix", Finding::OtherMatrix, nan, nan, nan, 1, 1, 0, 0,
       "B against A: not compared (another matrix: B fills the dense one, A the lower "
       "triangular)"},
      {"other schedule", Finding::OtherSchedule, nan, nan, nan, 3, 3, 0, 0,
       "B against A: not compared (another schedule: B ran short, A complete)"},
  };
  for (const Case& c : cases) {
    // A new report for each case, since some cases clear headlines or change a folder and must not
    // touch the next.
    report::Report report = TwoSides(c.a, c.b);
    report::Comparison& comparison = report.Comparisons[0];
    comparison.Result = c.finding;
    comparison.Interval = {c.ratio, c.low, c.high, 4};
    comparison.RunsNeeded = c.runsNeeded;
    report.SeriesList[0].RunsFor[2] = c.runsFor5;
    // Set on A, the side that the expected line names.
    report.SeriesList[0].Unresolved = c.finding == Finding::Unresolved;
    if (c.finding == Finding::NoHeadline) report.SeriesList[1].Headlines.clear();
    // The last folder is B's, so B alone changes its matrix and A keeps type 1.
    if (c.finding == Finding::OtherMatrix) report.Folders.back().Mtype = 2;
    if (c.finding == Finding::OtherSchedule) report.SeriesList[1].Schedule = "short";
    EXPECT_EQ(report::VerdictLine(report, comparison), c.line) << c.what;
    const std::vector<report::AnswerLine> answer = report::AnswerLines(report);
    // Stops here on a wrong count, as the next line reads the first element.
    ASSERT_EQ(answer.size(), 1u) << c.what;
    EXPECT_EQ(answer[0].Text, c.line) << c.what;
  }
}

TEST(Answer, WarningsUnderTheirVerdictInTheirOrder) {
  report::Report report = TwoSides(5, 5);
  report::Comparison& c = report.Comparisons[0];
  c.Result = report::Finding::Faster;
  c.Interval = {1.36, 1.28, 1.44, 8};
  c.Warnings = {{report::Caution::NotInTurns, "not measured in turns: every run of A ended "
                                              "before the first of B"},
                {report::Caution::Drift, "B drifts up over its 5 runs"}};
  const std::vector<report::AnswerLine> answer = report::AnswerLines(report);
  ASSERT_EQ(answer.size(), 1u);
  // Comparing whole vectors checks the order and the number of the warnings as well as their
  // texts.
  EXPECT_EQ(answer[0].Warnings,
            (std::vector<std::string>{c.Warnings[0].Text, c.Warnings[1].Text}));
  // The same warnings as one string, with the separator only between them.
  EXPECT_EQ(report::WarningsText(c), c.Warnings[0].Text + "; " + c.Warnings[1].Text);
}

}  // namespace
