// The write and read trace dumps: the watched-write, boot-write, all-writes,
// transition, call-focus, read-register and MMIO rings listed with their
// address, frame and sequence filters, oldest or newest first. Each reply is
// built in a block sized from the count; it stops at a cut-off that also
// keeps it within what one reply may carry, and is always closed JSON with
// the number of entries it holds.
#include <algorithm>
#include <stdint.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/reply.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"

namespace {

using ull = unsigned long long;

// Keeps the low 29 bits, so the cached and uncached views of one PSX address compare equal:
// 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;

// A half-open address range: lo 0x100 with hi 0x104 accepts 0x100 to 0x103. The defaults accept
// every address but 0xFFFFFFFF itself.
struct AddrBounds {
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  bool holds(uint32_t a) const { return lo <= a && a < hi; }
};
// Only a bound found in the request is masked. An absent addr_hi keeps its default of 0xFFFFFFFF,
// which lies above every masked address.
AddrBounds addr_bounds(const char* line) {
  AddrBounds b;
  if (debug_arg_hex(line, "addr_lo", &b.lo)) b.lo &= kLow29;
  if (debug_arg_hex(line, "addr_hi", &b.hi)) b.hi &= kLow29;
  return b;
}

// Inclusive frame bounds, a negative value meaning none.
struct FrameBounds {
  int32_t lo, hi;
  // The sign is tested before the cast because -1 turned unsigned would be 0xFFFFFFFF, a lower
  // bound that rejects nearly every frame. With lo 10 and hi 12, frames 10, 11 and 12 pass.
  bool holds(uint32_t f) const { return (lo < 0 || f >= uint32_t(lo)) && (hi < 0 || f <= uint32_t(hi)); }
};
FrameBounds frame_bounds(const char* line) {
  return FrameBounds{debug_arg_int(line, "frame_lo", -1), debug_arg_int(line, "frame_hi", -1)};
}

// Visits up to `visits` slots given by slot_of(i), printing those that
// match until count are emitted or the text reaches the cut-off; the
// trailer closes the list with the emitted count.
template <typename Record, typename SlotOf, typename Match, typename Print>
void emit(DebugTextBlock& b, const DebugRing<Record>& ring, uint64_t visits, SlotOf slot_of, Match match,
          Print print, int32_t count, size_t cut) {
  // The caller must already have opened the entries list in b. The cut-off is tested before an
  // entry is printed, so the last one may run past it; callers allocate kDebugEntryRoom beyond the
  // cut for that entry and the trailer.
  uint32_t emitted = 0;
  for (uint64_t i = 0; i < visits && emitted < uint32_t(count) && b.length < cut; ++i) {
    // slot_of may return an index beyond the ring; the mask wraps it, which works only if capacity
    // is a power of two.
    const Record& r = ring.slots[slot_of(i) & (ring.capacity - 1)];
    if (!match(r)) continue;
    // The old value decides the comma, so the first printed entry gets none. Records that fail the
    // match use up a visit but not the count.
    if (emitted++) b.add(",");
    print(b, r);
  }
  b.add("],\"emitted\":%u}", emitted);
  debug_server_send_line(b.text);
}

// The slot of entry i of a ring with a write position: oldest first from
// slot 0 (not yet wrapped) or the write position, newest first backwards
// from the write position.
template <typename Record>
auto positional(const DebugRing<Record>& ring, bool newest) {
  // With capacity 8, total 11 and pos 3, oldest first visits slots 3 to 7 and then 0 to 2, while
  // newest first starts at 3 + 8 - 1 = 10, masked to slot 2, and goes down.
  const uint64_t oldest = ring.total < ring.capacity ? 0 : ring.pos;
  const uint64_t pos = ring.pos, cap = ring.capacity;
  // Adding cap before subtracting keeps the index from going below zero when pos is small. The
  // positions are captured by value, so the walk keeps its starting point even if the ring's pos
  // changes later.
  return [=](uint64_t i) { return newest ? pos + cap - 1 - i : oldest + i; };
}

// Serves as the visit limit for the positional walks, so slots that have not been written since
// the ring was empty are not read.
template <typename Record>
uint64_t available(const DebugRing<Record>& ring) {
  return ring.total < ring.capacity ? ring.total : ring.capacity;
}

// Both watched-write rings share this record type and printer. The boot form ends early with frame
// and w; the other form adds s0 to s5 and dma_ch, so each branch has to close the object itself.
void print_watched(DebugTextBlock& b, const WatchedWriteRecord& r, bool boot) {
  b.add("{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
        "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
        "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
        ull(r.seq), r.addr, r.old_value, r.new_value, r.ra, r.func, r.pc, r.cpu_pc, r.sp, r.v0, r.v1, r.a0, r.a1, r.a2,
        r.a3, r.t0, r.t1);
  if (boot) return b.add(",\"frame\":%u,\"w\":%u}", r.frame, unsigned(r.w));
  b.add(",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\","
        "\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
        r.s0, r.s1, r.s2, r.s3, r.s4, r.s5, r.frame, unsigned(r.w), int(r.dma_ch));
}

void print_register_access(DebugTextBlock& b, const RegisterAccessRecord& r) {
  b.add("{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
        ull(r.seq), r.addr, r.val, r.func, r.pc, r.cpu_pc, r.ra, r.sp, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.i_stat,
        r.i_mask, r.frame, unsigned(r.w));
}

// rtrace_dump and mmio_dump: an exact address, inclusive frames.
void register_dump(int32_t id, const char* line, const DebugRing<RegisterAccessRecord>& ring, const char* missing) {
  if (!ring.present()) return debug_reply_error(id, missing);
  const int32_t asked = debug_arg_int(line, "count", 65536);
  // A zero or negative count becomes 1, so the multiplication below never sees a negative value.
  const int32_t count = std::clamp(asked, 1, 262144);
  // Sizes the text at 512 bytes an entry. The default 65536 gives 33554688 bytes, and a cut
  // request of 33554432 once the 256 are taken off again; at or above the largest count the size
  // is a flat 128 MiB.
  const size_t size = asked >= 262144 ? size_t(128) << 20 : size_t(count) * 512 + 256;
  const size_t cut = debug_reply_bounded_cut(size - 256);
  DebugTextBlock b(cut + kDebugEntryRoom);
  // The block must be tested before the first add, since a failed allocation leaves no text to
  // write to.
  if (!b.text) return debug_reply_error(id, "oom");
  uint32_t addr = 0;
  // The flag tells a missing addr from a request for address 0. The value is compared as given,
  // without the 29-bit mask that the range filters apply.
  const bool one_addr = debug_arg_hex(line, "addr", &addr);
  const FrameBounds frames = frame_bounds(line);
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(ring.total),
        ull(available(ring)));
  // The count limits matching entries and not visited ones, so a narrow filter can search the
  // whole ring for them.
  emit(b, ring, available(ring), positional(ring, debug_arg_int(line, "newest", 0) != 0),
       [&](const RegisterAccessRecord& r) { return (!one_addr || r.addr == addr) && frames.holds(r.frame); },
       print_register_access, count, cut);
}

