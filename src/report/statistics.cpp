// Statistics of runs, with the standard library alone.
#include "report/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace report {
namespace {

// Reduces a folder's runs to medians and spreads, then compares folders by rank and scores each
// against its fleet. Summarize takes the headline from the runs of kHeadlineLoops or more, by way
// of SpreadOf, and decides whether it is stable. Compare takes its ratio from those summaries but
// goes back to the folders' rates for MannWhitney, which uses ExactUCdf for small samples without
// ties. Folders and summaries share one index, so both vectors must be in the same order. NaN
// stands for a figure without data.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double MedianOfPasses(const RunFolder& folder, int first_pass, int last_pass) {
  std::vector<double> rates;
  for (const Run& run : folder.runs)
    if (run.loop_count >= kHeadlineLoops && run.pass >= first_pass && run.pass <= last_pass)
      rates.push_back(ToDouble(run.rate));
  return Median(rates);
}

std::string Percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
  return text;
}

}  // namespace

// An even count gives the middle of the two central values: for {4, 1, 3, 2}, nth_element puts 3
// at index 2, the largest value before it is 2, and the result is 2.5. The caller's vector is left
// reordered.
double Median(std::vector<double>& values) {
  if (values.empty()) return kNaN;
  const std::size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + half, values.end());
  const double upper = values[half];
  if (values.size() % 2) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + half);
  return lower + (upper - lower) / 2;
}

double Mad(const std::vector<double>& values, double median) {
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (double value : values) deviations.push_back(std::fabs(value - median));
  return Median(deviations);
}

Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  spread.count = static_cast<int>(values.size());
  if (values.empty()) {
    spread.median = spread.mad = spread.min = spread.max = kNaN;
    return spread;
  }
  // The extremes are copied out before Median runs, because nth_element moves the values under
  // these iterators.
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  spread.min = *low;
  spread.max = *high;
  spread.median = Median(values);
  spread.mad = Mad(values, spread.median);
  return spread;
}

std::vector<double> HeadlineRates(const RunFolder& folder) {
  std::vector<double> rates;
  for (const Run& run : folder.runs)
    if (run.loop_count >= kHeadlineLoops) rates.push_back(ToDouble(run.rate));
  return rates;
}

const char* StabilityAdvice() {
  return "What usually helps: a machine without other load, pinning the benchmark to one core "
         "(taskset -c 2 malvorine), and a fixed frequency governor "
         "(cpupower frequency-set -g performance).";
}

Summary Summarize(const RunFolder& folder) {
  Summary summary;
  std::vector<double> ns;
  // A thousandth of a second is 1e6 ns, so 2500 thousandths are 2.5e9 ns, shared among the stores
  // of all the run's fills.
  for (const Run& run : folder.runs)
    if (run.loop_count >= kHeadlineLoops)
      ns.push_back(run.seconds.thousandths * 1e6 /
                   (static_cast<double>(run.loop_count) * kStoresPerFill));
  summary.rate = SpreadOf(HeadlineRates(folder));
  summary.ns_per_store = SpreadOf(std::move(ns));
  // 1.4826 scales a MAD to the standard deviation of normal data, so a few stray runs hardly move
  // this coefficient.
  summary.robust_cv = 1.4826 * summary.rate.mad / summary.rate.median;
  summary.first_pass = MedianOfPasses(folder, 1, 1);
  summary.later_passes = MedianOfPasses(folder, 2, kPasses);

  std::map<std::int64_t, std::vector<double>> by_loops;
  for (const Run& run : folder.runs) by_loops[run.loop_count].push_back(ToDouble(run.rate));
  for (auto& [loops, rates] : by_loops)
    summary.loop_counts.push_back({loops, static_cast<int>(rates.size()), Median(rates)});

  const Spread& r = summary.rate;
  // Without a headline the ratios below would be NaN, and a comparison with NaN is false: no
  // reason would be listed, so this case has to return first.
  if (r.count == 0) {
    summary.stable = false;
    summary.stability = "no run of " + std::to_string(kHeadlineLoops) +
                        " loops or more: there is no headline.";
    return summary;
  }
  std::vector<std::string> reasons;
  const double above = (r.max - r.median) / r.median, below = (r.median - r.min) / r.median;
  if (above > kExtremeLimit)
    reasons.push_back("the maximum is " + Percent(above) + " above the median");
  if (below > kExtremeLimit)
    reasons.push_back("the minimum is " + Percent(below) + " below the median");
  if (summary.robust_cv > kRobustCvLimit)
    reasons.push_back("the robust coefficient of variation (1.4826 MAD / median) is " +
                      Percent(summary.robust_cv));
  if (!reasons.empty()) {
    summary.stable = false;
    summary.stability = "the result may be unstable: ";
    for (std::size_t i = 0; i < reasons.size(); ++i)
      summary.stability += (i ? (i + 1 == reasons.size() ? " and " : ", ") : "") + reasons[i];
    summary.stability += " (limits: " + Percent(kExtremeLimit) + " for the extremes, " +
                         Percent(kRobustCvLimit) + " for the coefficient).";
  }
  return summary;
}

