// Statistics with the standard library alone: medians and MADs, and the Mann-Whitney U test.
#pragma once

#include <vector>

namespace report {

// Median of values (reordered by nth_element); NaN for none.
double Median(std::vector<double>& values);
// Median absolute deviation from the given median; NaN for none.
double Mad(const std::vector<double>& values, double median);

struct Spread {
  int Count = 0;
  double Median = 0, Mad = 0, Min = 0, Max = 0;
};
Spread SpreadOf(std::vector<double> values);

struct UTest {
  int N1 = 0, N2 = 0;
  double U = 0;   // U of the second sample: pairs in which it is larger, ties counting a half
  double P = 1;   // two-sided
  bool Exact = false;
};
// Exact distribution when neither sample has more than ExactLimit values and there is no tie;
// otherwise the normal approximation with tie correction and continuity correction.
inline constexpr int ExactLimit = 20;
UTest MannWhitney(const std::vector<double>& first, const std::vector<double>& second);
// P(U <= u) for the exact null distribution of U with sample sizes n1, n2.
double ExactUCdf(int n1, int n2, double u);

}  // namespace report