// The transition and call-focus rings: the first sequence number still kept.
uint64_t oldest_kept(uint64_t total) { return total - (total < 1048576 ? total : 1048576); }
// v is loaded with the fallback first, so a request without the key yields that. Others are
// clamped: with total 2000000 the oldest kept is 951424, so seq_lo 5 becomes 951424 and 3000000
// becomes 2000000.
uint64_t seq_arg(const char* line, const char* key, uint64_t fallback, uint64_t lo, uint64_t hi) {
  uint64_t v = fallback;
  debug_arg_num(line, key, &v);
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

void debug_cmd_wtrace_dump(int32_t id, const char* line) {
  const DebugRing<WatchedWriteRecord>& ring = debug_rings().watched_writes;
  if (!ring.present()) return debug_reply_error(id, "trace not initialized");
  const int32_t count = std::clamp(debug_arg_int(line, "count", 256), 1, 2048);
  // Allows 512 bytes an entry, 131072 for the default count. If the text reaches the cut first,
  // the reply holds fewer entries than asked, and its emitted field gives the real number.
  const size_t cut = debug_reply_bounded_cut(size_t(count) * 512);
  DebugTextBlock b(cut + kDebugEntryRoom);
  if (!b.text) return debug_reply_error(id, "oom");
  const AddrBounds addrs = addr_bounds(line);
  const FrameBounds frames = frame_bounds(line);
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(ring.total),
        ull(available(ring)));
  emit(b, ring, available(ring), positional(ring, debug_arg_int(line, "newest", 0) != 0),
       [&](const WatchedWriteRecord& r) { return addrs.holds(r.addr) && frames.holds(r.frame); },
       [](DebugTextBlock& t, const WatchedWriteRecord& r) { print_watched(t, r, false); }, count, cut);
}

