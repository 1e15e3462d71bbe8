// The run folder's figures and the report's numbers as text.
#include "report/run_folder.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace report {

std::string PrintFixed3(Fixed3 figure) {
  if (figure.Infinite) return "Inf";
  std::string digits = std::to_string(figure.Thousandths);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  digits.insert(digits.size() - 3, 1, '.');
  return digits[0] == '0' ? digits.substr(1) : digits;
}

std::string PrintNumber(double value, int digits, char style) {
  if (std::isnan(value)) return "-";
  if (std::isinf(value)) return "Inf";
  // One rounding rule for fixed decimals: a half at the last digit goes away from zero. Medians
  // of two thousandths are such halves, and as binary doubles they lie a hair either side of
  // them (0.9015 below, 0.7835 above), which printf would round both ways.
  if (style == 'f' && digits >= 0 && digits <= 9 && std::fabs(value) < 1e9) {
    static constexpr double Scales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double scale = Scales[digits], scaled = value * scale;
    const double whole = std::trunc(scaled), rest = std::fabs(scaled - whole);
    if (std::fabs(rest - 0.5) < 1e-6) value = (whole + (value < 0 ? -1 : 1)) / scale;
  }
  // std::to_chars with a precision writes what printf's conversion of the same letter writes;
  // printf's text is cut to the buffer's size less its NUL.
  char text[64];
  const std::chars_format format = style == 'e'   ? std::chars_format::scientific
                                   : style == 'g' ? std::chars_format::general
                                                  : std::chars_format::fixed;
  if (digits >= 0 && (style == 'e' || style == 'g' || style == 'f'))
    if (const auto [end, error] =
            std::to_chars(text, text + sizeof text - 1, value, format, digits);
        error == std::errc())
      return std::string(text, end);
  const char conversion[] = {'%', '.', '*', style, '\0'};
  std::snprintf(text, sizeof text, conversion, digits, value);
  return text;
}

std::string PrintPercent(double fraction) {
  return std::isnan(fraction) ? "-" : PrintNumber(fraction * 100, 1) + "%";
}

std::string MatrixName(int mtype) {
  return mtype == 1 ? "lower triangular" : mtype == 2 ? "dense" : "unknown matrix";
}

std::string SamplesName(int dinfo) {
  return dinfo == 1 ? "with samples" : dinfo == 2 ? "no samples" : "samples unknown";
}

bool NameBefore(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (!digit(a[i]) || !digit(b[j])) {
      if (a[i] != b[j])
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i, ++j;
      continue;
    }
    std::size_t endA = i, endB = j;
    while (endA < a.size() && digit(a[endA])) ++endA;
    while (endB < b.size() && digit(b[endB])) ++endB;
    // Leading zeros do not change a number's value.
    while (i + 1 < endA && a[i] == '0') ++i;
    while (j + 1 < endB && b[j] == '0') ++j;
    if (endA - i != endB - j) return endA - i < endB - j;
    if (const int order = a.substr(i, endA - i).compare(b.substr(j, endB - j)); order != 0)
      return order < 0;
    i = endA, j = endB;
  }
  if (i != a.size() || j != b.size()) return i == a.size();
  return a < b;  // equal but for leading zeros: by their bytes
}

}  // namespace report
