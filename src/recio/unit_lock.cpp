// The unit lock: a lock that knows the thread that holds it.
#include <cstdint>

#include "platform/platform.hpp"
#include "recio/units.hpp"

namespace recio {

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

}  // namespace recio
