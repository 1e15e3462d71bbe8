// Reading a record: the next line of the unit's buffer, refilled from the file as needed.
#include <cstdlib>
#include <cstring>

#include "recio/units_internal.hpp"

namespace recio {

namespace {

constexpr unsigned char EndOfFileMark = 0x1A;
// The largest buffer a record may take. A line of INPUT.DAT is a few bytes; one longer than this
// (a name that leads to /dev/zero) is reported as the memory it would take being refused,
// instead of taking gigabytes first.
constexpr std::size_t BufferLimit = 512 * MaxTransfer;  // 64 MiB

// Makes the record [begin, end) current, without the CR in front of its LF.
void SetCurrentRecord(Unit& unit, std::size_t begin, std::size_t end) {
  if (end > begin && unit.Buffer[end - 1] == '\r') --end;
  unit.RecordBegin = begin;
  unit.RecordEnd = end;
  unit.Scan = begin;
}

// Moves the unread bytes to the front of the buffer and makes room behind them, doubling the
// buffer when it is full.
bool MakeRoom(Unit& unit) {
  if (unit.Next > 0) {
    std::size_t kept = unit.BufferFill - unit.Next;
    std::memmove(unit.Buffer, unit.Buffer + unit.Next, kept);
    unit.BufferFill = kept;
    unit.Next = 0;
  }
  if (unit.BufferFill < unit.BufferSize) return true;
  std::size_t size = unit.BufferSize == 0 ? MaxTransfer : unit.BufferSize * 2;
  if (size > BufferLimit) return false;
  void* grown = std::realloc(unit.Buffer, size);
  if (grown == nullptr) return false;
  unit.Buffer = static_cast<char*>(grown);
  unit.BufferSize = size;
  return true;
}

}  // namespace

runtime::ErrorNumber TryReadRecord(Unit& unit) {
  if (!unit.Connected) {
    unit.SystemErrorCode = unit.OpenErrorCode;
    return runtime::ReadFailure;
  }
  std::size_t searched = unit.Next;  // bytes before this hold no LF of the coming record
  for (;;) {
    const void* found = unit.BufferFill > searched
                            ? std::memchr(unit.Buffer + searched, '\n', unit.BufferFill - searched)
                            : nullptr;
    if (found != nullptr) {
      std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - unit.Buffer);
      SetCurrentRecord(unit, unit.Next, end);
      unit.Next = end + 1;
      break;
    }
    if (unit.AtEndOfFile) {
      if (unit.Next == unit.BufferFill) return runtime::EndOfFileDuringRead;
      SetCurrentRecord(unit, unit.Next, unit.BufferFill);
      unit.Next = unit.BufferFill;
      break;
    }
    if (!MakeRoom(unit)) {
      unit.SystemErrorCode = 0;
      return runtime::NoVirtualMemory;
    }
    searched = unit.BufferFill;
    std::size_t room = unit.BufferSize - unit.BufferFill;
    if (room > MaxTransfer) room = MaxTransfer;
    std::size_t got = 0;
    platform::SysStatus read = platform::ReadBlock(unit.Handle, unit.Buffer + unit.BufferFill,
                                                   room, got);
    if (!read.Ok()) {
      unit.SystemErrorCode = read.code;
      return read.failure == platform::FailureClass::EndOfFile ? runtime::EndOfFileDuringRead : runtime::ReadFailure;
    }
    if (got == 0) unit.AtEndOfFile = true;
    unit.BufferFill += got;
  }
  if (unit.RecordEnd - unit.RecordBegin == 1 &&
      static_cast<unsigned char>(unit.Buffer[unit.RecordBegin]) == EndOfFileMark) {
    return runtime::EndOfFileDuringRead;
  }
  return runtime::NoError;
}

void ReadRecord(std::int32_t number) {
  StatementLock statement;
  Unit* unit = LockListedUnit(number, statement);
  if (unit == nullptr) ReportStray(runtime::ReadFailure, number);
  runtime::ErrorNumber failure = TryReadRecord(*unit);
  if (failure != runtime::NoError) ReportFatal(failure, *unit);
}

}  // namespace recio
