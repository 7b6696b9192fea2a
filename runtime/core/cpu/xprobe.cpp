// The boundary-crossing probe: watches the nesting of interpreted and
// compiled code through the guest calls that compiled overlay shards make
// (before and after each nested dispatch). Per host frame it keeps the
// crossings, the calls of 0x8001A954 and the deepest nesting in a 512-frame
// summary ring, every note in a 16,384-record detail ring, and it can stop
// the run once when a frame crosses more often than armed. Guest thread
// only; fixed static rings.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"

namespace {

// The list is a fixed array, so entries past the 32nd are ignored when it is parsed.
constexpr uint32_t kWatchMax = 32;
constexpr uint32_t kSummary = 512;
constexpr uint32_t kDetail = 16384;
// Masking with 0x1FFFFFFF drops the segment bits, leaving 0x0001A954, so a call through any of the
// segment aliases of this address compares equal.
constexpr uint32_t kA954 = 0x8001A954u & 0x1FFFFFFFu;

struct Summary {
  uint32_t frame, crossings, a954, stk;
  int32_t dmax;
  uint64_t cycles;
};

struct Detail {
  uint32_t frame;
  uint64_t cycle;
  uint32_t target, ret, arg, sp, ra, istat, imask, depth, op, site;
};

// The counters ending a ring (nsummary, ndetail) are totals ever written, not positions: the slot
// is the total modulo the ring size, which also tells how much of the ring is filled.
struct Probe {
  int env_read;  // the watch list came from the environment (or was set)
  int arm_read;  // the arming came from the environment (or was set)
  uint32_t watch[kWatchMax];
  uint32_t nwatch;
  uint32_t frame_trip, stk_kb, warmup;
  int tripped;
  uint32_t trip_frame;
  uint32_t first_depth_frame;
  uint64_t first_depth_cycle;
  int have_frame;
  uint32_t frame;
  uint64_t frame_cycle0;
  uint32_t crossings, a954;
  int32_t dmax;
  uint64_t frames_seen;
  Summary summary[kSummary];
  uint64_t nsummary;
  Detail detail[kDetail];
  uint64_t ndetail;
};
Probe s_probe;

// Fills out with physical addresses and returns their count. Base 0 lets strtoul take decimal, 0x
// hex and leading-zero octal: "0x8001A954; 4096" gives 0x0001A954 and 0x1000. Parsing ends at the
// first token that is not a number, keeping what came before; null or empty text gives 0.
uint32_t parse_list(const char* text, uint32_t* out) {
  uint32_t n = 0;
  const char* p = text;
  while (p && *p && n < kWatchMax) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
    if (!*p) break;
    char* end = nullptr;
    const unsigned long v = strtoul(p, &end, 0);
    if (end == p) break;
    out[n++] = uint32_t(v) & 0x1FFFFFFFu;
    p = end;
  }
  return n;
}

bool watched(uint32_t target) {
  const uint32_t t = target & 0x1FFFFFFFu;
  for (uint32_t i = 0; i < s_probe.nwatch; ++i)
    if (s_probe.watch[i] == t) return true;
  return false;
}

// Reads decimal only. An unset or empty variable keeps the fallback, while text that does not
// start with a number counts as 0.
uint32_t env_u32(const char* name, uint32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? uint32_t(strtoul(v, nullptr, 10)) : fallback;
}

// Moves the running counts of the open frame into the summary ring; does nothing when no frame is
// open. It runs at the first note of a later frame or when the JSON is built, so cycles spans from
// the frame's first note to that moment.
void close_frame() {
  if (!s_probe.have_frame) return;
  Summary& s = s_probe.summary[s_probe.nsummary++ % kSummary];
  s.frame = s_probe.frame;
  s.crossings = s_probe.crossings;
  s.a954 = s_probe.a954;
  s.dmax = s_probe.dmax > 65535 ? 65535 : s_probe.dmax;
  s.stk = 0;
  s.cycles = psx_get_cycle_count() - s_probe.frame_cycle0;
}

}  // namespace

