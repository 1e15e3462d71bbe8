// What the files of src/recio/ share about units and no other folder calls: the statement's
// hold on a unit's lock, the search of the table, the slot's reset, connecting and closing, and
// the reports that end a statement.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/platform.hpp"
#include "recio/units.hpp"
#include "runtime/messages.hpp"

namespace recio {

inline constexpr char ConsoleName[] = "CONOUT$";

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

// The listed unit with this number, its lock held by statement; null when there is none.
Unit* LockListedUnit(std::int32_t number, StatementLock& statement);
// A free slot, its lock held by statement; null when the table is full.
Unit* LockFreeSlot(StatementLock& statement);
// Stands for a unit number that is in no slot, so that a statement on it can be reported.
Unit& StrayUnit();

void SetFileName(Unit& unit, const char* name);
// Returns the slot to its state before any open, or with keepName to an unlisted slot that
// still carries its number and file name for a message; its lock stays as it is.
void ResetUnit(Unit& unit, bool keepName = false);

// Classifies the handle and enters the unit as connected.
void Connect(Unit& unit, platform::Handle handle, DeviceClass deviceClass, bool readOnly);
// Closes the file (never a standard stream) and releases the unit. On a failed close the
// unit keeps its number and name for the message, and is no longer connected.
runtime::ErrorNumber CloseConnected(Unit& unit);

// The reports are inlined so that the trace under ReportIoError shows the statement that
// failed, not a helper of it.

// Reports a statement on a unit number that is in no slot, or a table without room.
[[noreturn, gnu::always_inline]] inline void ReportStray(runtime::ErrorNumber number, std::int32_t unitNumber) {
  Unit& stray = StrayUnit();
  StatementLock statement;
  statement.Take(stray);
  stray.Number = unitNumber;
  stray.FileName[0] = '\0';
  stray.SystemErrorCode = 0;
  ReportIoError(number, stray);
  std::abort();  // ReportIoError returns only for the warning PathTooLong
}

[[noreturn, gnu::always_inline]] inline void ReportFatal(runtime::ErrorNumber number, Unit& unit) {
  ReportIoError(number, unit);
  std::abort();  // ReportIoError returns only for the warning PathTooLong
}

}  // namespace recio
