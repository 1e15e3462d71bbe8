// The order of a series' runs and what it shows: a trend, a step, or sides not measured in turns.
#include "report/series_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>

#include <nlohmann/json.hpp>

#include "report/analysis.hpp"
#include "report/tables.hpp"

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

long DaysFromCivil(long y, long m, long d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, long& y, long& m, long& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

// A folder name of digits only sorts by its number (2 before 10).
bool NameBefore(const std::string& a, const std::string& b) {
  const bool digitsA = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
  const bool digitsB = !b.empty() && b.find_first_not_of("0123456789") == std::string::npos;
  if (digitsA && digitsB && a.size() != b.size()) return a.size() < b.size();
  return a < b;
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

std::string PrintUtc(double seconds) {
  if (std::isnan(seconds)) return "-";
  const long whole = static_cast<long>(std::floor(seconds));
  long y, m, d;
  CivilFromDays(whole / 86400 - (whole % 86400 < 0), y, m, d);
  const long s = ((whole % 86400) + 86400) % 86400;
  char text[96];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld:%02ldZ", y, m, d, s / 3600,
                s / 60 % 60, s % 60);
  return text;
}

double UtcSeconds(const std::string& text) {
  long y, mo, d, h, mi, s;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4ld-%2ld-%2ldT%2ld:%2ld:%2ld%n", &y, &mo, &d, &h, &mi, &s,
                  &used) != 6 || used != 19)
    return NaN;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return NaN;
  double fraction = 0;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
      fraction += (text[at] - '0') * scale;
      scale /= 10;
    }
  }
  if (at + 1 != text.size() || text[at] != 'Z') return NaN;
  return DaysFromCivil(y, mo, d) * 86400.0 + h * 3600 + mi * 60 + s + fraction;
}

std::string ReadRunFile(const std::string& text, RunFolder& folder) {
  const nlohmann::json run = nlohmann::json::parse(text, nullptr, false);
  if (run.is_discarded() || !run.is_object()) return "RUN.json is not a JSON object";
  const auto ended = run.find("ended");
  if (ended == run.end() || !ended->is_string())
    return "RUN.json has no \"ended\" time";
  folder.Ended = UtcSeconds(ended->get<std::string>());
  if (std::isnan(folder.Ended))
    return "RUN.json: \"ended\" is not a UTC time such as 2026-12-19T03:05:46.677Z";
  return {};
}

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

std::string DriftSentence(const DriftCheck& d) {
  const std::string runs = std::to_string(d.Runs);
  if (!d.Checked)
    return runs + (d.Runs == 1 ? " run" : " runs") + ": too few to tell a drift (" +
           std::to_string(DriftRuns) + " or more)";
  if (d.Step)
    return std::string("the headlines step ") + (d.After >= d.Before ? "up" : "down") + " by " +
           PrintPercent(std::fabs(d.After / d.Before - 1)) + " after run " +
           std::to_string(d.StepAfter) + " of " + runs + " (" + PrintNumber(d.Before) + " to " +
           PrintNumber(d.After) + " GFLOPS, p " + PrintNumber(d.StepP, 4) +
           "): the machine changed during the series";
  if (d.Trend)
    return std::string("the headlines drift ") + (d.Tau >= 0 ? "up" : "down") + " over the " +
           runs + " runs (Kendall's tau " + PrintNumber(d.Tau, 2) + ", p " +
           PrintNumber(d.TrendP, 4) + "): the machine changed during the series";
  return "no drift or step over the " + runs + " runs (trend p " + PrintNumber(d.TrendP, 4) +
         ", step p " + PrintNumber(d.StepP, 4) + ")";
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

std::string OrderName(const Report& report, const RunOrder& order, bool brief) {
  const RunFolder& first = report.Folders[order.Runs.empty() ? order.Left[0] : order.Runs[0]];
  const std::filesystem::path parent = std::filesystem::path(first.Path).parent_path();
  if (brief) return first.Name + ": " + parent.filename().string();
  std::string name = SeriesName(report, report.SeriesOf[&first - report.Folders.data()]);
  if (name.find('(') == std::string::npos && !parent.empty())
    name += " (" + parent.string() + ")";
  return name;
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

std::string SeriesOrderText(const Report& report) {
  const std::vector<RunOrder> orders = OrderSeries(report);
  std::string out;
  for (std::size_t k = 0; k < orders.size(); ++k) {
    const RunOrder& order = orders[k];
    if (order.Runs.size() < 2) continue;
    out += "\nSeries " + OrderName(report, order, false) + " in run order" +
           (order.Timed ? "" : " (not every run has RUN.json: by the folders' names)") + "\n";
    std::size_t width = 6;
    for (std::size_t i : order.Runs) width = std::max(width, report.Folders[i].Path.size());
    std::string header = "  order  folder";
    header.resize(11 + width, ' ');
    out += header + "ended                 GFLOPS\n";
    for (std::size_t place = 0; place < order.Runs.size(); ++place) {
      const RunFolder& folder = report.Folders[order.Runs[place]];
      char number[32];
      std::snprintf(number, sizeof number, "  %5zu  ", place + 1);
      std::string path = folder.Path;
      path.resize(width + 2, ' ');
      std::string ended = PrintUtc(folder.Ended);
      ended.resize(20, ' ');
      out += number + path + ended + "  " +
             PrintNumber(report.Summaries[order.Runs[place]].Rate.Median) + "\n";
    }
    for (std::size_t i : order.Left)
      out += "  partial  " + report.Folders[i].Path + ": an interrupted run, not in the order\n";
    out += "  drift  " + DriftSentence(order.Drift) + "\n";
  }
  for (const TurnsCheck& check : CheckTurns(report, orders)) {
    // A side without a complete run has no order to place.
    if (check.InTurns || orders[check.Baseline].Runs.empty() || orders[check.Other].Runs.empty())
      continue;
    const std::string base = SeriesName(report, check.Baseline),
                      other = SeriesName(report, check.Other);
    if (!check.Known) {
      out += "\nnote: " + other + " against " + base +
             ": not every run has RUN.json's end time, so whether the two were measured in "
             "turns is not known\n";
      continue;
    }
    const std::string& earlier = check.BaselineFirst ? base : other;
    const std::string& later = check.BaselineFirst ? other : base;
    out += "\nwarning: " + other + " and " + base + " were not measured in turns: every run of " +
           earlier + " ended before the first of " + later +
           " ended, so the machine's drift between them counts as a difference "
           "(examples/compare/malvorine-turns runs them A B A B ...)\n";
  }
  return out;
}

}  // namespace report