// Filters by address only; frame bounds in the request are not read. The reply names its size
// field stored where the other dumps say available.
void debug_cmd_wtrace_boot_dump(int32_t id, const char* line) {
  const DebugRing<WatchedWriteRecord>& ring = debug_rings().boot_writes;
  if (!ring.present()) return debug_reply_error(id, "boot trace not initialized");
  const int32_t count = std::clamp(debug_arg_int(line, "count", 256), 1, 1024);
  const size_t cut = debug_reply_bounded_cut(size_t(count) * 512);
  DebugTextBlock b(cut + kDebugEntryRoom);
  if (!b.text) return debug_reply_error(id, "oom");
  const AddrBounds addrs = addr_bounds(line);
  const uint64_t stored = available(ring);
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id, ull(ring.total), unsigned(stored));
  // Slots are walked by plain index, without the write position, so slot 0 is taken as the oldest.
  // This order holds only while the boot ring fills once and does not wrap. With 5 stored, newest
  // first visits 4, 3, 2, 1, 0.
  emit(b, ring, stored, [=](uint64_t i) { return newest ? stored - 1 - i : i; },
       [&](const WatchedWriteRecord& r) { return addrs.holds(r.addr); },
       [](DebugTextBlock& t, const WatchedWriteRecord& r) { print_watched(t, r, true); }, count, cut);
}

void debug_cmd_wtrace_all_dump(int32_t id, const char* line) {
  const DebugRing<AllWritesRecord>& ring = debug_rings().all_writes;
  if (!ring.present()) return debug_reply_error(id, "wtrace_all not initialized");
  const int32_t count = std::clamp(debug_arg_int(line, "count", 256), 1, 2048);
  // These entries have only seven short fields, hence 200 bytes each: 51200 for the default count.
  const size_t cut = debug_reply_bounded_cut(size_t(count) * 200);
  DebugTextBlock b(cut + kDebugEntryRoom);
  if (!b.text) return debug_reply_error(id, "oom");
  const AddrBounds addrs = addr_bounds(line);
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(ring.total),
        ull(available(ring)));
  emit(b, ring, available(ring), positional(ring, debug_arg_int(line, "newest", 0) != 0),
       [&](const AllWritesRecord& r) { return addrs.holds(r.addr); },
       [](DebugTextBlock& t, const AllWritesRecord& r) {
         t.add("{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,"
               "\"w\":%u}",
               ull(r.seq), r.addr, r.value, r.pc, r.ra, r.frame, r.w);
       },
       count, cut);
}

void debug_cmd_wtrace_trans_dump(int32_t id, const char* line) {
  const DebugRing<TransitionRecord>& ring = debug_rings().transitions;
  if (!ring.present()) return debug_reply_error(id, "wtrace_trans not initialized");
  const int32_t count = std::clamp(debug_arg_int(line, "count", 256), 1, 2048);
  // The subtraction cannot wrap because count is at least 1, which gives 448 - 192 = 256.
  const size_t cut = debug_reply_bounded_cut(size_t(count) * 448 - 192);
  DebugTextBlock b(cut + kDebugEntryRoom);
  if (!b.text) return debug_reply_error(id, "oom");
  const AddrBounds addrs = addr_bounds(line);
  // The total is copied once, so the kept range, the header and the walk all work from the same
  // number.
  const uint64_t total = ring.total, oldest = oldest_kept(total);
  const uint64_t seq_lo = seq_arg(line, "seq_lo", oldest, oldest, total);
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total), ull(total - oldest));
  // Here the sequence number itself, masked by emit, is the slot index, so the write position is
  // not needed. With total 10 and seq_lo 7, newest first visits 9, 8, 7. A seq_lo equal to total
  // gives no visits and an empty list.
  emit(b, ring, total - seq_lo, [=](uint64_t i) { return newest ? total - 1 - i : seq_lo + i; },
       [&](const TransitionRecord& r) { return addrs.holds(r.addr); },
       [](DebugTextBlock& t, const TransitionRecord& r) {
         t.add("{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
               "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
               "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
               ull(r.seq), r.addr, r.old_value, r.new_value, r.pc, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3, r.stk20,
               r.stk40, r.frame, unsigned(r.w));
       },
       count, cut);
}

