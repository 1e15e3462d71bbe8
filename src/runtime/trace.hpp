// Stack traces of messages: the TraceContext, and the listing of the calling thread's frames.
#pragma once

#include <cstddef>

namespace runtime {

// TraceContext: while it exists, Error and Severe messages carry a stack trace; when it holds a
// fault's saved state, the trace begins at the faulting instruction.
void CreateTraceContext();
void DestroyTraceContext();
void SaveFaultState(const void* context);

// Appends the stack trace of the calling thread to buffer[0, length), within capacity bytes;
// returns the new length. The listing begins at the frame whose program counter is from (the
// return address into the caller of the message routine), or at the saved fault.
std::size_t AppendStackTrace(char* buffer, std::size_t length, std::size_t capacity,
                             const void* from);

}  // namespace runtime
