// Statistics with the standard library alone.
#include "report/analyse/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace report {
namespace {

// Reduces plain vectors of numbers to medians, spreads, tests and intervals, and keeps no state
// between calls. The tails of Student's t and of F both come from one regularized incomplete beta
// function. The t quantile inverts the t distribution by a bracketed search, and the ratio
// interval combines that quantile with the means and variances. The rank test counts arrangements
// exactly for small samples without ties and otherwise uses the normal curve. Samples too small
// for a result mostly give NaN, which callers have to expect.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double Median(std::vector<double>& values) {
  if (values.empty()) return NaN;
  const std::size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + half, values.end());
  const double upper = values[half];
  if (values.size() % 2) return upper;
  // nth_element leaves nothing greater than upper in front of it, so the lower middle value is the
  // largest of that part. For 4, 1, 3, 2 upper is 3 and lower is 2, which gives 2.5.
  const double lower = *std::max_element(values.begin(), values.begin() + half);
  // Adding half the difference avoids the overflow that summing two huge values of one sign could
  // cause.
  return lower + (upper - lower) / 2;
}

// The result is not scaled to a standard deviation; callers that want one apply the factor
// themselves. For 1, 2, 9 around 2 the deviations are 1, 0, 7 and the result is 1.
double Mad(const std::vector<double>& values, double median) {
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (double value : values) deviations.push_back(std::fabs(value - median));
  return Median(deviations);
}

// Takes its own copy, because Median reorders what it is given.
Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  spread.Count = static_cast<int>(values.size());
  if (values.empty()) {
    spread.Median = spread.Mad = spread.Min = spread.Max = NaN;
    return spread;
  }
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  // Both iterators must be read before Median runs, since its reordering would put other values
  // where they point.
  spread.Min = *low;
  spread.Max = *high;
  spread.Median = Median(values);
  spread.Mad = Mad(values, spread.Median);
  return spread;
}

// The number of arrangements of n1 + n2 values in which U equals u is the coefficient of q^u in
// the Gaussian binomial [n1 + n2 choose n1] = prod_{k=1..n1} (1 - q^(n2+k)) / (1 - q^k).
// Each step leaves [n2 + k choose k], whose coefficients are whole and positive.
double ExactUCdf(int n1, int n2, double u) {
  // The distribution of U is the same with the sizes exchanged, so the smaller one drives the
  // outer loop and saves passes.
  if (n1 > n2) std::swap(n1, n2);
  const int degree = n1 * n2;
  std::vector<double> c(degree + 1, 0.0);
  c[0] = 1;
  for (int k = 1; k <= n1; ++k) {
    const int a = n2 + k;
    // Runs downwards so that c[i - a] still holds its value from before the multiplication; the
    // division below runs upwards because it needs the quotients already found. For sizes 2 and 2
    // the coefficients end as 1, 1, 2, 1, 1, which sum to the 6 possible arrangements.
    for (int i = degree; i >= a; --i) c[i] -= c[i - a];   // times (1 - q^a)
    for (int i = k; i <= degree; ++i) c[i] += c[i - k];   // divided by (1 - q^k)
  }
  double total = 0, below = 0;
  for (int i = 0; i <= degree; ++i) {
    total += c[i];
    // The small allowance keeps a u that rounding left just under a whole number from losing that
    // number's count.
    if (i <= u + 1e-9) below += c[i];
  }
  return below / total;
}

