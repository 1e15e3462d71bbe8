// Placeholder: replaced by the implementation of the units.
#include "recio/units.hpp"
#include <cstdlib>
namespace recio {
std::uintptr_t CurrentThreadToken() { std::abort(); }
void LockUnit(UnitLock&) { std::abort(); }
void UnlockUnit(UnitLock&) { std::abort(); }
bool HeldByCallingThread(const UnitLock&) { std::abort(); }
UnitTable& Units() { std::abort(); }
Unit* FindUnit(std::int32_t) { std::abort(); }
void OpenUnit(std::int32_t, const char*, OpenStatus) { std::abort(); }
void WriteRecord(std::int32_t, const char*, std::size_t) { std::abort(); }
void ReadRecord(std::int32_t) { std::abort(); }
void CloseUnit(std::int32_t) { std::abort(); }
runtime::ErrorNumber TryReadRecord(Unit&) { std::abort(); }
runtime::ErrorNumber CloseUnitQuietly(Unit&) { std::abort(); }
}
