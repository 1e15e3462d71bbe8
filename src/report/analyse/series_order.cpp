// The order of a series' runs and what it shows: a trend, a step, or sides not measured in turns.
#include "report/analyse/series_order.hpp"

#include "report/analyse/statistics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>


namespace report {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

int Sign(double difference) { return (difference > 0) - (difference < 0); }

// Kendall's S over the headlines themselves, each pair once: concordant pairs of (order,
// headline) less discordant ones.
long KendallSOfValues(const std::vector<double>& h) {
  long s = 0;
  for (std::size_t i = 0; i < h.size(); ++i)
    for (std::size_t j = i + 1; j < h.size(); ++j) s += Sign(h[j] - h[i]);
  return s;
}

// Pettitt's statistic over the headlines themselves: U(k) = U(k-1) + the sum over every j of
// sign(h[j] - h[k-1]); the largest |U(k)| for k in 1 .. n-1 (the first of equals), and k.
std::pair<long, std::size_t> PettittOfValues(const std::vector<double>& h) {
  long u = 0, best = -1;
  std::size_t at = 0;
  for (std::size_t k = 1; k < h.size(); ++k) {
    for (std::size_t j = 0; j < h.size(); ++j) u += Sign(h[j] - h[k - 1]);
    if (std::labs(u) > best) {
      best = std::labs(u);
      at = k;
    }
  }
  return {best, at};
}

// Both statistics depend on the headlines' order alone: they are worked out over twice their
// mid-ranks (ties share one; whole numbers keep every sum exact), which a permutation moves as
// it would move the headlines. Kendall's S in n log n, Pettitt's in n, for each order tried.
struct Ranked {
  std::vector<long> Ranks;  // twice the mid-rank of each headline, in the order of the runs
  long TiedPairs = 0;       // pairs of equal headlines, the same in every order
};

Ranked RankOf(const std::vector<double>& h) {
  std::vector<std::size_t> index(h.size());
  std::iota(index.begin(), index.end(), 0);
  std::stable_sort(index.begin(), index.end(),
                   [&](std::size_t a, std::size_t b) { return h[a] < h[b]; });
  Ranked ranked;
  ranked.Ranks.resize(h.size());
  for (std::size_t i = 0; i < index.size();) {
    std::size_t j = i;
    while (j < index.size() && h[index[j]] == h[index[i]]) ++j;
    // Places i + 1 to j: the mid-rank (i + 1 + j) / 2.
    for (std::size_t k = i; k < j; ++k) ranked.Ranks[index[k]] = static_cast<long>(i + 1 + j);
    ranked.TiedPairs += static_cast<long>((j - i) * (j - i - 1) / 2);
    i = j;
  }
  return ranked;
}

// Sorts a[0, n) and counts the pairs it had out of order (i < j, a[i] > a[j]); merge sort.
long SortCountingInversions(long* a, long* scratch, std::size_t n) {
  if (n < 2) return 0;
  const std::size_t half = n / 2;
  long count = SortCountingInversions(a, scratch, half) +
               SortCountingInversions(a + half, scratch, n - half);
  std::size_t i = 0, j = half, k = 0;
  while (i < half && j < n) {
    if (a[j] < a[i]) {
      scratch[k++] = a[j++];
      count += static_cast<long>(half - i);
    } else {
      scratch[k++] = a[i++];
    }
  }
  while (i < half) scratch[k++] = a[i++];
  while (j < n) scratch[k++] = a[j++];
  std::copy(scratch, scratch + n, a);
  return count;
}

// Kendall's S: pairs of runs in rising order of headline less those in falling order, the pairs
// of all n less the tied and twice the falling ones. `work`, `scratch`: room, n each.
long KendallS(const std::vector<long>& ranks, long tiedPairs, std::vector<long>& work,
              std::vector<long>& scratch) {
  const long n = static_cast<long>(ranks.size());
  std::copy(ranks.begin(), ranks.end(), work.begin());
  const long falling = SortCountingInversions(work.data(), scratch.data(), ranks.size());
  return n * (n - 1) / 2 - tiedPairs - 2 * falling;
}

// Pettitt's statistic and the runs before the step: U(k) = U(k-1) + the sum over every j of
// sign(h[j] - h[k-1]), which is n + 1 less twice the mid-rank of h[k-1]; the largest |U(k)| for
// k in 1 .. n-1 (the first of equals).
std::pair<long, std::size_t> Pettitt(const std::vector<long>& ranks) {
  const long above = static_cast<long>(ranks.size()) + 1;
  long u = 0, best = -1;
  std::size_t at = 0;
  for (std::size_t k = 1; k < ranks.size(); ++k) {
    u += above - ranks[k - 1];
    if (std::labs(u) > best) {
      best = std::labs(u);
      at = k;
    }
  }
  return {best, at};
}

// Over every order of n untied headlines: how many give each |S| and each Pettitt statistic.
// The same for every series of n runs without ties, so counted once for each n (the report runs
// in one thread).
struct OrderCounts {
  std::vector<long> Kendall, Pettitt;
  long Orders = 0;
};

const OrderCounts& CountsOfOrders(std::size_t n) {
  static std::array<OrderCounts, 9> counted;
  OrderCounts& c = counted.at(n);
  if (c.Orders > 0) return c;
  std::vector<long> ranks(n), work(n), scratch(n);
  for (std::size_t i = 0; i < n; ++i) ranks[i] = 2 * static_cast<long>(i + 1);
  c.Kendall.assign(n * (n - 1) / 2 + 1, 0);
  c.Pettitt.assign(n * n / 4 + 1, 0);
  do {
    ++c.Kendall[static_cast<std::size_t>(std::labs(KendallS(ranks, 0, work, scratch)))];
    ++c.Pettitt[static_cast<std::size_t>(Pettitt(ranks).first)];
    ++c.Orders;
  } while (std::next_permutation(ranks.begin(), ranks.end()));
  return c;
}

// The share of the orders counted whose statistic is at least `value`.
double ShareFrom(const std::vector<long>& counts, long orders, long value) {
  long from = 0;
  for (std::size_t v = static_cast<std::size_t>(std::max(value, 0L)); v < counts.size(); ++v)
    from += counts[v];
  return static_cast<double>(from) / static_cast<double>(orders);
}

std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<double> EndsOf(const Report& report, const std::vector<std::size_t>& runs) {
  std::vector<double> ends;
  for (std::size_t i : runs) ends.push_back(report.Folders[i].Ended);
  return ends;
}

}  // namespace

