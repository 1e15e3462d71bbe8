// The start of the run-time: what the program does before its main routine.
#pragma once

namespace runtime {

// Called before the program's main routine.
void StartRunTime();

}  // namespace runtime
