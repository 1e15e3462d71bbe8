// Placeholder: replaced by the implementation of field editing.
#include "recio/editing.hpp"
#include <cstdlib>
namespace recio {
std::string EditInteger(std::int64_t) { std::abort(); }
std::string EditFixed(double, int) { std::abort(); }
std::string EditGeneral(double, int) { std::abort(); }
void WriteListRecord(std::int32_t) { std::abort(); }
void WriteListRecord(std::int32_t, std::string_view) { std::abort(); }
void WriteEditedRecord(std::int32_t, EditList, std::initializer_list<OutputItem>) { std::abort(); }
}