DriftP ApproximateDriftP(const std::vector<double>& h) {
  const Ranked ranked = RankOf(h);
  std::vector<long> work(h.size()), scratch(h.size());
  const double s = static_cast<double>(KendallS(ranked.Ranks, ranked.TiedPairs, work, scratch));
  const double k = static_cast<double>(Pettitt(ranked.Ranks).first);
  const double n = static_cast<double>(h.size());
  double variance = n * (n - 1) * (2 * n + 5);
  std::vector<double> sorted = h;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    const double t = static_cast<double>(j - i);
    variance -= t * (t - 1) * (2 * t + 5);
    i = j;
  }
  variance /= 18;
  DriftP p;
  p.Trend = variance > 0
                ? std::min(1.0, std::erfc(std::max(0.0, std::fabs(s) - 1) /
                                          std::sqrt(2 * variance)))
                : 1.0;
  p.Step = std::min(1.0, 2 * std::exp(-6 * k * k / (n * n * n + n * n)));
  return p;
}

double SmallestStepP(std::size_t runs) {
  if (runs < 2) return 1;
  // C(2m, m) for m half the runs, as a double: exact up to 2m = 56, and never needed beyond.
  const std::size_t m = runs / 2;
  double orders = 1;
  for (std::size_t k = 1; k <= m; ++k)
    orders = orders * static_cast<double>(m + k) / static_cast<double>(k);
  const double exact = 2 / orders;
  // Beyond an enumeration, a drawn p is at least that of the observed order alone.
  return runs <= 8 ? exact : std::max(exact, 1.0 / (DriftPermutations + 1));
}

std::size_t StepRunsFor(double alpha) {
  for (std::size_t runs = DriftRuns; runs <= 64; ++runs)
    if (SmallestStepP(runs) <= alpha / 2) return runs;
  return 0;
}

