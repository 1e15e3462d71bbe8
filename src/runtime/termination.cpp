// Placeholder: replaced by the implementation of start-up and termination.
#include "runtime/messages.hpp"
#include <cstdlib>
namespace runtime {
void StartRunTime() { std::abort(); }
int FinishUnits() { std::abort(); }
void EndProcess(int) { std::abort(); }
}
