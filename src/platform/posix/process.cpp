// Placeholder: replaced by the POSIX events, faults, stack walk and exit.
#include "platform/platform.hpp"
#include <cstdlib>
namespace platform {
void InstallConsoleEventHandler(ConsoleEventHandler) { std::abort(); }
void InstallFaultHandler(FaultHandler) { std::abort(); }
bool WalkStack(const void*, int, FrameVisitor, void*) { std::abort(); }
void YieldThread() { std::abort(); }
void WriteStandardError(const char*, std::size_t) { std::abort(); }
void ExitProcessNow(int) { std::abort(); }
}