// The number of arrangements of n1 + n2 values in which U equals u is the coefficient of q^u in
// the Gaussian binomial [n1 + n2 choose n1] = prod_{k=1..n1} (1 - q^(n2+k)) / (1 - q^k).
// Each step leaves [n2 + k choose k], whose coefficients are whole and positive.
double ExactUCdf(int n1, int n2, double u) {
  if (n1 > n2) std::swap(n1, n2);
  const int degree = n1 * n2;
  std::vector<double> c(degree + 1, 0.0);
  c[0] = 1;
  for (int k = 1; k <= n1; ++k) {
    const int a = n2 + k;
    // Downwards, so that c[i - a] still holds its old value; the division below runs upwards
    // because it needs c[i - k] already divided. For n1 = n2 = 2 the coefficients end as 1, 1, 2,
    // 1, 1, which add up to the 6 arrangements.
    for (int i = degree; i >= a; --i) c[i] -= c[i - a];   // times (1 - q^a)
    for (int i = k; i <= degree; ++i) c[i] += c[i - k];   // divided by (1 - q^k)
  }
  double total = 0, below = 0;
  for (int i = 0; i <= degree; ++i) {
    total += c[i];
    if (i <= u + 1e-9) below += c[i];
  }
  return below / total;
}

UTest MannWhitney(const std::vector<double>& first, const std::vector<double>& second) {
  UTest test;
  test.n1 = static_cast<int>(first.size());
  test.n2 = static_cast<int>(second.size());
  if (test.n1 == 0 || test.n2 == 0) {
    test.p = kNaN;
    return test;
  }
  // Mid-ranks over the pooled values; the ties' sizes give the variance's correction.
  struct Value {
    double value;
    bool second;
  };
  std::vector<Value> pooled;
  pooled.reserve(first.size() + second.size());
  for (double v : first) pooled.push_back({v, false});
  for (double v : second) pooled.push_back({v, true});
  std::sort(pooled.begin(), pooled.end(),
            [](const Value& a, const Value& b) { return a.value < b.value; });
  const double n = static_cast<double>(pooled.size());
  double rank_sum = 0, tie_term = 0;
  for (std::size_t i = 0; i < pooled.size();) {
    std::size_t j = i;
    while (j < pooled.size() && pooled[j].value == pooled[i].value) ++j;
    // Equal values hold the ranks i + 1 to j, whose mean is (i + 1 + j) / 2: with i = 2 and j = 4
    // both get 3.5. A value without a tie adds 1 - 1 = 0 to tie_term.
    const double t = static_cast<double>(j - i), mid_rank = (i + 1 + j) / 2.0;
    for (std::size_t k = i; k < j; ++k)
      if (pooled[k].second) rank_sum += mid_rank;
    tie_term += t * t * t - t;
    i = j;
  }
  const double n1 = test.n1, n2 = test.n2;
  // Taking away the smallest rank sum that n2 values can have leaves the pairs won by the second
  // sample: {1, 2} against {3, 4} gives 7 - 3 = 4, all of them.
  test.u = rank_sum - n2 * (n2 + 1) / 2;
  const double mean = n1 * n2 / 2;
  if (tie_term == 0 && test.n1 <= kExactLimit && test.n2 <= kExactLimit) {
    test.exact = true;
    // By symmetry the upper tail at u equals the lower tail at n1 * n2 - u. For u = 4 with 2 and 2
    // values that is ExactUCdf(2, 2, 0) = 1/6, so p is 1/3. A tail from the mean includes the
    // centre, and twice that can pass 1, hence the cap.
    const double tail = test.u <= mean ? ExactUCdf(test.n1, test.n2, test.u)
                                       : ExactUCdf(test.n1, test.n2, n1 * n2 - test.u);
    test.p = std::min(1.0, 2 * tail);
    return test;
  }
  const double variance = n1 * n2 / 12 * ((n + 1) - tie_term / (n * (n - 1)));
  // With one value throughout, tie_term is n^3 - n and the bracket becomes (n + 1) - (n + 1); the
  // division by the deviation below needs more than 0.
  if (variance <= 0) {
    test.p = 1;  // every value the same
    return test;
  }
  // The continuity correction takes half a step off the distance but stops at the mean, where p is
  // 1.
  const double distance = std::max(0.0, std::fabs(test.u - mean) - 0.5);
  test.p = std::min(1.0, std::erfc(distance / std::sqrt(variance) / std::sqrt(2.0)));
  return test;
}

