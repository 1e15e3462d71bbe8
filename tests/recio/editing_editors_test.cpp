// The three editors against tables of value and text; inputs whose binary value decides the
// rounding are given as exact hexadecimal doubles.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "recio/editing.hpp"

namespace {

// Pins the exact text returned by recio::EditInteger, EditFixed and EditGeneral. Table tests loop
// over rows of value and expected text, and EXPECT_EQ lets the loop go on after a mismatch, so one
// run reports all bad rows. Two tests first use ASSERT_EQ to confirm which double a decimal
// literal becomes, because their expected texts depend on it.
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double QuietNaN = std::numeric_limits<double>::quiet_NaN();

struct IntegerCase {
  std::int64_t value;
  const char* text;
};

// The minimum is the delicate row: its magnitude, 2^63, does not fit in int64_t, so negating the
// value before taking digits would overflow.
TEST(EditInteger, MinimalDecimalText) {
  const IntegerCase cases[] = {
      {0, "0"},
      {1, "1"},
      {-5, "-5"},
      {250, "250"},
      {2500, "2500"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(recio::EditInteger(c.value), c.text) << c.value;
  }
}

struct RealCase {
  double value;
  // Decimals after the point for EditFixed, significant digits for EditGeneral.
  int digits;
  const char* text;
};

TEST(EditFixed, ExamplesWithThreeDecimals) {
  const RealCase cases[] = {
      {0.001, 3, ".001"},
      {0.25, 3, ".250"},
      {0.5, 3, ".500"},
      {0.0, 3, ".000"},
      {1.0, 3, "1.000"},
      {1.25, 3, "1.250"},
      {2.5, 3, "2.500"},
      {0.015625, 3, ".016"},
      {1e20, 3, "100000000000000000000.000"},
      {2500.0 / 1000.0, 3, "2.500"},
  };
  for (const RealCase& c : cases) {
    // Hexfloat makes a failure message show the exact double, which a short decimal print could
    // hide.
    EXPECT_EQ(recio::EditFixed(c.value, c.digits), c.text) << std::hexfloat << c.value;
  }
}

// Both directions are needed: 0.0625 is 62.5 thousandths and goes down to 62, while 0.1875 is
// 187.5 and goes up to 188. Rounding halves always up or always down would fail one of them.
TEST(EditFixed, ExactTiesGoToTheEvenDigit) {
  const RealCase cases[] = {
      {0x1p-4, 3, ".062"},        // 0.0625
      {0x1.4p-2, 3, ".312"},      // 0.3125
      {0x1.48p+1, 3, "2.562"},    // 2.5625
      {0x1.8p-3, 3, ".188"},      // 0.1875
      {0x1.cp-2, 3, ".438"},      // 0.4375
      {0x1p-1, 0, "."},           // 0.5 to no decimals: 0
      {0x1.8p+0, 0, "2."},        // 1.5
      {0x1.4p+1, 0, "2."},        // 2.5
      {0x1.cp+1, 0, "4."},        // 3.5
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(recio::EditFixed(c.value, c.digits), c.text) << std::hexfloat << c.value;
  }
}

TEST(EditFixed, NearTiesRoundByTheBinaryValue) {
  // 0.0005 and 123.4565 are stored slightly above their ties.
  ASSERT_EQ(0.0005, 0x1.0624dd2f1a9fcp-11);
  // Taken as an exact decimal, 123.4565 would be a tie and go to the even 123.456; the stored
  // double lies above it, hence 123.457. If the literal converted differently, the table would
  // prove nothing, so the test stops here.
  ASSERT_EQ(123.4565, 0x1.edd374bc6a7f0p+6);
  const RealCase cases[] = {
      {0x1.0624dd2f1a9fcp-11, 3, ".001"},
      {0x1.0624dd2f1a9fbp-11, 3, ".000"},  // the double below: under the tie
      {0x1.edd374bc6a7f0p+6, 3, "123.457"},
      {0x1.edd374bc6a7efp+6, 3, "123.456"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(recio::EditFixed(c.value, c.digits), c.text) << std::hexfloat << c.value;
  }
}

// The minus sign follows the value, not the rounded digits: -0.0001 keeps it although only zeros
// remain, while negative zero loses it.
TEST(EditFixed, SignOfNegativeValuesAndOfNegativeZero) {
  const RealCase cases[] = {
      {-0.0001, 3, "-.000"},
      {-0.0, 3, ".000"},
      {-0.5, 3, "-.500"},
      {-2.5625, 3, "-2.562"},
      {-1e-300, 3, "-.000"},
      {-0x1p-1074, 3, "-.000"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(recio::EditFixed(c.value, c.digits), c.text) << std::hexfloat << c.value;
  }
}

TEST(EditFixed, NotANumberAndInfinities) {
  EXPECT_EQ(recio::EditFixed(QuietNaN, 3), "NaN");
  // Negation flips the sign bit of the NaN, which must not show in the text.
  EXPECT_EQ(recio::EditFixed(-QuietNaN, 3), "NaN");
  EXPECT_EQ(recio::EditFixed(Infinity, 3), "Inf");
  EXPECT_EQ(recio::EditFixed(-Infinity, 3), "-Inf");
}

TEST(EditFixed, LargeMagnitudesKeepEveryDigitOfTheBinaryValue) {
  // 2^200 and the largest double, digit for digit.
  EXPECT_EQ(recio::EditFixed(0x1p200, 3),
            "1606938044258990275541962092341162602522202993782792835301376.000");
  const std::string largest = recio::EditFixed(std::numeric_limits<double>::max(), 3);
  // 309 integer digits, then the point and three decimals; the negative value below adds one for
  // its sign.
  EXPECT_EQ(largest.size(), 309u + 4u);
  // Seventeen digits are enough to identify a double, so the final 081 shows that true digits
  // follow instead of zero padding.
  EXPECT_EQ(largest.substr(0, 20), "17976931348623157081");
  EXPECT_EQ(largest.substr(largest.size() - 10), "858368.000");
  EXPECT_EQ(recio::EditFixed(-std::numeric_limits<double>::max(), 3).size(), 309u + 5u);
  EXPECT_EQ(recio::EditFixed(1e38, 0), "99999999999999997748809823456034029568.");
}

// R is the value rounded to the given number of decimals, and its integer digits set how many
// decimals remain. 9.9996 gives R 10.000, two integer digits, so one decimal: 10.0. The double
// below 9.9995 gives R 9.999, so two decimals, and the second rounding carries to 10.00.
TEST(EditGeneral, ExamplesWithThreeDigits) {
  ASSERT_EQ(55.55, 0x1.bc66666666666p+5);  // below 55.55
  ASSERT_EQ(9.9995, 0x1.3ffbe76c8b439p+3);  // below 9.9995
  const RealCase cases[] = {
      {0.0, 3, ".00"},
      {-0.0, 3, ".00"},
      {1.0, 3, "1.00"},
      {4.0, 3, "4.00"},
      {7.0, 3, "7.00"},
      {0.5, 3, ".500"},
      {0.1, 3, ".100"},
      {0.0999, 3, ".100"},
      {0.09951, 3, ".100"},  // R is .100: fixed form, not .995E-01
      {2.5, 3, "2.50"},
      {12.3456, 3, "12.3"},
      {0x1.bc66666666666p+5, 3, "55.5"},
      {123.456, 3, "123."},
      {100.0, 3, "100."},
      {999.5, 3, "1000."},
      {0x1.3ffbe76c8b439p+3, 3, "10.00"},
      {9.9996, 3, "10.0"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(recio::EditGeneral(c.value, c.digits), c.text) << std::hexfloat << c.value;
  }
}

// This form applies when R has more integer digits than asked for, or a zero first decimal.
// 999.9996 has R 1000.000, four digits against three, so it becomes .100E+04, whereas 999.5 stays
// fixed.
TEST(EditGeneral, ExponentFormHasAtLeastTwoExponentDigits) {
  const RealCase cases[] = {
      {0.001, 3, ".100E-02"},
      {0.05, 3, ".500E-01"},
      {1000.0, 3, ".100E+04"},
      {999.9996, 3, ".100E+04"},
      {123456.0, 3, ".123E+06"},
      {1e100, 3, ".100E+101"},
      {1e-100, 3, ".100E-99"},
      {-0.001, 3, "-.100E-02"},
      {-123456.0, 3, "-.123E+06"},
      {0x1p-1074, 3, ".494E-323"},
      {std::numeric_limits<double>::max(), 3, ".180E+309"},
      {0.0004, 3, ".400E-03"},  // R is zero
      {0.09949, 3, ".995E-01"},
      {0.0994, 3, ".994E-01"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(recio::EditGeneral(c.value, c.digits), c.text) << std::hexfloat << c.value;
  }
}

TEST(EditGeneral, NotANumberAndInfinities) {
  EXPECT_EQ(recio::EditGeneral(QuietNaN, 3), "NaN");
  EXPECT_EQ(recio::EditGeneral(Infinity, 3), "Inf");
  EXPECT_EQ(recio::EditGeneral(-Infinity, 3), "-Inf");
}

// With one digit, 10.0 already has too many integer digits and takes the exponent form, while zero
// has no decimals left and is a bare point.
TEST(EditGeneral, OtherDigitCounts) {
  const RealCase cases[] = {
      {0.0, 1, "."},
      {5.0, 1, "5."},
      {0x1.4p+1, 1, "2."},     // 2.5, a tie, to even
      {0x1.8p+0, 1, "2."},     // 1.5
      {10.0, 1, ".1E+02"},
      {0.25, 1, ".2"},
      {0.05, 1, ".1"},    // stored above .05, so R is .1
      {0.04, 1, ".4E-01"},
      {0.0, 5, ".0000"},
      {3.14159265, 5, "3.1416"},
      {-12345.6, 5, "-12346."},
      {123456.0, 5, ".12346E+06"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(recio::EditGeneral(c.value, c.digits), c.text)
        << std::hexfloat << c.value << " digits " << c.digits;
  }
}

}  // namespace
