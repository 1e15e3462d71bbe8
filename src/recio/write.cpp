// Writing a record: the one place where CR LF is put behind it; the console's unit connects
// itself on its first record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recio/units_internal.hpp"

namespace recio {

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

}  // namespace recio
