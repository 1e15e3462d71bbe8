// The order of a series: RUN.json's end times, the drift check on series made from a real
// recorded run (tests/report/fixtures/lower-triangular) at the headlines of real runs, and the
// check that two sides were measured in turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "made_folders.hpp"
#include "report/analyse/analysis.hpp"
#include "report/write/chart.hpp"
#include "report/read/folders.hpp"
#include "report/analyse/series_order.hpp"
#include "report/read/run_file.hpp"
#include "report/write/tables.hpp"

namespace {

using report::Report;
using report::RunFolder;

// The headlines of ten real pinned runs of one quiet machine: five one after the other, five more
// an hour later, 35% faster (GFLOPS). Their order within a window was not kept: here the first
// window is in an order without a trend.
const std::vector<double> FirstWindow = {0.659, 0.614, 0.683, 0.649, 0.667};
const std::vector<double> HourLater = {0.845, 0.931, 0.872, 0.903, 0.889};

RunFolder RecordedRun() {
  report::Reading reading;
  report::ReadArguments({std::string(REPORT_FIXTURES) + "/lower-triangular"}, reading);
  EXPECT_EQ(reading.Folders.size(), 1u);
  return reading.Folders.at(0);
}

// The recorded run with every rate scaled so that its headline becomes `headline`, its seconds
// with them, in folder `path`, ended at `ended`.
RunFolder RunAt(const RunFolder& recorded, double headline, const std::string& path,
                double ended) {
  RunFolder run = recorded;
  const double factor = headline / report::Summarize(recorded).Rate.Median;
  for (report::Run& r : run.Runs) {
    r.Rate.Thousandths = std::llround(r.Rate.Thousandths * factor);
    r.Seconds.Thousandths = std::llround(r.Seconds.Thousandths / factor);
  }
  run.Path = path;
  run.Ended = ended;
  return run;
}

// A series in folder `side`: one run per headline, ended at the given times.
void AddSeries(Report& report, const RunFolder& recorded, const std::string& side,
               const std::vector<double>& headlines, const std::vector<double>& ends) {
  for (std::size_t i = 0; i < headlines.size(); ++i)
    report.Folders.push_back(
        RunAt(recorded, headlines[i], side + "/" + std::to_string(i + 1), ends[i]));
}

std::vector<double> Every(double start, double step, std::size_t count) {
  std::vector<double> times;
  for (std::size_t i = 0; i < count; ++i) times.push_back(start + step * i);
  return times;
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SeriesOrder, StepsAndDriftsOnRecordedRuns) {
  const RunFolder recorded = RecordedRun();
  const double t0 = report::UtcSeconds("2026-12-19T01:00:00Z");
  struct Case {
    const char* name;
    std::vector<double> headlines, ends;
    bool trend, step;
    std::size_t stepAfter;
  };
  const std::vector<Case> cases = {
      {"one time window", FirstWindow, Every(t0, 600, 5), false, false, 0},
      {"a second half an hour later and faster", Join(FirstWindow, HourLater),
       Join(Every(t0, 600, 5), Every(t0 + 3600, 600, 5)), true, true, 5},
      // The folders named in another order than the runs ended: the ends decide.
      {"the faster half first by name, last by time", Join(HourLater, FirstWindow),
       Join(Every(t0 + 3600, 600, 5), Every(t0, 600, 5)), true, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report report;
    AddSeries(report, recorded, "turns/A", c.headlines, c.ends);
    report::Analyze(report);
    const std::vector<report::RunOrder> orders = report::OrderSeries(report);
    ASSERT_EQ(orders.size(), 1u);
    const report::RunOrder& one = orders[0];
    EXPECT_TRUE(one.Timed);
    EXPECT_EQ(one.Runs.size(), c.headlines.size());
    for (std::size_t i = 1; i < one.Runs.size(); ++i)
      EXPECT_LT(report.Folders[one.Runs[i - 1]].Ended, report.Folders[one.Runs[i]].Ended);
    EXPECT_TRUE(one.Drift.Checked);
    EXPECT_EQ(one.Drift.Trend, c.trend) << one.Drift.TrendP;
    EXPECT_EQ(one.Drift.Step, c.step) << one.Drift.StepP;
    const std::string sentence = report::DriftSentence(one.Drift);
    if (c.step) {
      EXPECT_EQ(one.Drift.StepAfter, c.stepAfter);
      EXPECT_NEAR(one.Drift.After / one.Drift.Before, 0.889 / 0.659, 0.01);
      // Every order of ten headlines but the two that put the five faster on one side.
      EXPECT_NEAR(one.Drift.StepP, 2.0 / 252, 0.002);
      // The README shows this sentence.
      EXPECT_EQ(sentence,
                "the headlines step up by 34.9% after run 5 of 10 (0.659 to 0.889 GFLOPS, "
                "p 0.0084): the machine changed during the series");
    } else {
      // Five runs: the trend alone, as no order of five is rare enough for the step.
      EXPECT_TRUE(std::isnan(one.Drift.StepP));
      EXPECT_EQ(sentence.rfind("no drift over the 5 runs (trend p ", 0), 0u) << sentence;
      EXPECT_NE(sentence.find(" at 5%; a step is looked for from 10 runs at this level)"),
                std::string::npos)
          << sentence;
    }
  }
}

TEST(SeriesOrder, SidesOfAComparisonInTurns) {
  const RunFolder recorded = RecordedRun();
  const double t0 = report::UtcSeconds("2026-12-19T01:00:00Z");
  struct Case {
    const char* name;
    std::vector<double> baseEnds, otherEnds;
    bool inTurns;
  };
  const std::vector<Case> cases = {
      {"A B A B ...", Every(t0, 1200, 5), Every(t0 + 600, 1200, 5), true},
      {"all of A, then all of B", Every(t0, 600, 5), Every(t0 + 3600, 600, 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report report;
    AddSeries(report, recorded, "turns/A", FirstWindow, c.baseEnds);
    AddSeries(report, recorded, "turns/B", HourLater, c.otherEnds);
    report.BaselineFolders = FirstWindow.size();
    report.BaselinePath = "turns/A";
    report::Analyze(report);
    ASSERT_EQ(report.Comparisons.size(), 1u);
    const std::vector<report::TurnsCheck> turns =
        report::CheckTurns(report, report::OrderSeries(report));
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_TRUE(turns[0].Known);
    EXPECT_EQ(turns[0].InTurns, c.inTurns);
    // Said once, beside the verdict: the comparison's warning, not a line after the run order.
    const std::vector<report::Warning>& warnings = report.Comparisons[0].Warnings;
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const report::Warning& w) {
                              return w.Kind == report::Caution::NotInTurns &&
                                     w.Text.find("every run of turns/A ended before the first of "
                                                 "turns/B") != std::string::npos;
                            }),
              c.inTurns ? 0 : 1);
    EXPECT_EQ(report::SeriesOrderText(report, 0).find("not measured in turns"),
              std::string::npos);
  }
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

TEST(SeriesOrder, TheChartOfSeriesInRunOrder) {
  const RunFolder recorded = RecordedRun();
  const double t0 = report::UtcSeconds("2026-12-19T01:00:00Z");
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "every run has its end" : "no run has its end");
    Report report;
    AddSeries(report, recorded, "turns/A", FirstWindow, Every(t0, 1200, 5));
    AddSeries(report, recorded, "turns/B", HourLater, Every(t0 + 600, 1200, 5));
    if (!timed)
      for (RunFolder& folder : report.Folders) folder.Ended = std::nan("");
    report.BaselineFolders = FirstWindow.size();
    report.BaselinePath = "turns/A";
    report::Analyze(report);
    const std::string svg = report::RenderChart(report);
    const bool ordered = svg.find("in the order the runs ended") != std::string::npos;
    EXPECT_EQ(ordered, timed);
    if (!timed) continue;
    // A point per run and one in the legend for each side, in the side's colour; each side's
    // interval as a band of its colour.
    EXPECT_EQ(Count(svg, "fill=\"#1f5fa8\" fill-opacity=\"0.85\""), 6u);
    EXPECT_EQ(Count(svg, "fill=\"#d95f02\" fill-opacity=\"0.85\""), 6u);
    EXPECT_EQ(Count(svg, "fill=\"#1f5fa8\" fill-opacity=\"0.15\""), 1u);
    EXPECT_EQ(Count(svg, "fill=\"#d95f02\" fill-opacity=\"0.15\""), 1u);
    // Each side by the name it has in every output.
    EXPECT_NE(svg.find("vm (turns/A), 5 runs"), std::string::npos);
    EXPECT_NE(svg.find("vm (turns/B), 5 runs"), std::string::npos);
  }
}

