/*
 * Turns a guest UI ordering table into resolved draws on the native stream. A draw observation
 * leaves one pending table; prepare then walks that list in guest memory, decodes its packets,
 * resolves each drawing command, hands the results to the ordering-table submission and stages
 * them as a new visual. Complete closes the prepared table. The calls must therefore come as
 * observation, prepare, complete, with the pending record and the prepared flag carrying the state
 * between them. Hashes and counts of each walk are kept for diagnostics.
 */
#include "game/native_render/submission/ui_ot_adapter.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/submission/ordering_table.h"
#include "game/native_render/submission/render_submission.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

constexpr uint32_t kEndOfList = 0xFFFFFF;
constexpr uint32_t kWalkEvent = 13, kTexturedGuestEvent = 4;
constexpr uint32_t kWalkEventCode = 199;
// 1 means the stream's diagnostics are off, which is no refusal.
constexpr uint32_t kDiagnosticsOff = 1;

struct Pending {
  NativeWorkDescription description;
  uint64_t scene_id, state_id;
  uint32_t address;
  bool pending;
};

Pending g_pending;
// Set only when a prepare has succeeded in full. Complete and the public clear take it down.
bool g_prepared = false;
uint32_t g_prepared_address = 0;
// The last visual activated on the stream, which stage uses to pick a state id not yet used in the
// same scene.
GuestRenderNativeStreamVisualId g_last_visual;
UiOtDiagnostics g_diag;

// Takes each word a byte at a time, low byte first, so the result does not depend on the host's
// byte order.
struct Fnv {
  uint64_t h = 0x14650fb0739d0383ull;
  void word(uint32_t v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
  }
  void sword(int32_t v) { word(uint32_t(v)); }
};

void environment_hash(Fnv& f, const GpuNativeEnvironment& e) {
  for (uint32_t v : {uint32_t(e.draw_left), uint32_t(e.draw_top), uint32_t(e.draw_right), uint32_t(e.draw_bottom)})
    f.word(v);
  f.sword(e.offset_x);
  f.sword(e.offset_y);
  for (uint32_t v : {uint32_t(e.window_mask_x), uint32_t(e.window_mask_y), uint32_t(e.window_offset_x),
                     uint32_t(e.window_offset_y), uint32_t(e.dither), uint32_t(e.set_mask), uint32_t(e.check_mask),
                     uint32_t(e.texpage)})
    f.word(v);
}

// Hashes the vertices of at most two triangles and two lines, while the counts go in unclipped.
void item_hash(Fnv& f, const ResolvedCommand& r) {
  const GpuSemanticDraw& d = r.draw;
  for (uint32_t v : {r.command_id, r.primitive_index, uint32_t(r.command_byte), uint32_t(r.native),
                     uint32_t(d.texpage), uint32_t(d.kind), uint32_t(d.triangle_count), uint32_t(d.line_count),
                     uint32_t(d.textured), uint32_t(d.semi_transparent), uint32_t(d.sprite)})
    f.word(v);
  for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t)
    for (const auto& v : d.triangles[t].v) {
      f.sword(v.x), f.sword(v.y), f.sword(v.u), f.sword(v.v);
      // Packs colour and flag into one word: r 0x10, g 0x20, b 0x30 with projective 1 gives
      // 0x01302010.
      f.word(uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16 | uint32_t(v.projective) << 24);
    }
  for (uint32_t l = 0; l < d.line_count && l < 2; ++l)
    for (const auto& v : d.lines[l].v) {
      f.sword(v.x), f.sword(v.y);
      f.word(uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16);
    }
}

void clear_pending() {
  g_pending.scene_id = g_pending.state_id = 0;
  g_pending.address = 0;
  g_pending.pending = false;
}

bool diagnostic(uint32_t kind, const GuestRenderDiagnosticRecord& r) {
  const uint32_t code = guest_render_native_stream_note_diagnostic_event(kind, &r);
  return code == 0 || code == kDiagnosticsOff;
}

