// Placeholder: replaced by the run driver.
#include "bench/driver.hpp"
#include <cstdlib>
namespace bench {
void RunDriver() { std::abort(); }
}
