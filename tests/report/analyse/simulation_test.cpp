// The analysis's promises checked by simulation, on series whose truth is known: processes drawn
// with a spread between them and a spread of their runs, runs in any order among their passes,
// series with and without a change of level. Each check counts how often the analysis says a
// thing over many repetitions and allows 3.5 standard deviations of the binomial count around
// the promised rate (a right analysis fails such a check about once in 2000); the counts are
// printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "made_folders.hpp"
#include "report/analyse/analysis.hpp"
#include "report/analyse/series_order.hpp"
#include "report/analyse/statistics.hpp"
#include "report/read/folders.hpp"

namespace {

using report::RunFolder;

using made::Normal;

// How far a count's rate may lie from the promised p over `reps` repetitions.
double Tolerance(double p, int reps) { return 3.5 * std::sqrt(p * (1 - p) / reps); }

// One process of a machine whose runs spread `within` (a fraction) around `mean` GFLOPS.
RunFolder Process(double mean, double within, Normal& normal) {
  return made::Folder([&](int) { return mean * (1 + within * normal()); });
}

// A series of `runs` processes of one machine: each process's mean spread `between` around
// `mean`, its runs `within` around it.
report::Series SeriesOf(int runs, double mean, double between, double within, Normal& normal) {
  std::vector<RunFolder> folders;
  std::vector<report::Summary> summaries;
  std::vector<std::size_t> members;
  for (int k = 0; k < runs; ++k) {
    folders.push_back(Process(mean * (1 + between * normal()), within, normal));
    summaries.push_back(report::Summarize(folders.back()));
    members.push_back(folders.size() - 1);
  }
  return report::SummarizeSeries(folders, summaries, members, 0.95);
}

TEST(KnownTruth, OneMachineIsCalledFasterOrSlowerAtTheLevel) {
  // Two series of the same machine: the interval of their ratio excludes 1, a "faster" or a
  // "slower", in 5% of the comparisons at the 95% level.
  struct Case {
    int runs;
    double between, within;
  } cases[] = {{5, 0.03, 0.05}, {3, 0.02, 0.10}, {8, 0.00, 0.05}};
  constexpr int Reps = 2000;
  Normal normal(1);
  for (const Case& c : cases) {
    int verdicts = 0;
    for (int rep = 0; rep < Reps; ++rep) {
      const std::vector<report::Series> sides = {
          SeriesOf(c.runs, 0.08, c.between, c.within, normal),
          SeriesOf(c.runs, 0.08, c.between, c.within, normal)};
      const report::Finding f = report::CompareSeries(sides, 0, 1, 0.95).Result;
      verdicts += f == report::Finding::Faster || f == report::Finding::Slower;
    }
    const double rate = static_cast<double>(verdicts) / Reps;
    std::printf("%d runs a side, between %.0f%%, within %.0f%%: %d of %d compared called faster "
                "or slower (%.3f)\n",
                c.runs, c.between * 100, c.within * 100, verdicts, Reps, rate);
    // At most the level; about it from five runs a side (Welch's degrees of freedom are a
    // little short of the truth's with fewer, and the interval wider).
    EXPECT_LE(rate, 0.05 + Tolerance(0.05, Reps)) << c.runs << " runs a side";
    if (c.runs >= 5) {
      EXPECT_NEAR(rate, 0.05, Tolerance(0.05, Reps)) << c.runs << " runs a side";
    }
  }
}

// The power at n runs a side of a comparison by Student's t with df degrees of freedom:
// P(T(df) > t(.975, df) - change / sqrt(2 CV^2 / n)).
double PowerAt(int n, double df, double cv, double change) {
  return report::StudentTCdf(
      change / std::sqrt(2 * cv * cv / n) - report::StudentTQuantile(0.975, df), df);
}

TEST(KnownTruth, PlannedRunsFindTheirChangeWithTheirPower) {
  // A machine whose processes spread between and within as below. Its headline's true spread is
  // measured over many processes (the median of 50 runs spreads more than their mean); the runs
  // a side planned for a 5% change on it find a true 5% change (the other side's mean 5% up,
  // "faster") about 80% of the time.
  struct Case {
    double between, within, change;
  } cases[] = {{0.03, 0.05, 0.05}, {0.01, 0.10, 0.05}, {0.02, 0.05, 0.02}};
  constexpr int Reps = 1000, Processes = 20000;
  Normal normal(2);
  for (const Case& c : cases) {
    std::vector<double> headlines;
    for (int k = 0; k < Processes; ++k)
      headlines.push_back(made::Headline(Process(1 + c.between * normal(), c.within, normal)));
    double mean = 0, squares = 0;
    for (double h : headlines) mean += h / Processes;
    for (double h : headlines) squares += (h - mean) * (h - mean);
    const double cv = std::sqrt(squares / (Processes - 1)) / mean;
    report::Series truth;
    truth.Headlines = {mean, mean, mean};
    truth.HeadlineCv = cv;
    // The plan: the least n whose power with one side's degrees of freedom reaches 80%.
    const int n = report::RunsASide(truth, c.change);
    ASSERT_GT(n, 1);
    EXPECT_LT(PowerAt(n - 1, n - 2, cv, c.change), report::PlannedPower);
    EXPECT_GE(PowerAt(n, n - 1, cv, c.change), report::PlannedPower);
    int found = 0;
    for (int rep = 0; rep < Reps; ++rep) {
      const std::vector<report::Series> sides = {
          SeriesOf(n, 0.08, c.between, c.within, normal),
          SeriesOf(n, 0.08 * (1 + c.change), c.between, c.within, normal)};
      found += report::CompareSeries(sides, 0, 1, 0.95).Result == report::Finding::Faster;
    }
    // At least the plan's 80%, at most what pooling both sides' variances would give.
    const double power = static_cast<double>(found) / Reps,
                 pooled = PowerAt(n, 2.0 * n - 2, cv, c.change);
    std::printf("between %.0f%%, within %.0f%%: headline CV %.4f, %d runs a side for %.0f%%; "
                "found %d of %d (%.3f), at most %.3f\n",
                c.between * 100, c.within * 100, cv, n, c.change * 100, found, Reps, power,
                pooled);
    EXPECT_GE(power, report::PlannedPower - Tolerance(report::PlannedPower, Reps));
    EXPECT_LE(power, pooled + Tolerance(pooled, Reps));
  }
}

// Whether a summary has a reason of that kind.
bool Has(const report::Summary& s, report::Instability kind) {
  for (const report::StabilityReason& r : s.Reasons)
    if (r.Kind == kind) return true;
  return false;
}

TEST(KnownTruth, StationaryRunsReadUnstableAtMostAtTheLevel) {
  // Runs whose every run is drawn alike, whatever its time: each loop count's runs could have
  // come in any order among the passes. They read unstable by a step at most StepLevel of the
  // time, and at all at most one time in ten. Complete runs of 3%, 10% and 25% spread, runs
  // interrupted after 30 runs, and runs with a tail of slow runs.
  struct Case {
    const char* name;
    double within, tail;
    int runs;
  } cases[] = {{"3% spread", 0.03, 0, 55},
               {"10% spread", 0.10, 0, 55},
               {"25% spread", 0.25, 0, 55},
               {"10% spread, interrupted", 0.10, 0, 30},
               // One run in twenty 30% slow: about half of these runs have 3 or more far out,
               // a disturbance by design, whatever the order; the step alone is counted.
               {"5% spread and slow runs", 0.05, 0.05, 55}};
  constexpr int Reps = 2000;
  Normal normal(3);
  for (const Case& c : cases) {
    int stepped = 0, unstable = 0;
    for (int rep = 0; rep < Reps; ++rep) {
      RunFolder folder = made::Folder([&](int) {
        const double slow = normal.Uniform() < c.tail ? 0.7 : 1.0;
        return 0.08 * slow * std::exp(c.within * normal());
      });
      folder.Runs.resize(c.runs);
      folder.Complete = c.runs == report::ScheduleRuns;
      const report::Summary s = report::Summarize(folder);
      stepped += Has(s, report::Instability::StepBetweenPasses);
      unstable += !s.Stable;
    }
    std::printf("%s: %d of %d read unstable by a step, %d at all\n", c.name, stepped, Reps,
                unstable);
    EXPECT_LE(static_cast<double>(stepped) / Reps,
              report::StepLevel + Tolerance(report::StepLevel, Reps))
        << c.name;
    if (c.tail == 0) {
      EXPECT_LE(static_cast<double>(unstable) / Reps, 0.10 + Tolerance(0.10, Reps)) << c.name;
    }
  }
}

RunFolder Recorded(const std::string& name) {
  report::Reading reading;
  report::ReadArguments({std::string(REPORT_FIXTURES) + "/" + name}, reading);
  EXPECT_EQ(reading.Folders.size(), 1u) << name;
  return reading.Folders.at(0);
}

TEST(KnownTruth, RecordedRunsInAnyOrderOfTheirPassesReadStable) {
  // Each recorded run with each loop count's runs shuffled among its passes: the same runs, no
  // change over time. A step is found at most StepLevel of the time, whatever the machine did
  // in the run as recorded. (The runs far out stay far out in every order: dense has 3, and
  // reads unstable by them in any.)
  const char* names[] = {"quiet/1", "quiet/2",     "quiet/3",          "steady",
                         "dense",   "interrupted", "lower-triangular", "disturbed/1",
                         "disturbed/2"};
  constexpr int Reps = 1000;
  std::mt19937_64 engine(4);
  for (const char* name : names) {
    const RunFolder recorded = Recorded(name);
    int stepped = 0, unstable = 0;
    for (int rep = 0; rep < Reps; ++rep) {
      RunFolder shuffled = recorded;
      // Places of one loop count, and a Fisher-Yates shuffle of their seconds and rates.
      for (int k = 0; k < report::RunsPerPass; ++k) {
        std::vector<std::size_t> places;
        for (std::size_t i = k; i < shuffled.Runs.size(); i += report::RunsPerPass)
          places.push_back(i);
        for (std::size_t i = places.size(); i > 1; --i) {
          const std::size_t j = engine() % i;
          std::swap(shuffled.Runs[places[i - 1]].Seconds, shuffled.Runs[places[j]].Seconds);
          std::swap(shuffled.Runs[places[i - 1]].Rate, shuffled.Runs[places[j]].Rate);
        }
      }
      const report::Summary s = report::Summarize(shuffled);
      stepped += Has(s, report::Instability::StepBetweenPasses);
      unstable += !s.Stable;
    }
    const report::Summary asRecorded = report::Summarize(recorded);
    std::printf("%s (p %.4f as recorded, %s): in any order of its passes %d of %d read unstable "
                "by a step, %d at all\n",
                name, asRecorded.StepP, asRecorded.Stable ? "stable" : "unstable", stepped, Reps,
                unstable);
    EXPECT_LE(static_cast<double>(stepped) / Reps,
              report::StepLevel + Tolerance(report::StepLevel, Reps))
        << name;
    if (asRecorded.FarOut < report::FarOutRuns) {
      EXPECT_LE(static_cast<double>(unstable) / Reps, 0.10 + Tolerance(0.10, Reps)) << name;
    } else {
      EXPECT_EQ(unstable, Reps) << name;
    }
  }
}

TEST(KnownTruth, RecordedRunsThatChangedReadUnstable) {
  // As recorded: the quiet runs, whose machine changed under them by itself (their largest
  // steps between passes 16-34%), and the first disturbed run (21% up after its first pass, a
  // second instance beside it) read unstable by their steps; the steady one (passes within 4.4%
  // of each other) and the second disturbed run (5.6% between its two passes, what its runs'
  // spread gives, p 0.88: the second instance, on one of 15 processors, did not show) read
  // stable.
  struct Case {
    const char* name;
    bool stepped;
  } cases[] = {{"quiet/1", true},  {"quiet/2", true},      {"quiet/3", true},
               {"steady", false},  {"disturbed/1", true}, {"disturbed/2", false}};
  for (const Case& c : cases) {
    const report::Summary s = report::Summarize(Recorded(c.name));
    EXPECT_EQ(Has(s, report::Instability::StepBetweenPasses), c.stepped)
        << c.name << ": p " << s.StepP;
    EXPECT_EQ(s.StepP <= report::StepLevel, c.stepped || std::string(c.name) == "steady")
        << c.name;
  }
}

TEST(KnownTruth, DriftFalseAlarmsAtTheLevel) {
  // Headlines of a steady series, in the order they ended: the trend or the step is found, "the
  // machine changed", at most 5% of the time at the 5% level, for every length.
  constexpr double Alpha = 0.05;
  Normal normal(5);
  for (std::size_t runs : {5u, 6u, 8u, 10u, 12u}) {
    const int reps = runs <= 8 ? 2000 : 300;
    int alarms = 0;
    for (int rep = 0; rep < reps; ++rep) {
      std::vector<double> h;
      for (std::size_t i = 0; i < runs; ++i) h.push_back(0.08 * (1 + 0.03 * normal()));
      const report::DriftCheck d = report::CheckDrift(h, Alpha);
      alarms += d.Trend || d.Step;
    }
    std::printf("%zu steady runs: a drift called in %d of %d\n", runs, alarms, reps);
    EXPECT_LE(static_cast<double>(alarms) / reps, Alpha + Tolerance(Alpha, reps)) << runs;
  }
}

TEST(KnownTruth, RealDriftsAreFound) {
  // A step of 10% after half the runs, and a rise of 1% a run, each over a spread of 2%
  // between the headlines.
  struct Case {
    const char* name;
    std::size_t runs;
    double step, slope;
    bool stepFound;  // the step, else the trend
    double least;    // found at least this often
  } cases[] = {{"a step at 10 runs", 10, 0.10, 0, true, 0.9},
               {"a step at 14 runs", 14, 0.10, 0, true, 0.9},
               {"a rise over 12 runs", 12, 0, 0.01, false, 0.8}};
  constexpr int Reps = 100;
  Normal normal(6);
  for (const Case& c : cases) {
    int found = 0;
    for (int rep = 0; rep < Reps; ++rep) {
      std::vector<double> h;
      for (std::size_t i = 0; i < c.runs; ++i)
        h.push_back(0.08 * (1 + (i >= c.runs / 2 ? c.step : 0) + c.slope * i) *
                    (1 + 0.02 * normal()));
      const report::DriftCheck d = report::CheckDrift(h, 0.05);
      found += c.stepFound ? d.Step : d.Trend;
    }
    std::printf("%s: found in %d of %d\n", c.name, found, Reps);
    EXPECT_GE(static_cast<double>(found) / Reps, c.least) << c.name;
  }
}

}  // namespace
