// The render oracle (see gpu_oracle.h).
//
// States: off (0) -> enabled (1) by set_enabled -> capturing (2) by begin ->
// ended (3) by end; disabling returns to 0 from any state. Events go into
// slots 0..62; when those are used up the next event becomes a truncation
// (type 8, argument 2) in slot 63 and the capture overflows: later events are
// only counted. Reports from the GPU record only while capturing.
#include "runtime/gpu/gpu_oracle.h"

#include <string.h>

#include "runtime/gpu/gpu_state.h"

namespace psx_gpu {
// Records GP0 and GP1 activity as a bounded list of events that can be read back once a capture
// ends or overflows. Each report passes gate(), which turns it away outside a capture, then checks
// the phase, which says which kind of command is open. A command runs from begin through its
// source and data words to complete, polyline_end or abort. append() takes a slot and fill()
// copies the open command and the last known state into it, so those fields must be set before and
// cleared after. The return codes are shared: 0 is success and 6 a fault.
GpuRenderOracle g_oracle;  // zero until gpu_init initialises it, so reports stay off
}

using psx_gpu::g_oracle;

namespace {

enum : uint32_t { kOff = 0, kEnabled = 1, kCapturing = 2, kEnded = 3 };
enum : uint8_t { kPhaseNone = 0, kPhaseOpen = 1, kPhaseUpload = 2, kPhaseRead = 3, kPhasePolyline = 4 };
// One past the last slot, so a comparison with GPU_ORACLE_EVENTS tells whether current_event names
// a real one.
constexpr uint32_t kNoEvent = GPU_ORACLE_EVENTS;
constexpr uint32_t kLastRegularSlot = GPU_ORACLE_EVENTS - 2;  // 62


// Indexed by kind, so the entries must stay in kind order; 0 and anything above 12 give 0.
uint8_t canonical_byte(uint32_t kind) {
  static const uint8_t bytes[] = {0, 0x20, 0x02, 0x80, 0xA0, 0xC0, 0x48, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6};
  return kind <= 12 ? bytes[kind] : 0;
}

uint8_t kind_class(uint32_t kind) {
  if (kind == GPU_ORACLE_DRAW || kind == GPU_ORACLE_LINES) return 1;
  if (kind == GPU_ORACLE_FILL || kind == GPU_ORACLE_COPY) return 2;
  if (kind == GPU_ORACLE_UPLOAD || kind == GPU_ORACLE_READBACK) return 3;
  if (kind >= 7 && kind <= 12) return 4;
  return 0;
}

// Leaves enabled, state, fault, fault_code and the last GPU and display state alone, so a new
// capture starts with the state known before it.
void clear_capture(GpuRenderOracle* o) {
  o->overflow = 0;
  o->phase = kPhaseNone;
  o->kind = 0;
  o->next_sequence = 1;
  o->dropped = 0;
  o->event_count = 0;
  o->completions_after_overflow = 0;
  o->transfer_words = 0;
  o->current_event = kNoEvent;
  o->command = GpuOracleCommand{};
  o->parsed = 0;
  memset(o->events, 0, sizeof o->events);
}

// Gate of every report: 1 when not enabled, 3 when not capturing.
int gate(const GpuRenderOracle* o) {
  if (!o || !o->enabled) return 1;
  return o->state == kCapturing ? 0 : 3;
}

void fill(GpuRenderOracle* o, GpuOracleEvent* e, uint32_t type, uint32_t arg, uint32_t arg2) {
  *e = GpuOracleEvent{};
  // Numbers start at 1, which leaves sequence 0 to mark a slot that was never filled.
  e->sequence = o->next_sequence++;
  e->mutation_serial = o->mutation_serial;
  e->type = type;
  e->arg = arg;
  e->arg2 = arg2;
  e->command = o->command;
  // Taken as the command stands now: a BEGIN event shows no source words, and an event appended
  // after close_command would have kind 0.
  e->command_byte = canonical_byte(o->kind);
  e->command_class = kind_class(o->kind);
  e->state_flags = o->last_state.mode_bits;
  e->source_words = o->command.source_words;
  e->vertex_count = o->kind == GPU_ORACLE_DRAW ? 3 : 0;
  e->vram_operation = (o->kind >= GPU_ORACLE_FILL && o->kind <= GPU_ORACLE_READBACK) ? 1 : 0;
  e->state_values[0] = o->last_state.draw_left;
  e->state_values[1] = o->last_state.draw_top;
  e->state_values[2] = o->last_state.draw_right;
  e->state_values[3] = o->last_state.draw_bottom;
  e->parsed = o->parsed;
  e->state = o->last_state;
  e->display = o->last_display;
}

// Places a truncation in the next free slot (slot 63 at the latest).
int truncate(GpuRenderOracle* o, uint32_t reason) {
  // A full list has 63 events, so the truncation lands in slot 63 and the count becomes 64. For
  // another reason it takes the next free slot, which may be much earlier.
  uint32_t slot = o->event_count < GPU_ORACLE_EVENTS ? uint32_t(o->event_count) : GPU_ORACLE_EVENTS - 1;
  fill(o, &o->events[slot], GPU_ORACLE_EV_TRUNCATION, reason, 0);
  if (o->event_count < GPU_ORACLE_EVENTS) ++o->event_count;
  o->overflow = 1;
  o->fault_code = int32_t(reason);
  o->current_event = slot;
  // Running out of slots is an expected end and returns 0. Any other reason sets fault, which
  // blocks new captures.
  if (reason == 2) return 0;
  o->fault = 1;
  return 6;
}

// Appends one event; the index of its slot goes to current_event.
int append(GpuRenderOracle* o, uint32_t type, uint32_t arg, uint32_t arg2) {
  // Tested first so that a capture gets one truncation from here at most; later events only raise
  // dropped, which stops at its maximum instead of wrapping.
  if (o->overflow) {
    if (o->dropped == UINT64_MAX) return 6;
    ++o->dropped;
    return o->fault ? 6 : 0;
  }
  if (o->next_sequence == UINT64_MAX) return truncate(o, 3);
  // The 63rd event still fits, in slot 62. The 64th is counted as dropped and a truncation is
  // written in its place.
  if (o->event_count > kLastRegularSlot) {
    ++o->dropped;
    return truncate(o, 2);
  }
  uint32_t slot = uint32_t(o->event_count++);
  fill(o, &o->events[slot], type, arg, arg2);
  o->current_event = slot;
  return 0;
}

uint32_t close_type(const GpuRenderOracle* o) {
  return o->phase == kPhasePolyline ? GPU_ORACLE_EV_POLYLINE_END : GPU_ORACLE_EV_ABORT;
}

// Call it after the closing event is appended, since it clears the kind that the event records.
void close_command(GpuRenderOracle* o) {
  o->phase = kPhaseNone;
  o->kind = 0;
  o->transfer_words = 0;
}

int begin(GpuRenderOracle* o, uint32_t kind, uint32_t source_kind, uint64_t parsed) {
  if (int g = gate(o)) return g;
  if (kind < 1 || kind > 12 || source_kind > 4) return 2;
  if (o->phase != kPhaseNone) {  // a command that never completed
    // Written before the new kind is stored, so the closing event still describes the old command.
    // Its result can be ignored: a fault is kept and the append below returns it.
    append(o, close_type(o), 0, 0);
    close_command(o);
  }
  o->kind = kind;
  o->parsed = parsed;
  o->command = GpuOracleCommand{};
  // One bit per source kind: source 2 gives 4. The range check above keeps the shift within 0..4.
  o->command.source_kinds = 1u << source_kind;
  o->transfer_words = 0;
  bool polyline = kind == GPU_ORACLE_LINES;
  o->phase = polyline ? kPhasePolyline
             : kind == GPU_ORACLE_UPLOAD ? kPhaseUpload
             : kind == GPU_ORACLE_READBACK ? kPhaseRead
                                           : kPhaseOpen;
  return append(o, polyline ? GPU_ORACLE_EV_POLYLINE_BEGIN : GPU_ORACLE_EV_BEGIN, kind, source_kind);
}

}  // namespace

