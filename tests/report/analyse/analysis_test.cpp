// The analysis on folders made to show one thing each: the figures from the seconds, stability's
// limits from both sides, the series' figures and their resolution, the comparison's verdicts,
// the runs a side, the advice, the machines' identity and the fleet's outliers; Student's t
// against its published table, Fieller's interval by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "made_folders.hpp"
#include "report/analyse/analysis.hpp"
#include "report/analyse/statistics.hpp"
#include "report/machine_file.hpp"
#include "report/write/tables.hpp"

namespace {

using made::Exact;
using made::Folder;
using report::RunFolder;

// The place of run i within its pass's ten headline runs (0 to 9), -1 for the 1-loop run.
int Place(int i) { return i % report::RunsPerPass - 1; }

bool Has(const report::Summary& s, report::Instability kind) {
  for (const report::StabilityReason& r : s.Reasons)
    if (r.Kind == kind) return true;
  return false;
}

TEST(Summary, HeadlineLeavesOutTheOneLoopRuns) {
  // 1-loop runs at 0.900, every other run 0.400 but one of 0.500: one extreme is no disturbance.
  // Every rate there is exact in thousandths of a second but the 1-loop runs': .001 seconds, so
  // 1.000 GFLOPS from their seconds.
  RunFolder folder = Folder([](int i) -> std::int64_t {
    if (i % 11 == 0) return 900;
    return i == 30 ? 500 : 400;
  });
  const report::Summary s = report::Summarize(folder);
  EXPECT_EQ(s.Rate.Count, 50);
  EXPECT_DOUBLE_EQ(s.Rate.Median, 0.4);
  EXPECT_DOUBLE_EQ(s.Rate.Max, 0.5);
  // 250 loops at 0.400 GFLOPS print .625 seconds: 0.625e9 / (250 x 2,001,000) ns per store.
  EXPECT_NEAR(s.NsPerStore.Max, 0.625e9 / (250.0 * 2001000), 1e-12);
  EXPECT_EQ(s.FarOut, 1);
  EXPECT_TRUE(s.Stable);
  ASSERT_EQ(s.LoopCounts.size(), 11u);
  EXPECT_DOUBLE_EQ(s.LoopCounts[0].Median, 1.0);
  EXPECT_EQ(s.LoopCounts[0].Runs, 5);
}

TEST(Summary, EveryFigureFromTheSecondsNotThePrintedRate) {
  // Two processes of a slow machine whose runs spread 11% (.0745 to .0835 GFLOPS), whose printed
  // rates have one median, .079; from their seconds, headlines .0002 apart, and an interval
  // between them. The printed rates play no part: the same runs with every printed rate changed
  // give the same figures.
  const double offsets[] = {-4.5, -3, -1.5, -0.3, -0.1, 0.1, 0.3, 1.5, 3, 4.5};
  std::vector<RunFolder> folders;
  for (double shift : {0.0, 0.0002}) {
    folders.push_back(
        Folder([&](int i) { return 0.079 + 0.001 * offsets[(i * 7) % 10] + shift; }));
    folders.back().Node = "vm";
    std::vector<double> printed;
    for (const report::Run& run : folders.back().Runs)
      if (run.LoopCount >= report::HeadlineLoops) printed.push_back(report::ToDouble(run.Rate));
    EXPECT_DOUBLE_EQ(made::MedianOf(printed), 0.079);
  }
  EXPECT_GT(made::Headline(folders[1]) - made::Headline(folders[0]), 0.00015);
  for (const RunFolder& folder : folders) {
    RunFolder misprinted = folder;
    for (report::Run& run : misprinted.Runs) run.Rate = {777, false};
    const report::Summary s = report::Summarize(folder), t = report::Summarize(misprinted);
    EXPECT_EQ(s.Rate.Median, made::Headline(folder));
    EXPECT_EQ(report::PrintNumber(s.Rate.Median), "0.079");
    EXPECT_EQ(t.Rate.Median, s.Rate.Median);
    EXPECT_EQ(t.Rate.Mad, s.Rate.Mad);
    EXPECT_EQ(t.PassMedians, s.PassMedians);
    EXPECT_EQ(t.StepP, s.StepP);
    for (std::size_t k = 0; k < s.LoopCounts.size(); ++k)
      EXPECT_EQ(t.LoopCounts[k].Median, s.LoopCounts[k].Median);
    // The resolution: what a thousandth of a second changes a headline run's rate by, as a
    // median over them.
    std::vector<double> steps;
    for (const report::Run& run : folder.Runs)
      if (run.LoopCount >= report::HeadlineLoops)
        steps.push_back(made::Rate(run) / static_cast<double>(run.Seconds.Thousandths));
    EXPECT_DOUBLE_EQ(s.Resolution, made::MedianOf(steps));
  }
  report::Report r;
  r.Folders = folders;
  report::Analyze(r);
  const report::Series& series = r.SeriesList.at(0);
  ASSERT_EQ(series.Headlines.size(), 2u);
  EXPECT_FALSE(series.Unresolved);
  EXPECT_LT(series.Low, series.Figure - 0.0001);
  EXPECT_GT(series.High, series.Figure + 0.0001);
}

TEST(Summary, RatesByLoopCountWhateverTheRunsOrder) {
  // A rate of its own for each run; the same runs reversed are out of the schedule's order, and
  // a run short (an interrupted run) leaves its count one run fewer.
  const RunFolder folder = Folder([](int i) -> std::int64_t { return 300 + (37 * i) % 101; });
  RunFolder reversed = folder, cut = folder;
  std::reverse(reversed.Runs.begin(), reversed.Runs.end());
  cut.Runs.resize(report::ScheduleRuns - 9);  // the 250-loop run of pass 5 is the last
  const RunFolder* const folders[] = {&folder, &reversed, &cut};
  for (const RunFolder* f : folders) {
    const report::Summary s = report::Summarize(*f);
    ASSERT_EQ(s.LoopCounts.size(), 11u);
    for (int k = 0; k < report::RunsPerPass; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(s.LoopCounts[k].LoopCount, report::ScheduledLoopCount(k));
      const bool shorter = f == &cut && k > 1;
      EXPECT_EQ(s.LoopCounts[k].Runs, shorter ? 4 : 5);
      // The median of the count's rates, at places k, k + 11, ... of the schedule.
      std::vector<double> rates;
      for (int i = k; i < report::ScheduleRuns - (shorter ? 11 : 0); i += report::RunsPerPass)
        rates.push_back(made::Rate(folder.Runs[static_cast<std::size_t>(i)]));
      EXPECT_DOUBLE_EQ(s.LoopCounts[k].Median, made::MedianOf(rates));
    }
  }
}

TEST(Stability, RunsFarOutFromBothSidesOfEachLimit) {
  // Each pass: five runs at 0.390 and five at 0.410 (median 0.400, MAD 0.010), but `far` runs
  // (one in each of passes 1, 3 and 5) at `rate`, all exact. Robust z 0.6745 d / 0.010 passes
  // 3.5 between d = 0.051 (3.44) and 0.052 (3.51), above and below; FarOutRuns (3) such runs
  // make a disturbance, 2 do not.
  struct Case {
    int far;
    std::int64_t rate;
    bool stable;
  } cases[] = {{3, 451, true}, {3, 452, false}, {2, 452, true}, {3, 348, false},
               {3, 349, true}};
  for (const Case& c : cases) {
    RunFolder folder = Exact([&](int i) -> std::int64_t {
      const int place = Place(i), pass = i / 11;
      if (place < 0) return 100;
      // A run above replaces one at 0.410, a run below one at 0.390: the median stays.
      if (place == (c.rate > 400 ? 9 : 8) && pass % 2 == 0 && pass / 2 < c.far) return c.rate;
      return place % 2 ? 410 : 390;
    });
    const report::Summary s = report::Summarize(folder);
    EXPECT_DOUBLE_EQ(s.Rate.Median, 0.4);
    EXPECT_NEAR(s.Rate.Mad, 0.010, 1e-12);
    EXPECT_EQ(s.Stable, c.stable) << c.far << " runs at " << c.rate;
    EXPECT_EQ(Has(s, report::Instability::FarOutRuns), !c.stable);
  }
}

TEST(Stability, StepsBetweenPassesFromBothSidesOfTheLimit) {
  // Passes 1 and 2 around `low`, passes 3 to 5 around `high`, each run `spread` thousandths
  // either side of it, alternating along the pass as every pass alternates: each loop count's
  // runs differ by the passes' step alone, which their spread cannot explain (p about 0). A step
  // beyond 5.0% is then a change of the machine, and one below it is not.
  struct Case {
    std::int64_t low, high, spread;
    bool stable;
  } cases[] = {{400, 419, 10, true},   // 4.75%
               {400, 421, 10, false},  // 5.25%
               {421, 401, 10, true},   // 4.75% down
               {420, 398, 10, false},  // 5.24% down
               {40, 44, 1, false},     // 10% on a slow machine: its seconds tell it
               {40, 41, 1, true}};     // 2.5%
  for (const Case& c : cases) {
    RunFolder folder = Folder([&](int i) -> std::int64_t {
      const std::int64_t centre = i / 11 < 2 ? c.low : c.high;
      return centre + (Place(i) % 2 ? c.spread : -c.spread);
    });
    const report::Summary s = report::Summarize(folder);
    EXPECT_LT(s.StepP, 1e-6);
    EXPECT_EQ(s.Stable, c.stable) << c.low << " to " << c.high;
    EXPECT_EQ(Has(s, report::Instability::StepBetweenPasses), !c.stable);
    EXPECT_EQ(s.FarOut, 0);
  }
}

TEST(Stability, AStepCountsOnlyBeyondWhatTheRunsSpreadExplains) {
  // The same 8% step after pass 2, each run off its pass's centre by a deviation of its own, of
  // at most `spread` (a fraction): a spread of 30% explains the step, one of 3% does not. The
  // reason is each step beyond 5.0% when the passes' p is at most StepLevel.
  for (double spread : {0.30, 0.03}) {
    RunFolder folder = Folder([&](int i) {
      const double centre = i / 11 < 2 ? 0.400 : 0.432;
      return centre * (1 + spread * (((i * 7919) % 13) - 6) / 6.0);
    });
    const report::Summary s = report::Summarize(folder);
    SCOPED_TRACE(spread);
    EXPECT_EQ(s.StepP <= report::StepLevel, spread < 0.1) << s.StepP;
    std::vector<int> stepped;
    for (int pass = 2; pass <= report::Passes; ++pass) {
      std::vector<double> before, after;
      for (const report::Run& run : folder.Runs)
        if (run.LoopCount >= report::HeadlineLoops) {
          if (run.Pass == pass - 1) before.push_back(made::Rate(run));
          if (run.Pass == pass) after.push_back(made::Rate(run));
        }
      const double step = made::MedianOf(after) / made::MedianOf(before) - 1;
      if (std::fabs(step) > report::StepLimit && s.StepP <= report::StepLevel)
        stepped.push_back(pass);
    }
    std::vector<int> reasons;
    for (const report::StabilityReason& r : s.Reasons)
      if (r.Kind == report::Instability::StepBetweenPasses) reasons.push_back(r.Count);
    EXPECT_EQ(reasons, stepped);
    EXPECT_EQ(s.Stable, stepped.empty());
    EXPECT_EQ(stepped.empty(), spread > 0.1);
  }
}

// The log rates of a folder's headline runs in a table of loop counts by passes, the passes
// given.
std::vector<std::vector<double>> TableOf(const RunFolder& folder, const std::vector<int>& passes) {
  std::vector<std::vector<double>> table;
  for (std::int64_t loops = report::HeadlineLoops; loops <= 2500; loops += 250) {
    std::vector<double> row;
    for (int pass : passes)
      for (const report::Run& run : folder.Runs)
        if (run.LoopCount == loops && run.Pass == pass) row.push_back(std::log(made::Rate(run)));
    if (row.size() == passes.size()) table.push_back(row);
  }
  return table;
}

TEST(Stability, ThePassesTestTakesTheFullestTable) {
  // A complete run: its five passes over its ten loop counts. Interrupted after pass 3 and two
  // runs of pass 4: three passes of ten counts (30 runs), not four of two (8). Interrupted in
  // pass 2 after all but its last run: two passes of nine counts. One pass: no test.
  const RunFolder complete = Folder([](int i) -> std::int64_t { return 380 + (i * 37) % 41; });
  struct Case {
    std::size_t runs;
    std::vector<int> passes;
  } cases[] = {{55, {1, 2, 3, 4, 5}}, {36, {1, 2, 3}}, {21, {1, 2}}, {11, {}}};
  for (const Case& c : cases) {
    RunFolder folder = complete;
    folder.Runs.resize(c.runs);
    folder.Complete = c.runs == 55;
    const double p = report::PassesP(folder);
    SCOPED_TRACE(c.runs);
    if (c.passes.empty()) {
      EXPECT_TRUE(std::isnan(p));
      continue;
    }
    const std::vector<std::vector<double>> table = TableOf(folder, c.passes);
    EXPECT_EQ(table.size(), c.runs == 21 ? 9u : 10u);
    EXPECT_DOUBLE_EQ(p, report::TreatmentsTest(table).P);
  }
}

TEST(Stability, SpreadBeyondTheSeriesFromBothSidesOfTheLimit) {
  report::Summary s;
  s.Rate.Count = 50;
  s.RobustCv = 0.04;
  report::JudgeAgainstSeries(s, 0.02);  // exactly twice the series'
  EXPECT_TRUE(s.Stable);
  s.RobustCv = 0.0401;
  report::JudgeAgainstSeries(s, 0.02);
  EXPECT_FALSE(s.Stable);
  ASSERT_EQ(s.Reasons.size(), 1u);
  EXPECT_EQ(s.Reasons[0].Kind, report::Instability::SpreadBeyondSeries);
  EXPECT_DOUBLE_EQ(s.Reasons[0].Limit, 0.04);
  // Without a series to judge by, nothing.
  report::Summary alone;
  alone.Rate.Count = 50;
  alone.RobustCv = 0.5;
  report::JudgeAgainstSeries(alone, NAN);
  EXPECT_TRUE(alone.Stable);
}

TEST(StudentT, QuantilesAgainstThePublishedTable) {
  struct Case {
    double p, df, t;
  } cases[] = {{0.975, 1, 12.7062047}, {0.975, 2, 4.30265273}, {0.975, 4, 2.77644511},
               {0.975, 10, 2.22813885}, {0.975, 30, 2.04227246}, {0.95, 5, 2.01504837},
               {0.995, 3, 5.84090931}};
  for (const Case& c : cases) {
    EXPECT_NEAR(report::StudentTQuantile(c.p, c.df), c.t, 1e-7) << c.p << " " << c.df;
    EXPECT_NEAR(report::StudentTQuantile(1 - c.p, c.df), -c.t, 1e-7);
    EXPECT_NEAR(report::StudentTCdf(c.t, c.df), c.p, 1e-9);
  }
}

TEST(Fieller, RatioIntervalByHand) {
  // x 9 11, y 18 22: means 10 and 20, variances of the means 1 and 4, ratio 2. Welch's degrees
  // of freedom at 2: (4 + 4)^2 / (16 + 16) = 2, t = 4.30265273. (20 - 10 r)^2 = t^2 (4 + r^2):
  // a = 100 - t^2, b = 200, c = 400 - 4 t^2; r = (b -+ sqrt(b^2 - a c)) / a.
  const double t2 = 4.30265273 * 4.30265273, a = 100 - t2, c = 400 - 4 * t2;
  const double root = std::sqrt(200.0 * 200 - a * c);
  const report::RatioInterval i = report::FiellerInterval({9, 11}, {18, 22}, 0.95);
  EXPECT_DOUBLE_EQ(i.Ratio, 2);
  EXPECT_NEAR(i.DegreesOfFreedom, 2, 1e-12);
  EXPECT_NEAR(i.Low, (200 - root) / a, 1e-6);
  EXPECT_NEAR(i.High, (200 + root) / a, 1e-6);
  // One value a side: no interval.
  EXPECT_TRUE(std::isnan(report::FiellerInterval({10}, {18, 22}, 0.95).Low));
}

TEST(Series, RunsASideFromTheSpreadOfTheHeadlines) {
  // Headlines spread 3% of the figure: the least n with (t(.975, n - 1) + t(.80, n - 1))
  // sqrt(2 x 0.0009 / n) <= 5%, the t quantiles at one side's degrees of freedom: at 7,
  // (2.4469 + 0.9057) x 0.016036 = 0.0538; at 8, (2.3646 + 0.8960) x 0.015 = 0.0489.
  report::Series s;
  s.Headlines = {1, 1, 1};
  s.HeadlineCv = 0.03;
  auto halfWidth = [](int n) {
    return (report::StudentTQuantile(0.975, n - 1.0) + report::StudentTQuantile(0.80, n - 1.0)) *
           std::sqrt(2 * 0.0009 / n);
  };
  const int n = report::RunsASide(s, 0.05);
  EXPECT_EQ(n, 8);
  EXPECT_GT(halfWidth(n - 1), 0.05);
  EXPECT_LE(halfWidth(n), 0.05);
  EXPECT_GT(report::RunsASide(s, 0.01), report::RunsASide(s, 0.02));
  // A change no plan reaches.
  EXPECT_EQ(report::RunsASide(s, 1e-5), report::MostRuns);
  // Two runs of pilot tell nothing, nor headlines that agree to within their resolution.
  s.Headlines = {1, 1};
  EXPECT_EQ(report::RunsASide(s, 0.05), 0);
  s.Headlines = {1, 1, 1};
  s.Unresolved = true;
  EXPECT_EQ(report::RunsASide(s, 0.05), 0);
}

TEST(Series, HeadlinesWithinTheirResolutionHaveNoInterval) {
  // Copies of one run make a series whose headlines agree exactly: no interval, no plan, and no
  // verdict against it, each saying why; a series of different runs has them all.
  const RunFolder one = Folder([](int i) -> std::int64_t { return 395 + (i * 7) % 11; });
  report::Report r;
  for (int k = 0; k < 3; ++k) {
    r.Folders.push_back(one);
    r.Folders.back().Node = "copies";
  }
  r.BaselineFolders = 3;
  for (int k = 0; k < 3; ++k) {
    r.Folders.push_back(Folder([k](int i) -> std::int64_t { return 390 + 4 * k + (i * 7) % 11; }));
    r.Folders.back().Node = "other";
  }
  report::Analyze(r);
  const report::Series& copies = r.SeriesList.at(0);
  EXPECT_TRUE(copies.Unresolved);
  EXPECT_TRUE(std::isnan(copies.Low) && std::isnan(copies.High));
  EXPECT_EQ(copies.RunsFor, std::vector<int>(3, 0));
  EXPECT_FALSE(r.SeriesList.at(1).Unresolved);
  EXPECT_LT(r.SeriesList.at(1).Low, r.SeriesList.at(1).High);
  ASSERT_EQ(r.Comparisons.size(), 1u);
  EXPECT_EQ(r.Comparisons[0].Result, report::Finding::Unresolved);
  EXPECT_STREQ(report::VerdictText(r.Comparisons[0].Result), "no verdict");
  const std::vector<std::string> series = report::SeriesNotes(r),
                                 comparisons = report::ComparisonNotes(r);
  const auto says = [](const std::vector<std::string>& notes, const std::string& what) {
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(what) != std::string::npos; });
  };
  EXPECT_TRUE(says(series, ": no interval: its 3 headlines agree to within their resolution"));
  EXPECT_TRUE(says(comparisons, ": no verdict: the headlines of"));
}

