// The analysis on folders made to show one thing each: stability's limits from both sides, the
// series' figures, the comparison's verdicts, the runs a side, the machines' identity and the
// fleet's outliers; Student's t against its published table, Fieller's interval by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "report/analyse/analysis.hpp"
#include "report/analyse/statistics.hpp"
#include "report/read/machine_file.hpp"
#include "report/write/tables.hpp"

namespace {

using report::RunFolder;

// A complete schedule whose run at position i has the rate rateOf(i), in thousandths; the
// seconds are those the benchmark would print for it.
template <typename RateOf>
RunFolder Folder(RateOf rateOf, int mtype = 1) {
  RunFolder folder;
  folder.Mtype = mtype;
  folder.Dinfo = 2;
  folder.Complete = true;
  for (int i = 0; i < report::ScheduleRuns; ++i) {
    report::Run run;
    run.LoopCount = report::ScheduledLoopCount(i);
    run.Pass = i / report::RunsPerPass + 1;
    run.Rate = {rateOf(i), false};
    run.Seconds = {std::llround(run.LoopCount * 1000.0 / static_cast<double>(run.Rate.Thousandths)),
                   false};
    folder.Runs.push_back(run);
  }
  return folder;
}

// The place of run i within its pass's ten headline runs (0 to 9), -1 for the 1-loop run.
int Place(int i) { return i % report::RunsPerPass - 1; }

bool Has(const report::Summary& s, report::Instability kind) {
  for (const report::StabilityReason& r : s.Reasons)
    if (r.Kind == kind) return true;
  return false;
}

TEST(Summary, HeadlineLeavesOutTheOneLoopRuns) {
  // 1-loop runs at 0.900, every other run 0.400 but one of 0.500: one extreme is no disturbance.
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
  EXPECT_DOUBLE_EQ(s.LoopCounts[0].Median, 0.9);
  EXPECT_EQ(s.LoopCounts[0].Runs, 5);
}

TEST(Summary, RatesByLoopCountWhateverTheRunsOrder) {
  // A rate of its own for each run; the same runs reversed are out of the schedule's order, and
  // a run short (an interrupted run) leaves its count one run fewer.
  RunFolder folder = Folder([](int i) -> std::int64_t { return 300 + (37 * i) % 101; });
  RunFolder reversed = folder, cut = folder;
  std::reverse(reversed.Runs.begin(), reversed.Runs.end());
  cut.Runs.resize(report::ScheduleRuns - 9);  // the 250-loop run of pass 5 is the last
  for (const RunFolder* f : {&folder, &reversed, &cut}) {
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
        rates.push_back((300 + (37 * i) % 101) / 1000.0);
      std::sort(rates.begin(), rates.end());
      const double median = rates.size() % 2 ? rates[rates.size() / 2]
                                             : (rates[rates.size() / 2 - 1] +
                                                rates[rates.size() / 2]) / 2;
      EXPECT_DOUBLE_EQ(s.LoopCounts[k].Median, median);
    }
  }
}

TEST(Stability, RunsFarOutFromBothSidesOfEachLimit) {
  // Each pass: five runs at 0.390 and five at 0.410 (median 0.400, MAD 0.010), but `far` runs
  // (one in each of passes 1, 3 and 5) at `rate`. Robust z 0.6745 d / 0.010 passes 3.5 between
  // d = 0.051 (3.44) and 0.052 (3.51), above and below; FarOutRuns (3) such runs make a
  // disturbance, 2 do not.
  struct Case {
    int far;
    std::int64_t rate;
    bool stable;
  } cases[] = {{3, 451, true}, {3, 452, false}, {2, 452, true}, {3, 348, false},
               {3, 349, true}};
  for (const Case& c : cases) {
    RunFolder folder = Folder([&](int i) -> std::int64_t {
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
  // Passes 1 and 2 around `low`, passes 3 to 5 around `high`, each run 10 thousandths either
  // side (alternating): the pass medians are low and high. A step beyond 5.0% and beyond one
  // printed thousandth (plus a half) is a change of the machine.
  struct Case {
    std::int64_t low, high, spread;
    bool stable;
  } cases[] = {{400, 420, 10, true},   // exactly 5.0%
               {400, 421, 10, false},  // 5.25%
               {421, 400, 10, true},   // 4.99% down
               {420, 399, 10, true},   // exactly 5.0% down
               {420, 398, 10, false},  // 5.24% down
               {10, 11, 0, true},      // 10%, but one thousandth: the resolution
               {20, 22, 0, false}};    // 10%, two thousandths
  for (const Case& c : cases) {
    RunFolder folder = Folder([&](int i) -> std::int64_t {
      const std::int64_t centre = i / 11 < 2 ? c.low : c.high;
      return centre + (Place(i) % 2 ? c.spread : -c.spread);
    });
    const report::Summary s = report::Summarize(folder);
    EXPECT_EQ(s.Stable, c.stable) << c.low << " to " << c.high;
    EXPECT_EQ(Has(s, report::Instability::StepBetweenPasses), !c.stable);
    EXPECT_EQ(s.FarOut, 0);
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

TEST(Series, RunsASideFromTheVarianceComponents) {
  // Between 3%, within 5% over 50 runs a process: CV^2 = 0.0009 + 0.0025 / 50 = 0.00095.
  report::Series s;
  s.BetweenProcesses = 0.03;
  s.WithinProcess = 0.05;
  s.RunsPerProcess = 50;
  auto halfWidth = [](int n) {
    return report::StudentTQuantile(0.975, 2.0 * n - 2) * std::sqrt(2 * 0.00095 / n);
  };
  const int n = report::RunsASide(s, 0.05);
  EXPECT_EQ(n, 5);
  EXPECT_GT(halfWidth(n - 1), 0.05);
  EXPECT_LE(halfWidth(n), 0.05);
  EXPECT_GT(report::RunsASide(s, 0.01), report::RunsASide(s, 0.02));
  s.BetweenProcesses = NAN;  // one run: no estimate between processes
  EXPECT_EQ(report::RunsASide(s, 0.05), 0);
}

report::MachineFile Machine(const std::string& json) {
  report::MachineFile m;
  EXPECT_EQ(report::ReadMachineFile(json, m), "");
  return m;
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
    folders.push_back(Folder([h](int i) -> std::int64_t { return h + (i % 2 ? 2 : -2); }));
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
    r.Folders.push_back(Folder([h](int) { return h; }));
  r.Folders.push_back(Folder([](int) -> std::int64_t { return 3000; }, 2));  // its own matrix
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
      r.Folders.push_back(Folder([h](int) { return h; }));
    r.Folders.push_back(Folder([&](int) { return c.headline; }));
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
  RunFolder folder = Folder(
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
    r.Folders.push_back(Folder([h](int) { return h; }));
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
      r.Folders.push_back(Folder([h](int i) -> std::int64_t { return h + (i % 2 ? 20 : -20); }));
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

}  // namespace