void gpu_render_oracle_device_init(GpuRenderOracle* o) {
  if (!o) return;
  memset(o, 0, sizeof *o);
  o->next_sequence = 1;
  // After the memset, since 0 would name the first slot.
  o->current_event = kNoEvent;
}

int gpu_render_oracle_capture_enabled(const GpuRenderOracle* o) { return o && o->enabled ? 1 : 0; }

int gpu_render_oracle_capture_set_enabled(GpuRenderOracle* o, int on) {
  if (!o) return 2;
  if (on) {
    o->enabled = 1;
    // Enabling again during or after a capture changes nothing, so its events stay readable.
    if (o->state == kOff) o->state = kEnabled;
    return o->fault ? 6 : 0;
  }
  uint8_t faulted = o->fault;
  o->enabled = 0;
  o->state = kOff;
  clear_capture(o);
  // The fault flag outlives disabling, so enabling again returns 6; in this code only
  // gpu_render_oracle_device_init clears it.
  if (faulted) {
    o->overflow = 1;
    o->fault_code = 4;
  }
  return 0;
}

int gpu_render_oracle_device_capture_begin(GpuRenderOracle* o) {
  if (!o) return 2;
  if (!o->enabled) return 1;
  if (o->state == kCapturing) return 3;
  if (o->fault) return 6;
  // Also restarts the sequence at 1, so numbers are unique only within one capture.
  clear_capture(o);
  o->fault_code = 0;
  o->state = kCapturing;
  return 0;
}