report::MachineFile Machine(const std::string& json) {
  report::MachineFile m;
  EXPECT_EQ(report::ReadMachineFile(json, m), "");
  return m;
}

// A run whose passes step by 10% after the second: unstable by its steps.
RunFolder Stepped() {
  return Folder([](int i) -> std::int64_t { return (i / 11 < 2 ? 400 : 440) + (i % 2 ? 5 : -5); });
}

TEST(Advice, OnlyWhatTheRecordedConditionsDoNotShowDone) {
  using report::Remedy;
  const std::vector<Remedy> all = {Remedy::QuietMachine, Remedy::PinOneCore,
                                   Remedy::FixedGovernor};
  struct Case {
    const char* name;
    const char* machine;  // MACHINE.json, or none
    report::RunConditions conditions;
    std::vector<Remedy> advised;
  };
  report::RunConditions done;
  done.LoadAverage = 0.3;
  done.Affinity = {2};
  done.Governor = "performance";
  report::RunConditions loaded = done, spread = done, scaled = done, none = done;
  loaded.LoadAverage = 2.5;
  spread.Affinity = {0, 1};
  scaled.Governor = "powersave";
  none.Governor = "";
  const std::vector<Case> cases = {
      {"nothing recorded", nullptr, {}, all},
      {"a machine without a governor", R"({"host": "vm", "governor": null})", {},
       {Remedy::QuietMachine, Remedy::PinOneCore}},
      {"a machine of the performance governor", R"({"host": "vm", "governor": "performance"})",
       {}, {Remedy::QuietMachine, Remedy::PinOneCore}},
      {"each done when the run started", nullptr, done, {}},
      {"with other load", nullptr, loaded, {Remedy::QuietMachine}},
      {"allowed two processors", nullptr, spread, {Remedy::PinOneCore}},
      // What RUN.json recorded at the start goes before MACHINE.json.
      {"a scaling governor at the start", R"({"host": "vm", "governor": "performance"})", scaled,
       {Remedy::FixedGovernor}},
      {"no governor at the start", nullptr, none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report::Report r;
    r.Folders = {Stepped(), Exact([](int) { return 400; })};
    for (RunFolder& f : r.Folders) {
      if (c.machine) f.Machine = Machine(c.machine);
      f.Conditions = c.conditions;
    }
    report::Analyze(r);
    ASSERT_FALSE(r.Summaries[0].Stable);
    ASSERT_TRUE(r.Summaries[1].Stable);
    ASSERT_TRUE(r.Advice.has_value());
    EXPECT_EQ(*r.Advice, c.advised);
  }
  // Only stable runs: no advice. Two unstable runs, one pinned: pinning is advised, once, beside
  // the first shown.
  report::Report quiet;
  quiet.Folders = {Exact([](int) { return 400; })};
  report::Analyze(quiet);
  EXPECT_FALSE(quiet.Advice.has_value());
  EXPECT_EQ(report::StabilityAdvice(quiet), "");
  report::Report two;
  two.Folders = {Stepped(), Stepped()};
  two.Folders[0].Conditions = done;
  two.Folders[1].Conditions = loaded;
  two.Folders[1].Conditions.Affinity = {0, 1, 2, 3};
  report::Analyze(two);
  ASSERT_TRUE(two.Advice.has_value());
  EXPECT_EQ(*two.Advice, (std::vector<Remedy>{Remedy::QuietMachine, Remedy::PinOneCore}));
  EXPECT_EQ(report::StabilityAdvice(two),
            "What usually helps: a machine without other load and pinning the benchmark to one "
            "core (taskset -c 2 malvorine).");
  int shown = 0;
  for (std::size_t i : two.Order)
    for (const auto& [label, text] : report::Detail(two, i))
      shown += text == report::StabilityAdvice(two);
  EXPECT_EQ(shown, 1);
}

TEST(Series, MachinesByTheirWholeDescription) {
  // Two hosts called vm with different processors are two machines; key order does not matter.
  const RunFolder base = Folder([](int) -> std::int64_t { return 400; });
  std::vector<RunFolder> folders(6, base);
  folders[0].Machine = Machine(R"({"host": "vm", "processor": "A"})");
  folders[1].Machine = Machine(R"({"processor": "A", "host": "vm"})");
  folders[2].Machine = Machine(R"({"host": "vm", "processor": "B"})");
  folders[3].Machine = folders[0].Machine;
  folders[3].Mtype = 2;  // the same machine, the other matrix: another series
  folders[4].Node = folders[5].Node = "fleet/n1";  // no MACHINE.json, one node's folder
  const auto groups = report::GroupSeries(folders, 0, folders.size());
  const std::vector<std::vector<std::size_t>> expected = {{0, 1}, {2}, {3}, {4, 5}};
  EXPECT_EQ(groups, expected);
  // The same machine in two folders of run folders (two settings, A/ and B/): two series; run
  // folders named themselves (Set 0) join their machine's series.
  for (RunFolder& f : folders) f.Machine = folders[0].Machine, f.Mtype = 1, f.Node.clear();
  const std::vector<std::size_t> sets = {1, 1, 2, 2, 0, 0};
  for (std::size_t i = 0; i < folders.size(); ++i) folders[i].Set = sets[i];
  const std::vector<std::vector<std::size_t>> apart = {{0, 1}, {2, 3}, {4, 5}};
  EXPECT_EQ(report::GroupSeries(folders, 0, folders.size()), apart);
}

// A series of processes with the given headlines (thousandths), each run of a process its
// headline plus or minus 2 thousandths; no MACHINE.json, one node's folder each series.
void AddSeries(std::vector<RunFolder>& folders, const std::string& node,
               const std::vector<std::int64_t>& headlines) {
  for (std::int64_t h : headlines) {
    folders.push_back(Exact([h](int i) -> std::int64_t { return h + (i % 2 ? 2 : -2); }));
    folders.back().Node = node;
  }
}

TEST(Compare, VerdictsOnlyWhenTheIntervalExcludesOne) {
  report::Report r;
  AddSeries(r.Folders, "base", {400, 410, 390, 405});
  r.BaselineFolders = 4;
  AddSeries(r.Folders, "faster", {440, 451, 429, 446});    // 10% up
  AddSeries(r.Folders, "same", {402, 408, 392, 403});
  AddSeries(r.Folders, "one", {440});
  report::Analyze(r);
  ASSERT_EQ(r.SeriesList.size(), 4u);
  ASSERT_EQ(r.Comparisons.size(), 3u);
  auto of = [&](std::size_t series) {
    for (const report::Comparison& c : r.Comparisons)
      if (c.Other == series) return c;
    return report::Comparison{};
  };
  const report::Comparison faster = of(1), same = of(2), one = of(3);
  EXPECT_EQ(faster.Result, report::Finding::Faster);
  EXPECT_STREQ(report::VerdictText(faster.Result), "faster");
  EXPECT_LT(faster.Interval.Low, 1.10);
  EXPECT_GT(faster.Interval.High, 1.10);
  EXPECT_EQ(same.Result, report::Finding::NoDifference);
  EXPECT_STREQ(report::VerdictText(same.Result), "no difference found");
  EXPECT_LT(same.Interval.Low, 1);
  EXPECT_GT(same.Interval.High, 1);
  EXPECT_EQ(one.Result, report::Finding::OneRun);
  EXPECT_STREQ(report::VerdictText(one.Result), "no verdict");
  EXPECT_NEAR(one.Interval.Ratio, 0.440 / 0.40125, 1e-12);
  EXPECT_EQ(one.RunsNeeded, report::RunsASide(r.SeriesList[0], one.Interval.Ratio - 1));
  EXPECT_GT(one.RunsNeeded, 1);
  // The series' figure is the mean of the headlines, its interval Student's.
  const report::Series& b = r.SeriesList[0];
  EXPECT_NEAR(b.Figure, 0.40125, 1e-12);
  const double sd = std::sqrt(((-1.25 * -1.25) + 8.75 * 8.75 + 11.25 * 11.25 + 3.75 * 3.75) / 3) /
                    1000;
  EXPECT_NEAR(b.High - b.Figure, 3.18244631 * sd / 2, 1e-9);
}

TEST(Fleet, TheMachineFarFromTheMedianIsAnOutlier) {
  // Headlines 1.000 1.010 .990 1.020 .980 and .500: median .995, deviations .005 .015 .005
  // .025 .015 .495, MAD .015; z of .500 = 0.6745 (-.495) / .015 = -22.26, of 1.020 1.124.
  report::Report r;
  for (std::int64_t h : {1000, 1010, 990, 1020, 980, 500})
    r.Folders.push_back(Exact([h](int) { return h; }));
  r.Folders.push_back(Exact([](int) -> std::int64_t { return 3000; }, 2));  // its own matrix
  report::Analyze(r);
  EXPECT_NEAR(r.Fleet[5].Z, 0.6745 * -0.495 / 0.015, 1e-9);
  EXPECT_NEAR(r.Fleet[3].Z, 0.6745 * 0.025 / 0.015, 1e-9);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.Fleet[i].Outlier, i == 5) << i;
  EXPECT_TRUE(r.Fleet[5].OneRun);  // flagged on one run
  EXPECT_TRUE(std::isnan(r.Fleet[6].Z));  // the dense machine is alone of its kind
}

