// Placeholder: replaced by the implementation of the processor clock.
#include "runtime/clock.hpp"
#include <cstdlib>
namespace runtime {
double ProcessorSeconds() { std::abort(); }
double CombineProcessTimes(std::uint64_t, std::uint64_t) { std::abort(); }
}