int gpu_render_oracle_device_capture_end(GpuRenderOracle* o) {
  if (!o) return 2;
  if (!o->enabled) return 1;
  if (o->state != kCapturing) return 3;
  int result = 0;
  // A command still open gets a truncation event with argument 1 and its kind, and the result is
  // 6, but the capture ends all the same and can be read.
  if (o->phase != kPhaseNone) {
    append(o, GPU_ORACLE_EV_TRUNCATION, 1, o->kind);
    close_command(o);
    result = 6;
  }
  // A list that merely filled up (code 2) still counts as a good capture.
  if (o->overflow && o->fault_code != 2) result = 6;
  o->state = kEnded;
  return result;
}

int gpu_render_oracle_device_capture_snapshot(const GpuRenderOracle* o, GpuOracleSnapshot* out) {
  if (!o || !out) return 2;
  *out = GpuOracleSnapshot{o->state,     o->event_count, o->completions_after_overflow, o->dropped,
                           o->fault_code, o->overflow,    o->fault};
  return 0;
}

int gpu_render_oracle_device_event_get(const GpuRenderOracle* o, uint32_t index, GpuOracleEvent* out) {
  if (!o || !out) return 2;
  // An overflowed capture can be read before it ends, because append writes no further slots.
  if (o->state != kEnded && !o->overflow) return 5;
  if (index >= GPU_ORACLE_EVENTS || index >= o->event_count) return 4;
  *out = o->events[index];
  return 0;
}

int gpu_render_oracle_event_is_metadata_only(const GpuOracleEvent* e) {
  if (!e || e->sequence == 0 || e->type > GPU_ORACLE_EV_TRUNCATION) return 0;
  if (e->arg > 12 || e->arg2 > 12 || e->command_class > 4) return 0;
  return e->transfer.kind < 3 ? 1 : 0;
}

int gpu_render_oracle_gp0_begin(GpuRenderOracle* o, uint32_t kind, uint32_t source_kind) {
  return begin(o, kind, source_kind, 0);
}

int gpu_render_oracle_gp0_begin_parsed(GpuRenderOracle* o, uint32_t kind, uint32_t source_kind, uint64_t parsed) {
  if (int g = gate(o)) return g;
  // Two fields are checked: bits 8-15 must be 0 or 1 and bits 32-47 must be 1 to 4. A value of
  // 0x0000000300000100 has 1 and 3 and is accepted.
  uint32_t flag = uint32_t(parsed >> 8) & 0xFF, form = uint32_t(parsed >> 32) & 0xFFFF;
  if (flag > 1 || form < 1 || form > 4) return 2;
  return begin(o, kind, source_kind, parsed);
}

int gpu_render_oracle_gp0_source_word(GpuRenderOracle* o, uint64_t word_index, const void* source) {
  if (int g = gate(o)) return g;
  if (o->phase == kPhaseNone) return 3;
  GpuOracleCommand& c = o->command;
  if (c.source_words == 0) {
    c.first_word_index = word_index;
    c.first_source = source;
  } else if (word_index != c.last_word_index + 1) {
    c.discontinuous = 1;
  }
  c.last_word_index = word_index;
  c.last_source = source;
  ++c.source_words;
  return 0;
}

int gpu_render_oracle_upload_word(GpuRenderOracle* o) {
  if (int g = gate(o)) return g;
  if (o->phase != kPhaseUpload) return 3;
  // The total becomes the second argument of the COMPLETE event; single words make no events.
  ++o->transfer_words;
  return 0;
}

int gpu_render_oracle_gpuread_word(GpuRenderOracle* o) {
  if (int g = gate(o)) return g;
  if (o->phase != kPhaseRead) return 3;
  ++o->transfer_words;
  return 0;
}