// Setting arm_read keeps the first watched call from replacing these values with the
// environment's, and clearing tripped lets the probe stop the run again.
void dirty_ram_xprobe_arm(uint32_t frame_trip, uint32_t stk_kb, uint32_t warmup) {
  s_probe.frame_trip = frame_trip;
  s_probe.stk_kb = stk_kb;
  s_probe.warmup = warmup;
  s_probe.tripped = 0;
  s_probe.arm_read = 1;
}

// Replaces the whole list and blocks the later read of PSX_XPROBE_WATCH. A null list empties it,
// which turns the notes off.
void dirty_ram_xprobe_watch_set(const char* list) {
  s_probe.env_read = 1;
  s_probe.nwatch = list ? parse_list(list, s_probe.watch) : 0;
}

int dirty_ram_xprobe_watch_get(uint32_t i, uint32_t* out) {
  if (i >= s_probe.nwatch || !out) return 0;
  *out = s_probe.watch[i];
  return 1;
}

uint32_t dirty_ram_xprobe_watch_count(void) { return s_probe.nwatch; }

void dirty_ram_xprobe_call_note(PsxCpuContext* ctx, uint32_t target, uint32_t return_pc, uint32_t phase) {
  if (!s_probe.env_read) {
    s_probe.env_read = 1;
    s_probe.nwatch = parse_list(getenv("PSX_XPROBE_WATCH"), s_probe.watch);
  }
  // Everything below, the arming variables included, waits for the first watched target, so an
  // idle probe costs only these tests.
  if (!s_probe.nwatch || !watched(target)) return;
  if (!s_probe.arm_read) {
    s_probe.arm_read = 1;
    s_probe.frame_trip = env_u32("PSX_XPROBE_FRAME_TRIP", s_probe.frame_trip);
    s_probe.stk_kb = env_u32("PSX_XPROBE_STK_KB", s_probe.stk_kb);
    s_probe.warmup = env_u32("PSX_XPROBE_WARMUP", s_probe.warmup);
  }
  const uint32_t frame = uint32_t(psx_core::host_frame_count());
  // The first watched note of a new host frame closes the previous one and starts fresh counts.
  // Frames without such a note get no summary and do not count towards the warmup.
  if (!s_probe.have_frame || frame != s_probe.frame) {
    close_frame();
    s_probe.have_frame = 1;
    s_probe.frame = frame;
    s_probe.frame_cycle0 = psx_get_cycle_count();
    s_probe.crossings = s_probe.a954 = 0;
    s_probe.dmax = 0;
    // Nesting is measured afresh in each noted frame, so the frame's first record has depth 0.
    g_mixed_depth = 0;
    ++s_probe.frames_seen;
  }
  // Both phases count: a nested dispatch noted before and after adds two crossings.
  ++s_probe.crossings;
  if ((target & 0x1FFFFFFFu) == kA954) ++s_probe.a954;
  if (g_mixed_depth > s_probe.dmax) s_probe.dmax = g_mixed_depth;
  // Zero in first_depth_frame stands for no nesting seen yet.
  if (g_mixed_depth > 0 && !s_probe.first_depth_frame) {
    s_probe.first_depth_frame = frame;
    s_probe.first_depth_cycle = psx_get_cycle_count();
  }
  Detail& d = s_probe.detail[s_probe.ndetail++ % kDetail];
  d.frame = frame;
  d.cycle = psx_get_cycle_count();
  d.target = target;
  d.ret = return_pc;
  // Phase 0, before the call, records the first argument (a0, r4); any other phase records the
  // return value (v0, r2).
  d.arg = ctx ? (phase ? ctx->gpr[2] : ctx->gpr[4]) : 0;
  d.sp = ctx ? ctx->gpr[29] : 0;
  d.ra = ctx ? ctx->gpr[31] : 0;
  d.istat = i_stat;
  d.imask = i_mask;
  d.depth = uint32_t(g_mixed_depth);
  d.op = 6;
  d.site = 20 + phase;
  // A frame_trip of 0 disarms the stop. With frame_trip 100 and warmup 60, the earliest trip is
  // the 101st note of a frame that is at least the 61st noted one.
  if (!s_probe.tripped && s_probe.frames_seen > s_probe.warmup && s_probe.frame_trip > 0 &&
      s_probe.crossings > s_probe.frame_trip) {
    // Stored before the halt, so the trip frame is already on record when the halt runs.
    s_probe.tripped = 1;
    s_probe.trip_frame = frame;
    psx_fatal_halt(
        "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold \xE2\x80\x94 "
        "see xprobe rings)");
  }
}

