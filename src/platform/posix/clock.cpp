// Placeholder: replaced by the POSIX process times and clock.
#include "platform/platform.hpp"
#include <cstdlib>
namespace platform {
bool ProcessTimes(std::uint64_t&, std::uint64_t&) { std::abort(); }
void RecordStartTime() { std::abort(); }
std::int32_t MillisecondsSinceStart() { std::abort(); }
}