// The length of the command at words[i]; 0 when it cannot be read whole.
uint32_t command_length(const std::vector<uint32_t>& words, uint32_t i) {
  const uint8_t d = uint8_t(words[i] >> 24);
  const uint32_t left = uint32_t(words.size()) - i;
  if ((d & 0xE8) == 0x48) {  // polyline: up to its terminator
    // A flat polyline has its command word and two vertices first, so a terminator can stand at
    // word 3 at the earliest. A shaded one has a colour before each further vertex, so the search
    // starts at word 4 and steps by 2, testing only colour positions. A flat line ending at word 3
    // has length 4.
    const bool shaded = d & 0x10;
    for (uint32_t k = shaded ? 4 : 3; k < left; k += shaded ? 2 : 1)
      if ((words[i + k] & 0xF000F000u) == 0x50005000u) return k + 1;
    return 0;
  }
  // The words of all nodes lie end to end, so a command may run on from one node into the next. A
  // count below 1, or beyond the words left, gives 0 and fails the decode.
  const int32_t n = gpu_gp0_command_word_count(d);
  return n >= 1 && uint32_t(n) <= left ? uint32_t(n) : 0;
}

// What one prepare collects. words and addresses run in parallel, so each word's guest address is
// still known after the nodes are joined.
struct Walk {
  std::vector<uint32_t> words, addresses;
  std::vector<uint64_t> seen;  // one bit per RAM word
  std::unique_ptr<ResolvedCommand[]> items;
  uint32_t item_count = 0, native = 0, staged = 0, nodes = 0;
  Fnv walk, commands, environment, item;
};

bool walk_list(Walk& w, uint32_t address, UiOtWordReader read) {
  // A node's header holds its word count in the top byte and the next node's address in the low 24
  // bits. Header 0x04001000 at 0x2000 means four words at 0x2004 to 0x2010, then node 0x1000.
  uint32_t node = address & 0x1FFFFC;
  for (;;) {
    // Bounds a list that loops through empty nodes, which carry no commands for decode to
    // recognise as repeated.
    if (w.nodes == OD_RENDER_UI_OT_MAX_NODES) return false;
    ++w.nodes;
    const uint32_t header = read(node);
    const uint32_t n = header >> 24, next = header & 0xFFFFFF;
    w.walk.word(node), w.walk.word(header), w.walk.word(next);
    // Written as a subtraction from the limit; words never exceeds it, so the difference cannot
    // wrap.
    if (n > OD_RENDER_UI_OT_MAX_WORDS - w.words.size()) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t a = (node + 4 + 4 * i) & 0x1FFFFC;
      const uint32_t v = read(a);
      w.walk.word(v);
      w.words.push_back(v);
      w.addresses.push_back(a);
    }
    if (next == kEndOfList) return true;
    if ((next & 3) || next > 0x1FFFFC) return false;
    node = next;
  }
}

// env runs along with the list: a setting command changes it for the draws after it, so commands
// must be decoded in list order.
bool decode(Walk& w, GpuNativeEnvironment& env) {
  for (uint32_t i = 0; i < w.words.size();) {
    const uint8_t d = uint8_t(w.words[i] >> 24);
    const uint32_t len = command_length(w.words, i);
    if (len == 0) return false;
    environment_hash(w.environment, env);
    const uint32_t a = w.addresses[i];
    if (d >= 0x20 && d <= 0x7F) {
      // One bit per word address, 64 to an element: address 0x1004 is element 0x10, bit 1.
      uint64_t& bits = w.seen[a >> 8];
      const uint64_t bit = uint64_t{1} << ((a >> 2) & 63);
      if (bits & bit) return false;  // a loop back to a command already walked
      bits |= bit;
      w.commands.word(a), w.commands.word(d);
      for (uint32_t k = 0; k < len; ++k) w.commands.word(w.words[i + k]);
      const GuestRenderDiagnosticRecord note{kWalkEventCode, a, len, 3, g_pending.scene_id, g_pending.state_id, d};
      if (!diagnostic(kWalkEvent, note)) return false;
      GpuSemanticDraw draw;
      const int r = d >= 0x40 && d <= 0x5F ? gpu_native_line_semantic_from_gp0(&w.words[i], len, &env, &draw)
                                           : gpu_native_semantic_from_gp0(&w.words[i], int(len), &env, &draw);
      if (r != 1 || w.item_count == OD_RENDER_OT_MAX_DRAWS) return false;
      // The slot is filled in place but counted only at the end, so a command that fails midway is
      // not among the items.
      ResolvedCommand& item = w.items[w.item_count];
      if (!od_render_submission_resolve_command(&g_pending.description, a, &draw, &item)) return false;
      item.command_byte = d;
      if (item.native) {
        ++w.native;
      } else if (item.draw.textured) {
        // Set before the item is hashed and staged, so both see the sprite flag.
        item.draw.sprite = 1;
        const GuestRenderDiagnosticRecord guest{kWalkEventCode, a, len, 3, g_pending.scene_id, g_pending.state_id, d};
        if (!diagnostic(kTexturedGuestEvent, guest)) return false;
      }
      item_hash(w.item, item);
      ++w.item_count;
    } else if (d == 0x00 || d == 0x01 || d == 0x1F || (d >= 0xE1 && d <= 0xE6)) {
      gpu_native_environment_apply(&w.words[i], int(len), &env);
    } else {
      return false;  // fills, VRAM transfers and the rest are not UI draws
    }
    i += len;
  }
  // Hashed once more after the last command, so settings at the tail of the list count too.
  environment_hash(w.environment, env);
  return true;
}

