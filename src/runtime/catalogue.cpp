// The message catalogue: every message's number, severity and text, searched by number. The texts
// are what the program prints, byte for byte, and stay exactly as they are.
#include <algorithm>
#include <iterator>

#include "runtime/messages_internal.hpp"

namespace runtime {

namespace {

// Holds the messages as a constant table and finds a row by binary search, which works only while
// the numbers ascend; a compile-time check enforces that. IssueMessage takes a row from
// FindMessage, formats the prefix for its severity with the number, then fills the row's text with
// the arguments. The rows are static, so a returned pointer stays valid for the whole run.
constexpr Severity S = Severity::Severe;

// Arguments are matched to the conversions by position. OtherException has two conversions and so
// needs its code passed twice: 255 and 255 give "0xff (255)".
constexpr MessageEntry catalog[] = {
    {PermissionDenied, S, "permission to access file denied, unit %d, file %s"},
    {EndOfFileDuringRead, S, "end-of-file during read, unit %d, file %s"},
    {CloseFailure, S, "CLOSE error, unit %d, file %s"},
    {FileNotFound, S, "file not found, unit %d, file %s"},
    {OpenFailure, S, "open failure, unit %d, file %s"},
    {WriteFailure, S, "error during write, unit %d, file %s"},
    {ReadFailure, S, "error during read, unit %d, file %s"},
    {NoVirtualMemory, S, "insufficient virtual memory"},
    {NoSuchDevice, S, "no such device, unit %d, file %s"},
    {FileNameError, S, "file name specification error, unit %d, file %s"},
    {WriteToReadOnly, S, "write to READONLY file, unit %d, file %s"},
    {ListSyntaxError, S, "list-directed I/O syntax error, unit %d, file %s"},
    {InputConversionError, S, "input conversion error, unit %d, file %s"},
    {AccessViolation, S, "Program Exception - access violation"},
    {DatatypeMisalignment, S, "Program Exception - datatype misalignment"},
    {Breakpoint, S, "Program Exception - breakpoint"},
    {SingleStep, S, "Program Exception - single step"},
    {ArrayBoundsExceeded, S, "Program Exception - array bounds exceeded"},
    {DenormalOperand, S, "Program Exception - denormal floating-point operand"},
    {FloatStackCheck, S, "Program Exception - floating stack check"},
    {IntegerDivideByZero, S, "Program Exception - integer divide by zero"},
    {IntegerOverflow, S, "Program Exception - integer overflow"},
    {PrivilegedInstruction, S, "Program Exception - privileged instruction"},
    {InPageError, S, "Program Exception - in page error"},
    {IllegalInstruction, S, "Program Exception - illegal instruction"},
    {NoncontinuableException, S, "Program Exception - noncontinuable exception"},
    {StackOverflow, S, "Program Exception - stack overflow"},
    {InvalidDisposition, S, "Program Exception - invalid disposition"},
    {OtherException, S, "Program Exception - exception code = 0x%lx (%ld)"},
    {ConsoleEventAbort, Severity::Error, "program aborting due to %s event"},
    {PathTooLong, Severity::Warning, "File-path is longer than Windows limit of 260"},
};

// Compares each row with the one before it; equal numbers fail too, so a duplicate stops the build
// just as a misplaced row does.
constexpr bool Ascending() {
  for (std::size_t i = 1; i < std::size(catalog); ++i) {
    if (catalog[i - 1].number >= catalog[i].number) return false;
  }
  return true;
}
static_assert(Ascending(), "the catalogue is searched by number");

}  // namespace

// The result is itself a format with one %i for the message number, so it must go through a
// printf-style call; ComposeLine formats it into 64 bytes.
const char* PrefixOf(Severity severity) {
  switch (severity) {
    case Severity::Info: return "forrtl: info (%i): ";
    case Severity::Warning: return "forrtl: warning (%i): ";
    case Severity::Error: return "forrtl: error (%i): ";
    case Severity::Severe: return "forrtl: severe (%i): ";
  }
  // Reached only by a value outside the four enumerators. With no default label above, a compiler
  // can still warn when a new severity is left out.
  return "forrtl: (%i): ";
}

const MessageEntry* FindMessage(ErrorNumber number) {
  const MessageEntry* end = std::end(catalog);
  // Finds the first row whose number is not below the key, which need not be a match: 25 lands on
  // 28 and gives null. 771 lands on end, so end is tested before the row is read.
  const MessageEntry* row = std::lower_bound(
      std::begin(catalog), end, number,
      [](const MessageEntry& entry, ErrorNumber key) { return entry.number < key; });
  return row != end && row->number == number ? row : nullptr;
}

}  // namespace runtime