int dirty_ram_xprobe_json(char* buf, size_t size) {
  if (!buf || size < 256) return 0;
  // Closing the open frame puts its counts into the summary below. A further note in the same host
  // frame then opens a second entry with the same frame number.
  close_frame();
  s_probe.have_frame = 0;
  size_t n = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (n >= size) return;
    const int k = snprintf(buf + n, size - n, fmt, args...);
    // snprintf returns the length it wanted, so a cut piece advances n only to the terminator:
    // with size 256, n 200 and a 100-byte piece, n becomes 255. Thus size - n never wraps.
    if (k > 0) n += size_t(k) < size - n ? size_t(k) : size - n - 1;
  };
  put("{\"tripped\":%d,\"trip_frame\":%u,\"mixed_depth_now\":%d,\"first_depth_frame\":%u,\"first_depth_cycle\":%llu,"
      "\"frame_trip\":%u,\"stk_kb_trip\":%u,\"warmup\":%u,",
      s_probe.tripped, s_probe.trip_frame, g_mixed_depth, s_probe.first_depth_frame,
      (unsigned long long)s_probe.first_depth_cycle, s_probe.frame_trip, s_probe.stk_kb, s_probe.warmup);
  const uint64_t nd = s_probe.ndetail < kDetail ? s_probe.ndetail : kDetail;
  put("\"watched\": [");
  bool first = true;
  for (uint64_t i = 0; i < nd && size - n >= 240; ++i) {
    // Walks oldest to newest: after 20,000 notes nd is 16,384 and the first slot read is 3,616.
    const Detail& d = s_probe.detail[(s_probe.ndetail - nd + i) % kDetail];
    if (d.op != 6 && !watched(d.target)) continue;
    put("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u}",
        first ? "" : ",", d.frame, (unsigned long long)d.cycle, "call", d.site, d.ret, d.target, d.arg, d.sp, d.ra,
        d.depth, 0u);
    first = false;
  }
  put("],\"summary\": [");
  const uint64_t ns = s_probe.nsummary < kSummary ? s_probe.nsummary : kSummary;
  for (uint64_t i = 0; i < ns && size - n >= 160; ++i) {
    const Summary& s = s_probe.summary[(s_probe.nsummary - ns + i) % kSummary];
    put("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", i ? "," : "", s.frame, s.crossings,
        s.a954, s.dmax, s.stk, (unsigned long long)s.cycles);
  }
  put("],\"detail\": [");
  // The trip frame's records (from 24 before its first), else the last 24.
  uint64_t from = nd > 24 ? nd - 24 : 0;
  // If the trip frame has already been overwritten in the ring, the scan finds nothing and the
  // last 24 records stand. Otherwise output runs from the chosen start to the newest record, not
  // just to the end of that frame.
  if (s_probe.tripped) {
    for (uint64_t i = 0; i < nd; ++i)
      if (s_probe.detail[(s_probe.ndetail - nd + i) % kDetail].frame == s_probe.trip_frame) {
        from = i > 24 ? i - 24 : 0;
        break;
      }
  }
  for (uint64_t i = from; i < nd && size - n >= 240; ++i) {
    const Detail& d = s_probe.detail[(s_probe.ndetail - nd + i) % kDetail];
    put("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u,\"ist\":\"0x%X\",\"imk\":\"0x%X\"}",
        i == from ? "" : ",", d.frame, (unsigned long long)d.cycle, "call", d.site, d.ret, d.target, d.arg, d.sp,
        d.ra, d.depth, 0u, d.istat, d.imask);
  }
  put("]\n  }");
  return int(n);
}