bool stage(Walk& w) {
  // The new state id is one above the larger of the pending state and the last visual of the same
  // scene. Pending 5 after visual 7 gives 8; after visual 3 it gives 6. The largest 64-bit id is
  // refused, as adding 1 would wrap to 0.
  uint64_t j = g_pending.state_id;
  if (g_last_visual.scene_id == g_pending.scene_id && g_last_visual.state_id > j) j = g_last_visual.state_id;
  if (j == ~uint64_t{0}) return false;
  const GuestRenderNativeStreamVisualId visual{g_pending.scene_id, j + 1};
  guest_render_native_stream_clear();
  for (uint32_t i = 0; i < w.item_count; ++i) {
    const ResolvedCommand& item = w.items[i];
    // One refused draw abandons the whole visual, so a partly staged table is never activated.
    if (guest_render_native_stream_stage_exact(visual.scene_id, visual.state_id, item.command_id, &item.draw) != 0) {
      guest_render_native_stream_abandon_visual(visual);
      return false;
    }
    ++w.staged;
  }
  if (guest_render_native_stream_activate_visual(visual.scene_id, visual.state_id) != 0) {
    guest_render_native_stream_abandon_visual(visual);
    return false;
  }
  // Noted only after activation, so a failed attempt does not use up its state id.
  g_last_visual = visual;
  return true;
}

// Runs for failed prepares as well, with whatever was counted up to the failure. The plain
// counters add up over tables; the last_ fields and hashes describe the latest one.
void record(const Walk& w) {
  g_diag.nodes += w.nodes;
  g_diag.items += w.item_count;
  g_diag.native_items += w.native;
  g_diag.staged += w.staged;
  g_diag.last_nodes = w.nodes;
  g_diag.last_items = w.item_count;
  g_diag.last_native_items = w.native;
  g_diag.last_staged = w.staged;
  g_diag.walk_hash = w.walk.h;
  g_diag.command_hash = w.commands.h;
  g_diag.item_hash = w.item.h;
  g_diag.environment_hash = w.environment.h;
  g_diag.vram_serial = gpu_render_vram_mutation_serial();
}

// Both flags are raised because a failed prepare leaves nothing to complete. They stay up until
// the adapter is reset.
bool fail() {
  ++g_diag.failures;
  g_diag.failed_prepare = g_diag.failed_complete = 1;
  return false;
}

}  // namespace

void od_render_ui_ot_note_draw_observation(uint32_t, uint32_t address, uint64_t scene_id, uint64_t state_id,
                                           const NativeWorkDescription* d) {
  // An observation without a scene or generation is ignored and leaves an earlier pending table in
  // place; a valid one replaces it.
  if (scene_id == 0 || !d || d->scene_generation == 0) return;
  g_pending = {*d, scene_id, state_id, address & 0x1FFFFC, true};
}

// Also gives up a table already prepared; a later complete then returns true with completed false.
void od_render_ui_ot_clear_pending(void) {
  od_render_submission_cancel_ordering_table();
  g_prepared = false;
  clear_pending();
}

// Compares only the table address, scene generation and source key, so descriptions that differ
// elsewhere still match.
bool od_render_ui_ot_pending_matches(uint32_t address, const NativeWorkDescription* d) {
  if (!g_pending.pending || !d || (address & 0x1FFFFC) != g_pending.address) return false;
  const NativeWorkDescription& p = g_pending.description;
  return d->scene_generation == p.scene_generation && d->source_key.kind == p.source_key.kind &&
         d->source_key.identity_words[0] == p.source_key.identity_words[0] &&
         d->source_key.identity_words[1] == p.source_key.identity_words[1];
}

