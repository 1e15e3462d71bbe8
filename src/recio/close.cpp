// Closing a unit.
#include "recio/units_internal.hpp"

namespace recio {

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
