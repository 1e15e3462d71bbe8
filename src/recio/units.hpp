// Units: numbered connections to record files and to the console.
//
// A unit is opened by name (or, for the console, by its first write), written one finished
// record at a time with CR LF behind it, read one record at a time, and closed. Every failure
// is reported by number through ReportIoError and ends the process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/platform.hpp"
#include "runtime/messages.hpp"

namespace recio {

inline constexpr std::int32_t DefaultOutputUnit = -1;
inline constexpr char RecordTerminator[] = "\r\n";
inline constexpr std::size_t MaxTransfer = 131072;  // largest single read or write of a block

enum class OpenStatus { Old, Unknown };
// What the program does with the file: a file only read is opened for reading alone, so that the
// program never holds a write end of it (a pipe, /dev/stdin) and sees its end; a file written is
// never reached through a symbolic link, so that the records land in the file of that name.
enum class OpenAction { ReadWrite, Read };
enum class DeviceClass { File, ConsoleOutput };

// A lock that knows the thread that holds it. A thread waiting for it gives up the processor
// between tries.
struct UnitLock {
  std::atomic<std::uintptr_t> Owner{0};  // a token of the holding thread, 0 when free
  // Set while the unit is a disk file, whose statements always end: a thread may wait for its
  // holder without a bound. A statement on a pipe, a FIFO or a device may wait for good.
  std::atomic<bool> HolderEnds{false};
};
std::uintptr_t CurrentThreadToken();
void LockUnit(UnitLock& lock);
// The end of the process after a console event, on its own thread: from here on no statement
// of another thread starts (its LockUnit waits until the process has ended), so that the
// closing gets every unit between two statements.
void StopStatements();
// The closing's lock, which StopStatements does not hold back; gives up at deadline, and
// returns whether the lock is held.
bool LockUnitToClose(UnitLock& lock, std::chrono::steady_clock::time_point deadline);
void UnlockUnit(UnitLock& lock);
bool HeldByCallingThread(const UnitLock& lock);

struct Unit {
  std::int32_t Number = 0;
  // Listed: the slot holds this number. Connected: it has a file. A unit whose open stopped
  // with the warning PathTooLong stays listed, unconnected, with its name and the open's error
  // code, so that a later write or read on it is reported (WriteFailure, ReadFailure) instead of
  // vanishing.
  bool Listed = false;
  bool Connected = false;
  std::int32_t OpenErrorCode = 0;
  // The full path name under which the file was opened; "CONOUT$". Room for the longest path
  // the system accepts and a name behind it, so that a path too long is reported by the open.
  char FileName[8192] = {};
  platform::Handle Handle = platform::InvalidHandle;
  DeviceClass Device = DeviceClass::File;
  bool IsDisk = false;
  bool ReadOnly = false;
  bool TruncatePending = false;
  // The console unit on the process's standard output, a character device: its records go
  // through the low-level write to descriptor 1.
  bool LowLevelConsole = false;
  // Input buffer (unit 3): bytes [0, BufferFill) were read from the file; the current record
  // is [RecordBegin, RecordEnd); Scan is the reader's position in it; Next is where the
  // following record begins.
  char* Buffer = nullptr;
  std::size_t BufferSize = 0;
  std::size_t BufferFill = 0;
  std::size_t RecordBegin = 0;
  std::size_t RecordEnd = 0;
  std::size_t Scan = 0;
  std::size_t Next = 0;
  bool AtEndOfFile = false;
  // Output record with its terminator, grown as needed.
  char* Output = nullptr;
  std::size_t OutputSize = 0;
  std::int32_t SystemErrorCode = 0;
  UnitLock Lock;
};

// The connected units, found by number. FinishUnits walks it in slot order.
inline constexpr int UnitTableSize = 8;
struct UnitTable {
  std::atomic<bool> Ready{false};  // set when the table is first used
  Unit Slots[UnitTableSize];
};
UnitTable& Units();
// The listed unit with this number (connected, or left unconnected by the warning PathTooLong),
// or null.
Unit* FindUnit(std::int32_t number);

void OpenUnit(std::int32_t number, const char* name, OpenStatus status,
              OpenAction action = OpenAction::ReadWrite);
void WriteRecord(std::int32_t number, const char* bytes, std::size_t length);
// Makes the next record the current record of the unit; reports end of file or a failed read.
void ReadRecord(std::int32_t number);
void CloseUnit(std::int32_t number);

// The same read without reporting: NoError when a record is current, else the message number
// (EndOfFileDuringRead, ReadFailure, or NoVirtualMemory when the buffer cannot grow) with
// SystemErrorCode left as the failure requires. The caller holds the unit's lock.
runtime::ErrorNumber TryReadRecord(Unit& unit);

// Closes the unit's file (never a standard stream) and releases it from the table, without
// reporting: NoError, or CloseFailure with SystemErrorCode left. The caller holds the unit's
// lock.
runtime::ErrorNumber CloseUnitQuietly(Unit& unit);

// The entry for every I/O failure on a unit: the system's text of SystemErrorCode (then reset),
// and the message naming the unit and its file. Returns only for the warning PathTooLong.
void ReportIoError(runtime::ErrorNumber number, Unit& unit);

// Closes every open unit, reporting a close that fails, and ends the stack traces of messages;
// returns the status of a normal end, 0. The closer that start-up installs in the run-time.
int FinishUnits();

}  // namespace recio