TEST(Fleet, TheOutlierLimitFromBothSides) {
  // Headlines 1.000 1.100 .900 1.200 .800 and one more, below or above them: the median .950
  // or 1.050, the MAD .150 either way. z = 0.6745 d / .150 passes 3.5 between d = .778
  // (3.498) and .779 (3.503), below and above.
  struct Case {
    std::int64_t headline;
    bool outlier;
  } cases[] = {{171, true}, {172, false}, {1829, true}, {1828, false}};
  for (const Case& c : cases) {
    report::Report r;
    for (std::int64_t h : {1000, 1100, 900, 1200, 800})
      r.Folders.push_back(Exact([h](int) { return h; }));
    r.Folders.push_back(Exact([&](int) { return c.headline; }));
    report::Analyze(r);
    const double median = c.headline < 1000 ? 0.950 : 1.050;
    EXPECT_NEAR(r.Fleet[5].Z, 0.6745 * (c.headline / 1000.0 - median) / 0.150, 1e-9)
        << c.headline;
    EXPECT_EQ(r.Fleet[5].Outlier, c.outlier) << c.headline;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(r.Fleet[i].Outlier) << c.headline << " " << i;
  }
}

// A folder of the given matrix whose runs alternate `spread` thousandths either side of its
// headline, on a machine whose last-level cache has the given size.
RunFolder MachineOfKind(std::int64_t headline, std::int64_t spread, int mtype,
                        std::int64_t cacheBytes) {
  RunFolder folder = Exact(
      [=](int i) -> std::int64_t { return headline + (i % 2 ? spread : -spread); }, mtype);
  folder.Machine.Hierarchy.Caches =
      std::vector<report::CacheLevel>{{3, "unified", cacheBytes, 64, 15}};
  return folder;
}

