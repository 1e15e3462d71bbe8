// Numbered run-time messages, stack traces, and the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/platform.hpp"

namespace recio { struct Unit; }

namespace runtime {

using ErrorNumber = std::int32_t;

enum class Severity : int { Info = 1, Warning = 2, Error = 3, Severe = 4 };

struct MessageEntry {
  ErrorNumber number;
  Severity severity;
  const char* text;  // printf-style: %d a 32-bit integer, %s a text, %lx and %ld the same value
};

// The catalogue row of number, or null.
const MessageEntry* FindMessage(ErrorNumber number);

// One argument of a message template.
struct MessageArg {
  enum class Kind { Integer, Text } kind;
  std::int32_t integer = 0;
  const char* text = nullptr;
  MessageArg(std::int32_t value) : kind(Kind::Integer), integer(value) {}
  MessageArg(const char* value) : kind(Kind::Text), text(value) {}
};

// Writes the message (and for Error and Severe a stack trace) to standard error. Returns for
// Info, Warning and Error; ends the process with the number as status for Severe.
void IssueMessage(ErrorNumber number, std::initializer_list<MessageArg> args = {});

// The entry for every I/O failure on a unit. Returns only for the warning 770.
void ReportIoError(ErrorNumber number, recio::Unit& unit);

// Called before the program's main routine.
void StartRunTime();
// Closes every open unit; returns the status of a normal end, 0.
int FinishUnits();
[[noreturn]] void EndProcess(int status);

// The reaction to a console event: false for one left to the platform; does not return for the
// three it takes.
bool OnConsoleEvent(platform::ConsoleEvent event);
// Reports a processor fault of the calling thread and ends the process.
[[noreturn]] void OnHardwareFault(const platform::FaultInfo& fault);

// TraceContext: while it exists, Error and Severe messages carry a stack trace; when it holds a
// fault's saved state, the trace begins at the faulting instruction.
void CreateTraceContext();
void DestroyTraceContext();
void SaveFaultState(const void* context);

inline constexpr std::size_t MessageBufferSize = 16384;

// Appends the stack trace of the calling thread to buffer[0, length), within capacity bytes;
// returns the new length. The listing begins at the frame whose program counter is from (the
// return address into the caller of the message routine), or at the saved fault.
std::size_t AppendStackTrace(char* buffer, std::size_t length, std::size_t capacity,
                             const void* from);

}  // namespace runtime
