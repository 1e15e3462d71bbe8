// Placeholder: replaced by the implementation of free-form input.
#include "recio/freeform.hpp"
#include <cstdlib>
namespace recio {
ReadOutcome ScanFreeInteger(RecordSource) { std::abort(); }
void ReadFreeInteger(std::int32_t, std::int64_t&) { std::abort(); }
}