TEST(Fleet, EachKindOfMachineIsScoredAlone) {
  // Three kinds: lower-triangular machines with 32 MiB of cache, dense ones with the same cache
  // (about three times faster), lower-triangular ones with 16 MiB (about half as fast), each
  // kind with a slow machine of its own and its own spread within a process (.010, .020 and
  // .002 GFLOPS: the third's scale is its MAD, .005 / 0.6745, above its own spread but below
  // the fleet's median spread). Together, each machine's z-score and verdict are those of its
  // kind alone.
  struct Kind {
    int mtype;
    std::int64_t cache, spread;
    std::vector<std::int64_t> headlines;
  };
  const std::vector<Kind> kinds = {{1, 32 << 20, 10, {1000, 1010, 990, 1020, 700}},
                                   {2, 32 << 20, 20, {3000, 3050, 2950, 3100, 2900, 2500}},
                                   {1, 16 << 20, 2, {500, 505, 495, 510, 420}}};
  auto add = [](report::Report& r, const Kind& k) {
    for (std::int64_t h : k.headlines)
      r.Folders.push_back(MachineOfKind(h, k.spread, k.mtype, k.cache));
  };
  report::Report fleet;
  for (const Kind& k : kinds) add(fleet, k);
  report::Analyze(fleet);
  std::size_t at = 0;
  for (const Kind& k : kinds) {
    report::Report alone;
    add(alone, k);
    report::Analyze(alone);
    for (std::size_t i = 0; i < k.headlines.size(); ++i, ++at) {
      SCOPED_TRACE("machine " + std::to_string(at));
      ASSERT_TRUE(std::isfinite(alone.Fleet[i].Z));
      EXPECT_DOUBLE_EQ(fleet.Fleet[at].Z, alone.Fleet[i].Z);
      EXPECT_EQ(fleet.Fleet[at].Outlier, alone.Fleet[i].Outlier);
    }
    EXPECT_TRUE(alone.Fleet.back().Outlier);  // the kind's slow machine
  }
}