// U counts the pairs in which the second sample's value is the greater, a tie as half, so a U
// above n1 n2 / 2 means that the second sample tends to be larger. For {1, 2} and {3, 4} the rank
// sum is 7, U is 4 and the exact p is 2 * 1/6.
UTest MannWhitney(const std::vector<double>& first, const std::vector<double>& second) {
  UTest test;
  test.N1 = static_cast<int>(first.size());
  test.N2 = static_cast<int>(second.size());
  if (test.N1 == 0 || test.N2 == 0) {
    test.P = NaN;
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
  double rankSum = 0, tieTerm = 0;
  for (std::size_t i = 0; i < pooled.size();) {
    std::size_t j = i;
    while (j < pooled.size() && pooled[j].value == pooled[i].value) ++j;
    // The group fills ranks i + 1 to j, and each member gets their average: two equal values at
    // indexes 1 and 2 both get 2.5.
    const double t = static_cast<double>(j - i), midRank = (i + 1 + j) / 2.0;
    for (std::size_t k = i; k < j; ++k)
      if (pooled[k].second) rankSum += midRank;
    // A value without an equal adds 0 and a pair adds 6, so a zero tieTerm also tells that there
    // are no ties.
    tieTerm += t * t * t - t;
    i = j;
  }
  const double n1 = test.N1, n2 = test.N2;
  test.U = rankSum - n2 * (n2 + 1) / 2;
  const double mean = n1 * n2 / 2;
  if (tieTerm == 0 && test.N1 <= ExactLimit && test.N2 <= ExactLimit) {
    test.Exact = true;
    // By symmetry the upper tail at U is the lower tail at n1 n2 - U. Doubling counts the centre
    // twice, hence the cap: sizes 2 and 2 with U 2 give 2 * 4/6.
    const double tail = test.U <= mean ? ExactUCdf(test.N1, test.N2, test.U)
                                       : ExactUCdf(test.N1, test.N2, n1 * n2 - test.U);
    test.P = std::min(1.0, 2 * tail);
    return test;
  }
  // When all n values are equal, tieTerm is n^3 - n, the quotient is n + 1 and the variance falls
  // to 0, which would otherwise be a divisor below.
  const double variance = n1 * n2 / 12 * ((n + 1) - tieTerm / (n * (n - 1)));
  if (variance <= 0) {
    test.P = 1;  // every value the same
    return test;
  }
  // The continuity correction must not push the distance below zero when U lies within a half of
  // its mean.
  const double distance = std::max(0.0, std::fabs(test.U - mean) - 0.5);
  test.P = std::min(1.0, std::erfc(distance / std::sqrt(variance) / std::sqrt(2.0)));
  return test;
}

double Mean(const std::vector<double>& values) {
  if (values.empty()) return NaN;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double SampleVariance(const std::vector<double>& values) {
  if (values.size() < 2) return NaN;
  const double mean = Mean(values);
  double sum = 0;
  for (double v : values) sum += (v - mean) * (v - mean);
  return sum / static_cast<double>(values.size() - 1);
}

namespace {

// The continued fraction of the regularized incomplete beta function (modified Lentz).
double BetaFraction(double a, double b, double x) {
  // Stands in for a denominator that comes out at or near zero, so that the next division stays
  // finite.
  constexpr double Tiny = 1e-300;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < Tiny) d = Tiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m <= 300; ++m) {
    const double m2 = 2.0 * m;
    // Each pass takes in two terms of the fraction, this one and the one with the negative sign
    // below, and multiplies h by d * c after each.
    double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
    d = 1 + aa * d;
    c = 1 + aa / c;
    if (std::fabs(d) < Tiny) d = Tiny;
    if (std::fabs(c) < Tiny) c = Tiny;
    d = 1 / d;
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
    d = 1 + aa * d;
    c = 1 + aa / c;
    if (std::fabs(d) < Tiny) d = Tiny;
    if (std::fabs(c) < Tiny) c = Tiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    // A factor this close to 1 no longer changes h; after 300 passes the value reached is returned
    // as it is.
    if (std::fabs(step - 1) < 1e-15) break;
  }
  return h;
}

double IncompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  // The fraction converges quickly only for x below about this bound. Above it the identity I_x(a,
  // b) = 1 - I_(1-x)(b, a) moves the argument to the quick side, and front is the same for both.
  if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
  return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

}  // namespace

double StudentTCdf(double t, double df) {
  // The beta function gives the chance of a value beyond t on either side, and half of it is one
  // tail. At t 0 its argument is 1, so both branches give 0.5.
  const double tail = 0.5 * IncompleteBeta(df / 2, 0.5, df / (df + t * t));
  return t >= 0 ? 1 - tail : tail;
}

double FUpperTail(double f, double df1, double df2) {
  // Written as a negation so that NaN gives 1 too.
  if (!(f > 0)) return 1;
  if (std::isinf(f)) return 0;
  return IncompleteBeta(df2 / 2, df1 / 2, df2 / (df2 + df1 * f));
}