void debug_cmd_call_focus_dump(int32_t id, const char* line) {
  const DebugRing<CallFocusRecord>& ring = debug_rings().call_focus;
  if (!ring.present()) return debug_reply_error(id, "call_focus not initialized");
  const int32_t count = std::clamp(debug_arg_int(line, "count", 128), 1, 512);
  // An entry has fifty named values, so 1280 bytes are allowed for each; count 1 still leaves a
  // cut of 256.
  const size_t cut = debug_reply_bounded_cut(size_t(count) * 1280 - 1024);
  DebugTextBlock b(cut + kDebugEntryRoom);
  if (!b.text) return debug_reply_error(id, "oom");
  const uint64_t total = ring.total, oldest = oldest_kept(total);
  const uint64_t seq_lo = seq_arg(line, "seq_lo", oldest, oldest, total);
  // The upper sequence bound is exclusive and defaults to total, so the newest entry is included.
  const uint64_t seq_hi = seq_arg(line, "seq_hi", total, oldest, total);
  uint32_t func_lo = 0, func_hi = 0xFFFFFFFFu;
  // An exact func becomes the one-value range from func to func + 1 and makes func_lo and func_hi
  // ignored. Without it each bound is optional on its own.
  if (debug_arg_hex(line, "func", &func_lo)) {
    func_hi = func_lo + 1;
  } else {
    debug_arg_hex(line, "func_lo", &func_lo);
    debug_arg_hex(line, "func_hi", &func_hi);
  }
  // Unlike FrameBounds, this frame range excludes its upper end: 10 to 12 accepts frames 10 and
  // 11.
  uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  debug_arg_num(line, "frame_lo", &frame_lo);
  debug_arg_num(line, "frame_hi", &frame_hi);
  const bool newest = debug_arg_int(line, "newest", 0) != 0;
  // The sequence bounds are reported after clamping, so a client can see which part of its request
  // was still kept.
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[",
        id, ull(total), ull(total - oldest), ull(oldest), ull(seq_lo), ull(seq_hi));
  // Both bounds are unsigned, so a reversed pair would wrap to a huge visit count; it gives an
  // empty list instead.
  const uint64_t visits = seq_hi > seq_lo ? seq_hi - seq_lo : 0;
  // Entry i is sequence slot_of(i); a slot already reused for a later
  // sequence no longer holds it and is skipped.
  uint64_t last_seq = 0;
  emit(b, ring, visits,
       [&](uint64_t i) { return last_seq = newest ? seq_hi - 1 - i : seq_lo + i; },
       [&](const CallFocusRecord& r) {
         return r.seq == last_seq && func_lo <= r.func && r.func < func_hi && frame_lo <= r.frame && r.frame < frame_hi;
       },
       [](DebugTextBlock& t, const CallFocusRecord& r) {
         t.add("{\"seq\":%llu", ull(r.seq));
         // The order must follow the fields of CallFocusRecord from func onwards, as names and
         // values are paired by index alone.
         static const char* const kNames[] = {
             "func",  "ra",    "pc",    "frame", "sp",    "v0",    "v1",    "a0",    "a1",    "a2",
             "a3",    "t0",    "t1",    "s0",    "s1",    "s2",    "s3",    "stk10", "stk14", "stk18",
             "stk20", "stk40", "obj",   "obj10", "obj14", "obj18", "obj30", "obj30_0", "obj30_1", "obj34",
             "obj35", "obj36", "obj37", "obj38", "obj3c", "obj40", "obj44", "obj45", "obj46", "obj49",
             "obj4a", "obj50", "obje0", "obje3", "obje4", "obje5", "obje6", "obje8", "obje9", "objea"};
         // Reads the record as 50 consecutive 32-bit values starting at func. A field added, moved
         // or resized there needs the same change in kNames and the loop limit.
         const uint32_t* v = &r.func;
         for (int k = 0; k < 50; ++k) {
           // Index 3 is the frame, printed in decimal like in the other dumps; the rest are
           // hexadecimal strings.
           if (k == 3)
             t.add(",\"frame\":%u", v[k]);
           else
             t.add(",\"%s\":\"0x%08X\"", kNames[k], v[k]);
         }
         t.add("}");
       },
       count, cut);
}

void debug_cmd_rtrace_dump(int32_t id, const char* line) {
  register_dump(id, line, debug_rings().read_trace, "rtrace not initialized");
}

// The MMIO ring holds the same record type as the read trace, so only the ring and the error text
// differ.
void debug_cmd_mmio_dump(int32_t id, const char* line) {
  register_dump(id, line, debug_rings().mmio, "mmio trace not initialized");
}
