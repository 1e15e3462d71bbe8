// Placeholder: replaced by the implementation of the floating-point mode.
#include "runtime/fpmode.hpp"
#include <cstdlib>
namespace runtime {
FpMode SetFpMode(FpMode) { std::abort(); }
FpMode GetFpMode() { std::abort(); }
}
