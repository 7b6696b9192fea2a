// The hand-over of one request from the IO thread to the emulation thread,
// as one word: the hand-over number (counting from 1) above two state bits,
// idle, pending or answered. The IO thread offers a request under the
// server's mutex and waits for its own number to be answered; the emulation
// thread reads the word without the mutex (a poll with nothing pending takes
// no lock), takes the pending number when it copies the request, and marks
// answered only that number. A request the IO thread gave up on that ends
// after the next one was offered is therefore discarded instead of being
// sent to the next client, and the newer request still runs.
#pragma once

#include <stdint.h>

#include <atomic>

enum DebugRequestState : uint64_t {
  DEBUG_REQUEST_IDLE = 0,
  DEBUG_REQUEST_PENDING = 1,
  DEBUG_REQUEST_ANSWERED = 2,
};

struct DebugHandover {
  std::atomic<uint64_t> word{0};
  uint64_t offered = 0;  // the last hand-over number (IO thread, under the mutex)
};

inline uint64_t debug_handover_word(uint64_t number, DebugRequestState state) { return number << 2 | state; }

// IO thread, mutex held: a new request is pending; its number.
inline uint64_t debug_handover_offer(DebugHandover& h) {
  const uint64_t number = ++h.offered;
  h.word.store(debug_handover_word(number, DEBUG_REQUEST_PENDING), std::memory_order_release);
  return number;
}

// Emulation thread: the pending request's number, 0 when none is pending.
inline uint64_t debug_handover_pending(const DebugHandover& h) {
  const uint64_t w = h.word.load(std::memory_order_acquire);
  return (w & 3) == DEBUG_REQUEST_PENDING ? w >> 2 : 0;
}

// Emulation thread, mutex held: marks hand-over `number` answered when it is
// still the pending one; false for a request that was replaced meanwhile.
inline bool debug_handover_answer(DebugHandover& h, uint64_t number) {
  uint64_t expected = debug_handover_word(number, DEBUG_REQUEST_PENDING);
  return h.word.compare_exchange_strong(expected, debug_handover_word(number, DEBUG_REQUEST_ANSWERED),
                                        std::memory_order_acq_rel);
}

// IO thread: whether its request was answered, and back to idle after the send.
inline bool debug_handover_answered(const DebugHandover& h, uint64_t number) {
  return h.word.load(std::memory_order_acquire) == debug_handover_word(number, DEBUG_REQUEST_ANSWERED);
}
inline void debug_handover_finish(DebugHandover& h, uint64_t number) {
  h.word.store(debug_handover_word(number, DEBUG_REQUEST_IDLE), std::memory_order_release);
}