TEST(SeriesOrder, TheRunOrderAxisStaysAtOrAboveZero) {
  // Two runs a side, far apart: each side's t interval reaches far below 0 GFLOPS.
  const RunFolder recorded = RecordedRun();
  const double t0 = report::UtcSeconds("2026-12-19T01:00:00Z");
  Report report;
  AddSeries(report, recorded, "turns/A", {0.030, 0.100}, Every(t0, 1200, 2));
  AddSeries(report, recorded, "turns/B", {0.040, 0.110}, Every(t0 + 600, 1200, 2));
  report.BaselineFolders = 2;
  report.BaselinePath = "turns/A";
  report::Analyze(report);
  ASSERT_EQ(report.SeriesList.size(), 2u);
  ASSERT_LT(report.SeriesList[0].Low, 0);
  const std::string svg = report::RenderChart(report);
  const std::size_t chart = svg.find("in the order the runs ended");
  ASSERT_NE(chart, std::string::npos);
  // The axis's ticks: the lowest is 0, at the frame, where the intervals are cut.
  std::vector<double> ticks;
  const std::string tick = "class=\"tick\">";
  for (std::size_t at = svg.find(tick, chart); at != std::string::npos;
       at = svg.find(tick, at + 1))
    ticks.push_back(std::stod(svg.substr(at + tick.size())));
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_EQ(*std::min_element(ticks.begin(), ticks.end()), 0.0);
  EXPECT_NE(svg.find("beyond-low", chart), std::string::npos);
}

