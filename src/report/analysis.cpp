// The analysis of run folders.
#include "report/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace report {
namespace {

// Turns each folder's runs into a summary, then scores the folders against their fleet, ranks them
// and compares the others with a baseline if one is set. Summaries run parallel to the folders by
// index, and the later steps look medians up there, so they have to be made first. The comparisons
// follow the ranking. A folder without headline runs has NaN medians, which the scoring, the sort
// and the verdicts each handle.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Both pass numbers are included in the range; with no matching run the result is NaN.
double MedianOfPasses(const RunFolder& folder, int firstPass, int lastPass) {
  std::vector<double> rates;
  for (const Run& run : folder.Runs)
    if (run.LoopCount >= HeadlineLoops && run.Pass >= firstPass && run.Pass <= lastPass)
      rates.push_back(ToDouble(run.Rate));
  return Median(rates);
}

}  // namespace

// Uses the same lower limit on loops as the other headline figures, so shorter runs count only in
// the table by loop count.
std::vector<double> HeadlineRates(const RunFolder& folder) {
  std::vector<double> rates;
  for (const Run& run : folder.Runs)
    if (run.LoopCount >= HeadlineLoops) rates.push_back(ToDouble(run.Rate));
  return rates;
}

const char* StabilityAdvice() {
  return "What usually helps: a machine without other load, pinning the benchmark to one core "
         "(taskset -c 2 malvorine), and a fixed frequency governor "
         "(cpupower frequency-set -g performance).";
}

Summary Summarize(const RunFolder& folder) {
  Summary summary;
  // A thousandth of a second is 1e6 ns, so a run of 2000 thousandths is 2e9 ns, shared among its
  // loops times StoresPerFill stores.
  std::vector<double> ns;
  for (const Run& run : folder.Runs)
    if (run.LoopCount >= HeadlineLoops)
      ns.push_back(run.Seconds.Thousandths * 1e6 /
                   (static_cast<double>(run.LoopCount) * StoresPerFill));
  summary.Rate = SpreadOf(HeadlineRates(folder));
  summary.NsPerStore = SpreadOf(std::move(ns));
  // The factor 1.4826 makes the MAD comparable to a standard deviation for normally distributed
  // rates. Without headline runs this is NaN.
  summary.RobustCv = 1.4826 * summary.Rate.Mad / summary.Rate.Median;
  summary.FirstPass = MedianOfPasses(folder, 1, 1);
  summary.LaterPasses = MedianOfPasses(folder, 2, Passes);

  // Takes in runs of any length, and the map puts the loop counts in ascending order.
  std::map<std::int64_t, std::vector<double>> byLoops;
  for (const Run& run : folder.Runs) byLoops[run.LoopCount].push_back(ToDouble(run.Rate));
  for (auto& [loops, rates] : byLoops)
    summary.LoopCounts.push_back({loops, static_cast<int>(rates.size()), Median(rates)});

  const Spread& r = summary.Rate;
  // Has to return here: with NaN medians each limit test below would be false and no reason would
  // be found.
  if (r.Count == 0) {
    summary.Stable = false;
    summary.Stability = "no run of " + std::to_string(HeadlineLoops) +
                        " loops or more: there is no headline.";
    return summary;
  }
  std::vector<std::string> reasons;
  // Both distances are fractions of the median: with a median of 100 and a maximum of 112, above
  // is 0.12. A distance exactly at its limit gives no reason.
  const double above = (r.Max - r.Median) / r.Median, below = (r.Median - r.Min) / r.Median;
  if (above > ExtremeLimit)
    reasons.push_back("the maximum is " + PrintPercent(above) + " above the median");
  if (below > ExtremeLimit)
    reasons.push_back("the minimum is " + PrintPercent(below) + " below the median");
  if (summary.RobustCv > RobustCvLimit)
    reasons.push_back("the robust coefficient of variation (1.4826 MAD / median) is " +
                      PrintPercent(summary.RobustCv));
  if (!reasons.empty()) {
    summary.Stable = false;
    summary.Stability = "the result may be unstable: ";
    // Joins the reasons as a sentence would: three of them read "a, b and c".
    for (std::size_t i = 0; i < reasons.size(); ++i)
      summary.Stability += (i ? (i + 1 == reasons.size() ? " and " : ", ") : "") + reasons[i];
    summary.Stability += " (limits: " + PrintPercent(ExtremeLimit) + " for the extremes, " +
                         PrintPercent(RobustCvLimit) + " for the coefficient).";
  }
  return summary;
}

