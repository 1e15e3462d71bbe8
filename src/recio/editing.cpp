// Field editing: the minimal-width texts of integers and doubles, and the two ways of building
// a record (free-form and by an EditList) before it goes to its unit.
//
// The digits of doubles come from std::to_chars with a precision, which rounds the exact binary
// value to nearest, ties to even, and knows no locale.
//
// Sections: editors; record images; records; writers.
#include "recio/editing.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "recio/units.hpp"

namespace recio {

static_assert(std::numeric_limits<double>::is_iec559);

namespace {

// Integer digits of the largest double, and room for the period.
constexpr std::size_t MaxIntegerDigits = 309;

// |value| rounded to decimals, as "I.F" ("I" alone for 0 decimals), I without leading zeros
// except a lone "0".
std::string RoundedMagnitude(double magnitude, int decimals) {
  std::string text(MaxIntegerDigits + 2 + static_cast<std::size_t>(decimals), '\0');
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                          std::chars_format::fixed, decimals);
  assert(error == std::errc());
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

std::string_view IntegerPart(std::string_view rounded) {
  return rounded.substr(0, rounded.find('.'));
}

std::string_view FractionPart(std::string_view rounded) {
  const std::size_t period = rounded.find('.');
  return period == std::string_view::npos ? std::string_view() : rounded.substr(period + 1);
}

// NaN and the infinities have the same text in every form.
bool EditSpecial(double value, std::string& text) {
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value > 0 ? "Inf" : "-Inf";
  } else {
    return false;
  }
  return true;
}

// The exponent form: sign, period, the digits of the magnitude rounded to that many significant
// digits, "E", and the exponent of the form 0.ddd with its sign and at least two digits.
std::string EditExponent(double value, int digits) {
  // d.ddd, "e", the exponent's sign and at most three digits.
  std::string scientific(static_cast<std::size_t>(digits) + 8, '\0');
  const auto [end, error] =
      std::to_chars(scientific.data(), scientific.data() + scientific.size(), std::fabs(value),
                    std::chars_format::scientific, digits - 1);
  assert(error == std::errc());
  const std::string_view text(scientific.data(), static_cast<std::size_t>(end - scientific.data()));
  const std::size_t e = text.find('e');
  std::string_view exponentText = text.substr(e + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  exponent += 1;  // d.dd times 10^e is .ddd times 10^(e+1)

  std::string result;
  if (std::signbit(value)) result += '-';
  result += '.';
  for (char c : text.substr(0, e)) {
    if (c != '.') result += c;
  }
  result += 'E';
  result += exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) result += '0';
  result += std::to_string(magnitude);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Editors
// ---------------------------------------------------------------------------------------------

std::string EditInteger(std::int64_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  assert(error == std::errc());
  return std::string(digits, end);
}

std::string EditFixed(double value, int decimals) {
  assert(decimals >= 0);
  decimals = std::max(decimals, 0);
  std::string text;
  if (EditSpecial(value, text)) return text;

  const std::string rounded = RoundedMagnitude(std::fabs(value), decimals);
  // A value that rounds to zero keeps its sign; only a zero itself has none.
  if (std::signbit(value) && value != 0.0) text += '-';
  const std::string_view integerPart = IntegerPart(rounded);
  if (integerPart != "0") text += integerPart;
  text += '.';
  text += FractionPart(rounded);
  return text;
}

std::string EditGeneral(double value, int digits) {
  assert(digits >= 1);
  digits = std::max(digits, 1);
  std::string text;
  if (EditSpecial(value, text)) return text;
  if (value == 0.0) return EditFixed(0.0, digits - 1);

  // The choice of form rests on R, the magnitude rounded to as many decimals as digits; the
  // fixed form then rounds afresh from the value.
  const std::string rounded = RoundedMagnitude(std::fabs(value), digits);
  const std::string_view integerPart = IntegerPart(rounded);
  const bool belowOneTenth = integerPart == "0" && FractionPart(rounded).front() == '0';
  if (!belowOneTenth) {
    const int integerDigits = integerPart == "0" ? 0 : static_cast<int>(integerPart.size());
    if (integerDigits <= digits) return EditFixed(value, digits - integerDigits);
  }
  return EditExponent(value, digits);
}

// ---------------------------------------------------------------------------------------------
// Record images
// ---------------------------------------------------------------------------------------------

void StartRecord(RecordImage& image) {
  image.buffer.clear();
  image.position = 0;
  image.extent = 0;
}

// The buffer grows with blanks as far as the writing reaches, so columns passed over by a Skip
// read as blanks.
void PutCharacters(RecordImage& image, std::string_view characters) {
  const std::size_t end = image.position + characters.size();
  if (image.buffer.size() < end) image.buffer.resize(end, ' ');
  image.buffer.replace(image.position, characters.size(), characters);
  image.position = end;
  image.extent = std::max(image.extent, end);
}

void SkipColumns(RecordImage& image, std::size_t columns) { image.position += columns; }

std::string_view FinishedRecord(const RecordImage& image) {
  return std::string_view(image.buffer).substr(0, image.extent);
}

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace {

// The item's text for a data entry, or false when the item is not of the entry's kind.
bool EditItemText(const EditItem& entry, const OutputItem& item, std::string& text) {
  switch (entry.kind) {
    case EditKind::Text:
      if (item.kind != OutputItem::Kind::Text) return false;
      text.assign(item.text);
      return true;
    case EditKind::Integer:
      if (item.kind != OutputItem::Kind::Integer) return false;
      text = EditInteger(item.integer);
      return true;
    case EditKind::Fixed:
      if (item.kind != OutputItem::Kind::Real) return false;
      text = EditFixed(item.real, entry.parameter);
      return true;
    case EditKind::General:
      if (item.kind != OutputItem::Kind::Real) return false;
      text = EditGeneral(item.real, entry.parameter);
      return true;
    case EditKind::Skip:
    case EditKind::Group:
      break;
  }
  return false;
}

// Performs the entries [begin, end) of the list, taking items from next on. Returns false at the
// first data entry that finds no item, or one of another kind: the walk ends there.
bool PerformEntries(RecordImage& image, EditList list, std::size_t begin, std::size_t end,
                    std::span<const OutputItem> items, std::size_t& next) {
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    const EditItem& entry = list[i];
    switch (entry.kind) {
      case EditKind::Skip:
        SkipColumns(image, static_cast<std::size_t>(std::max(entry.parameter, 0)));
        break;
      case EditKind::Group: {
        const std::size_t bodyEnd =
            std::min(end, i + 1 + static_cast<std::size_t>(std::max(entry.count, 0)));
        for (int repeat = 0; repeat < entry.parameter; ++repeat) {
          if (!PerformEntries(image, list, i + 1, bodyEnd, items, next)) return false;
        }
        i = bodyEnd - 1;
        break;
      }
      default:
        if (next >= items.size() || !EditItemText(entry, items[next], text)) return false;
        ++next;
        PutCharacters(image, text);
        break;
    }
  }
  return true;
}

}  // namespace

std::string ListRecord() { return " "; }

std::string ListRecord(std::string_view text) {
  // No report comes near the width; a longer text is still written whole, in one record.
  assert(1 + text.size() <= ListRecordWidth);
  RecordImage image;
  StartRecord(image);
  PutCharacters(image, " ");
  PutCharacters(image, text);
  return std::string(FinishedRecord(image));
}

std::string EditedRecord(EditList list, std::span<const OutputItem> items) {
  assert(WellFormed(list));
  RecordImage image;
  StartRecord(image);
  std::size_t next = 0;
  const bool complete = PerformEntries(image, list, 0, list.size(), items, next);
  // Items and data entries must match one for one; otherwise the record ends at the first entry
  // without its item, and surplus items are left unwritten.
  assert(complete && next == items.size());
  static_cast<void>(complete);
  return std::string(FinishedRecord(image));
}

// ---------------------------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------------------------

void WriteListRecord(std::int32_t unit) { WriteRecord(unit, " ", 1); }

void WriteListRecord(std::int32_t unit, std::string_view text) {
  const std::string record = ListRecord(text);
  WriteRecord(unit, record.data(), record.size());
}

void WriteEditedRecord(std::int32_t unit, EditList list, std::span<const OutputItem> items) {
  const std::string record = EditedRecord(list, items);
  WriteRecord(unit, record.data(), record.size());
}

void WriteEditedRecord(std::int32_t unit, EditList list, std::initializer_list<OutputItem> items) {
  WriteEditedRecord(unit, list, std::span<const OutputItem>(items.begin(), items.size()));
}

}  // namespace recio