TEST(SeriesOrder, ExactPermutationValues) {
  // Five rising headlines: 2 of the 120 orders are as monotone (tau +1 or -1).
  const report::DriftCheck rising = report::CheckDrift({1, 2, 3, 4, 5}, 0.05);
  EXPECT_DOUBLE_EQ(rising.Tau, 1.0);
  EXPECT_DOUBLE_EQ(rising.TrendP, 2.0 / 120);
  EXPECT_TRUE(rising.Trend);
  // All equal: no order is rarer than another.
  const report::DriftCheck flat = report::CheckDrift(std::vector<double>(10, 2.0), 0.05);
  EXPECT_DOUBLE_EQ(flat.TrendP, 1.0);
  EXPECT_DOUBLE_EQ(flat.StepP, 1.0);
  EXPECT_FALSE(flat.Trend || flat.Step);
  // Four runs are too few at any level, and say so.
  const report::DriftCheck few = report::CheckDrift({1, 2, 3, 9}, 0.05);
  EXPECT_FALSE(few.Checked || few.Trend || few.Step);
  EXPECT_EQ(report::DriftSentence(few), "4 runs: too few to tell a drift (5 or more)");
  // The step's smallest p is that of the headlines in rising order, worked out over every order:
  // 2 / C(2m, m), m half the runs. The step is looked for from the runs where it reaches half
  // the level: 10 at 5%, 8 at 10%, 6 at 20%, 5 at 70%.
  for (std::size_t n = 5; n <= 8; ++n) {
    std::vector<double> rising;
    for (std::size_t i = 0; i < n; ++i) rising.push_back(static_cast<double>(i));
    const double binomial[] = {6, 20, 20, 70};  // C(2m, m) for 5, 6, 7 and 8 runs
    EXPECT_DOUBLE_EQ(report::CheckDrift(rising, 0.9).StepP, 2 / binomial[n - 5]) << n;
    EXPECT_DOUBLE_EQ(report::SmallestStepP(n), 2 / binomial[n - 5]) << n;
  }
  EXPECT_DOUBLE_EQ(report::SmallestStepP(10), 2.0 / 252);
  struct Level {
    double alpha;
    std::size_t from;
  } levels[] = {{0.05, 10}, {0.10, 8}, {0.20, 6}, {0.70, 5}, {1e-9, 0}};
  for (const Level& l : levels) {
    EXPECT_EQ(report::StepRunsFor(l.alpha), l.from) << l.alpha;
    EXPECT_EQ(report::CheckDrift(FirstWindow, l.alpha).StepFrom, l.from) << l.alpha;
  }
  // Beyond 8 runs the orders are drawn from a fixed seed: the same p every time.
  const std::vector<double> twelve = {5, 3, 8, 1, 9, 2, 7, 4, 6, 12, 10, 11};
  EXPECT_EQ(report::CheckDrift(twelve, 0.05).StepP, report::CheckDrift(twelve, 0.05).StepP);
}