Comparison Compare(const std::vector<RunFolder>& folders, const std::vector<Summary>& summaries,
                   std::size_t baseline, std::size_t other, double alpha) {
  Comparison comparison;
  comparison.Baseline = baseline;
  comparison.Other = other;
  comparison.Ratio = summaries[other].Rate.Median / summaries[baseline].Rate.Median;
  // The baseline goes in as the first sample, so U counts in favour of the other folder, and a U
  // above half of N1 * N2 means "faster". Swapping the arguments would turn the verdicts round.
  comparison.Test = MannWhitney(HeadlineRates(folders[baseline]), HeadlineRates(folders[other]));
  // The negation also catches the NaN p of a folder without headline runs, which then gets no
  // verdict of faster or slower.
  if (!(comparison.Test.P < alpha))
    comparison.Verdict = "no significant difference";
  else
    comparison.Verdict = comparison.Test.U > comparison.Test.N1 * comparison.Test.N2 / 2.0
                             ? "faster"
                             : "slower";
  return comparison;
}

std::vector<FleetEntry> FleetScores(const std::vector<RunFolder>& folders,
                                    const std::vector<Summary>& summaries) {
  // Folders that are not scored below keep NaN and are no outliers.
  std::vector<FleetEntry> entries(folders.size(), FleetEntry{NaN, false});
  // Each mtype is scored against its own kind only; a folder with a value outside 0 to 2 stays
  // unscored.
  for (int mtype = 0; mtype <= 2; ++mtype) {
    std::vector<double> headlines;
    for (std::size_t i = 0; i < folders.size(); ++i)
      if (folders[i].Mtype == mtype && summaries[i].Rate.Count > 0)
        headlines.push_back(summaries[i].Rate.Median);
    if (headlines.size() < 3) continue;
    const double median = Median(headlines);
    const double mad = Mad(headlines, median);
    // When more than half the machines share one headline the MAD is 0; the mean absolute
    // deviation, scaled to the same normal standard deviation, takes its place.
    double scale = mad / 0.6745;
    if (!(mad > 0)) {
      double sum = 0;
      for (double h : headlines) sum += std::fabs(h - median);
      // For medians 100, 100, 100, 110 the MAD is 0, the mean deviation 2.5 and the scale about
      // 3.13, so the last one gets a Z of about 3.19.
      scale = 1.253314 * sum / static_cast<double>(headlines.size());
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (folders[i].Mtype != mtype || summaries[i].Rate.Count == 0) continue;
      // The scale is still 0 when all headlines are equal, and each then scores 0 instead of
      // dividing by it.
      entries[i].Z = scale > 0 ? (summaries[i].Rate.Median - median) / scale : 0.0;
      entries[i].Outlier = std::fabs(entries[i].Z) > OutlierZ;
    }
  }
  return entries;
}

void Analyze(Report& report) {
  report.Summaries.clear();
  for (const RunFolder& f : report.Folders) report.Summaries.push_back(Summarize(f));
  report.Fleet = FleetScores(report.Folders, report.Summaries);
  report.Order.resize(report.Folders.size());
  // Starts from the order of reading, which the stable sort keeps among equal medians.
  for (std::size_t i = 0; i < report.Order.size(); ++i) report.Order[i] = i;
  // Fastest first; folders without a headline last, in the order they were read.
  std::stable_sort(report.Order.begin(), report.Order.end(), [&](std::size_t a, std::size_t b) {
    const double x = report.Summaries[a].Rate.Median, y = report.Summaries[b].Rate.Median;
    // NaN compares false with everything, so without these tests the comparison would not be a
    // consistent order, which the sort requires.
    if (std::isnan(y)) return !std::isnan(x);
    return !std::isnan(x) && x > y;
  });
  // Cleared even when there is no baseline, so that a repeated analysis leaves no earlier
  // comparisons behind.
  report.Comparisons.clear();
  if (report.Baseline)
    for (std::size_t i : report.Order)
      if (i != *report.Baseline)
        report.Comparisons.push_back(
            Compare(report.Folders, report.Summaries, *report.Baseline, i, report.Alpha));
}

}  // namespace report
