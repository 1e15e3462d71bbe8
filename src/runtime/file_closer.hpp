// The hook through which the run-time closes the program's files at the end of the process.
#pragma once

namespace runtime {

// What closes the program's files when the process ends: after a Severe message, a console
// event or a fault. The run-time knows nothing of files, so start-up installs it (the program's
// main, and each test program whose files must be closed that way); without one, nothing is
// closed. Its result is ignored.
using FileCloser = int (*)();
void InstallFileCloser(FileCloser closer);
// True once a console event has begun to end the process: the closer then keeps every lock it
// takes, since the main thread goes on running until the exit.
bool EndingOnConsoleEvent();

}  // namespace runtime