// The drift check as first written, pair by pair over the headlines: what the ranked one must
// give, to the last bit, in every order it tries.
report::DriftCheck DriftPairByPair(const std::vector<double>& h, double alpha) {
  auto sign = [](double d) { return (d > 0) - (d < 0); };
  auto kendall = [&](const std::vector<double>& x) {
    long s = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t j = i + 1; j < x.size(); ++j) s += sign(x[j] - x[i]);
    return s;
  };
  auto pettitt = [&](const std::vector<double>& x) {
    long u = 0, best = -1;
    std::size_t at = 0;
    for (std::size_t k = 1; k < x.size(); ++k) {
      for (std::size_t j = 0; j < x.size(); ++j) u += sign(x[j] - x[k - 1]);
      if (std::labs(u) > best) best = std::labs(u), at = k;
    }
    return std::pair<long, std::size_t>(best, at);
  };
  report::DriftCheck d;
  d.Runs = h.size();
  d.Checked = true;
  const long s = kendall(h);
  const auto [k, at] = pettitt(h);
  d.Tau = s / (h.size() * (h.size() - 1) / 2.0);
  d.StepAfter = at;
  std::vector<double> order = h;
  long trending = 0, stepped = 0, orders = 0;
  std::vector<std::size_t> index(h.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  std::mt19937_64 engine(26);
  for (bool more = true; more;) {
    if (h.size() <= 8) {
      for (std::size_t i = 0; i < index.size(); ++i) order[i] = h[index[i]];
      more = std::next_permutation(index.begin(), index.end());
    } else {
      for (std::size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i], order[engine() % (i + 1)]);
      more = orders + 1 < report::DriftPermutations;
    }
    trending += std::labs(kendall(order)) >= std::labs(s);
    stepped += pettitt(order).first >= k;
    ++orders;
  }
  const double extra = h.size() <= 8 ? 0 : 1;
  d.TrendP = (trending + extra) / (orders + extra);
  d.StepP = (stepped + extra) / (orders + extra);
  d.Trend = d.TrendP <= alpha;
  d.Step = d.StepP <= alpha;
  return d;
}

