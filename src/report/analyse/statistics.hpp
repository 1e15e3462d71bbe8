// Statistics with the standard library alone: medians and MADs, means and Student's t, the
// interval of a ratio of two means, the Mann-Whitney U test, and the F test of a table of blocks.
#pragma once

#include <vector>

#include "report/report.hpp"

namespace report {

// Median of values (reordered by nth_element); NaN for none.
double Median(std::vector<double>& values);
// Median absolute deviation from the given median; NaN for none.
double Mad(const std::vector<double>& values, double median);

Spread SpreadOf(std::vector<double> values);

// Arithmetic mean and sample variance (n - 1 in the denominator); NaN for too few values.
double Mean(const std::vector<double>& values);
double SampleVariance(const std::vector<double>& values);

// The distribution function of Student's t with `df` degrees of freedom (df > 0, not whole
// numbers too), and its quantile: StudentTQuantile(0.975, 4) is 2.776.
double StudentTCdf(double t, double df);
double StudentTQuantile(double p, double df);

// P(F >= f) for Fisher's F with df1 and df2 degrees of freedom: 1 at f 0 and below, 0 at +Inf.
double FUpperTail(double f, double df1, double df2);

// The analysis of variance of a complete table in blocks (rows) and treatments (columns), with no
// interaction: the F of the treatments against the residual, (k - 1) and (k - 1)(b - 1) degrees
// of freedom, and its p. With no residual at all, p is 0 when the treatments differ and 1 when
// they do not. NaN for fewer than two blocks or two treatments.
struct FTest {
  double F = 0, P = 1, Df1 = 0, Df2 = 0;
};
FTest TreatmentsTest(const std::vector<std::vector<double>>& table);

// The interval of the ratio mean(y) / mean(x) of two independent samples by Fieller's theorem
// at the given level (0.95), each side's variance of its own; the degrees of freedom by Welch
// and Satterthwaite at the ratio of the means. NaN bounds when either side has fewer than two
// values or the baseline's mean does not differ from zero at that level (no bounded interval).
RatioInterval FiellerInterval(const std::vector<double>& x, const std::vector<double>& y,
                              double level);

// Exact distribution when neither sample has more than ExactLimit values and there is no tie;
// otherwise the normal approximation with tie correction and continuity correction.
inline constexpr int ExactLimit = 20;
UTest MannWhitney(const std::vector<double>& first, const std::vector<double>& second);
// P(U <= u) for the exact null distribution of U with sample sizes n1, n2.
double ExactUCdf(int n1, int n2, double u);

}  // namespace report