TEST(Fleet, WithMostMachinesAlikeTheMeanDeviationStandsForTheMad) {
  // Headlines 1 1 1 1 .9: median 1, MAD 0; mean absolute deviation .1 / 5 = .02, so the scale
  // is 1.253314 x .02 and z of .9 is -.1 / .02506628 = -3.989.
  report::Report r;
  for (std::int64_t h : {1000, 1000, 1000, 1000, 900})
    r.Folders.push_back(Exact([h](int) { return h; }));
  report::Analyze(r);
  EXPECT_NEAR(r.Fleet[4].Z, -0.1 / (1.253314 * 0.02), 1e-9);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.Fleet[i].Outlier, i == 4) << i;
}

TEST(Fleet, NoTwoMachinesAreTakenAsCloserThanOneIsToItself) {
  // One run a machine, each run's rates alternating 20 thousandths either side of its headline,
  // so the spread of one process's runs is about .020 GFLOPS. Headlines that agree to the
  // thousandth give a MAD of 0: the scale is that spread, not the mean absolute deviation, which
  // would hide a node 1.5 times slower among three (|z| 2.39) and flag one .5% slower among
  // five (|z| 3.99).
  struct Case {
    std::vector<std::int64_t> headlines;
    std::size_t outlier;  // the one flagged, or the count for none
  };
  for (const Case& c : {Case{{1000, 1000, 667}, 2}, Case{{1000, 1000, 1000, 1000, 995}, 5},
                        Case{{1000, 1000, 1000, 1000, 900}, 4}}) {
    report::Report r;
    for (std::int64_t h : c.headlines)
      r.Folders.push_back(Exact([h](int i) -> std::int64_t { return h + (i % 2 ? 20 : -20); }));
    report::Analyze(r);
    ASSERT_EQ(r.Fleet.size(), c.headlines.size());
    const report::Series& first = r.SeriesList[r.SeriesOf[0]];
    const double spread = first.WithinProcess * first.Figure;
    ASSERT_NEAR(spread, 0.020, 0.001);
    for (std::size_t i = 0; i < c.headlines.size(); ++i) {
      EXPECT_NEAR(r.Fleet[i].Z, (static_cast<double>(c.headlines[i]) - 1000) / 1000 / spread,
                  1e-6)
          << c.headlines.size() << " machines, " << i;
      EXPECT_EQ(r.Fleet[i].Outlier, i == c.outlier) << c.headlines.size() << " machines, " << i;
    }
  }
}

