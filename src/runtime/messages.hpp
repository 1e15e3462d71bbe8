// Numbered run-time messages, stack traces, and the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/platform.hpp"

namespace runtime {

using ErrorNumber = std::int32_t;

// The numbers of the catalogue's messages, the one place that gives them. A Severe message's
// number is also the status the process ends with, so every value is fixed.
enum MessageNumber : ErrorNumber {
  NoError = 0,
  PermissionDenied = 9,
  EndOfFileDuringRead = 24,
  CloseFailure = 28,
  FileNotFound = 29,
  OpenFailure = 30,
  WriteFailure = 38,
  ReadFailure = 39,
  NoVirtualMemory = 41,
  NoSuchDevice = 42,
  FileNameError = 43,
  WriteToReadOnly = 47,
  ListSyntaxError = 59,
  InputConversionError = 64,
  AccessViolation = 157,
  DatatypeMisalignment = 158,
  Breakpoint = 159,
  SingleStep = 160,
  ArrayBoundsExceeded = 161,
  DenormalOperand = 162,
  FloatStackCheck = 163,
  IntegerDivideByZero = 164,
  IntegerOverflow = 165,
  PrivilegedInstruction = 166,
  InPageError = 167,
  IllegalInstruction = 168,
  NoncontinuableException = 169,
  StackOverflow = 170,
  InvalidDisposition = 171,
  OtherException = 172,
  ConsoleEventAbort = 200,
  PathTooLong = 770,
};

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

// Called before the program's main routine.
void StartRunTime();

// What closes the program's files when the process ends: after a Severe message, a console
// event or a fault. The run-time knows nothing of files, so start-up installs it (the program's
// main, and each test program whose files must be closed that way); without one, nothing is
// closed. Its result is ignored.
using FileCloser = int (*)();
void InstallFileCloser(FileCloser closer);
// True once a console event has begun to end the process: the closer then keeps every lock it
// takes, since the main thread goes on running until the exit.
bool EndingOnConsoleEvent();
// Calls the installed closer, then ends the process with status.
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
