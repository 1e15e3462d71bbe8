// The end of the process: the installed file closer, then the exit.
#pragma once

namespace runtime {

// Calls the installed closer, then ends the process with status.
[[noreturn]] void EndProcess(int status);

}  // namespace runtime