TEST(Fleet, ANodeWithRunsIsAnOutlierOnlyWhenItsOwnIntervalAgrees) {
  // Five nodes of two runs each. Node n4's mean is far from the others' (z beyond 3.5) in both
  // cases; with its runs close together its interval excludes the fleet's median, with its runs
  // far apart it does not.
  for (bool tight : {true, false}) {
    report::Report r;
    AddSeries(r.Folders, "n0", {1000, 1004});
    AddSeries(r.Folders, "n1", {1010, 1014});
    AddSeries(r.Folders, "n2", {990, 994});
    AddSeries(r.Folders, "n3", {1002, 1006});
    AddSeries(r.Folders, "n4", tight ? std::vector<std::int64_t>{900, 904}
                                     : std::vector<std::int64_t>{700, 1104});
    report::Analyze(r);
    ASSERT_EQ(r.SeriesList.size(), 5u);
    EXPECT_GT(std::fabs(r.SeriesFleet[4].Z), report::OutlierZ);
    EXPECT_EQ(r.SeriesFleet[4].Outlier, tight);
    EXPECT_FALSE(r.SeriesFleet[4].OneRun);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(r.SeriesFleet[i].Outlier);
  }
}

namespace figures {

using report::Report;

// A folder of one process at `rate` (thousandths) in every run, but `far` runs at 1.000: runs far
// out, so the run is unstable with three of them.
RunFolder Steady(std::int64_t rate, const std::string& node, double ended, int far = 0) {
  RunFolder folder = Folder([&](int i) -> std::int64_t {
    return i % report::RunsPerPass == 5 && i / report::RunsPerPass < far ? 1000 : rate;
  });
  folder.Node = node;
  folder.Ended = ended;
  return folder;
}

TEST(Analysis, EachRunsBoxHoldsItsFiniteHeadlineRatesInOrder) {
  // The headline runs falling 10 thousandths a run from .590 to .100, the first and the last
  // without a rate (the clock did not advance), the 1-loop runs at 5.000: 48 rates, .110 to
  // .580; the quartiles at places 11.75 and 35.25 of them. Beyond PointFolders folders the box
  // keeps its figures and lets the rates go.
  RunFolder folder = made::Exact([](int i) -> std::int64_t {
    return Place(i) < 0 ? 5000 : 100 + 10 * (49 - (i / report::RunsPerPass * 10 + Place(i)));
  });
  auto stopped = [](report::Run& run) { run.Seconds = {0, false}, run.Rate = {0, true}; };
  stopped(folder.Runs[1]);
  stopped(folder.Runs[report::ScheduleRuns - 1]);
  RunFolder none = folder;
  for (report::Run& run : none.Runs) stopped(run);
  Report r;
  r.Folders = {folder, none};
  report::Analyze(r);
  ASSERT_EQ(r.Boxes.size(), 2u);
  const report::RateBox& box = r.Boxes[0];
  ASSERT_EQ(box.Rates.size(), 48u);
  EXPECT_TRUE(std::is_sorted(box.Rates.begin(), box.Rates.end()));
  EXPECT_DOUBLE_EQ(box.Rates.front(), 0.110);
  EXPECT_DOUBLE_EQ(box.Rates.back(), 0.580);
  EXPECT_DOUBLE_EQ(box.Min, 0.110);
  EXPECT_DOUBLE_EQ(box.Max, 0.580);
  EXPECT_NEAR(box.Lower, 0.2275, 1e-12);
  EXPECT_NEAR(box.Upper, 0.4625, 1e-12);
  EXPECT_TRUE(r.Boxes[1].Rates.empty());
  for (double figure : {r.Boxes[1].Min, r.Boxes[1].Lower, r.Boxes[1].Upper, r.Boxes[1].Max})
    EXPECT_TRUE(std::isnan(figure));
  Report fleet;
  fleet.Folders.assign(report::PointFolders + 1, folder);
  report::Analyze(fleet);
  for (const report::RateBox& b : fleet.Boxes) {
    EXPECT_TRUE(b.Rates.empty());
    EXPECT_EQ(b.Min, box.Min);
    EXPECT_EQ(b.Lower, box.Lower);
    EXPECT_EQ(b.Upper, box.Upper);
    EXPECT_EQ(b.Max, box.Max);
  }
}

TEST(Analysis, ASeriesTellsItsUnstableRunsItsStoreTimeAndItsLastEnd) {
  // Processes at .400, .500 and .400 with three runs far out (unstable, its medians those of
  // .400): a store of 2.5, 2 and 2.5 x 10^6 / StoresPerFill ns. The last ended at 300 s; a
  // process of another series tells only OUTPUT.DAT's time, the third series nothing.
  Report r;
  r.Folders = {Steady(400, "a", 100), Steady(500, "a", 300), Steady(400, "a", 200, 3),
               Steady(400, "b", NAN), Steady(400, "c", NAN)};
  r.Folders[3].Written = 250;
  report::Analyze(r);
  ASSERT_EQ(r.SeriesList.size(), 3u);
  const report::Series &a = r.SeriesList[0], &b = r.SeriesList[1], &c = r.SeriesList[2];
  EXPECT_FALSE(r.Summaries[2].Stable);
  EXPECT_EQ(a.Unstable, 1);
  EXPECT_EQ(b.Unstable, 0);
  const double store = 1e6 / static_cast<double>(report::StoresPerFill);
  EXPECT_NEAR(a.NsPerStore, (2.5 + 2 + 2.5) / 3 * store, 1e-12);
  EXPECT_NEAR(b.NsPerStore, 2.5 * store, 1e-12);
  EXPECT_EQ(a.LastEnd, 300);
  EXPECT_EQ(b.LastEnd, 250);
  EXPECT_TRUE(std::isnan(c.LastEnd));
}

// A machine's description: its host and processor, and a last-level cache of `cache` bytes
// (0: not told).
report::MachineFile Described(const std::string& host, std::int64_t cache) {
  report::MachineFile m = Machine(R"({"host": ")" + host + R"(", "processor": "P"})");
  if (cache) m.Hierarchy.Caches = std::vector<report::CacheLevel>{{3, "unified", cache, 64, 16}};
  return m;
}

TEST(Analysis, EachComparisonSaysWhatItsSidesRanOn) {
  const report::MachineFile base = Described("a", 32 << 20);
  struct Case {
    std::optional<report::MachineFile> other, baseline;  // none: no MACHINE.json
    report::Machines sides;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {base, base, report::Machines::Same, "the same machine"},
      {Described("b", 32 << 20), base, report::Machines::AlikeMemory, "alike in cache and TLB"},
      {Described("b", 16 << 20), base, report::Machines::OtherMemory, "different machines: "},
      {Described("b", 0), Described("a", 0), report::Machines::OtherUntold,
       "different machines, their caches not told"},
      {Described("b", 0), base, report::Machines::OtherUntold,
       "different machines, their caches not told"},
      {std::nullopt, base, report::Machines::Untold, "not told"},
      {base, std::nullopt, report::Machines::Untold, "not told"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Report r;
    r.Folders = {Steady(400, "base", NAN), Steady(410, "other", NAN)};
    if (c.baseline) r.Folders[0].Machine = *c.baseline;
    if (c.other) r.Folders[1].Machine = *c.other;
    r.BaselineFolders = 1;
    report::Analyze(r);
    ASSERT_EQ(r.Comparisons.size(), 1u);
    EXPECT_EQ(r.Comparisons[0].Sides, c.sides);
    EXPECT_EQ(r.Comparisons[0].MemoryDifference.empty(), c.sides != report::Machines::OtherMemory);
    const std::string memory = report::ComparisonTable(r).Rows[0].back();
    EXPECT_EQ(memory.substr(0, std::string(c.shown).size()), c.shown);
  }
}

TEST(Analysis, SeriesInTimeShareOneLineOfPlaces) {
  // Series a ends at 10, 30, 50 (read in another order) and b at 10, 40, 60: on one line a's
  // runs are 1st, 3rd and 5th (its end at 10 before b's, as its series comes first), b's 2nd,
  // 4th and 6th; c's single run has no place. Without one end time, no line at all.
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed);
    Report r;
    r.Folders = {Steady(400, "a", 50), Steady(400, "a", 10), Steady(400, "a", 30),
                 Steady(400, "b", 10), Steady(400, "b", 60), Steady(400, "b", timed ? 40 : NAN),
                 Steady(400, "c", 5)};
    report::Analyze(r);
    ASSERT_EQ(r.Orders.size(), 3u);
    EXPECT_EQ(r.OneTimeline, timed);
    using Places = std::vector<std::size_t>;
    EXPECT_EQ(r.Orders[0].Runs, (Places{1, 2, 0}));
    EXPECT_EQ(r.Orders[0].Places, timed ? (Places{1, 3, 5}) : Places{});
    EXPECT_EQ(r.Orders[1].Places, timed ? (Places{2, 4, 6}) : Places{});
    EXPECT_EQ(r.Orders[2].Places, Places{});
  }
}

