// Recording doubles (see bus_doubles.h). Functions that keep real behaviour
// the tests rely on (the device service) forward to the runtime.
#include "bus_doubles.h"

#include <stdio.h>

#include "runtime/core/cpu_context.h"
#include "runtime/gpu/gpu.h"

namespace bus_doubles {

// The local static is built on the first call and then shared, so the doubles and the tests work
// on one log. It is handed out by reference, which is how a test sets answers and flags.
Log& log() {
  static Log l;
  return l;
}

// Assigns a fresh Log, so answers, flags and counters go back to their defaults together with the
// calls. A test must set its answers after this, not before.
void reset() { log() = Log{}; }

std::string calls() {
  std::string s;
  for (const auto& c : log().calls) s += (s.empty() ? "" : " ") + c;
  return s;
}

}  // namespace bus_doubles

namespace {

// Arguments are logged in upper-case hex without prefix or padding, with a comma before each but
// the first: dma_write with 0x1F801080 and 0 becomes "dma_write(1F801080,0)", and an empty list
// gives "service()". A comma, eight digits and the terminator fit in buf.
void note(const char* name, std::initializer_list<uint32_t> args) {
  std::string s = std::string(name) + "(";
  bool first = true;
  for (uint32_t a : args) {
    char buf[16];
    snprintf(buf, sizeof buf, "%s%X", first ? "" : ",", a);
    s += buf;
    first = false;
  }
  bus_doubles::log().calls.push_back(s + ")");
}

// Looks up with find, so asking for an unset name returns 0 without adding an entry to the map.
uint32_t answer(const char* name) {
  auto& a = bus_doubles::log().answers;
  auto it = a.find(name);
  return it == a.end() ? 0 : it->second;
}

}  // namespace

