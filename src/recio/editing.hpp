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
// digits for General, the repeat count for Group (whose entries are the next `count` entries).
struct EditItem {
  EditKind kind;
  int parameter = 0;
  int count = 0;
};

using EditList = std::span<const EditItem>;

std::string EditInteger(std::int64_t value);
std::string EditFixed(double value, int decimals);
std::string EditGeneral(double value, int digits);

// One blank, then the text if one is given.
void WriteListRecord(std::int32_t unit);
void WriteListRecord(std::int32_t unit, std::string_view text);
inline void BlankRecord(std::int32_t unit) { WriteListRecord(unit); }

void WriteEditedRecord(std::int32_t unit, EditList list, std::initializer_list<OutputItem> items);

}  // namespace recio
