// The fleet chart draws what the analysis worked out: the line of each matrix type's median is
// the median of all its machines, also when a long fleet shows only some of its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "report/analyse/analysis.hpp"
#include "report/write/chart.hpp"

namespace {

// A complete run of one machine at `rate` thousandths in every run.
report::RunFolder Machine(std::int64_t rate, int k) {
  report::RunFolder folder;
  folder.Mtype = 1;
  folder.Dinfo = 2;
  folder.Complete = true;
  folder.Path = folder.Name = "node-" + std::to_string(k);
  for (int i = 0; i < report::ScheduleRuns; ++i) {
    report::Run run;
    run.LoopCount = report::ScheduledLoopCount(i);
    run.Pass = i / report::RunsPerPass + 1;
    run.Rate = {rate, false};
    run.Seconds = {std::llround(run.LoopCount * 1000.0 / static_cast<double>(rate)), false};
    folder.Runs.push_back(run);
  }
  return folder;
}

TEST(Chart, TheFleetMedianIsThatOfEveryMachine) {
  // 600 machines, 400 of them between .780 and .822 and every third one at .400 (outliers all,
  // far below the others): the chart shows 300 rows at most, every outlier among them, so that
  // the median of the rows shown lies among the slow ones.
  report::Report r;
  std::vector<std::int64_t> rates;
  for (int k = 0; k < 600; ++k) {
    rates.push_back(k % 3 == 0 ? 400 : 780 + k % 43);
    r.Folders.push_back(Machine(rates.back(), k));
  }
  report::Analyze(r);
  int outliers = 0;
  for (const report::FleetEntry& e : r.Fleet) outliers += e.Outlier;
  ASSERT_EQ(outliers, 200);
  const std::string svg = report::RenderChart(r);
  std::smatch shown, median;
  ASSERT_TRUE(std::regex_search(svg, shown, std::regex("600 machines, ([0-9]+) rows shown")));
  EXPECT_LE(std::stoi(shown[1]), 300);
  ASSERT_TRUE(std::regex_search(svg, median, std::regex("fleet median ([0-9.]+)")));
  // The 300th and 301st of the 600 rates in rising order, the same rate.
  std::sort(rates.begin(), rates.end());
  ASSERT_EQ(rates[299], rates[300]);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%.3f", rates[300] / 1000.0);
  EXPECT_EQ(median[1], std::string(expected));
}

}  // namespace
