// One thin layer over the thread, mutex, condition, yield and clock calls of
// the presentation host and its worker. The program and the release and
// sanitizer builds use the C11 threads of the C library and the monotonic
// clock; a ThreadSanitizer build uses the POSIX calls underneath them,
// because the sanitizer on this toolchain keeps no thread state for a thread
// made by thrd_create (instrumented code there faults) and does not see the
// C11 mutexes and conditions, so it would report races that are not there.
//
// C++ only.
#pragma once

#include <pthread.h>
#include <threads.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define OD_RENDER_POSIX_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OD_RENDER_POSIX_THREADS 1
#endif
#endif

namespace od_render::threads {

using ThreadMain = int (*)(void*);

enum class Wait { kWoken, kTimedOut, kError };

#ifdef OD_RENDER_POSIX_THREADS

using Thread = pthread_t;
using ThreadId = pthread_t;
using Mutex = pthread_mutex_t;
using Cond = pthread_cond_t;

struct Start {
  ThreadMain main;
  void* argument;
};

inline void* trampoline(void* p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  return reinterpret_cast<void*>(intptr_t(start.main(start.argument)));
}

inline bool thread_create(Thread* t, ThreadMain main, void* argument) {
  Start* start = new (std::nothrow) Start{main, argument};
  if (!start) return false;
  if (pthread_create(t, nullptr, trampoline, start) == 0) return true;
  delete start;
  return false;
}
inline bool thread_join(Thread t) { return pthread_join(t, nullptr) == 0; }
inline ThreadId thread_current() { return pthread_self(); }
inline bool thread_equal(ThreadId a, ThreadId b) { return pthread_equal(a, b) != 0; }
inline bool mutex_init(Mutex* m) { return pthread_mutex_init(m, nullptr) == 0; }
inline void mutex_destroy(Mutex* m) { pthread_mutex_destroy(m); }
inline void mutex_lock(Mutex* m) { pthread_mutex_lock(m); }
inline void mutex_unlock(Mutex* m) { pthread_mutex_unlock(m); }
inline bool cond_init(Cond* c) { return pthread_cond_init(c, nullptr) == 0; }
inline void cond_destroy(Cond* c) { pthread_cond_destroy(c); }
inline void cond_signal(Cond* c) { pthread_cond_signal(c); }
inline void cond_broadcast(Cond* c) { pthread_cond_broadcast(c); }
inline void cond_wait(Cond* c, Mutex* m) { pthread_cond_wait(c, m); }
inline Wait cond_timedwait(Cond* c, Mutex* m, const timespec* until) {
  const int r = pthread_cond_timedwait(c, m, until);
  return r == 0 ? Wait::kWoken : r == ETIMEDOUT ? Wait::kTimedOut : Wait::kError;
}

#else

using Thread = thrd_t;
using ThreadId = thrd_t;
using Mutex = mtx_t;
using Cond = cnd_t;

inline bool thread_create(Thread* t, ThreadMain main, void* argument) {
  return thrd_create(t, main, argument) == thrd_success;
}
inline bool thread_join(Thread t) { return thrd_join(t, nullptr) == thrd_success; }
inline ThreadId thread_current() { return thrd_current(); }
inline bool thread_equal(ThreadId a, ThreadId b) { return thrd_equal(a, b) != 0; }
inline bool mutex_init(Mutex* m) { return mtx_init(m, mtx_plain) == thrd_success; }
inline void mutex_destroy(Mutex* m) { mtx_destroy(m); }
inline void mutex_lock(Mutex* m) { mtx_lock(m); }
inline void mutex_unlock(Mutex* m) { mtx_unlock(m); }
inline bool cond_init(Cond* c) { return cnd_init(c) == thrd_success; }
inline void cond_destroy(Cond* c) { cnd_destroy(c); }
inline void cond_signal(Cond* c) { cnd_signal(c); }
inline void cond_broadcast(Cond* c) { cnd_broadcast(c); }
inline void cond_wait(Cond* c, Mutex* m) { cnd_wait(c, m); }
inline Wait cond_timedwait(Cond* c, Mutex* m, const timespec* until) {
  const int r = cnd_timedwait(c, m, until);
  return r == thrd_success ? Wait::kWoken : r == thrd_timedout ? Wait::kTimedOut : Wait::kError;
}

#endif

inline void yield() { thrd_yield(); }

// The wall clock (UTC base) that timed waits count to, advanced by ns.
inline bool wall_deadline(uint64_t ns, timespec* out) {
  if (timespec_get(out, TIME_UTC) != TIME_UTC) return false;
  const uint64_t total = uint64_t(out->tv_nsec) + ns % 1000000000ull;
  out->tv_sec += time_t(ns / 1000000000ull + total / 1000000000ull);
  out->tv_nsec = long(total % 1000000000ull);
  return true;
}

inline bool monotonic_ns(uint64_t* out) {
  timespec t;
  if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) return false;
  *out = uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
  return true;
}

}  // namespace od_render::threads
