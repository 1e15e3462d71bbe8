// Free-form input of one signed 64-bit integer: the scan of the first value in a unit's
// records, its conversion, and the report of a failure.
#include "recio/freeform.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

#include "recio/units.hpp"

#if __has_include(<quadmath.h>)
#include <quadmath.h>
#else
// clang does not search GCC's own include folder, where the header lives; the library that
// malvorine_core links is the same.
extern "C" __float128 strtoflt128(const char*, char**);
#endif

namespace recio {
namespace {

ReadOutcome Assigned(std::int64_t value) { return {ReadOutcome::Kind::Assigned, value, 0}; }
ReadOutcome Kept() { return {ReadOutcome::Kind::Kept, 0, 0}; }
ReadOutcome Failed(runtime::ErrorNumber number) { return {ReadOutcome::Kind::Failed, 0, number}; }

// The current record and the scan position in it: bytes [at, size) of text are still unread.
struct Cursor {
  RecordSource source;
  const char* text = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
};

runtime::ErrorNumber NextRecord(Cursor& cursor) {
  const char* begin = nullptr;
  const char* end = nullptr;
  const runtime::ErrorNumber status = cursor.source.next(cursor.source.context, begin, end);
  if (status == runtime::NoError) {
    cursor.text = begin;
    cursor.size = static_cast<std::size_t>(end - begin);
    cursor.at = 0;
  }
  return status;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (Upper(c) >= 'A' && Upper(c) <= 'F'); }
bool IsAlnum(char c) { return IsDigit(c) || (Upper(c) >= 'A' && Upper(c) <= 'Z'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLogicalLetter(char c) { return Upper(c) == 'T' || Upper(c) == 'F'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }
// What may follow a numeric field in its record.
bool EndsField(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')' || c == '*';
}

// Quoted text from its opening quote to the matching one, over record ends. A quote doubled
// inside one record stands for itself; a quote at the end of a record closes the text.
ReadOutcome ScanQuoted(Cursor& cursor) {
  const char quote = cursor.text[cursor.at++];
  for (;;) {
    while (cursor.at < cursor.size) {
      if (cursor.text[cursor.at++] != quote) continue;
      if (cursor.at < cursor.size && cursor.text[cursor.at] == quote) {
        ++cursor.at;
        continue;
      }
      return Failed(runtime::InputConversionError);
    }
    const runtime::ErrorNumber status = NextRecord(cursor);
    if (status == runtime::EndOfFileDuringRead) return Failed(runtime::ListSyntaxError);
    if (status != runtime::NoError) return Failed(status);
  }
}

// A numeric field: the longest run of bytes that begins a number, and what kind it is.
struct NumericField {
  std::size_t length = 0;
  bool complete = false;
  bool integer = false;            // sign and decimal digits only
  bool word = false;               // INF, INFINITY or NAN
  std::size_t exponentLetter = 0;  // offset of a decimal exponent's letter, 0 for none
};

// Case-insensitive: how many leading bytes of s[0, n) match word.
std::size_t MatchWord(const char* s, std::size_t n, const char* word) {
  std::size_t k = 0;
  while (k < n && word[k] != '\0' && Upper(s[k]) == word[k]) ++k;
  return k;
}

std::size_t CountDigits(const char* s, std::size_t n, std::size_t i) {
  std::size_t start = i;
  while (i < n && IsDigit(s[i])) ++i;
  return i - start;
}

// INF or INFINITY from s[i], where its first letter stands.
NumericField ScanInfinity(const char* s, std::size_t n, std::size_t i) {
  NumericField field;
  const std::size_t k = MatchWord(s + i, n - i, "INFINITY");
  field.length = i + k;
  field.complete = k == 3 || k == 8;
  field.word = true;
  return field;
}

// NAN from s[i], with its optional "(...)" of letters, digits and underscores.
NumericField ScanNan(const char* s, std::size_t n, std::size_t i) {
  NumericField field;
  const std::size_t k = MatchWord(s + i, n - i, "NAN");
  field.length = i + k;
  field.complete = k == 3;
  field.word = true;
  if (k == 3 && field.length < n && s[field.length] == '(') {
    std::size_t j = field.length + 1;
    while (j < n && (IsAlnum(s[j]) || s[j] == '_')) ++j;
    field.length = j;
    field.complete = j < n && s[j] == ')';
    if (field.complete) ++field.length;
  }
  return field;
}

// Digits that isDigit accepts with at most one period, from s[i] to end.
struct Mantissa {
  std::size_t end = 0;
  std::size_t digits = 0;
  bool period = false;
};

Mantissa ScanMantissa(const char* s, std::size_t n, std::size_t i, bool (*isDigit)(char)) {
  Mantissa m;
  for (; i < n; ++i) {
    if (isDigit(s[i])) ++m.digits;
    else if (s[i] == '.' && !m.period) m.period = true;
    else break;
  }
  m.end = i;
  return m;
}

// The exponent from s[i], just behind its letter: an optional sign and digits, without which the
// number is incomplete ("1E" is no number).
void ScanExponent(const char* s, std::size_t n, std::size_t i, NumericField& field) {
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digits = CountDigits(s, n, i);
  field.length = i + digits;
  field.complete = digits > 0;
}

// A hexadecimal number from s[i], behind its "0X": digits with at most one period, then the
// binary exponent that it cannot do without.
NumericField ScanHexadecimal(const char* s, std::size_t n, std::size_t i) {
  NumericField field;
  const Mantissa m = ScanMantissa(s, n, i + 2, IsHexDigit);
  field.length = m.end;
  if (m.digits == 0 || m.end == n || Upper(s[m.end]) != 'P') return field;
  ScanExponent(s, n, m.end + 1, field);
  return field;
}

// A decimal number from s[i]: digits with at most one period, then an optional exponent whose
// letter is E, D or Q.
NumericField ScanDecimal(const char* s, std::size_t n, std::size_t i) {
  NumericField field;
  const Mantissa m = ScanMantissa(s, n, i, IsDigit);
  field.length = m.end;
  if (m.digits == 0) return field;
  field.complete = true;
  field.integer = !m.period;
  i = m.end;
  if (i < n && (Upper(s[i]) == 'E' || Upper(s[i]) == 'D' || Upper(s[i]) == 'Q')) {
    field.exponentLetter = i;
    field.integer = false;
    ScanExponent(s, n, i + 1, field);
  }
  return field;
}

// The numeric field at s, after its optional sign, by the kind its first bytes announce.
NumericField ScanNumeric(const char* s, std::size_t n) {
  std::size_t i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < n && Upper(s[i]) == 'I') return ScanInfinity(s, n, i);
  if (i < n && Upper(s[i]) == 'N') return ScanNan(s, n, i);
  if (i + 1 < n && s[i] == '0' && Upper(s[i + 1]) == 'X') return ScanHexadecimal(s, n, i);
  return ScanDecimal(s, n, i);
}

// A field of sign and digits; false when its value lies outside the signed 64-bit range.
bool ConvertInteger(const char* s, std::size_t n, std::int64_t& value) {
  if (n > 0 && s[0] == '+') {
    ++s;
    --n;
  }
  const std::from_chars_result result = std::from_chars(s, s + n, value);
  return result.ec == std::errc{} && result.ptr == s + n;
}

// A field with a period or an exponent: rounded to binary128, then truncated toward zero. A
// value beyond the signed 64-bit range, an overflow to infinity included, gives the most
// negative integer.
std::int64_t ConvertReal(const char* s, const NumericField& field) {
  std::string text(s, field.length);
  if (field.exponentLetter != 0) text[field.exponentLetter] = 'E';
  const __float128 value = strtoflt128(text.c_str(), nullptr);
  const __float128 two63 = 9223372036854775808.0;
  if (!(value > -two63 - 1 && value < two63)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// One value from the current position on, where something other than a blank stands.
ReadOutcome ScanValue(Cursor& cursor) {
  for (;;) {
    const char* s = cursor.text + cursor.at;
    const std::size_t n = cursor.size - cursor.at;
    if (s[0] == ',' || s[0] == '/') return Kept();
    if (IsQuote(s[0])) return ScanQuoted(cursor);
    if (IsLogicalLetter(s[0]) || (s[0] == '.' && n > 1 && IsLogicalLetter(s[1]))) {
      return Assigned(Upper(s[0] == '.' ? s[1] : s[0]) == 'T' ? -1 : 0);
    }

    const NumericField field = ScanNumeric(s, n);
    if (!field.complete) return Failed(runtime::ListSyntaxError);
    if (field.length < n && !EndsField(s[field.length])) return Failed(runtime::ListSyntaxError);

    if (field.length < n && s[field.length] == '*') {
      std::int64_t count = 0;
      if (!field.integer || !ConvertInteger(s, field.length, count) || count < 1) {
        return Failed(runtime::ListSyntaxError);
      }
      cursor.at += field.length + 1;
      if (cursor.at == cursor.size) return Kept();
      const char next = cursor.text[cursor.at];
      if (next == ' ' || next == '\t' || next == ',') return Kept();
      continue;  // the value right after the "*"
    }

    if (field.integer) {
      std::int64_t value = 0;
      if (!ConvertInteger(s, field.length, value)) return Failed(runtime::InputConversionError);
      return Assigned(value);
    }
    if (field.word) return Failed(runtime::InputConversionError);
    return Assigned(ConvertReal(s, field));
  }
}

// The unit's records, made current one at a time by TryReadRecord.
runtime::ErrorNumber NextUnitRecord(void* context, const char*& begin, const char*& end) {
  Unit& unit = *static_cast<Unit*>(context);
  const runtime::ErrorNumber status = TryReadRecord(unit);
  if (status == runtime::NoError) {
    begin = unit.Buffer + unit.RecordBegin;
    end = unit.Buffer + unit.RecordEnd;
  }
  return status;
}

}  // namespace

ReadOutcome ScanFreeInteger(RecordSource source) {
  Cursor cursor{source};
  if (const runtime::ErrorNumber status = NextRecord(cursor); status != runtime::NoError) return Failed(status);
  for (;;) {
    while (cursor.at < cursor.size && IsSpace(cursor.text[cursor.at])) ++cursor.at;
    if (cursor.at < cursor.size) return ScanValue(cursor);
    if (const runtime::ErrorNumber status = NextRecord(cursor); status != runtime::NoError) return Failed(status);
  }
}

ReadOutcome TryReadFreeInteger(Unit& unit) {
  return ScanFreeInteger(RecordSource{NextUnitRecord, &unit});
}

void ReadFreeInteger(std::int32_t number, std::int64_t& target) {
  Unit* unit = FindUnit(number);
  if (unit != nullptr) {
    LockUnit(unit->Lock);
    if (FindUnit(number) != unit) {  // closed while the lock was awaited
      UnlockUnit(unit->Lock);
      unit = nullptr;
    }
  }
  // A number with no unit behind it is reported as the units report a read on it.
  if (unit == nullptr) return ReadRecord(number);
  const ReadOutcome outcome = TryReadFreeInteger(*unit);
  // The lock stays held while the failure is reported: the closing of the units passes over
  // the unit whose read failed.
  if (outcome.kind == ReadOutcome::Kind::Failed) ReportIoError(outcome.error, *unit);
  if (outcome.kind == ReadOutcome::Kind::Assigned) target = outcome.value;
  UnlockUnit(unit->Lock);
}

}  // namespace recio
