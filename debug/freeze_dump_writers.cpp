// The freeze dump's trace writers (see freeze_dump_writers.h). Members are
// written piece by piece through the builder; "0x%08X" members as quoted
// eight-digit upper-case hexadecimal.
#include "debug/freeze_dump_writers.h"

#include "debug/dirty_ram_logs.h"
#include "debug/rings.h"

namespace {

using psx_report::Text;

// The member writer of one element: `{"key":`, then `,"key":` for the rest.
class Element {
 public:
  // Prints the debug rings as JSON arrays, formatting records straight from their slots into the
  // text builder. A writer first works out which newest records fit both the limit and the ring,
  // then array() walks that window oldest first and calls a lambda for each position. The lambda
  // calls Items::next() for a record it will print, which places the commas, and builds the object
  // with an Element. Two writers differ: the dirty-block one has a single record to offer, and the
  // sio_pc one prints an empty array.
  explicit Element(Text& t) : t_(t) {}
  // Closes the object when the Element dies, which for a temporary is the end of its statement.
  // The opening brace comes from the first key(), so an Element needs at least one member to give
  // valid JSON.
  ~Element() { t_.piece("}", 1); }
  Element& key(const char* k) {
    t_.piece(first_ ? "{\"" : ",\"", 2);
    first_ = false;
    t_.str(k);
    t_.piece("\":", 2);
    return *this;
  }
  Element& word(const char* k, uint32_t v) {
    key(k);
    t_.piece("\"", 1);
    t_.hex(v, 8);
    t_.piece("\"", 1);
    return *this;
  }
  Element& half(const char* k, uint32_t v) {
    key(k);
    t_.piece("\"", 1);
    // Masked so that the value fits its four digits: 0x12345 prints as "2345".
    t_.hex(v & 0xFFFF, 4);
    t_.piece("\"", 1);
    return *this;
  }
  Element& u(const char* k, uint64_t v) {
    key(k);
    t_.u64(v);
    return *this;
  }
  Element& i(const char* k, int64_t v) {
    key(k);
    t_.i64(v);
    return *this;
  }
  Element& text(const char* k, const char* s) {
    key(k);
    t_.json_string(s);
    return *this;
  }
  // Gives a nested Element the same builder, so its output lands right after the key just written.
  Text& raw() { return t_; }

 private:
  Text& t_;
  bool first_ = true;
};

// The elements of one array: a comma before each one but the first.
struct Items {
  Text& t;
  bool any = false;
  void next() {
    // Called only once a record is known to be printed; calling it for a skipped one would leave a
    // stray comma.
    if (any) t.piece(",", 1);
    any = true;
  }
};

// Prints "[", what element prints for each of [first, first + count) (it
// calls items.next() for each element it prints), and "]".
template <typename Fn>
void array(Text& t, uint64_t first, uint64_t count, Fn&& element) {
  t.piece("[", 1);
  Items items{t};
  for (uint64_t k = 0; k < count; ++k) element(first + k, items);
  t.piece("]", 1);
}

// The write rings: while not yet full the newest min(total, N); once full,
// the N before the write position.
template <typename Record, typename Fn>
void write_ring(Text* out, const DebugRing<Record>& ring, uint32_t limit, Fn&& print) {
  if (!out) return;
  uint64_t first = 0, count = 0;
  if (ring.present()) {
    // Until the ring fills, records lie in slots 0 to total - 1. With total 10 and limit 4, count
    // is 4 and first is 6, giving slots 6 to 9.
    if (ring.total < ring.capacity) {
      count = ring.total < limit ? ring.total : limit;
      first = ring.total - count;
    } else if (limit) {
      count = limit < ring.capacity ? limit : ring.capacity;
      // The subtraction may wrap below zero and the mask brings it back, which needs a capacity
      // that is a power of two. With capacity 8, pos 2 and count 4, first is 6 and the slots
      // printed are 6, 7, 0 and 1.
      first = (ring.pos - count) & (ring.capacity - 1);
    }
  }
  // Counts from 0 rather than from first, since first is a slot position here and not a sequence
  // number; the mask is applied again for each record.
  array(*out, 0, count, [&](uint64_t k, Items& items) {
    items.next();
    print(*out, ring.slots[(first + k) & (ring.capacity - 1)]);
  });
}

// The static 65,536-record traces: the newest min(total, 65,536, N).
template <typename Record, typename Fn>
void write_tail(Text* out, const DebugRing<Record>& ring, uint32_t limit, Fn&& print) {
  if (!out) return;
  uint64_t n = ring.present() ? (ring.total < ring.capacity ? ring.total : ring.capacity) : 0;
  if (limit < n) n = limit;
  // Here the window is in sequence numbers and ring.slot() finds the record. With total 70,000,
  // capacity 65,536 and limit 100 it runs from 69,900 to 69,999.
  array(*out, ring.total - n, n, [&](uint64_t seq, Items& items) {
    items.next();
    print(*out, *ring.slot(seq));
  });
}

}  // namespace