// The bare function name serves as both log text and answers key, so a test sets
// answers["sio_read"], without the __wrap_ prefix. C linkage keeps the symbol unmangled, as --wrap
// matches it by its exact name.
#define RECORD_READ(fn)              \
  extern "C" uint32_t __wrap_##fn(uint32_t a) { \
    note(#fn, {a});                  \
    return answer(#fn);              \
  }
#define RECORD_READ0(fn)             \
  extern "C" uint32_t __wrap_##fn(void) { \
    note(#fn, {});                   \
    return answer(#fn);              \
  }

RECORD_READ(sio_read)
RECORD_READ(cdrom_read)
RECORD_READ(dma_read)
RECORD_READ(mdec_read)
RECORD_READ(spu_read)
RECORD_READ(timers_read)
RECORD_READ0(gpu_read_gpustat)
RECORD_READ0(gpu_read_gpuread)

extern "C" {

void __wrap_sio_write(uint32_t a, uint32_t v) { note("sio_write", {a, v}); }
void __wrap_sio_tick(uint32_t n) { note("sio_tick", {n}); }
void __wrap_sio_card_handoff_on_imask(uint32_t o, uint32_t n) { note("sio_card_handoff_on_imask", {o, n}); }
void __wrap_cdrom_write(uint32_t a, uint32_t v, uint32_t w) { note("cdrom_write", {a, v, w}); }
void __wrap_dma_write(uint32_t a, uint32_t v) { note("dma_write", {a, v}); }
void __wrap_dma_write_masked(uint32_t a, uint32_t v, uint32_t m) { note("dma_write_masked", {a, v, m}); }
void __wrap_mdec_write(uint32_t a, uint32_t v) { note("mdec_write", {a, v}); }
void __wrap_spu_write(uint32_t a, uint32_t v, uint32_t w) { note("spu_write", {a, v, w}); }
void __wrap_timers_write(uint32_t a, uint32_t v) { note("timers_write", {a, v}); }
void __wrap_gpu_write_gp0(uint32_t v) { note("gpu_write_gp0", {v}); }
void __wrap_gpu_write_gp1(uint32_t v) { note("gpu_write_gp1", {v}); }
// Only two fields reach the text; the whole struct is copied so a test can check the rest after
// the call. The pointer must not be null.
void __wrap_gpu_set_gp0_source(const GpuGp0Source* s) {
  note("gpu_set_gp0_source", {s->kind, s->guest_address});
  bus_doubles::log().last_source = *s;
}
// Does its own lookup because the default here is 1, not the 0 that answer() gives; a test has to
// set 0 explicitly to get it.
int __wrap_gpu_render_transaction_observation_guard(uint32_t reason) {
  note("gpu_render_transaction_observation_guard", {reason});
  auto& a = bus_doubles::log().answers;
  auto it = a.find("gpu_render_transaction_observation_guard");
  return it == a.end() ? 1 : int(it->second);
}

// Answers from the log's field and records nothing, so these queries never show up in calls().
int __wrap_fntrace_is_game_started(void) { return bus_doubles::log().game_started; }

// Under --wrap the linker binds the __real_ name to the runtime's own function.
void __real_psx_devices_service_to_now(void);
// Counted and logged before forwarding, so "service()" stands ahead of whatever the service itself
// makes the doubles record.
void __wrap_psx_devices_service_to_now(void) {
  ++bus_doubles::log().service_calls;
  if (bus_doubles::log().log_service) note("service", {});
  __real_psx_devices_service_to_now();
}

// Silent unless the test sets log_mmio_trace, which keeps expected call strings free of trace
// entries.
void __wrap_debug_server_trace_mmio_read(uint32_t a, uint32_t v, uint32_t w) {
  if (bus_doubles::log().log_mmio_trace) note("mmio_read", {a, v, w});
}
void __wrap_debug_server_trace_mmio_write(uint32_t a, uint32_t v) {
  if (bus_doubles::log().log_mmio_trace) note("mmio_write", {a, v});
}

void __wrap_overlay_loader_note_code_write(void) { note("overlay_loader_note_code_write", {}); }
void __wrap_overlay_loader_active_write_check(uint32_t a, uint32_t w) {
  note("overlay_loader_active_write_check", {a, w});
}
// Logged without the psx_od_ prefix; expected strings must use the shortened name.
void __wrap_psx_od_render_auth_note_code_write(uint32_t o, uint32_t n, uint32_t a, uint32_t w) {
  note("render_auth_note_code_write", {o, n, a, w});
}
void __wrap_psx_od_render_auth_capture_clear_tile(PsxCpuContext*) { note("capture_clear_tile", {}); }
void __wrap_psx_od_render_auth_capture_logo_sprite(uint32_t a, uint8_t v) { note("capture_logo_sprite", {a, v}); }
void __wrap_psx_od_render_auth_capture_tile_write(PsxCpuContext*, uint32_t a, uint32_t pc, uint8_t v) {
  note("capture_tile_write", {a, pc, v});
}

// With no answer set, the value passed in comes back unchanged; a set answer replaces it, even
// when it is 0.
uint32_t __wrap_ls_read_hook(uint32_t a, uint32_t w, uint32_t v) {
  note("ls_read_hook", {a, w, v});
  auto& ans = bus_doubles::log().answers;
  auto it = ans.find("ls_read_hook");
  return it == ans.end() ? v : it->second;
}
void __wrap_ls_write_hook(uint32_t a, uint32_t w, uint32_t v) { note("ls_write_hook", {a, w, v}); }
void __wrap_ds_note_read(uint32_t a, uint32_t w) { note("ds_note_read", {a, w}); }
void __wrap_ds_note_write(uint32_t a, uint32_t w) { note("ds_note_write", {a, w}); }

// From here on several log names are shorter than the function names, such as "gte_invalidate" and
// "parity".
void __wrap_gte_native_provenance_invalidate_range(uint32_t a, uint32_t w) { note("gte_invalidate", {a, w}); }
void __wrap_ram_provenance_invalidate_range(uint32_t a, uint32_t w) { note("ram_invalidate", {a, w}); }
void __wrap_debug_server_trace_write_check(uint32_t a, uint32_t o, uint32_t n, uint32_t w) {
  note("write_check", {a, o, n, w});
}
void __wrap_parity_trace_note_write(uint32_t a, uint32_t w, uint32_t pc) { note("parity", {a, w, pc}); }
// Returns 0 whatever the answers map holds.
int __wrap_card_data_writes_check(uint32_t a, uint32_t v, uint32_t w) {
  note("card_check", {a, v, w});
  return 0;
}

}  // extern "C"
