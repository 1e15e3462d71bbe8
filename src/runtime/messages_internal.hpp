// What the files of src/runtime/ that make messages share, and no other folder calls.
#pragma once

#include "runtime/messages.hpp"

// The trace leaves out the frames of the message routines by their return addresses, so they
// must stay routines of their own.
#if defined(__clang__)
#define MESSAGE_ROUTINE __attribute__((noinline))
#else
#define MESSAGE_ROUTINE __attribute__((noinline, noclone))
#endif

namespace runtime {

// The prefix of a message line of this severity, with a %i for its number.
const char* PrefixOf(Severity severity);

// Whether a TraceContext exists, and the fault state it holds (null for none).
bool TraceContextExists();
const void* SavedFaultState();

}  // namespace runtime