FTest TreatmentsTest(const std::vector<std::vector<double>>& table) {
  FTest test{NaN, NaN, NaN, NaN};
  // The first row sets the number of columns, so each row must have at least that many.
  const std::size_t b = table.size(), k = b ? table[0].size() : 0;
  if (b < 2 || k < 2) return test;
  std::vector<double> columns(k, 0.0), rows(b, 0.0);
  double grand = 0;
  for (std::size_t i = 0; i < b; ++i)
    for (std::size_t j = 0; j < k; ++j) {
      rows[i] += table[i][j] / static_cast<double>(k);
      columns[j] += table[i][j] / static_cast<double>(b);
      grand += table[i][j] / static_cast<double>(b * k);
    }
  double treatments = 0, residual = 0;
  for (double c : columns) treatments += static_cast<double>(b) * (c - grand) * (c - grand);
  for (std::size_t i = 0; i < b; ++i)
    for (std::size_t j = 0; j < k; ++j) {
      // What remains of a cell once its row's and its column's mean are taken out. For rows {1, 2}
      // and {3, 5} each residual is 0.25 or -0.25, residual sums to 0.25, treatments is 2.25 and F
      // is 9.
      const double e = table[i][j] - rows[i] - columns[j] + grand;
      residual += e * e;
    }
  test.Df1 = static_cast<double>(k - 1);
  test.Df2 = static_cast<double>((k - 1) * (b - 1));
  // Sums of whole-table rounding: a residual this small against the table's values is none.
  const double none = 1e-24 * (1 + grand * grand) * static_cast<double>(b * k);
  if (residual <= none) {
    test.F = treatments <= none ? 0 : std::numeric_limits<double>::infinity();
    test.P = treatments <= none ? 1 : 0;
    return test;
  }
  test.F = (treatments / test.Df1) / (residual / test.Df2);
  test.P = FUpperTail(test.F, test.Df1, test.Df2);
  return test;
}

double StudentTQuantile(double p, double df) {
  if (!(p > 0 && p < 1) || !(df > 0)) return NaN;
  // The distribution is symmetric about 0, so the search below deals with positive x alone.
  if (p < 0.5) return -StudentTQuantile(1 - p, df);
  if (p == 0.5) return 0;
  // A bracket with F(low) < p <= F(high), narrowed by Newton's steps on the density where they
  // stay inside it and by halving where they do not: a few steps instead of fifty halvings.
  double low = 0, high = 1;
  while (StudentTCdf(high, df) < p && high < 1e12) low = high, high *= 2;
  const double scale = std::lgamma((df + 1) / 2) - std::lgamma(df / 2) -
                       0.5 * std::log(df * 3.14159265358979323846);
  // For p 0.975 and df 4 the doubling stops with the bracket 2 to 4, so the search starts at 3.
  double x = (low + high) / 2;
  for (int i = 0; i < 200; ++i) {
    const double error = StudentTCdf(x, df) - p;
    (error < 0 ? low : high) = x;
    const double density = std::exp(scale - (df + 1) / 2 * std::log1p(x * x / df));
    double next = x - error / density;
    // The negated test also turns away a step that is NaN or infinite, as when the density
    // underflows to 0.
    if (!(next > low && next < high)) next = (low + high) / 2;
    if (std::fabs(next - x) <= 1e-13 * std::max(1.0, x) || high - low <= 1e-12 * high)
      return next;
    x = next;
  }
  return x;
}

RatioInterval FiellerInterval(const std::vector<double>& x, const std::vector<double>& y,
                              double level) {
  RatioInterval interval;
  const double mx = Mean(x), my = Mean(y);
  // Set before the size check, so that the ratio is there even when no bounds can be given.
  interval.Ratio = my / mx;
  interval.Low = interval.High = interval.DegreesOfFreedom = NaN;
  if (x.size() < 2 || y.size() < 2) return interval;
  const double nx = static_cast<double>(x.size()), ny = static_cast<double>(y.size());
  const double vx = SampleVariance(x) / nx, vy = SampleVariance(y) / ny;
  const double r = interval.Ratio;
  // Welch-Satterthwaite for the variance of my - r mx.
  const double combined = vy + r * r * vx;
  // With no variance on either side the Welch formula would be 0 / 0.
  const double df = combined == 0 ? nx + ny - 2
                                  : combined * combined /
                                        (vy * vy / (ny - 1) + r * r * r * r * vx * vx / (nx - 1));
  interval.DegreesOfFreedom = df;
  const double t = StudentTQuantile(0.5 + level / 2, df), t2 = t * t;
  // (my - theta mx)^2 = t^2 (vy + theta^2 vx): a quadratic in theta.
  const double a = mx * mx - t2 * vx, b = mx * my, c = my * my - t2 * vy;
  const double discriminant = b * b - a * c;
  // Unless a is positive the baseline's mean could be zero at this level, and the solutions would
  // not form a bounded interval. NaN in a also ends here.
  if (!(a > 0) || discriminant < 0) return interval;
  const double root = std::sqrt(discriminant);
  interval.Low = (b - root) / a;
  interval.High = (b + root) / a;
  return interval;
}

}  // namespace report
