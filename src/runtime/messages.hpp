// The numbered run-time messages: the catalogue of their numbers and texts, and the composer
// that issues one on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

}  // namespace runtime
