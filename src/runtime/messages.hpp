// Numbered run-time messages, stack traces, and the end of the process.
#pragma once

#include <cstdint>
#include <initializer_list>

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

}  // namespace runtime