// The check ranks the headlines once and moves the ranks: the same statistics and the same p as
// pair by pair, for series with ties and without, exact (up to 8 runs) and drawn.
// Where the drift test switches to the large-sample approximations, they agree with the
// permutations' p on the series just below the switch: headlines in thousandths (with ties),
// steady, trending and stepping. Kendall's within four standard deviations of the drawn p (20000
// orders) and 0.002 more; Pettitt's is conservative (it never says "step" more often) and at
// most 12% above the drawn p, which the two agree on below 0.5; above, both say nothing. At the
// switch the report takes the approximations, and all equal headlines have p 1.
TEST(SeriesOrder, TheApproximationsAgreeWithThePermutationsWhereTheySwitch) {
  const std::size_t n = report::DriftApproximateFrom - 1;
  made::Normal normal(31);
  struct Case {
    double trend, step;  // over the whole series, in standard deviations of a headline
  } cases[] = {{0, 0}, {0, 0}, {0.25, 0}, {0.4, 0}, {0, 0.18}, {0, 0.25}, {0.1, 0.15}};
  for (const Case& c : cases) {
    std::vector<double> h;
    for (std::size_t i = 0; i < n; ++i)
      h.push_back(std::round(1000 * (1 + 0.05 * (normal() + c.trend * i / n +
                                                 (3 * i > n ? c.step : 0.0)))) /
                  1000);
    const report::DriftCheck drawn = report::CheckDrift(h, 0.05);
    const report::DriftP approximate = report::ApproximateDriftP(h);
    std::printf("trend %.2f, step %.2f: trend p %.4f drawn, %.4f approximated; step p %.4f, "
                "%.4f\n",
                c.trend, c.step, drawn.TrendP, approximate.Trend, drawn.StepP, approximate.Step);
    auto sd = [](double p) { return std::sqrt(p * (1 - p) / report::DriftPermutations); };
    EXPECT_NEAR(approximate.Trend, drawn.TrendP, 4 * sd(drawn.TrendP) + 0.002);
    if (drawn.StepP < 0.5) {
      EXPECT_GE(approximate.Step, drawn.StepP - 4 * sd(drawn.StepP));
      EXPECT_LE(approximate.Step, 1.12 * drawn.StepP + 4 * sd(drawn.StepP));
    } else {
      EXPECT_GT(approximate.Step, 0.5);
    }
    h.push_back(h.back());
    const report::DriftCheck switched = report::CheckDrift(h, 0.05);
    const report::DriftP at = report::ApproximateDriftP(h);
    EXPECT_EQ(switched.TrendP, at.Trend);
    EXPECT_EQ(switched.StepP, at.Step);
  }
  const report::DriftCheck flat =
      report::CheckDrift(std::vector<double>(report::DriftApproximateFrom, 2.0), 0.05);
  EXPECT_EQ(flat.TrendP, 1.0);
  EXPECT_EQ(flat.StepP, 1.0);
}

TEST(SeriesOrder, RankedAsPairByPair) {
  std::mt19937_64 engine(7);
  const std::vector<std::vector<double>> series = {
      FirstWindow, {0.659, 0.614, 0.683, 0.649, 0.667, 0.845, 0.931, 0.872, 0.903, 0.889},
      {1, 1, 2, 2, 2, 3, 1}, {4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4}, {3, 1, 2, 5, 4, 9, 8, 6}};
  std::vector<std::vector<double>> cases = series;
  for (std::size_t n : {9u, 13u, 30u}) {
    std::vector<double> h;
    // Printed thousandths of a few levels: many ties, as real headlines have.
    for (std::size_t i = 0; i < n; ++i)
      h.push_back(0.6 + 0.001 * static_cast<double>(engine() % 6) + (i > n / 2 ? 0.003 : 0));
    cases.push_back(h);
  }
  // At a level where the step is looked for from 5 runs, as the pairs do.
  for (const std::vector<double>& h : cases) {
    SCOPED_TRACE(::testing::PrintToString(h));
    const report::DriftCheck ranked = report::CheckDrift(h, 0.9), pairs = DriftPairByPair(h, 0.9);
    EXPECT_EQ(ranked.Tau, pairs.Tau);
    EXPECT_EQ(ranked.StepAfter, pairs.StepAfter);
    EXPECT_EQ(ranked.TrendP, pairs.TrendP);
    EXPECT_EQ(ranked.StepP, pairs.StepP);
  }
  // Not every case reads alike: a step is found in some.
  EXPECT_TRUE(report::CheckDrift(cases[1], 0.05).Step);
  EXPECT_FALSE(report::CheckDrift(cases[0], 0.05).Step);
}

