// The report's statistics against values worked out by hand, and the U test's normal
// approximation against an independent computation (pair counting, tie groups counted apart);
// the F test of a table in blocks by hand and against the published F table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "report/analyse/statistics.hpp"

namespace {

TEST(Median, OddEvenAndMad) {
  std::vector<double> odd = {3, 1, 2}, even = {4, 1, 3, 2}, none;
  EXPECT_EQ(report::Median(odd), 2);
  EXPECT_EQ(report::Median(even), 2.5);
  EXPECT_TRUE(std::isnan(report::Median(none)));
  // Median 3; deviations 2 1 0 1 97; their median 1.
  EXPECT_EQ(report::Mad({1, 2, 3, 4, 100}, 3), 1);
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

// The exact two-sided p, with the arrangements counted apart: N(m, n, u) = N(m - 1, n, u) +
// N(m, n - 1, u - m), by whether the largest value is of the first sample or of the second.
double CountedExactP(int m, int n, double u) {
  std::vector<std::vector<std::vector<double>>> count(
      m + 1, std::vector<std::vector<double>>(n + 1, std::vector<double>(m * n + 1, 0.0)));
  for (int i = 0; i <= m; ++i)
    for (int j = 0; j <= n; ++j)
      for (int v = 0; v <= m * n; ++v)
        count[i][j][v] = i == 0 || j == 0
                             ? (v == 0 ? 1 : 0)
                             : count[i - 1][j][v] + (v >= i ? count[i][j - 1][v - i] : 0);
  double below = 0, above = 0, total = 0;
  for (int v = 0; v <= m * n; ++v) {
    total += count[m][n][v];
    if (v <= u) below += count[m][n][v];
    if (v >= u) above += count[m][n][v];
  }
  return std::min(1.0, 2 * std::min(below, above) / total);
}

TEST(UTest, ExactUpToTwentyASideFromBothSidesOfTheLimit) {
  // No ties: the first sample the even numbers from 0, the second the odd ones from 11. Up to
  // 20 values a side the exact distribution, with one more on either side the normal
  // approximation; their p differ by more than the tolerance.
  struct Case {
    int n1, n2;
    bool exact;
  } cases[] = {{20, 20, true}, {21, 20, false}, {20, 21, false}, {3, 20, true}, {21, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n1) + " against " + std::to_string(c.n2));
    std::vector<double> a, b;
    for (int i = 0; i < c.n1; ++i) a.push_back(2 * i);
    for (int j = 0; j < c.n2; ++j) b.push_back(2 * j + 11);
    const report::UTest t = report::MannWhitney(a, b);
    EXPECT_EQ(t.Exact, c.exact);
    const double exact = CountedExactP(c.n1, c.n2, t.U), normal = IndependentP(a, b);
    EXPECT_GT(std::fabs(exact - normal), 1e-6);
    EXPECT_NEAR(t.P, c.exact ? exact : normal, 1e-12);
  }
}

TEST(FTest, TreatmentsOfATableInBlocksByHand) {
  // Blocks (1 3) (2 5) (3 4): treatment means 2 and 4 about 3, so 3 x (1 + 1) = 6 between them;
  // residuals y - block - treatment + 3 of 0 0, -.5 .5, .5 -.5: 1 left. F = (6 / 1) / (1 / 2)
  // = 12 on 1 and 2 degrees of freedom, the square of a t on 2: p = 1 - sqrt(12 / 14).
  const report::FTest f = report::TreatmentsTest({{1, 3}, {2, 5}, {3, 4}});
  EXPECT_DOUBLE_EQ(f.Df1, 1);
  EXPECT_DOUBLE_EQ(f.Df2, 2);
  EXPECT_NEAR(f.F, 12, 1e-12);
  EXPECT_NEAR(f.P, 1 - std::sqrt(12.0 / 14), 1e-12);
  // The block's own level is taken out: adding to a block changes nothing.
  EXPECT_NEAR(report::TreatmentsTest({{1, 3}, {102, 105}, {3, 4}}).P, f.P, 1e-12);
  // No residual: treatments that differ are told apart for certain, equal ones not at all.
  EXPECT_EQ(report::TreatmentsTest({{1, 2}, {5, 6}}).P, 0);
  EXPECT_EQ(report::TreatmentsTest({{1, 1}, {5, 5}}).P, 1);
  EXPECT_TRUE(std::isnan(report::TreatmentsTest({{1, 2, 3}}).P));
  EXPECT_TRUE(std::isnan(report::TreatmentsTest({{1}, {2}}).P));
}

TEST(FTest, UpperTailAgainstThePublishedTable) {
  struct Case {
    double f, df1, df2, p;
  } cases[] = {{5.117355, 1, 9, 0.05}, {2.633532, 4, 36, 0.05}, {7.559432, 2, 10, 0.01},
               {3.006917, 4, 16, 0.05}};
  for (const Case& c : cases)
    EXPECT_NEAR(report::FUpperTail(c.f, c.df1, c.df2), c.p, 1e-6) << c.df1 << " " << c.df2;
  EXPECT_EQ(report::FUpperTail(0, 4, 36), 1);
  EXPECT_EQ(report::FUpperTail(INFINITY, 4, 36), 0);
}

}  // namespace
