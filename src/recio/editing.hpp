// Field editing: free-form and edited records, and the minimal-width texts of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace recio {

// One value handed to a record write.
struct OutputItem {
  enum class Kind { Text, Integer, Real } kind;
  std::string_view text;
  std::int64_t integer = 0;
  double real = 0.0;
  constexpr OutputItem(std::string_view value) : kind(Kind::Text), text(value) {}
  constexpr OutputItem(const char* value) : kind(Kind::Text), text(value) {}
  constexpr OutputItem(std::int64_t value) : kind(Kind::Integer), integer(value) {}
  constexpr OutputItem(double value) : kind(Kind::Real), real(value) {}
};

enum class EditKind { Skip, Text, Integer, Fixed, General, Group };

// One entry of an EditList. parameter: columns for Skip, decimals for Fixed, significant
// digits for General, the repeat count for Group. count, for Group only: how many of the
// entries right after it form its body (a nested Group and its body count as 1 + its count).
struct EditItem {
  EditKind kind;
  int parameter = 0;
  int count = 0;
};

using EditList = std::span<const EditItem>;

// The entries by name, for writing layouts as constants.
constexpr EditItem Skip(int columns) { return {EditKind::Skip, columns, 0}; }
constexpr EditItem Text() { return {EditKind::Text, 0, 0}; }
constexpr EditItem Integer() { return {EditKind::Integer, 0, 0}; }
constexpr EditItem Fixed(int decimals) { return {EditKind::Fixed, decimals, 0}; }
constexpr EditItem General(int digits) { return {EditKind::General, digits, 0}; }
constexpr EditItem Group(int repeats, int entries) { return {EditKind::Group, repeats, entries}; }

namespace detail {
// Checks the entries [begin, end) and records in lastPerformed the index of the last entry
// other than a Group that a walk performs; returns -1 when a Group's body runs past end or a
// parameter is out of range.
constexpr int CheckEntries(EditList list, int begin, int end, int& lastPerformed) {
  int i = begin;
  while (i < end) {
    const EditItem& entry = list[static_cast<std::size_t>(i)];
    switch (entry.kind) {
      case EditKind::Skip:
      case EditKind::Fixed:
        if (entry.parameter < 0) return -1;
        break;
      case EditKind::General:
        if (entry.parameter < 1) return -1;
        break;
      case EditKind::Text:
      case EditKind::Integer:
        break;
      case EditKind::Group: {
        if (entry.parameter < 0 || entry.count < 1 || entry.count > end - i - 1) return -1;
        // A body performed no time leaves the last entry performed as it was.
        int unperformed = lastPerformed;
        int& last = entry.parameter > 0 ? lastPerformed : unperformed;
        if (CheckEntries(list, i + 1, i + 1 + entry.count, last) < 0) return -1;
        i += entry.count;
        break;
      }
    }
    if (entry.kind != EditKind::Group) lastPerformed = i;
    ++i;
  }
  return i;
}
}  // namespace detail

// A list that every record writer accepts: each Group's body lies inside the list (and inside
// the Group around it), parameters are in range, and the last entry performed is not a Skip,
// whose columns would never reach the record.
constexpr bool WellFormed(EditList list) {
  int last = -1;
  if (detail::CheckEntries(list, 0, static_cast<int>(list.size()), last) < 0) return false;
  return last < 0 || list[static_cast<std::size_t>(last)].kind != EditKind::Skip;
}

// The characters of one record under construction: the buffer holds blanks wherever nothing
// was written; the finished record is its first extent characters.
struct RecordImage {
  std::string buffer;
  std::size_t position = 0;  // the 0-based column of the next character
  std::size_t extent = 0;    // one past the rightmost column written
};

// The widest free-form record, its leading blank included.
inline constexpr std::size_t ListRecordWidth = 80;

void StartRecord(RecordImage& image);
void PutCharacters(RecordImage& image, std::string_view characters);
void SkipColumns(RecordImage& image, std::size_t columns);
std::string_view FinishedRecord(const RecordImage& image);

std::string EditInteger(std::int64_t value);
std::string EditFixed(double value, int decimals);
std::string EditGeneral(double value, int digits);

// The characters of a free-form record: one blank, then the text if one is given.
std::string ListRecord();
std::string ListRecord(std::string_view text);
// The characters of an edited record: the list performed with the items in order.
std::string EditedRecord(EditList list, std::span<const OutputItem> items);

// One blank, then the text if one is given.
void WriteListRecord(std::int32_t unit);
void WriteListRecord(std::int32_t unit, std::string_view text);
inline void BlankRecord(std::int32_t unit) { WriteListRecord(unit); }

void WriteEditedRecord(std::int32_t unit, EditList list, std::span<const OutputItem> items);
void WriteEditedRecord(std::int32_t unit, EditList list, std::initializer_list<OutputItem> items);

}  // namespace recio