void debug_server_freeze_dump_wtrace_all_json(Text* out, uint32_t limit) {
  write_ring(out, debug_rings().all_writes, limit, [](Text& t, const AllWritesRecord& r) {
    Element(t).u("seq", r.seq).word("addr", r.addr).word("new", r.value).word("pc", r.pc).word("ra", r.ra)
        .u("frame", r.frame).u("w", r.w);
  });
}

void debug_server_freeze_dump_wtrace_json(Text* out, uint32_t limit) {
  write_ring(out, debug_rings().watched_writes, limit, [](Text& t, const WatchedWriteRecord& r) {
    Element(t).u("seq", r.seq).word("addr", r.addr).word("old", r.old_value).word("new", r.new_value)
        .word("ra", r.ra).word("func", r.func).word("pc", r.pc).word("cpu_pc", r.cpu_pc).word("sp", r.sp)
        .word("v0", r.v0).word("v1", r.v1).word("a0", r.a0).word("a1", r.a1).word("a2", r.a2).word("a3", r.a3)
        .word("t0", r.t0).word("t1", r.t1).u("frame", r.frame).u("w", r.w);
  });
}

void debug_server_freeze_dump_frame_history_json(Text* out, uint32_t limit) {
  if (!out) return;
  const DebugRings& rings = debug_rings();
  const uint64_t count = rings.frame_history ? rings.frame_count_mirror : 0;
  uint64_t first = count > limit ? count - limit : 0;
  // A limit larger than the history would reach back to frames whose slots have been reused, so
  // the start moves up to the oldest frame that can still be there.
  if (count > DEBUG_FRAME_HISTORY_RECORDS && first < count - DEBUG_FRAME_HISTORY_RECORDS)
    first = count - DEBUG_FRAME_HISTORY_RECORDS;
  array(*out, first, limit ? count - first : 0, [&](uint64_t f, Items& items) {
    const FrameHistoryRecord& r = rings.frame_history[f % DEBUG_FRAME_HISTORY_RECORDS];
    // Frames passed on the quiet path left an older record in their slot. They are skipped before
    // items.next(), so the array can hold fewer than limit elements.
    if (r.frame != uint32_t(f)) return;
    items.next();
    Element e(*out);
    e.u("frame", r.frame).i("verify", r.verify).word("sr", r.cop0_sr).word("cause", r.cop0_cause)
        .word("epc", r.cop0_epc).word("i_stat", r.i_stat).word("i_mask", r.i_mask).half("pad", r.pad_buttons)
        .half("sio_stat", r.sio_stat).half("sio_ctrl", r.sio_ctrl).u("dispatch_count", r.dispatch_count)
        .u("total_dispatches", r.total_dispatches).key("disp");
    {
      // The inner scope matters: d must be destroyed, closing the "disp" object, before e writes
      // its next member.
      Element d(e.raw());
      d.u("x", r.display_x).u("y", r.display_y).u("w", r.display_w).u("h", r.display_h)
          .u("off", r.display_disabled);
    }
    e.text("last_func", r.last_function);
  });
}

