// The freeze dump and its policy (see freeze_dump.h).
//
// The dump is written once per process; an atomic in-progress flag keeps
// two fatal paths from writing it at once. Like the last-run report it is
// built with the signal-safe text builder and written with write(2) through
// a 64 KiB static buffer; a dump whose write or close fails is removed.
#include "runtime/core/crash/freeze_dump.h"

#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "debug/debug_server.h"
#include "debug/freeze_dump_writers.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_report_parts.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/sio.h"

namespace {

constexpr size_t kLabelMax = 31;
constexpr uint32_t kMaxFailures = 3;
constexpr uint32_t kQuietChecksToReset = 20;
// The newest records each trace ring contributes.
constexpr uint32_t kCapWritesAll = 262144, kCapWrites = 65536, kCapFrames = 3600, kCapSioPc = 65536,
                   kCapThread = 65536, kCapRestore = 65536, kCapFnEntry = 65536, kCapDirtyBlock = 262144;

struct FreezeState {
  char label[kLabelMax + 1] = "psx-runtime";
  std::atomic<int> paused{0};
  std::atomic<int> done{0};
  std::atomic<int> in_progress{0};
  std::atomic<unsigned> counter{0};
};
FreezeState s_freeze;

char s_file_buffer[64 * 1024];
char s_cpu_buffer[6 * 1024];

size_t decimal_digits(unsigned long long v) {
  size_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

void put_decimal(char* out, unsigned long long v, size_t digits) {
  for (size_t i = digits; i > 0; --i) {
    out[i - 1] = char('0' + v % 10);
    v /= 10;
  }
}

// A trace ring's newest records (at most cap), written straight into the
// dump's text.
void write_ring(psx_report::JsonText& j, const char* key, void (*fn)(psx_report::Text*, uint32_t), uint32_t cap) {
  j.next(key);
  fn(&j.text(), cap);
}

void write_dump(psx_report::JsonText& j) {
  int32_t sio_armed = 0, sio_countdown = 0, sio_card = 0;
  uint32_t sio_status = 0, sio_control = 0;
  sio_get_freeze_diag(&sio_armed, &sio_countdown, &sio_status, &sio_control, &sio_card);
  uint64_t total_checks = 0, delivered = 0, refusals = 0, until_deadline = 0;
  uint32_t since_vblank = 0, in_exception = 0;
  psx_get_freeze_diag(&total_checks, &since_vblank, &in_exception, &until_deadline, &delivered, &refusals);

  j.begin_object();
  j.string("backend", s_freeze.label);
  j.i64("wall_clock_epoch", int64_t(time(nullptr)));
  j.u64("frame_count", psx_core::host_frame_count());
  j.u64("psx_cycle_count", psx_cycle_count);
  j.guest("current_func", g_debug_current_func_addr);
  j.guest("last_store_pc", g_debug_last_store_pc);
  j.u64("total_checks", total_checks);
  j.u64("dispatch_count", g_dispatch_static_hits);
  j.u64("in_exception", in_exception);
  j.u64("exception_entries", delivered);
  j.u64("exception_reentry_blocks", refusals);
  j.hex16("sio_stat", sio_status);
  j.hex16("sio_ctrl", sio_control);
  j.i64("sio_card_active", sio_card);
  j.guest("i_stat", i_stat);
  j.guest("i_mask", i_mask);
  j.u64("mc_max_state", sio_get_mc_max_state());
  j.u64("tx_writes", sio_get_tx_writes());
  j.u64("dirty_ram_blocks", 0);
  j.u64("dirty_ram_insns", 0);
  j.u64("dirty_pump_max_gap_insns", 0);
  j.u64("dirty_pump_count", 0);
  j.u64("tcp_send_stall_ms", debug_server_get_tcp_stall_ms());
  j.u64("tcp_clients_dropped", debug_server_get_tcp_drops());
  j.u64("bail_first", g_psx_bail_first);
  j.u64("bail_resolved", g_psx_bail_resolved);
  j.u64("bail_flattened", g_psx_bail_flattened);
  j.u64("bail_anomaly", g_psx_bail_anomaly);
  j.u64("present_slow_count", 0);
  j.u64("present_vsync_disabled", 0);
  j.u64("wedge_kind", FREEZE_WEDGE_FATAL);
  j.string("wedge_kind_name", freeze_dump_wedge_kind_name(FREEZE_WEDGE_FATAL));
  j.begin_object("caps");
  j.u64("wtrace_all", kCapWritesAll);
  j.u64("wtrace", kCapWrites);
  j.u64("frames", kCapFrames);
  j.u64("sio_pc", kCapSioPc);
  j.u64("thread", kCapThread);
  j.u64("restore", kCapRestore);
  j.u64("fn_entry", kCapFnEntry);
  j.u64("dirty_block", kCapDirtyBlock);
  j.end_object();
  j.begin_array("heartbeat_ring");
  j.end_array();
  write_ring(j, "wtrace_all", debug_server_freeze_dump_wtrace_all_json, kCapWritesAll);
  write_ring(j, "wtrace", debug_server_freeze_dump_wtrace_json, kCapWrites);
  write_ring(j, "frame_history", debug_server_freeze_dump_frame_history_json, kCapFrames);
  write_ring(j, "sio_pc_trace", debug_server_freeze_dump_sio_pc_json, kCapSioPc);
  write_ring(j, "thread_trace", debug_server_freeze_dump_thread_trace_json, kCapThread);
  write_ring(j, "restore_trace", debug_server_freeze_dump_restore_trace_json, kCapRestore);
  write_ring(j, "fn_entry", debug_server_freeze_dump_fn_entry_json, kCapFnEntry);
  write_ring(j, "dirty_block", debug_server_freeze_dump_dirty_block_json, kCapDirtyBlock);
  j.begin_array("main_stack");
  j.end_array();

  // The CPU and memory part, within its own budget; its members continue
  // the dump's object.
  psx_report::Text part(s_cpu_buffer, sizeof s_cpu_buffer);
  psx_report::JsonText pj(part);
  pj.begin_object();
  const PsxCpuContext* cpu = psx_report::report_cpu();
  psx_report::write_cpu(pj, cpu, true);
  pj.next("scratchpad");
  part.piece("\"", 1);
  if (const uint8_t* sp = memory_get_scratchpad_ptr()) part.hex_bytes(sp, PSX_SCRATCHPAD_BYTES);
  part.piece("\"", 1);
  psx_report::write_ram_peeks(pj, cpu, false);
  // Everything after the part's opening brace joins the dump's object.
  if (part.length() > 1) {
    j.text().piece(",", 1);
    j.text().piece(part.data() + 1, part.length() - 1);
  }
  j.end_object();
  j.text().piece("\n", 1);
}

}  // namespace

void freeze_heartbeat_start(const char* label) {
  if (!label || !label[0]) return;
  size_t n = strlen(label);
  if (n > kLabelMax) n = kLabelMax;
  memcpy(s_freeze.label, label, n);
  s_freeze.label[n] = '\0';
}

int freeze_heartbeat_set_paused(int paused) {
  s_freeze.paused.store(paused != 0);
  return paused != 0;
}

int freeze_heartbeat_paused(void) { return s_freeze.paused.load(); }

int freeze_dump_format_path(char* buffer, size_t capacity, const char* label, long long epoch, unsigned counter) {
  if (!buffer || !label || capacity == 0) return 0;
  static const char kPrefix[] = "psx_freeze_dump_";
  static const char kSuffix[] = ".json";
  const size_t label_len = strlen(label);
  const bool negative = epoch < 0;
  const unsigned long long magnitude = negative ? 0ull - (unsigned long long)epoch : (unsigned long long)epoch;
  const size_t epoch_digits = decimal_digits(magnitude), counter_digits = decimal_digits(counter);
  const size_t need = sizeof kPrefix - 1 + label_len + 1 + negative + epoch_digits + 1 + counter_digits +
                      sizeof kSuffix - 1;
  if (need + 1 > capacity) return 0;
  char* p = buffer;
  memcpy(p, kPrefix, sizeof kPrefix - 1);
  p += sizeof kPrefix - 1;
  memcpy(p, label, label_len);
  p += label_len;
  *p++ = '_';
  if (negative) *p++ = '-';
  put_decimal(p, magnitude, epoch_digits);
  p += epoch_digits;
  *p++ = '_';
  put_decimal(p, counter, counter_digits);
  p += counter_digits;
  memcpy(p, kSuffix, sizeof kSuffix);  // with the terminator
  return 1;
}

const char* freeze_dump_wedge_kind_name(uint32_t kind) {
  switch (kind) {
    case FREEZE_WEDGE_HARD_FREEZE: return "hard_freeze";
    case FREEZE_WEDGE_REENTRY_STORM: return "reentry_storm";
    case FREEZE_WEDGE_SLOW_FRAMES: return "slow_frames";
    case FREEZE_WEDGE_FATAL: return "fatal";
    case FREEZE_WEDGE_SPIN_FREEZE: return "spin_freeze";
    default: return "unknown";
  }
}

void freeze_heartbeat_fatal_dump(const char*) {
  if (s_freeze.done.load() || s_freeze.in_progress.exchange(1)) return;
  if (s_freeze.done.exchange(1)) {
    s_freeze.in_progress.store(0);
    return;
  }
  char path[128];
  if (freeze_dump_format_path(path, sizeof path, s_freeze.label, (long long)time(nullptr),
                              s_freeze.counter.fetch_add(1))) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      psx_report::Text t(s_file_buffer, sizeof s_file_buffer, fd);
      psx_report::JsonText j(t);
      write_dump(j);
      const bool ok = t.flush();
      if (close(fd) != 0 || !ok) unlink(path);
    }
  }
  s_freeze.in_progress.store(0);
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int suppress) {
  if (!p || suppress) return 0;
  if (kind == 0) {
    if (p->active && ++p->quiet_checks >= kQuietChecksToReset) {
      p->quiet_checks = 0;
      p->current_kind = 0;
      p->active = 0;
    }
    return 0;
  }
  const bool eligible = kind == FREEZE_WEDGE_HARD_FREEZE || kind == FREEZE_WEDGE_REENTRY_STORM ||
                        kind == FREEZE_WEDGE_SLOW_FRAMES || kind == FREEZE_WEDGE_SPIN_FREEZE;
  if (!eligible) return 0;
  p->quiet_checks = 0;
  // While a wedge is active only a first escalation to a hard freeze counts.
  if (p->active && !(kind == FREEZE_WEDGE_HARD_FREEZE && p->current_kind != FREEZE_WEDGE_HARD_FREEZE)) return 0;
  p->active = 1;
  p->current_kind = kind;
  const bool done = kind == FREEZE_WEDGE_HARD_FREEZE ? p->hard_freeze_done : p->other_kinds_done;
  if (done) {
    ++p->dumps_suppressed;
    return 0;
  }
  p->pending_kind = kind;
  return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
  if (!p || !p->pending_kind) return;
  const bool hard = p->pending_kind == FREEZE_WEDGE_HARD_FREEZE;
  if (ok) {
    if (hard) p->hard_freeze_done = 1;
    else p->other_kinds_done = 1;
    ++p->dumps_written;
    p->pending_kind = 0;
    return;
  }
  ++p->dump_failures;
  uint32_t& failures = hard ? p->hard_freeze_failures : p->other_failures;
  if (++failures >= kMaxFailures) {
    if (hard) p->hard_freeze_done = 1;
    else p->other_kinds_done = 1;
  }
  p->quiet_checks = 0;
  p->current_kind = 0;
  p->active = 0;
  p->pending_kind = 0;
}
