// The order of a series' runs and what it shows: a trend, a step, or sides not measured in turns.
#include "report/analyse/series_order.hpp"

#include "report/analyse/statistics.hpp"

#include <algorithm>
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

std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<double> EndsOf(const Report& report, const std::vector<std::size_t>& runs) {
  std::vector<double> ends;
  for (std::size_t i : runs) ends.push_back(report.Folders[i].Ended);
  return ends;
}

}  // namespace

DriftCheck CheckDrift(const std::vector<double>& h, double alpha) {
  DriftCheck drift;
  drift.Runs = h.size();
  if (h.size() < DriftRuns) return drift;
  drift.Checked = true;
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
      asStepped += Pettitt(orderRanks).first >= k;
    } else {
      asTrending += std::labs(KendallSOfValues(order)) >= std::labs(s);
      asStepped += PettittOfValues(order).first >= k;
    }
    ++orders;
  };
  if (h.size() <= 8) {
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
  drift.Trend = drift.TrendP <= alpha;
  drift.Step = drift.StepP <= alpha;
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