TEST(SeriesOrder, TrendAndStepShareTheLevelByHolmsRule) {
  // Series of 8 with a small step, at a level of 20% (the step looked for from 6 runs): the
  // smaller p is called against half the level, the other then against the whole of it;
  // neither alone at the level. Some of them call one of the two alone, some both, some
  // neither with both p at or below the level (which each at the level would have called).
  constexpr double Alpha = 0.2;
  std::mt19937_64 engine(11);
  int one = 0, both = 0, spared = 0;
  for (int rep = 0; rep < 400; ++rep) {
    std::vector<double> h;
    for (int i = 0; i < 8; ++i)
      h.push_back(1 + (i >= 4 ? 0.004 : 0) + 0.01 * static_cast<double>(engine() % 1000) / 1000);
    const report::DriftCheck d = report::CheckDrift(h, Alpha);
    const double low = std::min(d.TrendP, d.StepP), high = std::max(d.TrendP, d.StepP);
    const bool first = low <= Alpha / 2, second = first && high <= Alpha;
    EXPECT_EQ(d.Trend, d.TrendP == low ? first : second) << d.TrendP << " " << d.StepP;
    EXPECT_EQ(d.Step, d.StepP == low ? first : second) << d.TrendP << " " << d.StepP;
    one += d.Trend != d.Step;
    both += d.Trend && d.Step;
    spared += !d.Trend && !d.Step && high <= Alpha;
  }
  EXPECT_GT(one, 0);
  EXPECT_GT(both, 0);
  EXPECT_GT(spared, 0);
}

TEST(SeriesOrder, MeasuredInTurns) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<double> a, b;
    bool inTurns;
  };
  const std::vector<Case> cases = {
      {"A B A B", {1, 3}, {2, 4}, true},
      {"A A B B", {1, 2}, {3, 4}, false},
      {"B B A A", {3, 4}, {1, 2}, false},
      {"A B B A", {1, 4}, {2, 3}, true},
      {"one run a side", {1}, {2}, false},
      {"a run without its end", {1, nan}, {2, 4}, false},
      {"a side without runs", {}, {2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report::MeasuredInTurns(c.a, c.b), c.inTurns);
    EXPECT_EQ(report::MeasuredInTurns(c.b, c.a), c.inTurns);
  }
}

TEST(SeriesOrder, RunFile) {
  EXPECT_DOUBLE_EQ(report::UtcSeconds("1970-01-01T00:00:00Z"), 0);
  EXPECT_DOUBLE_EQ(report::UtcSeconds("2026-12-19T03:05:46.677Z"), 1797649546.677);
  EXPECT_DOUBLE_EQ(report::UtcSeconds("2000-03-01T00:00:00Z"), 951868800);
  for (const char* bad : {"2026-12-19 03:05:46Z", "2026-12-19T03:05:46", "2026-13-01T00:00:00Z",
                          "2026-12-19T03:05:46.5+01:00", "", "yesterday"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(std::isnan(report::UtcSeconds(bad)));
  }
  struct Case {
    const char* text;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{R"({"ended": "2026-12-19T03:05:46.677Z"})", true},
                                         {R"({"ended": "2026-12-19T03:05:46Z", "side": "B"})", true},
                                         {R"({"started": "2026-12-19T03:05:46Z"})", false},
                                         {R"({"ended": 1797649546})", false},
                                         {R"(["2026-12-19T03:05:46Z"])", false},
                                         {"{", false}}) {
    SCOPED_TRACE(c.text);
    RunFolder folder;
    EXPECT_EQ(report::ReadRunFile(c.text, folder).empty(), c.accepted);
    EXPECT_EQ(!std::isnan(folder.Ended), c.accepted);
  }
}

