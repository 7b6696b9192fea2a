// The byte spin lock of the native render core: every lock of the core is
// one byte, taken by an atomic exchange of 1 with acquire order until the
// old value was 0, and released by storing 0 with release order, so that
// everything written under the lock is seen by the next holder. The plain
// form spins; the yielding form gives up the processor between attempts,
// for locks that a thread may hold for longer.
//
// C++ only.
#pragma once

#include <threads.h>

#include <atomic>
#include <cstdint>

namespace od_render {

using SpinLock = std::atomic<uint8_t>;

inline void spin_lock_acquire(SpinLock& lock) {
  while (lock.exchange(1, std::memory_order_acquire) != 0) {
  }
}

inline void spin_lock_acquire_yielding(SpinLock& lock) {
  while (lock.exchange(1, std::memory_order_acquire) != 0) thrd_yield();
}

inline void spin_lock_release(SpinLock& lock) { lock.store(0, std::memory_order_release); }

// Holds a lock (the plain form) for a scope.
class SpinGuard {
 public:
  explicit SpinGuard(SpinLock& lock) : lock_(lock) { spin_lock_acquire(lock_); }
  ~SpinGuard() { spin_lock_release(lock_); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  SpinLock& lock_;
};

}  // namespace od_render
