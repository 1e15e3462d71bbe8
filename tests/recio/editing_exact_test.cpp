// EditFixed and EditGeneral against a reference built here on the exact decimal expansion of
// each double (big-integer digit arithmetic, rounding half to even on the digits), over random
// values and values at and beside every kind of rounding boundary.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recio/editing.hpp"

namespace {

// ---------------------------------------------------------------------------------------------
// Exact decimal expansion
// ---------------------------------------------------------------------------------------------

// A non-negative integer in base 10^9, least significant limb first.
using BigInteger = std::vector<std::uint32_t>;
constexpr std::uint32_t LimbBase = 1000000000;

void MultiplySmall(BigInteger& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : number) {
    const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product % LimbBase);
    carry = product / LimbBase;
  }
  while (carry != 0) {
    number.push_back(static_cast<std::uint32_t>(carry % LimbBase));
    carry /= LimbBase;
  }
}

std::string DecimalDigits(const BigInteger& number) {
  std::string digits;
  for (auto limb = number.rbegin(); limb != number.rend(); ++limb) {
    std::string part = std::to_string(*limb);
    if (!digits.empty()) part.insert(0, 9 - part.size(), '0');
    digits += part;
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// A magnitude as the digits of an integer N (no leading zeros) and the count of fraction digits
// p: the value is N / 10^p.
struct ExactDecimal {
  std::string digits;
  int fractionDigits = 0;
};

// m * 2^e = m * 5^-e / 10^-e for e < 0, so every finite double has a finite expansion.
ExactDecimal Expand(double magnitude) {
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  BigInteger number{static_cast<std::uint32_t>(mantissa % LimbBase),
                    static_cast<std::uint32_t>(mantissa / LimbBase % LimbBase),
                    static_cast<std::uint32_t>(mantissa / LimbBase / LimbBase)};
  ExactDecimal result;
  if (exponent >= 0) {
    for (int left = exponent; left > 0; left -= 29) MultiplySmall(number, 1u << std::min(left, 29));
  } else {
    for (int left = -exponent; left > 0; left -= 13) {
      std::uint32_t power = 1;
      for (int i = 0; i < std::min(left, 13); ++i) power *= 5;
      MultiplySmall(number, power);
    }
    result.fractionDigits = -exponent;
  }
  result.digits = DecimalDigits(number);
  return result;
}

// Adds one unit in the last place of a digit string; returns true when it grew by a digit.
bool Increment(std::string& digits) {
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return false;
    }
    *digit = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

// Whether dropping digits[keep...] rounds the kept digits up, half to even.
bool RoundsUp(const std::string& digits, std::size_t keep) {
  if (keep >= digits.size()) return false;
  const char next = digits[keep];
  if (next != '5') return next > '5';
  if (digits.find_first_not_of('0', keep + 1) != std::string::npos) return true;
  return keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
}

struct Rounded {
  std::string integer;   // no leading zeros; "0" for a value below 1
  std::string fraction;  // exactly the decimals asked for
};

Rounded RoundToDecimals(const ExactDecimal& exact, int decimals) {
  std::string digits = exact.digits;
  const auto p = static_cast<std::size_t>(exact.fractionDigits);
  if (digits.size() <= p) digits.insert(0, p + 1 - digits.size(), '0');
  std::size_t integerLength = digits.size() - p;
  const std::size_t keep = integerLength + static_cast<std::size_t>(decimals);
  const bool up = RoundsUp(digits, keep);
  if (digits.size() < keep) digits.append(keep - digits.size(), '0');
  digits.resize(keep);
  if (up && Increment(digits)) ++integerLength;
  Rounded result{digits.substr(0, integerLength), digits.substr(integerLength)};
  const std::size_t first = result.integer.find_first_not_of('0');
  result.integer = first == std::string::npos ? "0" : result.integer.substr(first);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Reference texts
// ---------------------------------------------------------------------------------------------

bool Special(double value, std::string& text) {
  if (std::isnan(value)) text = "NaN";
  else if (std::isinf(value)) text = value > 0 ? "Inf" : "-Inf";
  else return false;
  return true;
}

// exact: the expansion of |value|.
std::string ReferenceFixed(double value, const ExactDecimal& exact, int decimals) {
  std::string text;
  if (Special(value, text)) return text;
  const Rounded rounded = RoundToDecimals(exact, decimals);
  if (std::signbit(value) && value != 0.0) text += '-';
  if (rounded.integer != "0") text += rounded.integer;
  return text + "." + rounded.fraction;
}

std::string ReferenceExponent(double value, const ExactDecimal& exact, int digits) {
  // value = .D times 10^(len(D) - p), D without leading zeros.
  int exponent = static_cast<int>(exact.digits.size()) - exact.fractionDigits;
  std::string kept = exact.digits;
  const auto keep = static_cast<std::size_t>(digits);
  const bool up = RoundsUp(kept, keep);
  if (kept.size() < keep) kept.append(keep - kept.size(), '0');
  kept.resize(keep);
  if (up && Increment(kept)) {
    kept.resize(keep);
    ++exponent;
  }
  std::string magnitude = std::to_string(std::abs(exponent));
  if (magnitude.size() < 2) magnitude = "0" + magnitude;
  return std::string(std::signbit(value) ? "-" : "") + "." + kept + "E" +
         (exponent < 0 ? "-" : "+") + magnitude;
}

std::string ReferenceGeneral(double value, const ExactDecimal& exact, int digits) {
  std::string text;
  if (Special(value, text)) return text;
  if (value == 0.0) return ReferenceFixed(0.0, exact, digits - 1);
  const Rounded r = RoundToDecimals(exact, digits);
  if (!(r.integer == "0" && r.fraction[0] == '0')) {
    const int k = r.integer == "0" ? 0 : static_cast<int>(r.integer.size());
    if (k <= digits) return ReferenceFixed(value, exact, digits - k);
  }
  return ReferenceExponent(value, exact, digits);
}

ExactDecimal ExpandFinite(double value) {
  return std::isfinite(value) ? Expand(std::fabs(value)) : ExactDecimal{"0", 0};
}

std::string ReferenceFixed(double value, int decimals) {
  return ReferenceFixed(value, ExpandFinite(value), decimals);
}

std::string ReferenceGeneral(double value, int digits) {
  return ReferenceGeneral(value, ExpandFinite(value), digits);
}

// The reference itself, on values whose expansions are known.
TEST(ExactReference, ExpandsAndRoundsKnownValues) {
  const ExactDecimal tenth = Expand(0.1);
  EXPECT_EQ(tenth.digits, "10000000000000000555111512312578270211815834045410156250");
  EXPECT_EQ(tenth.fractionDigits, 56);  // the mantissa of 0.1 is even
  EXPECT_EQ(Expand(0x1p70).digits, "1180591620717411303424");
  EXPECT_EQ(Expand(0x1p-1074).digits.size(), 751u);
  EXPECT_EQ(ReferenceFixed(0x1p-4, 3), ".062");
  EXPECT_EQ(ReferenceFixed(0x1.8p-3, 3), ".188");
  EXPECT_EQ(ReferenceFixed(9.9999, 3), "10.000");
  EXPECT_EQ(ReferenceFixed(-0.0001, 3), "-.000");
  EXPECT_EQ(ReferenceGeneral(999.9996, 3), ".100E+04");
  EXPECT_EQ(ReferenceGeneral(0x1.3ffbe76c8b439p+3, 3), "10.00");
  EXPECT_EQ(ReferenceGeneral(1e-100, 3), ".100E-99");
}

// ---------------------------------------------------------------------------------------------
// Comparisons
// ---------------------------------------------------------------------------------------------

class ExactComparison : public ::testing::Test {
 protected:
  std::mt19937_64 random{20261218};
  int failures = 0;

  void Check(double value, int decimals, int digits) {
    if (failures > 20) return;  // enough to see the fault
    const std::string fixed = recio::EditFixed(value, decimals);
    const ExactDecimal exact = ExpandFinite(value);
    const std::string fixedReference = ReferenceFixed(value, exact, decimals);
    const std::string general = recio::EditGeneral(value, digits);
    const std::string generalReference = ReferenceGeneral(value, exact, digits);
    if (fixed != fixedReference) {
      ++failures;
      ADD_FAILURE() << "EditFixed(" << std::hexfloat << value << ", " << decimals << ") gave "
                    << fixed << ", exact " << fixedReference;
    }
    if (general != generalReference) {
      ++failures;
      ADD_FAILURE() << "EditGeneral(" << std::hexfloat << value << ", " << digits << ") gave "
                    << general << ", exact " << generalReference;
    }
  }

  // The value and its neighbours, a few units in the last place either way, of both signs.
  void CheckAround(double value, int decimals, int digits) {
    double below = value;
    double above = value;
    for (int step = 0; step < 3; ++step) {
      Check(below, decimals, digits);
      Check(-below, decimals, digits);
      if (step > 0) {
        Check(above, decimals, digits);
        Check(-above, decimals, digits);
      }
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
    }
  }

  int SmallCount() { return static_cast<int>(random() % 7); }  // 0 to 6 decimals
  int DigitCount() { return 1 + static_cast<int>(random() % 7); }  // 1 to 7 digits
};

TEST_F(ExactComparison, RandomBitPatterns) {
  for (int i = 0; i < 4000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (std::isnan(value)) continue;
    Check(value, 3, 3);
    Check(value, SmallCount(), DigitCount());
  }
}

TEST_F(ExactComparison, RandomValuesOfReportSizes) {
  // Magnitudes from 1e-12 to 1e12, where the reports' figures and their neighbours lie.
  std::uniform_real_distribution<double> logarithm(-12.0, 12.0);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::pow(10.0, logarithm(random));
    Check(value, 3, 3);
    Check(-value, SmallCount(), DigitCount());
  }
}

TEST_F(ExactComparison, ExactTiesOfTheFixedForm) {
  // m / 2^(d+1) with m odd has d+1 decimals, the last a 5: an exact tie at d decimals.
  for (int i = 0; i < 5000; ++i) {
    const int decimals = SmallCount();
    const auto odd = static_cast<double>((random() >> 20) | 1);
    const double value = std::ldexp(odd, -(decimals + 1));
    CheckAround(value, decimals, decimals + 1);
  }
}

TEST_F(ExactComparison, NearDecimalHalvesOfTheFixedForm) {
  // The doubles nearest to (n + 1/2) / 10^d, which lie just above or just below the tie.
  for (int i = 0; i < 5000; ++i) {
    const int decimals = SmallCount();
    const auto n = static_cast<double>(random() % 100000000);
    const double value = (n + 0.5) / std::pow(10.0, decimals);
    CheckAround(value, decimals, DigitCount());
  }
}

TEST_F(ExactComparison, NearHalvesOfSignificantDigits) {
  // (n + 1/2) times a power of ten with n of d digits: the exponent form's rounding boundary.
  for (int i = 0; i < 5000; ++i) {
    const int digits = DigitCount();
    const auto low = static_cast<std::uint64_t>(std::pow(10.0, digits - 1));
    const auto n = static_cast<double>(low + random() % (9 * low));
    const int scale = static_cast<int>(random() % 80) - 40;
    const double value = (n + 0.5) * std::pow(10.0, scale - digits);
    CheckAround(value, digits, digits);
  }
}

TEST_F(ExactComparison, NearPowersOfTenAndTheGeneralFormsDecision) {
  // Around 10^k, around 10^k (1 - 10^-d / 2), where R gains a digit, and around .1 and .095.
  for (int digits = 1; digits <= 7; ++digits) {
    for (int k = -30; k <= 30; ++k) {
      const double power = std::pow(10.0, k);
      const double half = 0.5 * std::pow(10.0, -digits);
      CheckAround(power, digits, digits);
      CheckAround(power * (1.0 - half), digits, digits);
      CheckAround(power * (1.0 - half / 10.0), digits, digits);
      CheckAround(power - half, digits, digits);
      CheckAround(0.1 - half, digits, digits);
    }
  }
}

TEST_F(ExactComparison, ExtremesOfTheRange) {
  const double values[] = {0.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           0x1p53,
                           0x1p64,
                           1e38,
                           1e300};
  for (const double value : values) {
    for (int d = 1; d <= 7; ++d) CheckAround(value, d - 1, d);
  }
}

TEST_F(ExactComparison, ManyDecimalsAndDigits) {
  // Far more digits than a double carries: the exact expansion shows through.
  for (int i = 0; i < 300; ++i) {
    const double value = std::bit_cast<double>(random());
    if (std::isnan(value)) continue;
    for (const int d : {17, 25, 40, 60}) Check(value, d, d);
  }
  for (const int d : {17, 40, 60, 120}) CheckAround(0.1, d, d);
}

}  // namespace
