// Units: the table of numbered connections, their opens, record writes and reads, and closes,
// and the tables that turn the platform's failures into message numbers.
//
// Sections: unit locks; the unit table; failure tables; opening; writing; reading; closing.
#include "recio/units.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace recio {

namespace {

constexpr char ConsoleName[] = "CONOUT$";
constexpr unsigned char EndOfFileMark = 0x1A;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Unit locks
// ---------------------------------------------------------------------------------------------

namespace {
thread_local char threadTokenAnchor;
}  // namespace

// The address of a thread-local object is distinct for every live thread and never 0.
std::uintptr_t CurrentThreadToken() { return reinterpret_cast<std::uintptr_t>(&threadTokenAnchor); }

void LockUnit(UnitLock& lock) {
  std::uintptr_t self = CurrentThreadToken();
  for (;;) {
    std::uintptr_t expected = 0;
    if (lock.Owner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
      return;
    }
    platform::YieldThread();
  }
}

void UnlockUnit(UnitLock& lock) { lock.Owner.store(0, std::memory_order_release); }

bool HeldByCallingThread(const UnitLock& lock) {
  return lock.Owner.load(std::memory_order_relaxed) == CurrentThreadToken();
}

namespace {

// Holds a unit's lock for the length of a statement. A lock the calling thread already holds
// (a statement reached again from its own failure report) is neither taken nor released.
struct StatementLock {
  Unit* unit = nullptr;
  bool taken = false;
  void Take(Unit& target) {
    Release();
    unit = &target;
    taken = !HeldByCallingThread(target.Lock);
    if (taken) LockUnit(target.Lock);
  }
  void Release() {
    if (unit != nullptr && taken) UnlockUnit(unit->Lock);
    unit = nullptr;
    taken = false;
  }
  StatementLock() = default;
  StatementLock(const StatementLock&) = delete;
  StatementLock& operator=(const StatementLock&) = delete;
  ~StatementLock() { Release(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The unit table
// ---------------------------------------------------------------------------------------------

namespace {

UnitTable table;

// Stands for a unit number that is in no slot, so that a statement on it can be reported.
Unit strayUnit;

void SetFileName(Unit& unit, const char* name) {
  std::size_t length = std::strlen(name);
  if (length >= sizeof unit.FileName) length = sizeof unit.FileName - 1;
  std::memcpy(unit.FileName, name, length);
  unit.FileName[length] = '\0';
}

// Returns the slot to its state before any open, or with keepName to an unlisted slot that
// still carries its number and file name for a message; its lock stays as it is.
void ResetUnit(Unit& unit, bool keepName = false) {
  std::free(unit.Buffer);
  std::free(unit.Output);
  if (!keepName) {
    unit.Number = 0;
    unit.FileName[0] = '\0';
  }
  unit.Listed = false;
  unit.Connected = false;
  unit.OpenErrorCode = 0;
  unit.Handle = platform::InvalidHandle;
  unit.Device = DeviceClass::File;
  unit.IsDisk = false;
  unit.ReadOnly = false;
  unit.TruncatePending = false;
  unit.LowLevelConsole = false;
  unit.Buffer = nullptr;
  unit.BufferSize = 0;
  unit.BufferFill = 0;
  unit.RecordBegin = 0;
  unit.RecordEnd = 0;
  unit.Scan = 0;
  unit.Next = 0;
  unit.AtEndOfFile = false;
  unit.Output = nullptr;
  unit.OutputSize = 0;
  unit.SystemErrorCode = 0;
}

// The listed unit with this number, its lock held by statement; null when there is none.
Unit* LockListedUnit(std::int32_t number, StatementLock& statement) {
  table.Ready.store(true);
  for (Unit& unit : table.Slots) {
    statement.Take(unit);
    if (unit.Listed && unit.Number == number) return &unit;
  }
  statement.Release();
  return nullptr;
}

// A free slot, its lock held by statement; null when the table is full.
Unit* LockFreeSlot(StatementLock& statement) {
  table.Ready.store(true);
  for (Unit& unit : table.Slots) {
    statement.Take(unit);
    if (!unit.Listed) return &unit;
  }
  statement.Release();
  return nullptr;
}

// The reports are inlined so that the trace under ReportIoError shows the statement that
// failed, not a helper of it.

// Reports a statement on a unit number that is in no slot, or a table without room.
[[noreturn, gnu::always_inline]] inline void ReportStray(runtime::ErrorNumber number, std::int32_t unitNumber) {
  StatementLock statement;
  statement.Take(strayUnit);
  strayUnit.Number = unitNumber;
  strayUnit.FileName[0] = '\0';
  strayUnit.SystemErrorCode = 0;
  ReportIoError(number, strayUnit);
  std::abort();  // ReportIoError returns only for the warning PathTooLong
}

[[noreturn, gnu::always_inline]] inline void ReportFatal(runtime::ErrorNumber number, Unit& unit) {
  ReportIoError(number, unit);
  std::abort();  // ReportIoError returns only for the warning PathTooLong
}

}  // namespace

UnitTable& Units() { return table; }

Unit* FindUnit(std::int32_t number) {
  for (Unit& unit : table.Slots) {
    if (unit.Listed && unit.Number == number) return &unit;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Failure tables
// ---------------------------------------------------------------------------------------------

namespace {

struct OpenFailureRow {
  platform::FailureClass failure;
  runtime::ErrorNumber number;
  bool keepsCode;  // the system's own text is shown before the message
};

// An open that fails, by the class of its last call. A class not listed gives the open failure with the code.
constexpr OpenFailureRow openFailures[] = {
    {platform::FailureClass::NotFound, runtime::FileNotFound, false},
    {platform::FailureClass::TooManyOpenFiles, runtime::OpenFailure, false},
    {platform::FailureClass::AccessDenied, runtime::PermissionDenied, false},
    {platform::FailureClass::NoSuchDevice, runtime::NoSuchDevice, false},
    {platform::FailureClass::MalformedName, runtime::FileNameError, false},
    {platform::FailureClass::NameTooLong, runtime::PathTooLong, false},
};
constexpr OpenFailureRow otherOpenFailure = {platform::FailureClass::Other, runtime::OpenFailure, true};

const OpenFailureRow& OpenFailureOf(platform::FailureClass failure) {
  for (const OpenFailureRow& row : openFailures) {
    if (row.failure == failure) return row;
  }
  return otherOpenFailure;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------------

namespace {

runtime::ErrorNumber CloseConnected(Unit& unit);

// Classifies the handle and enters the unit as connected.
void Connect(Unit& unit, platform::Handle handle, DeviceClass deviceClass, bool readOnly) {
  unit.Listed = true;
  unit.Connected = true;
  unit.Handle = handle;
  unit.Device = deviceClass;
  unit.ReadOnly = readOnly;
  platform::HandleKind kind = handle != platform::InvalidHandle
                                  ? platform::ClassifyHandle(handle)
                                  : platform::HandleKind::Other;
  unit.IsDisk = kind == platform::HandleKind::Disk;
  unit.TruncatePending = unit.IsDisk;
  unit.LowLevelConsole = deviceClass == DeviceClass::ConsoleOutput &&
                         handle == platform::StandardOutput() &&
                         kind == platform::HandleKind::Character;
}

}  // namespace

void OpenUnit(std::int32_t number, const char* name, OpenStatus status) {
  StatementLock statement;
  Unit* unit = LockListedUnit(number, statement);
  if (unit != nullptr && unit->Connected) {
    runtime::ErrorNumber closed = CloseConnected(*unit);
    if (closed != runtime::NoError) ReportFatal(closed, *unit);
  }
  if (unit == nullptr) unit = LockFreeSlot(statement);
  if (unit == nullptr) ReportStray(runtime::NoVirtualMemory, number);
  ResetUnit(*unit);
  unit->Number = number;

  // The name without its leading and trailing blanks.
  while (*name == ' ') ++name;
  std::size_t length = std::strlen(name);
  while (length > 0 && name[length - 1] == ' ') --length;
  char trimmed[sizeof unit->FileName];
  bool fits = length < sizeof trimmed;
  if (!fits) length = sizeof trimmed - 1;
  std::memcpy(trimmed, name, length);
  trimmed[length] = '\0';

  std::size_t full = platform::FullPathName(trimmed, unit->FileName, sizeof unit->FileName);
  if (full == 0 || std::strchr(unit->FileName, '?') != nullptr) SetFileName(*unit, trimmed);
  const char* path = unit->FileName;

  std::size_t limit = platform::PathLimit();
  platform::SysStatus result{};
  platform::Handle handle = platform::InvalidHandle;
  if (!fits || (limit != 0 && std::strlen(path) > limit)) {
    result = {platform::FailureClass::NameTooLong, 0};
  } else {
    platform::Disposition disposition = status == OpenStatus::Old
                                            ? platform::Disposition::OpenExisting
                                            : platform::Disposition::OpenAlways;
    result = platform::OpenFile(path, platform::Access::ReadWrite, platform::Sharing::Read,
                                disposition, handle);
    bool readOnly = false;
    if (result.failure == platform::FailureClass::AccessDenied) {
      readOnly = true;
      result = platform::OpenFile(path, platform::Access::Read, platform::Sharing::Read,
                                  disposition, handle);
    } else if (result.failure == platform::FailureClass::SharingViolation) {
      readOnly = true;
      result = platform::OpenFile(path, platform::Access::Read, platform::Sharing::ReadWrite,
                                  disposition, handle);
    }
    if (result.Ok()) {
      Connect(*unit, handle, DeviceClass::File, readOnly);
      return;
    }
  }

  const OpenFailureRow& row = OpenFailureOf(result.failure);
  if (row.number == runtime::PathTooLong) {
    // Listed but not connected: a later write or read reports, naming this file.
    unit->Listed = true;
    unit->OpenErrorCode = result.code;
    ReportIoError(runtime::PathTooLong, *unit);
    return;
  }
  unit->SystemErrorCode = row.keepsCode ? result.code : 0;
  ReportFatal(row.number, *unit);
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

namespace {

void ConnectDefaultOutput(Unit& unit) {
  ResetUnit(unit);
  unit.Number = DefaultOutputUnit;
  SetFileName(unit, ConsoleName);
  platform::Handle handle = platform::StandardOutput();
  if (handle == platform::InvalidHandle) {
    // Without a console the handle stays invalid and every record is dropped.
    platform::OpenConsoleOutput(handle);
  }
  Connect(unit, handle, DeviceClass::ConsoleOutput, false);
}

// Makes room for length bytes in the unit's output record.
bool ReserveOutput(Unit& unit, std::size_t length) {
  if (length <= unit.OutputSize) return true;
  std::size_t size = unit.OutputSize == 0 ? 128 : unit.OutputSize;
  while (size < length) {
    if (size > SIZE_MAX / 2) {
      size = length;
      break;
    }
    size *= 2;
  }
  void* grown = std::realloc(unit.Output, size);
  if (grown == nullptr) return false;
  unit.Output = static_cast<char*>(grown);
  unit.OutputSize = size;
  return true;
}

platform::SysStatus Transfer(const Unit& unit, const char* bytes, std::size_t length) {
  if (unit.Handle == platform::InvalidHandle) {
    return {platform::FailureClass::InvalidHandle, 0};
  }
  if (unit.LowLevelConsole) return platform::WriteToConsoleOutput(unit.Handle, bytes, length);
  return platform::WriteAll(unit.Handle, bytes, length);
}

// A record of up to MaxTransfer bytes goes out with its terminator in one write; only a longer
// one goes in pieces of at most MaxTransfer bytes.
std::size_t PieceLength(std::size_t recordLength, std::size_t left) {
  return recordLength <= MaxTransfer || left < MaxTransfer ? left : MaxTransfer;
}

}  // namespace

void WriteRecord(std::int32_t number, const char* bytes, std::size_t length) {
  StatementLock statement;
  Unit* unit = LockListedUnit(number, statement);
  if (unit == nullptr && number == DefaultOutputUnit) {
    unit = LockFreeSlot(statement);
    if (unit == nullptr) ReportStray(runtime::NoVirtualMemory, number);
    ConnectDefaultOutput(*unit);
  }
  if (unit == nullptr) ReportStray(runtime::WriteFailure, number);
  if (!unit->Connected) {
    unit->SystemErrorCode = unit->OpenErrorCode;
    ReportFatal(runtime::WriteFailure, *unit);
  }
  if (unit->ReadOnly) {
    unit->SystemErrorCode = 0;
    ReportFatal(runtime::WriteToReadOnly, *unit);
  }

  constexpr std::size_t terminatorLength = sizeof RecordTerminator - 1;
  if (length > SIZE_MAX - terminatorLength || !ReserveOutput(*unit, length + terminatorLength)) {
    ReportFatal(runtime::NoVirtualMemory, *unit);
  }
  if (length > 0) std::memcpy(unit->Output, bytes, length);
  std::memcpy(unit->Output + length, RecordTerminator, terminatorLength);
  std::size_t total = length + terminatorLength;

  for (std::size_t done = 0; done < total;) {
    std::size_t piece = PieceLength(length, total - done);
    platform::SysStatus wrote = Transfer(*unit, unit->Output + done, piece);
    if (!wrote.Ok()) {
      if (unit->Device == DeviceClass::ConsoleOutput &&
          wrote.failure == platform::FailureClass::InvalidHandle) {
        return;  // a standard output not valid for writing: the record is dropped
      }
      unit->SystemErrorCode = wrote.code;
      ReportFatal(runtime::WriteFailure, *unit);
    }
    done += piece;
  }

  if (unit->TruncatePending) {
    unit->TruncatePending = false;
    platform::SysStatus cut = platform::SetEndOfFileHere(unit->Handle);
    if (!cut.Ok()) {
      unit->SystemErrorCode = cut.code;
      ReportFatal(runtime::WriteFailure, *unit);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

namespace {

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
  if (size < unit.BufferSize) return false;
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

// ---------------------------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------------------------

namespace {

// Closes the file (never a standard stream) and releases the unit. On a failed close the
// unit keeps its number and name for the message, and is no longer connected.
runtime::ErrorNumber CloseConnected(Unit& unit) {
  platform::SysStatus closed{};
  if (unit.Connected && unit.Handle != platform::InvalidHandle &&
      !platform::IsStandardHandle(unit.Handle)) {
    closed = platform::CloseFile(unit.Handle);
  }
  if (closed.Ok()) {
    ResetUnit(unit);
    return runtime::NoError;
  }
  ResetUnit(unit, true);
  unit.SystemErrorCode = closed.code;
  return runtime::CloseFailure;
}

}  // namespace

runtime::ErrorNumber CloseUnitQuietly(Unit& unit) { return CloseConnected(unit); }

// A close of a unit number that is not listed does nothing.
void CloseUnit(std::int32_t number) {
  StatementLock statement;
  Unit* unit = LockListedUnit(number, statement);
  if (unit == nullptr) return;
  runtime::ErrorNumber failure = CloseConnected(*unit);
  if (failure != runtime::NoError) ReportFatal(failure, *unit);
}

}  // namespace recio