// True also means there was nothing to do: no pending table, another table class, or native work
// mode. Only a pending UI table that cannot be prepared gives false.
bool od_render_ui_ot_prepare(uint32_t address, uint32_t table_class, uint32_t, UiOtWordReader read) {
  if (od_render_submission_native_work_mode()) {
    od_render_ui_ot_clear_pending();
    return true;
  }
  if (!g_pending.pending || table_class != OD_RENDER_UI_OT_TABLE_CLASS) return true;
  // A second prepare before the first is completed, or one for another table than the one
  // observed, is a failure.
  if (g_prepared || (address & 0x1FFFFC) != g_pending.address) return fail();
  ++g_diag.prepares;
  g_diag.last_table = address & 0x1FFFFC;
  Walk w;
  bool ok = false;
  try {
    // Reserving the full limits here, inside the try, means the push_backs in walk_list never have
    // to allocate.
    w.words.reserve(OD_RENDER_UI_OT_MAX_WORDS);
    w.addresses.reserve(OD_RENDER_UI_OT_MAX_WORDS);
    // 0x80000 words at 64 bits each make 8,192 elements, enough for the highest masked address,
    // 0x1FFFFC.
    w.seen.assign(0x80000 / 64, 0);
    w.items.reset(new ResolvedCommand[OD_RENDER_OT_MAX_DRAWS]());
    ok = read != nullptr;
  } catch (...) {
    ok = false;
  }
  GpuNativeEnvironment env;
  // Decoding starts from the GPU's current environment but changes only this local copy.
  gpu_native_environment_get(&env);
  // The order matters: the native stream is touched last, once the whole list has decoded and the
  // submission has accepted the table.
  ok = ok && walk_list(w, address, read) && decode(w, env) &&
       od_render_submission_prepare_ordering_table(&g_pending.description, address, w.nodes + uint32_t(w.words.size()),
                                                   w.items.get(), w.item_count) &&
       (w.item_count == 0 || stage(w));  // an empty table stages nothing
  record(w);
  if (!ok) {
    od_render_submission_cancel_ordering_table();
    od_render_fragment_runtime_reject_source_frame();
    return fail();
  }
  g_prepared = true;
  g_prepared_address = address & 0x1FFFFC;
  // The local helper, not the public clear, which would cancel the table just prepared.
  clear_pending();
  return true;
}

// The return value says whether anything went wrong; completed says whether a table was really
// closed. With none prepared the result is true and completed stays false.
bool od_render_ui_ot_complete(uint32_t address, uint32_t walk, bool* completed, uint64_t word) {
  if (completed) *completed = false;
  if (!g_prepared) return true;
  // Lowered before the checks, so a prepared table gets one attempt at completion whatever the
  // outcome.
  g_prepared = false;
  if ((address & 0x1FFFFC) != g_prepared_address) {
    od_render_submission_cancel_ordering_table();
    return false;
  }
  if (!od_render_submission_complete_ordering_table(address, walk, word)) {
    ++g_diag.failures;
    g_diag.failed_complete = 1;
    return false;
  }
  ++g_diag.completions;
  if (completed) *completed = true;
  return true;
}

void od_render_ui_ot_snapshot(UiOtDiagnostics* out) {
  if (out) *out = g_diag;
}

void od_render_ui_ot_reset(void) {
  od_render_ui_ot_clear_pending();
  g_diag = UiOtDiagnostics{};
  // With the last visual forgotten, the next stage numbers from the pending state alone.
  g_last_visual = {};
}

// A scene boundary, or kind 0, drops the pending and prepared table but keeps the diagnostics and
// last visual. A reset drops those too, and other kinds change nothing.
void od_render_ui_ot_handle_invalidation(const InvalidationEvent* e) {
  if (!e) return;
  if (e->kind == 0 || e->kind == OD_INVALIDATION_SCENE_BOUNDARY)
    od_render_ui_ot_clear_pending();
  else if (e->kind == OD_INVALIDATION_RESET)
    od_render_ui_ot_reset();
}
