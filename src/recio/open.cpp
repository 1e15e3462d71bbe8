// Opening a unit: the name trimmed and resolved, the open and its fallback calls, and the table
// that turns a failed open into a message number.
#include <cstring>

#include "recio/units_internal.hpp"

namespace recio {

namespace {

struct OpenFailureRow {
  platform::FailureClass failure;
  runtime::ErrorNumber number;
  bool keepsCode;  // the system's own text is shown before the message
};

// An open that fails, by the class of its last call. A class not listed gives the open failure
// with the code.
constexpr OpenFailureRow openFailures[] = {
    {platform::FailureClass::NotFound, runtime::FileNotFound, false},
    {platform::FailureClass::TooManyOpenFiles, runtime::OpenFailure, false},
    {platform::FailureClass::AccessDenied, runtime::PermissionDenied, false},
    {platform::FailureClass::NoSuchDevice, runtime::NoSuchDevice, false},
    {platform::FailureClass::MalformedName, runtime::FileNameError, false},
    {platform::FailureClass::NameTooLong, runtime::PathTooLong, false},
};
constexpr OpenFailureRow otherOpenFailure = {platform::FailureClass::Other, runtime::OpenFailure,
                                             true};

const OpenFailureRow& OpenFailureOf(platform::FailureClass failure) {
  for (const OpenFailureRow& row : openFailures) {
    if (row.failure == failure) return row;
  }
  return otherOpenFailure;
}

// The second call after a refused first one: by the class of the refusal, read access alone,
// and for a sharing refusal the sharing widened so that the other writer may stay.
struct FallbackRow {
  platform::FailureClass refusal;
  platform::Sharing sharing;
};
constexpr FallbackRow fallbacks[] = {
    {platform::FailureClass::AccessDenied, platform::Sharing::Read},
    {platform::FailureClass::SharingViolation, platform::Sharing::ReadWrite},
};

// The name without its leading and trailing blanks, into trimmed (capacity bytes); false when
// it had to be cut to fit.
bool TrimName(const char* name, char* trimmed, std::size_t capacity) {
  while (*name == ' ') ++name;
  std::size_t length = std::strlen(name);
  while (length > 0 && name[length - 1] == ' ') --length;
  bool fits = length < capacity;
  if (!fits) length = capacity - 1;
  std::memcpy(trimmed, name, length);
  trimmed[length] = '\0';
  return fits;
}

// The unit's file name: the full path name of trimmed, or trimmed itself when it cannot be
// resolved or the result holds a "?".
void ResolveName(Unit& unit, const char* trimmed) {
  std::size_t full = platform::FullPathName(trimmed, unit.FileName, sizeof unit.FileName);
  if (full == 0 || std::strchr(unit.FileName, '?') != nullptr) SetFileName(unit, trimmed);
}

// The open with read and write access (read access alone for a file only read), and when that
// is refused, its one fallback call.
platform::SysStatus OpenWithFallback(const char* path, OpenStatus status, OpenAction action,
                                     platform::Handle& handle, bool& readOnly) {
  const platform::Disposition disposition = status == OpenStatus::Old
                                                ? platform::Disposition::OpenExisting
                                                : platform::Disposition::OpenAlways;
  const bool reading = action == OpenAction::Read;
  const platform::Links links = reading ? platform::Links::Follow : platform::Links::Refuse;
  readOnly = reading;
  platform::SysStatus result =
      platform::OpenFile(path, reading ? platform::Access::Read : platform::Access::ReadWrite,
                         platform::Sharing::Read, disposition, handle, links);
  for (const FallbackRow& row : fallbacks) {
    if (result.failure != row.refusal) continue;
    readOnly = true;
    return platform::OpenFile(path, platform::Access::Read, row.sharing, disposition, handle,
                              links);
  }
  return result;
}

}  // namespace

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
  unit.Lock.HolderEnds.store(unit.IsDisk, std::memory_order_release);
  unit.TruncatePending = unit.IsDisk;
  unit.LowLevelConsole = deviceClass == DeviceClass::ConsoleOutput &&
                         handle == platform::StandardOutput() &&
                         kind == platform::HandleKind::Character;
}

void OpenUnit(std::int32_t number, const char* name, OpenStatus status, OpenAction action) {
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

  char trimmed[sizeof unit->FileName];
  bool fits = TrimName(name, trimmed, sizeof trimmed);
  ResolveName(*unit, trimmed);
  const char* path = unit->FileName;

  std::size_t limit = platform::PathLimit();
  platform::SysStatus result{platform::FailureClass::NameTooLong, 0};
  if (fits && (limit == 0 || std::strlen(path) <= limit)) {
    platform::Handle handle = platform::InvalidHandle;
    bool readOnly = false;
    result = OpenWithFallback(path, status, action, handle, readOnly);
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

}  // namespace recio