int gpu_render_oracle_polyline_segment(GpuRenderOracle* o, const GpuOracleState* state, int32_t x0, int32_t y0,
                                       int32_t x1, int32_t y1) {
  if (int g = gate(o)) return g;
  if (!state) return 2;
  if (o->phase != kPhasePolyline) return 3;
  // Set before the append, which copies it into the event.
  o->last_state = *state;
  int r = append(o, GPU_ORACLE_EV_POLYLINE_SEGMENT, o->kind, 0);
  // After an overflow current_event rests on the truncation, which must not receive these
  // coordinates.
  if (r == 0 && !o->overflow && o->current_event < GPU_ORACLE_EVENTS) {
    int32_t* seg = o->events[o->current_event].segment;
    seg[0] = x0;
    seg[1] = y0;
    seg[2] = x1;
    seg[3] = y1;
  }
  return r;
}

int gpu_render_oracle_polyline_end(GpuRenderOracle* o) {
  if (int g = gate(o)) return g;
  if (o->phase != kPhasePolyline) return 3;
  int r = append(o, GPU_ORACLE_EV_POLYLINE_END, o->kind, 0);
  close_command(o);
  return r;
}

int gpu_render_oracle_gp0_complete(GpuRenderOracle* o, uint32_t completion_kind, const GpuOracleState* state,
                                   const GpuOracleTransfer* transfer) {
  if (int g = gate(o)) return g;
  // Polylines are refused here, since they finish through gpu_render_oracle_polyline_end.
  if (o->phase == kPhaseNone || o->phase == kPhasePolyline) return 3;
  // Kind 0 matches whatever command is open.
  if (completion_kind != 0 && completion_kind != o->kind) return 3;
  if (state) o->last_state = *state;
  // Once overflowed, a completion is counted here and not in dropped, but the command must still
  // close or the next begin would treat it as abandoned.
  if (o->overflow) {
    ++o->completions_after_overflow;
    close_command(o);
    return o->fault ? 6 : 0;
  }
  int r = append(o, GPU_ORACLE_EV_COMPLETE, completion_kind, uint32_t(o->transfer_words));
  if (r == 0 && transfer && o->current_event < GPU_ORACLE_EVENTS) {
    GpuOracleEvent& e = o->events[o->current_event];
    e.transfer = *transfer;
    // VRAM is 1024 by 512. A transfer at x 1000 with width 64 ends at 1064 and wraps; at x 960 it
    // ends at exactly 1024 and does not.
    e.transfer_wraps = (uint32_t(transfer->x) + transfer->w > 1024 || uint32_t(transfer->y) + transfer->h > 512);
  }
  close_command(o);
  return r;
}

int gpu_render_oracle_gp0_abort(GpuRenderOracle* o) {
  if (int g = gate(o)) return g;
  if (o->phase == kPhaseNone) return 3;
  // An aborted polyline is recorded as a POLYLINE_END, so each polyline begin is still matched by
  // an end.
  int r = append(o, close_type(o), o->kind, 0);
  close_command(o);
  return r;
}

int gpu_render_oracle_gp1_complete(GpuRenderOracle* o, const GpuOracleDisplay* display) {
  if (int g = gate(o)) return g;
  if (!display) return 2;
  // Kept even when the call is refused below, so the open command's next event carries the new
  // display.
  o->last_display = *display;
  if (o->phase != kPhaseNone) return 3;  // GP1 events stand outside commands
  return append(o, GPU_ORACLE_EV_COMPLETE, 0, 0);
}

GpuRenderOracle* gpu_render_oracle(void) { return &g_oracle; }

int gpu_render_oracle_capture_begin(void) {
  GpuRenderOracle* o = gpu_render_oracle();
  // A kept fault stops here with 6; a capture already running passes this step and gets 3 from the
  // next.
  if (int r = gpu_render_oracle_capture_set_enabled(o, 1)) return r;
  return gpu_render_oracle_device_capture_begin(o);
}

int gpu_render_oracle_capture_end(void) { return gpu_render_oracle_device_capture_end(gpu_render_oracle()); }

int gpu_render_oracle_capture_snapshot(GpuOracleSnapshot* out) {
  return gpu_render_oracle_device_capture_snapshot(gpu_render_oracle(), out);
}

int gpu_render_oracle_capture_read_event(uint32_t index, GpuOracleEvent* out) {
  return gpu_render_oracle_device_event_get(gpu_render_oracle(), index, out);
}

uint64_t gpu_render_oracle_capture_sequence(void) {
  // The last number handed out. Before initialisation next_sequence is 0, and subtracting 1 would
  // wrap to the largest value.
  return g_oracle.next_sequence ? g_oracle.next_sequence - 1 : 0;
}
