// The unit lock: a lock that knows the thread that holds it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.hpp"
#include "recio/units.hpp"

namespace recio {

namespace {
thread_local char threadTokenAnchor;
}  // namespace

// The address of a thread-local object is distinct for every live thread and never 0.
std::uintptr_t CurrentThreadToken() { return reinterpret_cast<std::uintptr_t>(&threadTokenAnchor); }

namespace {

// Set by StopStatements: no statement starts any more.
std::atomic<bool> statementsStopped{false};

bool TryLockUnit(UnitLock& lock, std::uintptr_t self) {
  std::uintptr_t expected = 0;
  return lock.Owner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                          std::memory_order_relaxed);
}

// Between tries: the processor is given up at once a few times, then for a millisecond at a
// time, so that a thread kept waiting by a statement blocked in the system costs no processor.
void WaitBeforeRetry(int tries) {
  constexpr int Yields = 64;
  if (tries < Yields) {
    platform::YieldThread();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void LockUnit(UnitLock& lock) {
  const std::uintptr_t self = CurrentThreadToken();
  for (int tries = 0;; ++tries) {
    if (!statementsStopped.load(std::memory_order_acquire) && TryLockUnit(lock, self)) return;
    WaitBeforeRetry(tries);
  }
}

void StopStatements() { statementsStopped.store(true, std::memory_order_release); }

bool LockUnitToClose(UnitLock& lock, std::chrono::steady_clock::time_point deadline) {
  const std::uintptr_t self = CurrentThreadToken();
  for (int tries = 0; !TryLockUnit(lock, self); ++tries) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    WaitBeforeRetry(tries);
  }
  return true;
}

void UnlockUnit(UnitLock& lock) { lock.Owner.store(0, std::memory_order_release); }

bool HeldByCallingThread(const UnitLock& lock) {
  return lock.Owner.load(std::memory_order_relaxed) == CurrentThreadToken();
}

}  // namespace recio