DriftCheck CheckDrift(const std::vector<double>& h, double alpha) {
  DriftCheck drift;
  drift.Runs = h.size();
  drift.Alpha = alpha;
  drift.StepFrom = StepRunsFor(alpha);
  if (h.size() < DriftRuns) return drift;
  drift.Checked = true;
  const bool stepped = drift.StepFrom != 0 && h.size() >= drift.StepFrom;
  // A headline that is no number (the median of infinite rates) has no rank: the sums are then
  // taken over the headlines themselves, each pair once.
  const bool ranked = std::none_of(h.begin(), h.end(), [](double x) { return std::isnan(x); });
  const Ranked observed = ranked ? RankOf(h) : Ranked{};
  std::vector<long> work(h.size()), scratch(h.size());
  const long s = ranked ? KendallS(observed.Ranks, observed.TiedPairs, work, scratch)
                        : KendallSOfValues(h);
  // Named, not bound: a lambda below takes k, and clang 14 captures no structured binding.
  const auto pettitt = ranked ? Pettitt(observed.Ranks) : PettittOfValues(h);
  const auto k = pettitt.first;
  const auto at = pettitt.second;
  drift.Tau = s / (h.size() * (h.size() - 1) / 2.0);
  drift.StepAfter = at;
  std::vector<double> before(h.begin(), h.begin() + at), after(h.begin() + at, h.end());
  drift.Before = Median(before);
  drift.After = Median(after);

  // The permutation test: how often an order of the same headlines gives as large a statistic.
  std::vector<double> order = h;
  std::vector<long> orderRanks = observed.Ranks;
  long asTrending = 0, asStepped = 0, orders = 0;
  auto count = [&] {
    if (ranked) {
      asTrending += std::labs(KendallS(orderRanks, observed.TiedPairs, work, scratch)) >=
                    std::labs(s);
      if (stepped) asStepped += Pettitt(orderRanks).first >= k;
    } else {
      asTrending += std::labs(KendallSOfValues(order)) >= std::labs(s);
      if (stepped) asStepped += PettittOfValues(order).first >= k;
    }
    ++orders;
  };
  if (ranked && h.size() >= DriftApproximateFrom) {
    const DriftP p = ApproximateDriftP(h);
    drift.TrendP = p.Trend;
    drift.StepP = p.Step;
  } else if (h.size() <= 8 && ranked && observed.TiedPairs == 0) {
    const OrderCounts& counts = CountsOfOrders(h.size());
    drift.TrendP = ShareFrom(counts.Kendall, counts.Orders, std::labs(s));
    drift.StepP = ShareFrom(counts.Pettitt, counts.Orders, k);
  } else if (h.size() <= 8) {
    std::vector<std::size_t> index(h.size());
    std::iota(index.begin(), index.end(), 0);
    do {
      for (std::size_t i = 0; i < index.size(); ++i) {
        order[i] = h[index[i]];
        if (ranked) orderRanks[i] = observed.Ranks[index[i]];
      }
      count();
    } while (std::next_permutation(index.begin(), index.end()));
    drift.TrendP = double(asTrending) / orders;
    drift.StepP = double(asStepped) / orders;
  } else {
    // mt19937_64's sequence is fixed by the standard, and the shuffle is written out here, so
    // every platform draws the same orders; the observed order counts as one of them.
    std::mt19937_64 engine(26);
    for (int n = 0; n < DriftPermutations; ++n) {
      for (std::size_t i = order.size() - 1; i > 0; --i) {
        const std::size_t j = engine() % (i + 1);
        std::swap(order[i], order[j]);
        if (ranked) std::swap(orderRanks[i], orderRanks[j]);
      }
      count();
    }
    drift.TrendP = (asTrending + 1.0) / (orders + 1.0);
    drift.StepP = (asStepped + 1.0) / (orders + 1.0);
  }
  if (!stepped) {
    // Too few runs for the step: the trend alone, at the whole level.
    drift.StepP = drift.Before = drift.After = Unknown;
    drift.StepAfter = 0;
    drift.Trend = drift.TrendP <= alpha;
    return drift;
  }
  // Holm's rule over the two: the smaller p against half the level, then the other against it.
  const double first = std::min(drift.TrendP, drift.StepP),
               second = std::max(drift.TrendP, drift.StepP);
  const bool one = first <= alpha / 2, both = one && second <= alpha;
  drift.Trend = drift.TrendP == first ? one : both;
  drift.Step = drift.StepP == first ? one : both;
  return drift;
}

bool MeasuredInTurns(const std::vector<double>& first, const std::vector<double>& second) {
  auto known = [](const std::vector<double>& ends) {
    return !ends.empty() && std::none_of(ends.begin(), ends.end(),
                                         [](double end) { return std::isnan(end); });
  };
  if (!known(first) || !known(second)) return false;
  const auto [firstMin, firstMax] = std::minmax_element(first.begin(), first.end());
  const auto [secondMin, secondMax] = std::minmax_element(second.begin(), second.end());
  return *firstMin < *secondMax && *secondMin < *firstMax;
}

std::vector<RunOrder> OrderSeries(const Report& report) {
  std::vector<RunOrder> orders;
  for (const Series& series : report.SeriesList) {
    RunOrder order;
    for (std::size_t i : series.Folders)
      (report.Folders[i].Complete ? order.Runs : order.Left).push_back(i);
    const std::vector<double> ends = EndsOf(report, order.Runs);
    order.Timed = !ends.empty() &&
                  std::none_of(ends.begin(), ends.end(), [](double end) { return std::isnan(end); });
    std::stable_sort(order.Runs.begin(), order.Runs.end(), [&](std::size_t a, std::size_t b) {
      if (order.Timed) return report.Folders[a].Ended < report.Folders[b].Ended;
      return NameBefore(NameOf(report.Folders[a].Path), NameOf(report.Folders[b].Path));
    });
    std::vector<double> headlines;
    for (std::size_t i : order.Runs) headlines.push_back(report.Summaries[i].Rate.Median);
    order.Drift = CheckDrift(headlines, report.Alpha);
    orders.push_back(std::move(order));
  }
  return orders;
}

std::vector<TurnsCheck> CheckTurns(const Report& report, const std::vector<RunOrder>& orders) {
  std::vector<TurnsCheck> checks;
  for (const Comparison& comparison : report.Comparisons) {
    TurnsCheck check;
    check.Baseline = comparison.Baseline;
    check.Other = comparison.Other;
    const std::vector<double> baseEnds = EndsOf(report, orders[check.Baseline].Runs),
                              ends = EndsOf(report, orders[check.Other].Runs);
    check.Known = orders[check.Baseline].Timed && orders[check.Other].Timed;
    check.InTurns = MeasuredInTurns(baseEnds, ends);
    check.BaselineFirst = check.Known && !check.InTurns &&
                          *std::max_element(baseEnds.begin(), baseEnds.end()) <
                              *std::min_element(ends.begin(), ends.end());
    checks.push_back(check);
  }
  return checks;
}

}  // namespace report
