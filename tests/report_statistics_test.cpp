// The report's statistics against values worked out by hand, and the U test's normal
// approximation against an independent computation (pair counting, tie groups counted apart).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "report/analysis.hpp"

namespace {

using report::RunFolder;

// A complete schedule whose run at position i has the rate rate_of(i), in thousandths; the
// seconds are those the benchmark would print for it.
template <typename RateOf>
RunFolder Folder(RateOf rate_of, int mtype = 1) {
  RunFolder folder;
  folder.Mtype = mtype;
  folder.Dinfo = 2;
  folder.Complete = true;
  for (int i = 0; i < report::ScheduleRuns; ++i) {
    report::Run run;
    run.LoopCount = report::ScheduledLoopCount(i);
    run.Pass = i / report::RunsPerPass + 1;
    run.Rate = {rate_of(i), false};
    run.Seconds = {static_cast<std::int64_t>(std::llround(run.LoopCount * 1000.0 /
                                                          static_cast<double>(run.Rate.Thousandths))),
                   false};
    folder.Runs.push_back(run);
  }
  return folder;
}

TEST(Median, OddEvenAndMad) {
  std::vector<double> odd = {3, 1, 2}, even = {4, 1, 3, 2}, none;
  EXPECT_EQ(report::Median(odd), 2);
  EXPECT_EQ(report::Median(even), 2.5);
  EXPECT_TRUE(std::isnan(report::Median(none)));
  // Median 3; deviations 2 1 0 1 97; their median 1.
  EXPECT_EQ(report::Mad({1, 2, 3, 4, 100}, 3), 1);
}

TEST(Summary, HeadlineLeavesOutTheOneLoopRuns) {
  // 1-loop runs at 0.900, every other run 0.400 but one of 0.500 (25% above the median).
  RunFolder folder = Folder([](int i) -> std::int64_t {
    if (i % 11 == 0) return 900;
    return i == 30 ? 500 : 400;
  });
  const report::Summary s = report::Summarize(folder);
  EXPECT_EQ(s.Rate.Count, 50);
  EXPECT_DOUBLE_EQ(s.Rate.Median, 0.4);
  EXPECT_DOUBLE_EQ(s.Rate.Mad, 0);
  EXPECT_DOUBLE_EQ(s.Rate.Min, 0.4);
  EXPECT_DOUBLE_EQ(s.Rate.Max, 0.5);
  // 250 loops at 0.400 GFLOPS print .625 seconds: 0.625e9 / (250 x 2,001,000) ns per store.
  EXPECT_NEAR(s.NsPerStore.Max, 0.625e9 / (250.0 * 2001000), 1e-12);
  EXPECT_FALSE(s.Stable);
  EXPECT_EQ(s.Stability,
            "the result may be unstable: the maximum is 25.0% above the median (limits: 10.0% "
            "for the extremes, 5.0% for the coefficient).");
  ASSERT_EQ(s.LoopCounts.size(), 11u);
  EXPECT_EQ(s.LoopCounts[0].LoopCount, 1);
  EXPECT_DOUBLE_EQ(s.LoopCounts[0].Median, 0.9);
  EXPECT_EQ(s.LoopCounts[0].Runs, 5);
}

TEST(Summary, StableAndPassOneApart) {
  // Pass 1 at 0.390, the later passes alternating 0.400 and 0.402.
  RunFolder folder = Folder([](int i) -> std::int64_t { return i < 11 ? 390 : 400 + 2 * (i % 2); });
  const report::Summary s = report::Summarize(folder);
  EXPECT_TRUE(s.Stable) << s.Stability;
  EXPECT_DOUBLE_EQ(s.FirstPass, 0.39);
  EXPECT_DOUBLE_EQ(s.LaterPasses, 0.401);  // 20 of each: the mean of the middle two
}

TEST(Summary, RobustSpreadAloneMakesItUnstable) {
  // Offsets d of -4 to 4 steps from 0.400 (0 twice as often): median 0.400, |d| 0 to 4 ten
  // times each, so the MAD is 2 steps. Steps of 4 thousandths: MAD 0.008, robust CV 2.97%,
  // extremes 4%; steps of 8: MAD 0.016, CV 5.93%, extremes 8%: the coefficient alone decides.
  for (int step : {1, 2}) {
    RunFolder folder = Folder([step](int i) -> std::int64_t {
      const int d = i % 11 == 10 ? 0 : i % 11 - 5;
      return 400 + step * 4 * d;
    });
    const report::Summary s = report::Summarize(folder);
    EXPECT_NEAR(s.RobustCv, 1.4826 * 0.008 * step / 0.4, 1e-9);
    EXPECT_EQ(s.Stable, step == 1) << s.Stability;
  }
}

TEST(UTest, ExactDistributionByHand) {
  // U over C(6,3) = 20 arrangements: counts 1 1 2 3 3 3 3 2 1 1 for U = 0 to 9.
  EXPECT_DOUBLE_EQ(report::ExactUCdf(3, 3, 0), 1.0 / 20);
  EXPECT_DOUBLE_EQ(report::ExactUCdf(3, 3, 2), 4.0 / 20);
  EXPECT_DOUBLE_EQ(report::ExactUCdf(3, 3, 3), 7.0 / 20);
  EXPECT_DOUBLE_EQ(report::ExactUCdf(3, 3, 9), 1.0);
  // C(5,2) = 10: counts 1 1 2 2 2 1 1 for U = 0 to 6.
  EXPECT_DOUBLE_EQ(report::ExactUCdf(2, 3, 1), 2.0 / 10);
  EXPECT_DOUBLE_EQ(report::ExactUCdf(3, 2, 4), 8.0 / 10);

  report::UTest t = report::MannWhitney({1, 2, 3}, {4, 5, 6});
  EXPECT_TRUE(t.Exact);
  EXPECT_EQ(t.U, 9);
  EXPECT_DOUBLE_EQ(t.P, 0.1);  // twice P(U >= 9) = twice 1/20
  // 2 beats 1; 4 and 5 beat both: U = 5, P(U >= 5) = P(U <= 1) = 2/10.
  t = report::MannWhitney({1, 3}, {2, 4, 5});
  EXPECT_TRUE(t.Exact);
  EXPECT_EQ(t.U, 5);
  EXPECT_DOUBLE_EQ(t.P, 0.4);
}

TEST(UTest, NormalApproximationWithTiesByHand) {
  // Pooled 1 2 2 | 2 3 | 3 3 4 (second sample's values after the bar): mid-ranks 1, 3, 6, 8.
  // Second's rank sum 3 + 6 + 6 + 8 = 23, U = 23 - 10 = 13, mean 8. Two ties of three:
  // sum t^3 - t = 48; variance 16/12 (9 - 48/56) = 10.857142857; z = (13 - 8 - 0.5) / 3.29502
  // = 1.365698; p = erfc(z / sqrt 2) = 0.1720337.
  const report::UTest t = report::MannWhitney({1, 2, 2, 3}, {2, 3, 3, 4});
  EXPECT_FALSE(t.Exact);
  EXPECT_EQ(t.U, 13);
  EXPECT_NEAR(t.P, 0.1720337089, 1e-9);
}

// U by counting pairs, and its p-value with the tie groups counted in a map: no ranks at all.
double IndependentP(const std::vector<double>& a, const std::vector<double>& b) {
  double u = 0;
  for (double x : a)
    for (double y : b) u += y > x ? 1 : y == x ? 0.5 : 0;
  std::map<double, int> groups;
  for (double x : a) ++groups[x];
  for (double y : b) ++groups[y];
  double ties = 0;
  for (const auto& [value, t] : groups) ties += static_cast<double>(t) * t * t - t;
  const double n1 = static_cast<double>(a.size()), n2 = static_cast<double>(b.size()),
               n = n1 + n2;
  const double sd = std::sqrt(n1 * n2 / 12 * (n + 1 - ties / (n * (n - 1))));
  const double z = std::max(0.0, std::fabs(u - n1 * n2 / 2) - 0.5) / sd;
  return std::erfc(z / std::sqrt(2.0));
}

TEST(UTest, TablesWithManyTiesAgreeWithPairCounting) {
  // Rates with three decimals tie a lot: 50 against 50 over a few values, shifted apart by 0 to
  // 3 thousandths.
  for (int shift = 0; shift <= 3; ++shift) {
    std::vector<double> a, b;
    for (int i = 0; i < 50; ++i) {
      a.push_back(0.400 + 0.001 * ((i * 7) % 5));
      b.push_back(0.400 + 0.001 * ((i * 3) % 6 + shift));
    }
    const report::UTest t = report::MannWhitney(a, b);
    EXPECT_FALSE(t.Exact);
    EXPECT_NEAR(t.P, IndependentP(a, b), 1e-12) << "shift " << shift;
  }
  // Every value the same: no evidence at all.
  EXPECT_EQ(report::MannWhitney({0.4, 0.4, 0.4}, {0.4, 0.4}).P, 1);
}

TEST(Compare, VerdictsFollowTheTest) {
  const std::vector<RunFolder> folders = {
      Folder([](int i) -> std::int64_t { return 400 + i % 3; }),
      Folder([](int i) -> std::int64_t { return 440 + i % 3; }),
      Folder([](int i) -> std::int64_t { return 360 + i % 3; }),
      Folder([](int i) -> std::int64_t { return 400 + (i + 1) % 3; }),
  };
  std::vector<report::Summary> summaries;
  for (const RunFolder& f : folders) summaries.push_back(report::Summarize(f));
  const report::Comparison faster = report::Compare(folders, summaries, 0, 1, 0.05);
  EXPECT_EQ(faster.Verdict, "faster");
  EXPECT_NEAR(faster.Ratio, 0.441 / 0.401, 1e-12);
  EXPECT_LT(faster.Test.P, 1e-10);
  EXPECT_EQ(report::Compare(folders, summaries, 0, 2, 0.05).Verdict, "slower");
  const report::Comparison same = report::Compare(folders, summaries, 0, 3, 0.05);
  EXPECT_EQ(same.Verdict, "no significant difference");
  EXPECT_GT(same.Test.P, 0.05);
}

TEST(Fleet, TheMachineFarFromTheMedianIsAnOutlier) {
  // Headlines 1.000 1.010 .990 1.020 .980 and .500: median .995, deviations .005 .015 .005
  // .025 .015 .495, MAD .015; z of .500 = 0.6745 (-.495) / .015 = -22.26, of 1.020 1.124.
  const std::int64_t headlines[] = {1000, 1010, 990, 1020, 980, 500};
  std::vector<RunFolder> folders;
  for (std::int64_t h : headlines) folders.push_back(Folder([h](int) { return h; }));
  folders.push_back(Folder([](int) -> std::int64_t { return 3000; }, 2));  // its own matrix
  std::vector<report::Summary> summaries;
  for (const RunFolder& f : folders) summaries.push_back(report::Summarize(f));
  const std::vector<report::FleetEntry> fleet = report::FleetScores(folders, summaries);
  EXPECT_NEAR(fleet[5].Z, 0.6745 * -0.495 / 0.015, 1e-9);
  EXPECT_NEAR(fleet[3].Z, 0.6745 * 0.025 / 0.015, 1e-9);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fleet[i].Outlier, i == 5) << i;
  // The dense machine is alone of its kind: no score.
  EXPECT_TRUE(std::isnan(fleet[6].Z));
  EXPECT_FALSE(fleet[6].Outlier);
}

}  // namespace

namespace {

TEST(Fleet, WithMostMachinesAlikeTheMeanDeviationStandsForTheMad) {
  // Headlines 1 1 1 1 .9: median 1, MAD 0; mean absolute deviation .1 / 5 = .02, so the scale
  // is 1.253314 x .02 and z of .9 is -.1 / .02506628 = -3.989.
  std::vector<RunFolder> folders;
  for (std::int64_t h : {1000, 1000, 1000, 1000, 900}) folders.push_back(Folder([h](int) { return h; }));
  std::vector<report::Summary> summaries;
  for (const RunFolder& f : folders) summaries.push_back(report::Summarize(f));
  std::vector<report::FleetEntry> fleet = report::FleetScores(folders, summaries);
  EXPECT_NEAR(fleet[4].Z, -0.1 / (1.253314 * 0.02), 1e-9);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fleet[i].Outlier, i == 4) << i;
  // All alike: nobody stands out.
  folders.pop_back();
  summaries.pop_back();
  fleet = report::FleetScores(folders, summaries);
  for (const report::FleetEntry& e : fleet) EXPECT_EQ(e.Z, 0);
}

}  // namespace