void debug_server_freeze_dump_sio_pc_json(Text* out, uint32_t) {
  // Neither the limit nor a ring is consulted; the array is there so that its reader still finds
  // valid JSON.
  if (out) out->piece("[]", 2);
}

void debug_server_freeze_dump_thread_trace_json(Text* out, uint32_t limit) {
  write_tail(out, debug_rings().thread_switches, limit, [](Text& t, const ThreadSwitchRecord& r) {
    Element(t).u("seq", r.seq).u("kind", r.kind).text("name", debug_thread_event_name(r.kind))
        .word("current_tcb", r.current_tcb).word("target_tcb", r.target_tcb)
        .word("current_state", r.current_state).word("target_state", r.target_state)
        .word("target_pc", r.target_pc).word("func", r.func).word("store_pc", r.store_pc).word("ra", r.ra)
        .word("sp", r.sp).word("a0", r.a0).word("a1", r.a1).word("sr", r.sr).word("epc", r.epc)
        .word("istat", r.istat).word("imask", r.imask).u("frame", r.frame).u("in_exc", r.in_exc);
  });
}

void debug_server_freeze_dump_restore_trace_json(Text* out, uint32_t limit) {
  write_tail(out, debug_rings().restores, limit, [](Text& t, const RestoreRecord& r) {
    Element(t).u("seq", r.seq).u("kind", r.kind).text("name", debug_restore_event_name(r.kind)).u("jmp", r.jmp)
        .word("target", r.target).word("cpu_pc", r.cpu_pc).word("func", r.func).word("store_pc", r.store_pc)
        .u("byte_seq", r.byte_seq).word("ra", r.ra).word("sp", r.sp).word("sr", r.sr).word("epc", r.epc)
        .word("istat", r.istat).word("imask", r.imask).u("frame", r.frame).u("in_exc", r.in_exc);
  });
}

void debug_server_freeze_dump_fn_entry_json(Text* out, uint32_t limit) {
  if (!out) return;
  const DebugRing<FnEntryRecord>& ring = debug_rings().fn_entries;
  const uint64_t total = ring.present() ? ring.total : 0;
  uint64_t first = total > limit ? total - limit : 0;
  // Moves the start to the oldest entry the ring can still hold. An absent ring has total 0 here,
  // so nothing is looked up in it.
  if (total > ring.capacity && first < total - ring.capacity) first = total - ring.capacity;
  array(*out, first, total - first, [&](uint64_t seq, Items& items) {
    const FnEntryRecord& r = *ring.slot(seq);
    // A slot that does not carry the expected number is left out rather than printed under the
    // wrong sequence.
    if (r.seq != seq) return;
    items.next();
    Element(*out).u("seq", r.seq).word("func", r.func).word("ra", r.ra).word("a0", r.a0).word("a1", r.a1)
        .word("a2", r.a2).word("a3", r.a3).word("t1", r.t1).u("frame", r.frame);
  });
}

void debug_server_freeze_dump_dirty_block_json(Text* out, uint32_t limit) {
  if (!out) return;
  const DirtyRamBlockRecord& r = g_dirty_ram_block_log;
  const uint64_t counter = g_dirty_ram_block_log_seq;
  // The record counts only if it is the newest one numbered: with the counter at 5 its seq must be
  // 4. A limit of 0, or a counter still at 0, prints an empty array.
  const bool print = limit >= 1 && counter && r.seq == counter - 1;
  array(*out, 0, print ? 1 : 0, [&](uint64_t, Items& items) {
    items.next();
    Element(*out).u("seq", r.seq).word("target", r.target).word("ra", r.ra).word("a0", r.a0).word("a1", r.a1)
        .word("a2", r.a2).word("a3", r.a3).word("t0", r.t0).word("t1", r.t1).word("sp", r.sp).u("frame", r.frame);
  });
}