Comparison Compare(const std::vector<RunFolder>& folders, const std::vector<Summary>& summaries,
                   std::size_t baseline, std::size_t other, double alpha) {
  Comparison comparison;
  comparison.baseline = baseline;
  comparison.other = other;
  comparison.ratio = summaries[other].rate.median / summaries[baseline].rate.median;
  comparison.test = MannWhitney(HeadlineRates(folders[baseline]), HeadlineRates(folders[other]));
  // Written as a negation so that a NaN p, from a side without headline rates, also ends here.
  if (!(comparison.test.p < alpha))
    comparison.verdict = "no significant difference";
  else
    comparison.verdict = comparison.test.u > comparison.test.n1 * comparison.test.n2 / 2.0
                             ? "faster"
                             : "slower";
  return comparison;
}

std::vector<FleetEntry> FleetScores(const std::vector<RunFolder>& folders,
                                    const std::vector<Summary>& summaries) {
  std::vector<FleetEntry> entries(folders.size(), FleetEntry{kNaN, false});
  for (int mtype = 0; mtype <= 2; ++mtype) {
    std::vector<double> headlines;
    for (std::size_t i = 0; i < folders.size(); ++i)
      if (folders[i].mtype == mtype && summaries[i].rate.count > 0)
        headlines.push_back(summaries[i].rate.median);
    // Fewer than three headlines of one mtype leave its entries as they were set up: z NaN, no
    // outlier.
    if (headlines.size() < 3) continue;
    const double median = Median(headlines);
    const double mad = Mad(headlines, median);
    // When more than half the machines share one headline the MAD is 0; the mean absolute
    // deviation, scaled to the same normal standard deviation, takes its place.
    double scale = mad / 0.6745;
    // For 10, 10, 10, 10, 14 the MAD is 0 and the mean deviation 0.8, so scale is about 1.003 and
    // the 14 scores about 3.99. If the mean deviation is 0 too, the headlines agree and z is 0.
    if (!(mad > 0)) {
      double sum = 0;
      for (double h : headlines) sum += std::fabs(h - median);
      scale = 1.253314 * sum / static_cast<double>(headlines.size());
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (folders[i].mtype != mtype || summaries[i].rate.count == 0) continue;
      entries[i].z = scale > 0 ? (summaries[i].rate.median - median) / scale : 0.0;
      entries[i].outlier = std::fabs(entries[i].z) > kOutlierZ;
    }
  }
  return entries;
}

}  // namespace report
