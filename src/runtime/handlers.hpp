// The run-time's handlers of console events and processor faults, which start-up installs.
#pragma once

#include "platform/platform.hpp"

namespace runtime {

// The reaction to a console event: false for one left to the platform; does not return for the
// three it takes.
bool OnConsoleEvent(platform::ConsoleEvent event);
// Reports a processor fault of the calling thread and ends the process.
[[noreturn]] void OnHardwareFault(const platform::FaultInfo& fault);

}  // namespace runtime
