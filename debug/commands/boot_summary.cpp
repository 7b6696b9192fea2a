// wtrace_boot_summary: the stored boot-write records folded per address, in
// the order the addresses first appear.
#include <stdint.h>

#include <vector>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "debug/rings.h"

namespace {

using ull = unsigned long long;

// Running totals for one address. The three record pointers refer to slots of the boot-write ring
// rather than to copies, so a summary is valid only while those slots stay unchanged.
struct AddressSummary {
  uint32_t addr = 0, writes = 0;
  const WatchedWriteRecord* first = nullptr;
  const WatchedWriteRecord* last = nullptr;
  const WatchedWriteRecord* first_nonzero = nullptr;
  // min_new starts at the largest value so that the first write replaces it.
  uint32_t nonzero_writes = 0, min_new = 0xFFFFFFFFu, max_new = 0, or_new = 0;
  bool has_ff = false, has_ffff = false;
  uint32_t transitions[8] = {};
  uint32_t transition_count = 0;
};

// Adds one write. For the values 0, 0, 5, 5, 0 the transitions are 0, 5, 0 with a count of 3,
// nonzero_writes is 2 and first_nonzero is the third record.
void fold(AddressSummary& s, const WatchedWriteRecord& r) {
  const uint32_t v = r.new_value;
  // This has to run before last is updated, since it compares with the previous write. Testing
  // writes first also keeps the null last of a new summary from being read.
  if (!s.writes || v != s.last->new_value) {
    // Only the first eight values are kept while the count goes on, so a transition_count above 8
    // shows that the list is incomplete.
    if (s.transition_count < 8) s.transitions[s.transition_count] = v;
    ++s.transition_count;
  }
  if (!s.first) s.first = &r;
  s.last = &r;
  ++s.writes;
  if (v < s.min_new) s.min_new = v;
  if (v > s.max_new) s.max_new = v;
  s.or_new |= v;
  // The whole value is compared, not its low byte: 0x1FF does not set has_ff.
  s.has_ff |= v == 0xFF;
  s.has_ffff |= v == 0xFFFF;
  if (v) {
    if (!s.nonzero_writes) s.first_nonzero = &r;
    ++s.nonzero_writes;
  }
}

// Needs a summary that has been folded at least once, because first and last are dereferenced
// unchecked. The first_nonzero members appear only if some write was not zero.
void print(DebugTextBlock& b, const AddressSummary& s, size_t transitions_cut) {
  const WatchedWriteRecord& f = *s.first;
  const WatchedWriteRecord& l = *s.last;
  b.add("{\"addr\":\"0x%08X\",\"writes\":%u,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
        "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
        "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
        "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
        "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
        s.addr, s.writes, ull(f.seq), ull(l.seq), f.new_value, l.new_value, f.pc, l.pc, f.ra, l.ra, f.func, l.func,
        f.frame, l.frame, unsigned(f.w), unsigned(l.w), s.nonzero_writes, s.min_new, s.max_new, s.or_new,
        s.has_ff ? "true" : "false", s.has_ffff ? "true" : "false");
  if (s.nonzero_writes) {
    const WatchedWriteRecord& n = *s.first_nonzero;
    b.add(",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
          "\"first_nonzero_frame\":%u",
          ull(n.seq), n.new_value, n.pc, n.frame);
  }
  b.add(",\"transitions\":[");
  const uint32_t kept = s.transition_count < 8 ? s.transition_count : 8;
  // The list ends at the kept values or as soon as the text reaches transitions_cut, whichever
  // comes first; the brackets and the count are still added after it.
  for (uint32_t i = 0; i < kept && b.length < transitions_cut; ++i) b.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", s.transitions[i]);
  b.add("],\"transition_count\":%u}", s.transition_count);
}

}  // namespace

void debug_cmd_wtrace_boot_summary(int32_t id, const char* line) {
  const DebugRing<WatchedWriteRecord>& ring = debug_rings().boot_writes;
  if (!ring.present()) return debug_reply_error(id, "boot trace not initialized");
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  // The mask drops the top three address bits, so 0x80010000 and 0xA0010000 both become
  // 0x00010000. It is applied only to limits that were given, which leaves the default upper limit
  // at its full value.
  if (debug_arg_hex(line, "addr_lo", &lo)) lo &= 0x1FFFFFFFu;
  if (debug_arg_hex(line, "addr_hi", &hi)) hi &= 0x1FFFFFFFu;
  int32_t max_addrs = debug_arg_int(line, "max_addrs", 256);
  max_addrs = max_addrs < 1 ? 1 : max_addrs > 1024 ? 1024 : max_addrs;

  const uint64_t stored = ring.total < ring.capacity ? ring.total : ring.capacity;
  std::vector<AddressSummary> summaries;
  summaries.reserve(size_t(max_addrs));
  bool overflow = false;
  for (uint64_t i = 0; i < stored; ++i) {
    const WatchedWriteRecord& r = ring.slots[i];
    // The range includes addr_lo and excludes addr_hi.
    if (r.addr < lo || r.addr >= hi) continue;
    AddressSummary* s = nullptr;
    // A linear search is enough because max_addrs caps the list at 1024, and appending keeps the
    // addresses in the order they were met.
    for (AddressSummary& c : summaries)
      if (c.addr == r.addr) {
        s = &c;
        break;
      }
    if (!s) {
      if (summaries.size() >= size_t(max_addrs)) {
        overflow = true;
        // The scan goes on when the list is full, since later records may still belong to
        // addresses already in it. Only new addresses are dropped.
        continue;
      }
      summaries.emplace_back();
      s = &summaries.back();
      s->addr = r.addr;
    }
    fold(*s, r);
  }

  const size_t distinct = summaries.size();
  // Past the cut-off there is room for the entry that crosses it and the
  // closing brackets.
  DebugTextBlock b(distinct * 768 + 512 + 1024);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
        ull(ring.total), unsigned(stored), int(distinct), overflow ? "true" : "false");
  // With two addresses, entries start only below 1536 bytes, transitions stop at 1984 and the
  // block holds 3072, so the last entry has room to finish.
  for (size_t i = 0; i < distinct && b.length < distinct * 768; ++i) {
    if (i) b.add(",");
    print(b, summaries[i], distinct * 768 + 448);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}