TEST(Analysis, EachMatrixTypeHasItsOwnMedian) {
  // Lower triangular .400 .500 .600 .700, dense 3.000, and one folder of unknown matrix with
  // the 1-loop runs alone (no headline); the types in the order of the fastest first.
  Report r;
  for (std::int64_t h : {600, 400, 700, 500}) r.Folders.push_back(Folder([h](int) { return h; }));
  r.Folders.push_back(Folder([](int) -> std::int64_t { return 3000; }, 2));
  RunFolder short_runs = Folder([](int) -> std::int64_t { return 900; }, 0);
  std::erase_if(short_runs.Runs, [](const report::Run& run) { return run.LoopCount > 1; });
  r.Folders.push_back(short_runs);
  report::Analyze(r);
  ASSERT_EQ(r.TypeMedians.size(), 3u);
  EXPECT_EQ(r.TypeMedians[0].Mtype, 2);
  EXPECT_DOUBLE_EQ(r.TypeMedians[0].Median, 3.0);
  EXPECT_EQ(r.TypeMedians[1].Mtype, 1);
  EXPECT_DOUBLE_EQ(r.TypeMedians[1].Median, 0.55);
  EXPECT_EQ(r.TypeMedians[2].Mtype, 0);
  EXPECT_TRUE(std::isnan(r.TypeMedians[2].Median));
}

