// The unit table: its slots, found by number, reset, and taken for a statement.
#include <cstdlib>
#include <cstring>

#include "recio/units_internal.hpp"

namespace recio {

namespace {
UnitTable table;
// Kept outside table.Slots, so no search by number or for a free slot returns it.
Unit strayUnit;
}  // namespace

Unit& StrayUnit() { return strayUnit; }

// A name of 8192 bytes or more is cut to its first 8191, which leaves room for the terminating
// zero.
void SetFileName(Unit& unit, const char* name) {
  std::size_t length = std::strlen(name);
  if (length >= sizeof unit.FileName) length = sizeof unit.FileName - 1;
  std::memcpy(unit.FileName, name, length);
  unit.FileName[length] = '\0';
}

// Frees both buffers but only overwrites Handle, so an open file must be closed before this call.
// Lock.Owner is not touched: a thread that holds the unit still holds it afterwards.
void ResetUnit(Unit& unit, bool keepName) {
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
  unit.Lock.HolderEnds.store(false, std::memory_order_release);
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

// Listed and Number are compared only after Take on the slot; a match returns without Release, so
// the unit stays with the caller's statement.
Unit* LockListedUnit(std::int32_t number, StatementLock& statement) {
  table.Ready.store(true);
  for (Unit& unit : table.Slots) {
    statement.Take(unit);
    if (unit.Listed && unit.Number == number) return &unit;
  }
  statement.Release();
  return nullptr;
}

Unit* LockFreeSlot(StatementLock& statement) {
  table.Ready.store(true);
  for (Unit& unit : table.Slots) {
    statement.Take(unit);
    if (!unit.Listed) return &unit;
  }
  statement.Release();
  return nullptr;
}

UnitTable& Units() { return table; }

// Takes no lock, unlike LockListedUnit, so nothing here keeps the unit listed after the return.
Unit* FindUnit(std::int32_t number) {
  for (Unit& unit : table.Slots) {
    if (unit.Listed && unit.Number == number) return &unit;
  }
  return nullptr;
}

}  // namespace recio