TEST(SeriesOrder, TheRunsConditions) {
  // What RUN.json records when the run starts, each key optional; null is "not known" for the
  // load and the processors, "none" for the governor and the huge pages. A key of the wrong kind
  // is named.
  const std::string ended = R"("ended": "2026-12-19T03:05:46Z")";
  RunFolder all;
  ASSERT_EQ(report::ReadRunFile("{" + ended + R"(, "load_average": 0.25, "affinity": [2, 3],
      "governor": "performance", "huge_pages": "never", "schedule": "complete"})", all), "");
  EXPECT_EQ(all.Conditions.LoadAverage, 0.25);
  EXPECT_EQ(all.Conditions.Affinity, (std::vector<int>{2, 3}));
  EXPECT_EQ(all.Conditions.Governor, "performance");
  EXPECT_EQ(all.Conditions.HugePages, "never");
  EXPECT_EQ(all.Conditions.Schedule, "complete");
  RunFolder nulls;
  ASSERT_EQ(report::ReadRunFile("{" + ended + R"(, "load_average": null, "affinity": null,
      "governor": null, "huge_pages": null})", nulls), "");
  EXPECT_TRUE(std::isnan(nulls.Conditions.LoadAverage));
  EXPECT_TRUE(nulls.Conditions.Affinity.empty());
  EXPECT_EQ(nulls.Conditions.Governor, "");
  EXPECT_EQ(nulls.Conditions.HugePages, "");
  RunFolder none;
  ASSERT_EQ(report::ReadRunFile("{" + ended + "}", none), "");
  EXPECT_FALSE(none.Conditions.Governor.has_value() || none.Conditions.HugePages.has_value());
  // As the detail of a folder shows them.
  EXPECT_EQ(report::ConditionsLine(all.Conditions),
            "load average 0.25 at its start, allowed processors 2-3, governor performance, "
            "transparent huge pages never, schedule complete");
  all.Conditions.Affinity = {7, 0, 1, 2, 5};
  EXPECT_NE(report::ConditionsLine(all.Conditions).find("processors 0-2, 5, 7,"),
            std::string::npos);
  all.Conditions.Affinity = {3};
  EXPECT_NE(report::ConditionsLine(all.Conditions).find(", pinned to processor 3,"),
            std::string::npos);
  EXPECT_EQ(report::ConditionsLine(nulls.Conditions),
            "no frequency governor, transparent huge pages none");
  EXPECT_EQ(report::ConditionsLine(none.Conditions), "");
  const char* const load = R"(RUN.json: "load_average" is not a number of 0 or more, or null)";
  const char* const cpus = R"(RUN.json: "affinity" is not a list of processor numbers, or null)";
  struct Bad {
    const char* member;
    const char* message;
  } bad[] = {
      {R"("load_average": "low")", load},
      {R"("load_average": -1)", load},
      {R"("affinity": [1.5])", cpus},
      {R"("affinity": [])", cpus},
      {R"("affinity": 3)", cpus},
      {R"("governor": 1)", R"(RUN.json: "governor" is not a name or null)"},
      {R"("huge_pages": ["always"])", R"(RUN.json: "huge_pages" is not a name or null)"},
      {R"("schedule": null)", R"(RUN.json: "schedule" is not a name)"},
  };
  for (const Bad& b : bad) {
    RunFolder folder;
    EXPECT_EQ(report::ReadRunFile("{" + ended + ", " + b.member + "}", folder), b.message);
  }
}

}  // namespace