TEST(Analysis, WithByMatrixEachTypeIsAnalysedAlone) {
  // A baseline and a fleet of both types: each part is the analysis of the type's folders
  // alone, without the baseline; without ByMatrix, or with one type, no part. The report keeps
  // every run; a part of more than FewFolders folders (drawn as a fleet) none.
  Report r;
  r.Folders = {Steady(400, "base", NAN), Steady(410, "base", NAN)};
  r.BaselineFolders = 2;
  for (std::int64_t h : {1000, 1010, 990, 1020, 500})
    r.Folders.push_back(Folder([h](int) { return h; }));
  for (std::int64_t h : {3000, 3050, 2950})
    r.Folders.push_back(Folder([h](int) { return h; }, 2));
  Report without = r;
  report::Analyze(without);
  EXPECT_TRUE(without.Parts.empty());
  r.ByMatrix = true;
  report::Analyze(r);
  ASSERT_EQ(r.Parts.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const int type = static_cast<int>(k) + 1;
    Report alone;
    for (const RunFolder& f : r.Folders)
      if (f.Mtype == type) alone.Folders.push_back(f);
    report::Analyze(alone);
    const Report& part = r.Parts[k];
    SCOPED_TRACE(type);
    ASSERT_EQ(part.Folders.size(), alone.Folders.size());
    EXPECT_FALSE(part.Baseline.has_value());
    EXPECT_TRUE(part.Parts.empty());
    EXPECT_EQ(part.Order, alone.Order);
    EXPECT_EQ(part.SeriesOrder, alone.SeriesOrder);
    for (std::size_t i = 0; i < part.Folders.size(); ++i) {
      EXPECT_EQ(part.Folders[i].Mtype, type);
      EXPECT_EQ(part.Folders[i].Runs.size(),
                part.Folders.size() > report::FewFolders ? 0u : alone.Folders[i].Runs.size());
      EXPECT_EQ(part.Summaries[i].Rate.Median, alone.Summaries[i].Rate.Median);
      EXPECT_EQ(part.Fleet[i].Outlier, alone.Fleet[i].Outlier);
    }
    ASSERT_EQ(part.SeriesList.size(), alone.SeriesList.size());
    for (std::size_t s = 0; s < part.SeriesList.size(); ++s)
      EXPECT_EQ(part.SeriesList[s].Figure, alone.SeriesList[s].Figure);
  }
  for (const RunFolder& f : r.Folders)
    EXPECT_EQ(f.Runs.size(), static_cast<std::size_t>(report::ScheduleRuns));
  Report one;
  one.Folders = {r.Folders[2], r.Folders[3]};
  one.ByMatrix = true;
  report::Analyze(one);
  EXPECT_TRUE(one.Parts.empty());
}

}  // namespace figures

}  // namespace
